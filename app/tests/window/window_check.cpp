// Opens real windows (run under a virtual X server by CTest): the shell's window properties,
// a registered texture drawn on screen, the App's first frames, and the program's failure
// without a display. The Khronos validation layer is on; any message it reports fails.
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "platform/desktop.hpp"
#include "codec/png_encode.hpp"
#include "engine/view_pass.hpp"
#include "gpu/textures.hpp"
#include "held_command.hpp"
#include "outside_tools.hpp"
#include "shell/gui_renderer.hpp"
#include "shell/store_file.hpp"
#include "shell/window_shell.hpp"
#include "ui/texts.hpp"

// Last: Xlib's macros (None, Status, Bool) would rename what the headers above declare.
#ifndef _WIN32
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#endif

namespace ondarine {
namespace {

// The order of a window's end as the program carries it out: whether the window and the display
// were still there when each swapchain, surface and semaphore (only the window makes semaphores)
// was destroyed.
struct TeardownOrder {
  std::mutex mutex;
  bool window_gone = false;
  bool display_gone = false;
  int swapchains_destroyed = 0;   // while the window was there
  std::vector<std::string> late;  // destroyed once the window or the display had gone
  // The next swapchain's creation fails as with a surface lost under a resize.
  bool fail_next_swapchain = false;

  // A new window library's start: what follows belongs to a new window.
  void started() {
    std::lock_guard lock(mutex);
    window_gone = display_gone = fail_next_swapchain = false;
    swapchains_destroyed = 0;
    late.clear();
  }
  // Counts a destruction; false when the display is gone and it must not reach the driver.
  bool destroying(const char* what) {
    std::lock_guard lock(mutex);
    if (window_gone || display_gone)
      late.push_back(std::string(what) + (display_gone ? " after the display's end" : " after the window's end"));
    else if (std::string_view(what) == "swapchain")
      ++swapchains_destroyed;
    return !display_gone;
  }
};

TeardownOrder& teardown_order() {
  static TeardownOrder* order = new TeardownOrder;  // outlives every thread that may report
  return *order;
}

// Fails the case for each of the window's objects destroyed after the window or the display.
void expect_nothing_destroyed_late() {
  std::lock_guard lock(teardown_order().mutex);
  for (const std::string& late : teardown_order().late) ADD_FAILURE() << "destroyed " << late;
}

#ifndef _WIN32
template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
#endif

}  // namespace
}  // namespace ondarine

#ifndef _WIN32
// The program reaches these through the Vulkan loader's and GLFW's shared libraries: defined in
// the check's own program, they come first, note the call and hand it on. A destruction after
// the display's end is noted only: the driver would reach the closed connection.
struct GLFWwindow;

extern "C" int glfwInit() {
  static const auto next = ondarine::next_definition<int (*)()>("glfwInit");
  ondarine::teardown_order().started();
  return next();
}

extern "C" void glfwDestroyWindow(GLFWwindow* window) {
  static const auto next = ondarine::next_definition<void (*)(GLFWwindow*)>("glfwDestroyWindow");
  next(window);
  std::lock_guard lock(ondarine::teardown_order().mutex);
  ondarine::teardown_order().window_gone = true;
}

extern "C" void glfwTerminate() {
  static const auto next = ondarine::next_definition<void (*)()>("glfwTerminate");
  {
    std::lock_guard lock(ondarine::teardown_order().mutex);
    ondarine::teardown_order().display_gone = true;
  }
  next();
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateSwapchainKHR(VkDevice device,
                                                              const VkSwapchainCreateInfoKHR* info,
                                                              const VkAllocationCallbacks* allocator,
                                                              VkSwapchainKHR* swapchain) {
  static const auto next = ondarine::next_definition<PFN_vkCreateSwapchainKHR>("vkCreateSwapchainKHR");
  {
    std::lock_guard lock(ondarine::teardown_order().mutex);
    if (std::exchange(ondarine::teardown_order().fail_next_swapchain, false)) return VK_ERROR_SURFACE_LOST_KHR;
  }
  return next(device, info, allocator, swapchain);
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroySwapchainKHR(VkDevice device, VkSwapchainKHR swapchain,
                                                            const VkAllocationCallbacks* allocator) {
  static const auto next = ondarine::next_definition<PFN_vkDestroySwapchainKHR>("vkDestroySwapchainKHR");
  if (swapchain != VK_NULL_HANDLE && !ondarine::teardown_order().destroying("swapchain")) return;
  next(device, swapchain, allocator);
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroySurfaceKHR(VkInstance instance, VkSurfaceKHR surface,
                                                          const VkAllocationCallbacks* allocator) {
  static const auto next = ondarine::next_definition<PFN_vkDestroySurfaceKHR>("vkDestroySurfaceKHR");
  if (surface != VK_NULL_HANDLE && !ondarine::teardown_order().destroying("surface")) return;
  next(instance, surface, allocator);
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkDestroySemaphore(VkDevice device, VkSemaphore semaphore,
                                                         const VkAllocationCallbacks* allocator) {
  static const auto next = ondarine::next_definition<PFN_vkDestroySemaphore>("vkDestroySemaphore");
  if (semaphore != VK_NULL_HANDLE) (void)ondarine::teardown_order().destroying("semaphore");
  next(device, semaphore, allocator);  // the device's own object: harmless, but still late
}
#endif

namespace ondarine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratch(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("ondarine-window-check-" + std::to_string(::getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The X11 id of the window whose class is "ondarine", from the window tree.
std::string ondarine_window_id() {
  auto [status, tree] = run("xwininfo -root -tree");
  std::istringstream lines(tree);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("(\"ondarine\" \"ondarine\")") == std::string::npos) continue;
    const std::size_t start = line.find("0x");
    if (start != std::string::npos) return line.substr(start, line.find(' ', start) - start);
  }
  return {};
}

// Waits (10 s at most) until the window manager has marked the window iconic. `xdotool
// windowminimize --sync` returns once the window is unmapped, which Openbox does before it sets
// WM_STATE, and the window's iconified state comes from WM_STATE: once it is set, the change is
// on its way to the program, which reads it before its next frame.
bool marked_iconic(const std::string& id) {
  for (int i = 0; i < 100; ++i) {
    if (run("xprop -id " + id + " WM_STATE").second.find("Iconic") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Sends the window the request a window manager sends when its close button is clicked
// (WM_DELETE_WINDOW), from a connection of its own, and waits until the server has taken it.
bool ask_window_to_close(const std::string& id) {
#ifdef _WIN32
  (void)id;
  return false;
#else
  if (id.empty()) return false;
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<::Window>(std::stoul(id, nullptr, 16));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XSync(display, False);
  XCloseDisplay(display);
  return sent;
#endif
}

// Resizes the window as another client may (no window manager runs), and waits until the
// server has done it: the window learns its new size when it next reads the window system.
bool resize_window(const std::string& id, unsigned width, unsigned height) {
#ifdef _WIN32
  (void)id, (void)width, (void)height;
  return false;
#else
  if (id.empty()) return false;
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XResizeWindow(display, static_cast<::Window>(std::stoul(id, nullptr, 16)), width, height);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
#endif
}

// A window case that hangs (a window system call that never returns, a window manager that
// never shows the window) ends the run with its name, long before CTest's limit for the whole
// check. The watch outlives every case: it is never destroyed.
constexpr std::chrono::seconds case_limit{180};

class CaseWatchdog : public ::testing::EmptyTestEventListener {
 public:
  CaseWatchdog() { std::thread([watch = watch_] { watch->run(); }).detach(); }
  void OnTestStart(const ::testing::TestInfo& info) override {
    watch_->arm(std::string(info.test_suite_name()) + "." + info.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { watch_->disarm(); }

 private:
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::string name;
    std::optional<Clock::time_point> deadline;

    void arm(std::string case_name) {
      std::lock_guard lock(mutex);
      name = std::move(case_name);
      deadline = Clock::now() + case_limit;
      changed.notify_all();
    }
    void disarm() {
      std::lock_guard lock(mutex);
      deadline.reset();
      changed.notify_all();
    }
    void run() {
      std::unique_lock lock(mutex);
      for (;;) {
        if (!deadline) {
          changed.wait(lock);
        } else if (Clock::now() < *deadline) {
          changed.wait_until(lock, *deadline);
        } else {
          std::fprintf(stderr, "window check: %s still runs after %lld s, stopped\n", name.c_str(),
                       static_cast<long long>(case_limit.count()));
          std::fflush(stderr);
          std::abort();
        }
      }
    }
  };
  Watch* watch_ = new Watch;
};

const bool watchdog_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog);
  return true;
}();

// A test application: a function per frame (and one per tick of the minimised window), and
// whatever it wants to remember.
class ScriptedApp : public ShellApp {
 public:
  explicit ScriptedApp(std::function<void(ShellFrame&, int)> script,
                       std::function<void(ShellFrame&, int)> unseen = {})
      : script_(std::move(script)), unseen_(std::move(unseen)) {}
  void update(ShellFrame& frame) override {
    frame.request_repaint();  // keep frames coming without input
    script_(frame, frame_++);
  }
  void tick(ShellFrame& frame) override {
    if (unseen_) unseen_(frame, tick_++);
  }
  void save() override { ++saves; }
  int saves = 0;

 private:
  std::function<void(ShellFrame&, int)> script_;
  std::function<void(ShellFrame&, int)> unseen_;
  int frame_ = 0;
  int tick_ = 0;
};

ShellOptions checked_options(const fs::path& folder) {
  ShellOptions options;
  options.width = 1300.0f;
  options.height = 760.0f;
  options.store = folder / "app.ron";
  options.validation = true;
  return options;
}

TEST(WindowShell, ShowsItsPropertiesAndDrawsARegisteredTexture) {
  const fs::path folder = scratch("texture");
  const std::uint8_t colour[4] = {200, 40, 90, 255};
  std::optional<RenderTarget> texture;
  ImTextureID id = nullptr;
  // A texture the view pass writes through its sRGB view, as the canvas does: shown through
  // the unorm view, its background must come out as the sRGB bytes it was given.
  std::optional<RenderTarget> encoded;
  std::optional<RenderTarget> black;
  ImTextureID encoded_id = nullptr;
  std::string properties;
  std::optional<CapturedImage> capture;
  float ppp = 1.0f;
  ScriptedApp* app = nullptr;

  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    auto made = std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      ppp = frame.ppp;
      if (n == 0) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 64; ++i) pixels.insert(pixels.end(), colour, colour + 4);
        auto uploaded = upload_rgba_texture(*render.gpu, 8, 8, pixels);
        ASSERT_TRUE(uploaded) << uploaded.error();
        texture = std::move(*uploaded);
        id = render.renderer->register_texture(*texture);
        auto target = create_target(*render.gpu, 64, 64, TextureFormat::Rgba8Unorm);
        auto dark = upload_rgba_texture(*render.gpu, 1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
        ASSERT_TRUE(target && dark);
        encoded = std::move(*target);
        black = std::move(*dark);
        const ViewSetup setup = view_uniforms(ImgParams{}, ViewSources{}, 64.0f, 64.0f, 1.0f, 0.0f, 0.0f,
                                              ViewKind::Plates, true, Rgb{0.8f, 0.3f, 0.5f});
        ASSERT_TRUE(run_view_pass(*render.gpu, setup.uniforms, *black, *encoded, TargetEncoding::Srgb));
        encoded_id = render.renderer->register_texture(*encoded);
        frame.set_title("demo.png \u2014 Ondarine");
      }
      ImGui::GetBackgroundDrawList()->AddImage(id, ImVec2(100.0f, 100.0f), ImVec2(300.0f, 200.0f));
      ImGui::GetBackgroundDrawList()->AddImage(encoded_id, ImVec2(400.0f, 100.0f), ImVec2(464.0f, 164.0f));
      if (n == 3) {
        const std::string window = ondarine_window_id();
        properties = run("xprop -id " + window + " WM_CLASS _NET_WM_NAME WM_NORMAL_HINTS").second;
        frame.request_capture();
      }
      if (frame.input.capture) {
        capture = std::move(frame.input.capture);
        frame.close();
      }
      if (n > 200) frame.close();  // never hangs when the capture does not come
    });
    app = made.get();
    return made;
  });
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
  EXPECT_NE(properties.find("WM_CLASS(STRING) = \"ondarine\", \"ondarine\""), std::string::npos) << properties;
  EXPECT_NE(properties.find("_NET_WM_NAME(UTF8_STRING) = \"demo.png \u2014 Ondarine\""), std::string::npos)
      << properties;
  EXPECT_NE(properties.find("program specified minimum size: 1240 by 700"), std::string::npos) << properties;

  ASSERT_TRUE(capture.has_value());
  EXPECT_EQ(capture->width, static_cast<std::uint32_t>(std::lround(1300.0f * ppp)));
  EXPECT_EQ(capture->height, static_cast<std::uint32_t>(std::lround(760.0f * ppp)));
  // Inside the image: the texture's bytes exactly (no colour conversion on the way); outside:
  // the clear colour.
  auto pixel = [&](float x, float y) {
    const std::size_t at = (static_cast<std::size_t>(y * ppp) * capture->width + static_cast<std::size_t>(x * ppp)) * 4;
    return std::vector<int>{capture->rgba[at], capture->rgba[at + 1], capture->rgba[at + 2]};
  };
  EXPECT_EQ(pixel(200.0f, 150.0f), (std::vector<int>{200, 40, 90}));
  EXPECT_EQ(pixel(110.0f, 110.0f), (std::vector<int>{200, 40, 90}));
  EXPECT_NE(pixel(50.0f, 50.0f), (std::vector<int>{200, 40, 90}));
  EXPECT_NE(pixel(320.0f, 150.0f), (std::vector<int>{200, 40, 90}));
  const std::vector<int> background = pixel(432.0f, 132.0f);
  const std::vector<int> given{204, 77, 128};  // 0.8, 0.3, 0.5 in bytes
  // The pass decodes with its own curve; a second conversion would be off by tens.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(background[c], given[c], 3) << c;

  // The store keeps the window's place for the next run.
  const ShellStore store = read_store(folder / "app.ron");
  EXPECT_TRUE(store.window_x.has_value());
}

TEST(WindowShell, TheAppShowsTheDemoDocument) {
  const fs::path folder = scratch("app");
  ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  std::string title;
  std::optional<CapturedImage> capture;
  App* app = nullptr;
  int rendered_at = -1;

  class Probe : public ShellApp {
   public:
    std::unique_ptr<App> app;
    std::function<void(ShellFrame&, int)> after;
    int n = 0;
    void update(ShellFrame& frame) override {
      frame.request_repaint();
      app->update(frame);
      after(frame, n++);
    }
    void save() override { app->save(); }
  };
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    auto probe = std::make_unique<Probe>();
    probe->app = App::create(creation, {"ondarine"});
    app = probe->app.get();
    // Ordered dots render in a moment, where a reaction-diffusion pattern grows for long
    // under the validation layer; the canvas path is the same.
    app->current_doc().state.pat.mode = "am";
    probe->after = [&](ShellFrame& frame, int n) {
      if (frame.new_title) title = *frame.new_title;
      if (rendered_at < 0 && app->current_doc().render.rendered) rendered_at = n;
      if (rendered_at >= 0 && n == rendered_at + 3) frame.request_capture();
      if (frame.input.capture) {
        capture = std::move(frame.input.capture);
        frame.close();
      }
      if (n > 2000) frame.close();
    };
    return probe;
  });
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
  EXPECT_EQ(title, "demo.png \u2014 Ondarine");
  ASSERT_GE(rendered_at, 0) << "the demo document was never rendered";
  ASSERT_TRUE(capture.has_value());
  // The canvas (between the side panels, below the toolbar) shows the screened demo picture:
  // dots and gaps, so far more than a couple of colours.
  std::set<std::uint32_t> colours;
  const std::uint32_t x0 = capture->width / 2 - 100;
  const std::uint32_t y0 = capture->height / 2 - 60;
  for (std::uint32_t y = y0; y < y0 + 120; ++y)
    for (std::uint32_t x = x0; x < x0 + 200; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * capture->width + x) * 4;
      colours.insert(capture->rgba[at] << 16 | capture->rgba[at + 1] << 8 | capture->rgba[at + 2]);
    }
  EXPECT_GT(colours.size(), 8u);
  // Kept for a look at the window as a user sees it.
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < capture->rgba.size(); i += 4)
    rgb.insert(rgb.end(), capture->rgba.begin() + i, capture->rgba.begin() + i + 3);
  const auto png = encode_png(capture->width, capture->height, PngColor::Rgb, 8, rgb, std::nullopt);
  std::ofstream(folder / "window.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               static_cast<std::streamsize>(png.size()));
}

TEST(WindowShell, WithoutADisplayTheProgramSaysSoAndFails) {
  const fs::path folder = scratch("nodisplay");
  for (const char* lang : {"en_GB.UTF-8", "fr_FR.UTF-8"}) {
    const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=") +
                                (folder / "data").string() + " LANG=" + lang + " " + ONDARINE_PROGRAM;
    auto [status, output] = run(command);
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    const UiTexts texts = UiTexts::create(std::string(lang).starts_with("en") ? UiLang::En : UiLang::Fr);
    // No display is a window failure: the GPU driver is not blamed.
    EXPECT_NE(output.find(std::string(texts.get("windowMissing")) + "\n\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(std::string(texts.get("gpuMissing"))), std::string::npos) << output;
    EXPECT_NE(output.find("Error: "), std::string::npos) << output;
  }
}

// The application's own GPU objects and share of the context, as the App holds them.
struct HeldGpu {
  std::shared_ptr<GpuContext> gpu;
  std::optional<RenderTarget> texture;
};

void hold_a_texture(HeldGpu& held, const ShellRenderState& render) {
  held.gpu = render.gpu;
  auto uploaded = upload_rgba_texture(*render.gpu, 1, 1, std::vector<std::uint8_t>{10, 20, 30, 255});
  ASSERT_TRUE(uploaded) << uploaded.error();
  held.texture = std::move(*uploaded);
  render.renderer->register_texture(*held.texture);
  // A texture the renderer owns, as the preset thumbnails are.
  RgbaImage picture;
  picture.width = 2;
  picture.height = 2;
  picture.pixels.assign(16, 200);
  ASSERT_TRUE(render.renderer->create("owned", picture, TextureFilter::Linear).has_value());
}

TEST(WindowShell, ClosingWithoutAWorkerReleasesTheDeviceInOrder) {
  const fs::path folder = scratch("close-idle");
  HeldGpu held;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      if (n == 0) hold_a_texture(held, render);
      if (n == 3) {
        held = HeldGpu{};
        frame.close();
      }
    });
  });
  ASSERT_TRUE(report) << report.error();
  // Nothing but the window itself held the device: it was released, not left behind, the
  // swapchain and the surface before the window.
  EXPECT_FALSE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
#ifndef _WIN32
  expect_nothing_destroyed_late();
  std::lock_guard lock(teardown_order().mutex);
  EXPECT_GE(teardown_order().swapchains_destroyed, 1);
#endif
}

TEST(WindowShell, AClosingInTheFrameThatAsksForACaptureReleasesEverythingInOrder) {
  // The close comes with the capture's frame: that frame is not shown, and whatever of the
  // capture exists is one of the window's GPU objects and goes with them, in order, while the
  // device still exists.
  const fs::path folder = scratch("close-capture");
  int frames = 0;
  auto report = run_shell(checked_options(folder), [&](ShellCreation&) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&](ShellFrame& frame, int n) {
      frames = n + 1;
      if (n == 3) {
        frame.request_capture();
        frame.close();
      }
    });
  });
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(frames, 4);
  EXPECT_FALSE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

TEST(WindowShell, ClosingWhileAWorkerSubmitsLeavesItTheDeviceAndNeverTouchesTheQueueUnderIt) {
  const fs::path folder = scratch("close-worker");
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread worker;
  Clock::time_point close_asked;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      if (n == 0) {
        // A render job: counted as a worker, one pass after the other until told to stop.
        worker = std::thread([&stop, &passes, gpu = render.gpu, running = GpuWorkerScope()] {
          auto target = create_target(*gpu, 256, 256, TextureFormat::Rgba8Unorm);
          auto black = upload_rgba_texture(*gpu, 1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
          if (!target || !black) return;
          const ViewSetup setup = view_uniforms(ImgParams{}, ViewSources{}, 256.0f, 256.0f, 1.0f, 0.0f, 0.0f,
                                                ViewKind::Plates, true, Rgb{0.8f, 0.3f, 0.5f});
          while (!stop.load()) {
            if (!run_view_pass(*gpu, setup.uniforms, *black, *target, TargetEncoding::Stored)) return;
            gpu->wait_idle();
            ++passes;
          }
        });
      }
      if (n >= 3 && passes.load() > 10) {
        close_asked = Clock::now();
        frame.close();
      }
    });
  });
  const double close_ms = std::chrono::duration<double, std::milli>(Clock::now() - close_asked).count();
  stop = true;
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(report) << report.error();
  std::printf("close while a worker submits: %.0f ms, %d passes\n", close_ms, passes.load());
  EXPECT_TRUE(report->device_left);
  // The thread-safety checks report a wait on the device or queue made beside a submission.
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

TEST(WindowShell, ACloseAskedWhileTheApplicationDrawsEndsTheLoopWithoutShowingThatFrame) {
#ifdef _WIN32
  GTEST_SKIP() << "the close request is sent as an X11 window manager sends it";
#endif
  const fs::path folder = scratch("close-long-frame");
  int updates = 0;
  bool asked = false;
  auto report = run_shell(checked_options(folder), [&](ShellCreation&) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&](ShellFrame&, int n) {
      updates = n + 1;
      if (n == 3) {
        // A long frame (a large picture's render) during which the close button is clicked.
        asked = ask_window_to_close(ondarine_window_id());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
  });
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(asked);
  // No frame was drawn after the one the close came in, and that one was not shown either.
  EXPECT_EQ(updates, 4);
  EXPECT_LT(report->frames, static_cast<std::uint64_t>(updates));
  EXPECT_FALSE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

TEST(WindowShell, AClosingBesideAWorkerThatHoldsTheQueueDoesNotWaitForIt) {
  // A worker handing the queue a long render holds the queue's lock meanwhile. The close must
  // neither submit nor wait for the queue beside it: the worker holds the lock until the shell
  // has ended, or lets go after 20 s if the shell waits for it.
  const fs::path folder = scratch("close-held-queue");
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false;
  bool shell_ended = false;
  bool let_go_first = false;
  std::thread worker;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      if (n != 3) return;
      worker = std::thread([&, gpu = render.gpu, running = GpuWorkerScope()] {
        std::unique_lock<std::mutex> queue = gpu->lock_queue();
        std::unique_lock lock(mutex);
        holding = true;
        changed.notify_all();
        let_go_first = !changed.wait_for(lock, std::chrono::seconds(20), [&] { return shell_ended; });
      });
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return holding; });
      frame.close();
    });
  });
  {
    std::lock_guard lock(mutex);
    shell_ended = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(report) << report.error();
  EXPECT_FALSE(let_go_first) << "the close waited for the queue the worker held";
  EXPECT_TRUE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

// A GPU failure during the session (here the present of the fourth frame fails as with a lost
// surface, beside a worker that keeps submitting) ends the run as a close does: the application
// saves, the store is written and the device is left to the worker, so the process ends without
// tearing it down under it; the failure names its Vulkan result.
TEST(WindowShell, AGpuFailureDuringTheSessionSavesAndEndsAsACloseDoes) {
  const fs::path folder = scratch("gpu-failure");
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread worker;
  // The application may go with the close: its saves are counted outside it.
  class CountedSaves : public ScriptedApp {
   public:
    CountedSaves(std::function<void(ShellFrame&, int)> script, int& saves)
        : ScriptedApp(std::move(script)), saves_(saves) {}
    void save() override { ++saves_; }

   private:
    int& saves_;
  };
  int saves = 0;
  int updates = 0;
  ShellOptions options = checked_options(folder);
  options.failing_present = 4;
  options.failing_present_result = VK_ERROR_SURFACE_LOST_KHR;
  auto report = run_shell(options, [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<CountedSaves>([&, render = creation.render](ShellFrame&, int n) {
      updates = n + 1;
      if (n != 0) return;
      worker = std::thread([&stop, &passes, gpu = render.gpu, running = GpuWorkerScope()] {
        auto target = create_target(*gpu, 256, 256, TextureFormat::Rgba8Unorm);
        auto black = upload_rgba_texture(*gpu, 1, 1, std::vector<std::uint8_t>{0, 0, 0, 255});
        if (!target || !black) return;
        const ViewSetup setup = view_uniforms(ImgParams{}, ViewSources{}, 256.0f, 256.0f, 1.0f, 0.0f, 0.0f,
                                              ViewKind::Plates, true, Rgb{0.8f, 0.3f, 0.5f});
        while (!stop.load()) {
          if (!run_view_pass(*gpu, setup.uniforms, *black, *target, TargetEncoding::Stored)) return;
          gpu->wait_idle();
          ++passes;
        }
      });
    }, saves);
  });
  stop = true;
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(saves, 1);
  ASSERT_TRUE(report->gpu_failure.has_value());
  EXPECT_NE(report->gpu_failure->find("VK_ERROR_SURFACE_LOST_KHR"), std::string::npos) << *report->gpu_failure;
  EXPECT_EQ(gpu_error_name(*report->gpu_failure), "VK_ERROR_SURFACE_LOST_KHR");
  EXPECT_EQ(updates, 4);
  EXPECT_TRUE(report->device_left);
  // The shell's store was written at the end, as at a close.
  EXPECT_TRUE(read_store(folder / "app.ron").window_x.has_value());
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

// The window's closing question, asked by a file dialog, reads the window system: a close
// clicked while the UI thread was busy (an export traced before its save dialog) cancels the
// dialog, which is never shown, and the run ends after that frame.
TEST(WindowShell, ACloseAskedDuringALongCommandCancelsTheDialogItOpensNext) {
#ifdef _WIN32
  GTEST_SKIP() << "the close request is sent as an X11 window manager sends it";
#endif
  const fs::path folder = scratch("close-before-dialog");
  int updates = 0;
  bool asked = false;
  int dialogs_shown = 0;
  std::optional<fs::path> answer;
  platform::set_file_dialog_stand_in([&](const platform::FileDialogRequest&) {
    ++dialogs_shown;
    return std::vector<fs::path>{folder / "plates.svg"};
  });
  auto report = run_shell(checked_options(folder), [&](ShellCreation&) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&](ShellFrame&, int n) {
      updates = n + 1;
      if (n == 2) answer = platform::save_file_dialog("before.svg", "svg", "SVG");  // no close yet: shown
      if (n == 3) {
        asked = ask_window_to_close(ondarine_window_id());  // clicked while the tracing runs
        answer = platform::save_file_dialog("plates.svg", "svg", "SVG");
      }
    });
  });
  platform::set_file_dialog_stand_in({});
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(asked);
  EXPECT_EQ(dialogs_shown, 1);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(updates, 4);
  // Outside the window's run nothing is asked of it any more.
  platform::set_file_dialog_stand_in([&](const platform::FileDialogRequest&) {
    ++dialogs_shown;
    return std::vector<fs::path>{folder / "later.svg"};
  });
  EXPECT_TRUE(platform::save_file_dialog("later.svg", "svg", "SVG").has_value());
  platform::set_file_dialog_stand_in({});
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

#ifndef _WIN32
// What a message box's loop meets while it holds the window's frame, met from a connection of
// the test's own, one step every 50 ms of GTK's loop: the box is moved off the window, the
// window manager's ping is sent to the window and the whole window is cleared by the server, as
// when it is shown again. Once the ping is answered and a second has passed (or after 20 s), the
// window's pixels are read back and the box is answered.
struct UnderDialogProbe {
  ::Display* display = nullptr;
  ::Window window = 0;
  long stamp = 0x5eed;
  std::optional<Clock::time_point> started;
  bool ping_answered = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // the window as shown, read back at the end

  static gboolean step(gpointer data) {
    auto& probe = *static_cast<UnderDialogProbe*>(data);
    if (!probe.started) {
      probe.started = Clock::now();
      GList* toplevels = gtk_window_list_toplevels();
      for (GList* item = toplevels; item != nullptr; item = item->next)
        if (gtk_widget_get_visible(GTK_WIDGET(item->data))) gtk_window_move(GTK_WINDOW(item->data), 1500, 940);
      g_list_free(toplevels);
      ping_and_clear(probe);
      return G_SOURCE_CONTINUE;
    }
    read_answers(probe);
    const Clock::duration waited = Clock::now() - *probe.started;
    if (!(probe.ping_answered && waited > std::chrono::seconds(1)) && waited < std::chrono::seconds(20))
      return G_SOURCE_CONTINUE;
    read_window(probe);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next)
      if (GTK_IS_DIALOG(item->data)) gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_OK);
    g_list_free(toplevels);
    return G_SOURCE_REMOVE;
  }

  // Sends the window manager's ping to the window and has the server clear the whole window.
  static void ping_and_clear(UnderDialogProbe& probe) {
    XSelectInput(probe.display, DefaultRootWindow(probe.display), SubstructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = probe.window;
    event.xclient.message_type = XInternAtom(probe.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(probe.display, "_NET_WM_PING", False));
    event.xclient.data.l[1] = probe.stamp;
    event.xclient.data.l[2] = static_cast<long>(probe.window);
    XSendEvent(probe.display, probe.window, False, NoEventMask, &event);
    XClearArea(probe.display, probe.window, 0, 0, 0, 0, True);
    XSync(probe.display, False);
  }

  // Notes the window's answer to the ping when it has come: the same message, on the root window.
  static void read_answers(UnderDialogProbe& probe) {
    const ::Window root = DefaultRootWindow(probe.display);
    const Atom protocols = XInternAtom(probe.display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(probe.display, "_NET_WM_PING", False);
    XEvent event;
    while (XCheckTypedEvent(probe.display, ClientMessage, &event)) {
      const auto& message = event.xclient;
      if (message.window == root && message.message_type == protocols && message.data.l[0] == static_cast<long>(ping) &&
          message.data.l[1] == probe.stamp && message.data.l[2] == static_cast<long>(probe.window))
        probe.ping_answered = true;
    }
  }

  static void read_window(UnderDialogProbe& probe) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(probe.display, probe.window, &attributes) == 0) return;
    XImage* image = XGetImage(probe.display, probe.window, 0, 0, static_cast<unsigned int>(attributes.width),
                              static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && ((mask >> shift) & 1ul) == 0) ++shift;
      return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / std::max(mask >> shift, 1ul));
    };
    probe.width = static_cast<std::uint32_t>(attributes.width);
    probe.height = static_cast<std::uint32_t>(attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
      for (int x = 0; x < attributes.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        probe.rgb.push_back(channel(pixel, image->red_mask));
        probe.rgb.push_back(channel(pixel, image->green_mask));
        probe.rgb.push_back(channel(pixel, image->blue_mask));
      }
    }
    XDestroyImage(image);
  }
};

// Runs a window that draws bands of colour and a text, so that every part of it has a picture of
// its own, and once the frame whose capture it asked for is on screen, holds that frame with
// `hold` (given the window's id), then closes. `capture` gets the frame's capture.
std::expected<ShellReport, std::string> run_held_frame(const fs::path& folder, std::optional<CapturedImage>& capture,
                                                       const std::function<void(::Window)>& hold) {
  return run_shell(checked_options(folder), [&](ShellCreation&) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&](ShellFrame& frame, int n) {
      ImDrawList* draw = ImGui::GetBackgroundDrawList();
      for (int band = 0; band < 8; ++band) {
        const float x = static_cast<float>(band) * 160.0f;
        draw->AddRectFilled(ImVec2(x, 40.0f), ImVec2(x + 150.0f, 700.0f),
                            IM_COL32(30 * band, 255 - 30 * band, 90 + 20 * band, 255));
      }
      draw->AddText(ImVec2(60.0f, 720.0f), IM_COL32(240, 240, 240, 255), "sous la boîte de message");
      if (n == 3) frame.request_capture();
      if (frame.input.capture) {
        // The frame that carried the capture is the one on screen now.
        capture = std::move(frame.input.capture);
        hold(static_cast<::Window>(std::stoul(ondarine_window_id(), nullptr, 16)));
        frame.close();
      }
      if (n > 200) frame.close();  // never hangs when the capture does not come
    });
  });
}

// The window as read back shows the frame of the capture again, pixel for pixel.
void expect_frame_shown_again(const UnderDialogProbe& probe, const CapturedImage& capture, const char* when) {
  ASSERT_EQ(probe.width, capture.width);
  ASSERT_EQ(probe.height, capture.height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(capture.width) * capture.height; ++i)
    for (int c = 0; c < 3; ++c)
      if (probe.rgb[i * 3 + c] != capture.rgba[i * 4 + c]) {
        ++differing;
        break;
      }
  EXPECT_EQ(differing, 0u) << "pixels of the cleared window not shown again " << when << ", of " << capture.width
                           << " x " << capture.height;
}
#endif

// A message box holds the frame that opens it, but not the window: the window answers the
// window manager's ping meanwhile, and where the window is cleared (uncovered, or shown again
// after being minimised) it shows its last frame again, pixel for pixel, not its background.
TEST(WindowShell, UnderAMessageBoxTheWindowAnswersPingsAndShowsItsLastFrame) {
#ifdef _WIN32
  GTEST_SKIP() << "the window manager's ping and the window's exposures are X11's";
#else
  const fs::path folder = scratch("under-message-box");
  UnderDialogProbe probe;
  probe.display = XOpenDisplay(nullptr);
  ASSERT_NE(probe.display, nullptr);
  std::optional<CapturedImage> capture;
  auto report = run_held_frame(folder, capture, [&](::Window window) {
    probe.window = window;
    g_timeout_add(50, UnderDialogProbe::step, &probe);
    platform::show_error_box("Ondarine", "Une boîte de message tient la fenêtre.");
  });
  XCloseDisplay(probe.display);
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
  ASSERT_TRUE(capture.has_value());
  EXPECT_TRUE(probe.ping_answered) << "the window did not answer the ping while the message box waited";
  expect_frame_shown_again(probe, *capture, "under the message box");
#endif
}

#ifndef _WIN32
// Under a wait of the UI thread, an exposure is taken from the window's queue only to be painted
// from the last frame: with no picture to paint it stays queued, and the window library serves
// it once the wait is over (the window asks to be drawn again). The ping is answered either way.
TEST(WindowShell, UnderAWaitAnExposureIsTakenOnlyToBePaintedFromTheLastFrame) {
  struct Case {
    const char* name;
    bool given;  // a picture source is given
    bool kept;   // and it has a picture
  };
  const Case cases[] = {{"no picture source", false, false},
                        {"no frame kept yet", true, false},
                        {"the last frame kept", true, true}};
  ASSERT_TRUE(glfwInit());
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  UnderDialogProbe probe;
  probe.display = XOpenDisplay(nullptr);
  ASSERT_NE(probe.display, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLFWwindow* window = glfwCreateWindow(320, 200, "exposure", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    static int refreshes = 0;
    refreshes = 0;
    glfwSetWindowRefreshCallback(window, [](GLFWwindow*) { ++refreshes; });
    platform::show_window(window);
    probe.window = glfwGetX11Window(window);
    // Mapped, and its first exposure served, before the case begins.
    for (int i = 0; i < 100 && refreshes == 0; ++i) {
      glfwWaitEventsTimeout(0.05);
    }
    ASSERT_GT(refreshes, 0) << "the window was never shown";
    refreshes = 0;

    int width = 0;
    int height = 0;
    glfwGetWindowSize(window, &width, &height);
    const std::vector<std::uint8_t> last_frame(static_cast<std::size_t>(width) * height * 4, 0x5a);
    platform::WindowPictureSource source;
    if (c.given) {
      source = [&]() -> std::optional<platform::WindowPicture> {
        if (!c.kept) return std::nullopt;
        return platform::WindowPicture{last_frame.data(), static_cast<std::uint32_t>(width),
                                       static_cast<std::uint32_t>(height), true};
      };
    }
    probe.ping_answered = false;
    UnderDialogProbe::ping_and_clear(probe);
    ::Display* own = glfwGetX11Display();
    XSync(own, False);  // the ping and the exposure wait in the window's queue now
    platform::serve_window_under_dialog(window, source);
    for (int i = 0; i < 100 && !probe.ping_answered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      UnderDialogProbe::read_answers(probe);
    }
    EXPECT_TRUE(probe.ping_answered);

    int queued = 0;
    XEvent unused;
    XCheckIfEvent(
        own, &unused,
        [](::Display*, XEvent* event, XPointer data) -> Bool {
          if (event->type == Expose) ++*reinterpret_cast<int*>(data);
          return False;
        },
        reinterpret_cast<XPointer>(&queued));
    if (c.kept) {
      EXPECT_EQ(queued, 0) << "a painted exposure left in the queue";
      probe.rgb.clear();
      UnderDialogProbe::read_window(probe);
      ASSERT_EQ(probe.rgb.size(), static_cast<std::size_t>(width) * height * 3);
      EXPECT_EQ(std::count(probe.rgb.begin(), probe.rgb.end(), 0x5a), static_cast<std::ptrdiff_t>(probe.rgb.size()))
          << "the exposed window was not painted from the last frame";
    } else {
      EXPECT_GT(queued, 0) << "an exposure nothing painted was taken from the queue";
    }
    glfwPollEvents();
    EXPECT_EQ(refreshes > 0, !c.kept) << "the window library was asked to draw " << refreshes << " times after the wait";
    glfwDestroyWindow(window);
  }
  XCloseDisplay(probe.display);
  glfwTerminate();
}

// A program that holds the clipboard and answers each request only some seconds after it came
// (tests/checks/lib/slow_clipboard.py), for as long as it lives.
class SlowClipboard {
 public:
  static bool available() { return run("/usr/bin/python3 -c 'import Xlib'").first == 0; }
  SlowClipboard(const fs::path& folder, double seconds, const std::string& content) : log_(folder / "clipboard.log") {
    const auto [status, output] =
        run("/usr/bin/python3 '" ONDARINE_CHECKS_LIB "/slow_clipboard.py' " + std::to_string(seconds) + " '" +
            log_.string() + "' " + content + " >'" + (folder / "clipboard.err").string() + "' 2>&1 & echo $!");
    if (status == 0) pid_ = std::atoi(output.c_str());
    for (int i = 0; i < 100 && log().find("owned") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~SlowClipboard() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  SlowClipboard(const SlowClipboard&) = delete;
  SlowClipboard& operator=(const SlowClipboard&) = delete;
  bool owned() const { return log().find("owned") != std::string::npos; }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path log_;
  int pid_ = 0;
};

// A paste waits for the program that holds the clipboard, however slow it is, but the window
// stays alive meanwhile: it answers the window manager's ping, and shows its last frame again
// where it is cleared; what the clipboard held arrives once its holder answers. The same for a
// picture, a text, and a text pasted into a text field (the toolkit's own clipboard read).
TEST(WindowShell, APasteFromASlowClipboardKeepsTheWindowAnswering) {
  if (!SlowClipboard::available()) GTEST_SKIP() << "no python3-xlib";
  constexpr double holder_delay = 3.0;
  const std::string text = "collé lentement";
  RgbaImage picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {250, 10, 10, 255, 10, 250, 10, 255, 10, 10, 250, 255,
                    30, 60, 90, 255, 120, 150, 180, 255, 210, 240, 0, 255};
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4)
    rgb.insert(rgb.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               picture.pixels.begin() + static_cast<std::ptrdiff_t>(i) + 3);
  const std::string picture_bytes(picture.pixels.begin(), picture.pixels.end());
  struct Case {
    const char* name;
    bool picture;
    std::function<std::optional<std::string>()> paste;
  };
  const Case cases[] = {
      {"picture", true,
       [] {
         const std::optional<RgbaImage> got = platform::clipboard_image();
         if (!got) return std::optional<std::string>();
         return std::optional<std::string>(std::to_string(got->width) + "x" + std::to_string(got->height) + " " +
                                           std::string(got->pixels.begin(), got->pixels.end()));
       }},
      {"text", false, [] { return platform::clipboard_text(); }},
      {"text field", false,
       [] {
         const char* got = ImGui::GetClipboardText();
         return got == nullptr ? std::optional<std::string>() : std::optional<std::string>(got);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch(std::string("slow-clipboard-") + c.name);
    std::string content = "--text '" + text + "'";
    if (c.picture) {
      const auto png = encode_png(picture.width, picture.height, PngColor::Rgb, 8, rgb, std::nullopt);
      std::ofstream(folder / "held.png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      content = "--png '" + (folder / "held.png").string() + "'";
    }
    const SlowClipboard holder(folder, holder_delay, content);
    ASSERT_TRUE(holder.owned()) << holder.log();

    UnderDialogProbe probe;
    probe.display = XOpenDisplay(nullptr);
    ASSERT_NE(probe.display, nullptr);
    std::optional<CapturedImage> capture;
    std::optional<std::string> pasted;
    Clock::time_point paste_start;
    Clock::time_point paste_end;
    std::optional<Clock::time_point> answered_at;
    Clock::time_point read_at;
    auto report = run_held_frame(folder, capture, [&](::Window window) {
      // While the paste waits, a thread of the test's own pings the window and clears it, and
      // reads it back a moment after the answer (or after twice the holder's delay without one).
      probe.window = window;
      std::thread prober([&] {
        UnderDialogProbe::ping_and_clear(probe);
        const Clock::time_point sent = Clock::now();
        const auto limit = std::chrono::duration<double>(2 * holder_delay);
        while (Clock::now() - sent < limit &&
               !(answered_at && Clock::now() - *answered_at > std::chrono::milliseconds(500))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          UnderDialogProbe::read_answers(probe);
          if (probe.ping_answered && !answered_at) answered_at = Clock::now();
        }
        UnderDialogProbe::read_window(probe);
        read_at = Clock::now();
      });
      paste_start = Clock::now();
      pasted = c.paste();
      paste_end = Clock::now();
      prober.join();
    });
    XCloseDisplay(probe.display);
    ASSERT_TRUE(report) << report.error();
    EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
    ASSERT_TRUE(capture.has_value());
    const std::string expected =
        c.picture ? std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " + picture_bytes : text;
    EXPECT_EQ(pasted, std::optional<std::string>(expected)) << holder.log();
    EXPECT_GE(paste_end - paste_start, std::chrono::duration<double>(holder_delay * 0.9))
        << "the clipboard's holder was not waited for: " << holder.log();
    EXPECT_TRUE(answered_at && *answered_at < paste_end) << "the window did not answer the ping while the paste waited";
    EXPECT_TRUE(read_at < paste_end) << "the window was read back only once the paste was over";
    expect_frame_shown_again(probe, *capture, "while the paste waited");
  }
}
#endif

// A window manager for the test's display, stopped at the end of the test (by its own id). It
// manages the display before the test's window opens: a window mapped while it still starts may
// wait for it.
class WindowManager {
 public:
  WindowManager() {
    if (!available()) return;
    const auto [status, output] = run("openbox --sm-disable >/dev/null 2>&1 & echo $!");
    if (status != 0) return;
    pid_ = std::atoi(output.c_str());
    for (int i = 0; i < 600 && !running() && ::kill(pid_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  static bool available() { return tool_available("openbox") && tool_available("xdotool"); }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The manager leaves its check property on the root window, naming a window that is gone;
    // GLFW 3.3 then keeps its X error handler grabbed at the next initialisation and the next
    // window's creation aborts, so the tests after this one would fail.
    run("xprop -root -remove _NET_SUPPORTING_WM_CHECK");
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  // It owns the display's manager selection, and the root names the same window as its check
  // window (a name left by a manager that ended names a window nobody owns).
  bool running() const {
#ifdef _WIN32
    return false;
#else
    if (pid_ <= 0) return false;
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    const ::Window owner = XGetSelectionOwner(display, XInternAtom(display, "WM_S0", False));
    ::Window named = 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
                           0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
        data != nullptr) {
      if (type == XA_WINDOW && format == 32 && count == 1) named = *reinterpret_cast<::Window*>(data);
      XFree(data);
    }
    XCloseDisplay(display);
    return owner != 0 && owner == named;
#endif
  }

 private:
  int pid_ = 0;
};

// Iconified by the window manager (as its minimise button does), the window keeps its
// framebuffer size under X11; it must still count as minimised: it draws no frame until it is
// shown again, while the application ticks unseen for as long as it asks (a pattern's progress,
// an export's next step) and no longer, so an idle minimised window sleeps. A close reaches it
// iconified; shown again, it draws.
TEST(WindowShell, AnIconifiedWindowDrawsNoFrameAndStillCloses) {
#ifdef _WIN32
  GTEST_SKIP() << "an X11 window manager iconifies the window";
#endif
  if (!WindowManager::available()) GTEST_SKIP() << "no openbox or xdotool";
  struct Case {
    const char* name;
    bool ticks_ask_again;  // each tick asks for the next one in 50 ms, as a running job does
    bool shown_again;      // after 6 ticks the window is activated (its task bar entry clicked)
  };
  for (const Case& c : {Case{"idle", false, false}, Case{"working", true, true}}) {
    SCOPED_TRACE(c.name);
    const WindowManager manager;
    ASSERT_TRUE(manager.running()) << "the window manager did not start";
    const fs::path folder = scratch(std::string("iconified-") + c.name);
    int minimised_at = -1;
    int updates = 0;
    int updates_unseen = 0;  // while iconified
    int ticks = 0;
    bool shown = false;
    std::string id;
    std::string minimise_output;
    std::thread closer;
    auto report = run_shell(checked_options(folder), [&](ShellCreation&) {
      ImGui::GetIO().Fonts->AddFontDefault();
      return std::make_unique<ScriptedApp>(
          [&](ShellFrame& frame, int n) {
            updates = n + 1;
            if (minimised_at >= 0 && !shown) ++updates_unseen;
            frame.request_repaint_after(std::chrono::milliseconds(50));  // as a growing pattern's progress does
            if (n == 3) {
              id = ondarine_window_id();
              const auto [status, output] = run("xdotool windowminimize --sync " + id);
              minimise_output = output;
              if (status != 0 || !marked_iconic(id)) {
                frame.close();
                return;
              }
              minimised_at = n;
              // Later, a close reaches the iconified window (as from the task bar).
              if (!c.shown_again) closer = std::thread([id] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                ask_window_to_close(id);
              });
            }
            if (shown && n >= minimised_at + 3) frame.close();
            if (n > 600) frame.close();  // never hangs
          },
          [&](ShellFrame& frame, int k) {
            ticks = k + 1;
            if (c.ticks_ask_again) frame.request_repaint_after(std::chrono::milliseconds(50));
            if (c.shown_again && k == 5) shown = run("xdotool windowactivate --sync " + id + " 2>&1").first == 0;
          });
    });
    if (closer.joinable()) closer.join();
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(minimised_at, 3) << minimise_output;
    EXPECT_EQ(updates_unseen, 0) << "a frame was drawn while the window was iconified";
    if (c.shown_again) {
      ASSERT_TRUE(shown);
      EXPECT_GE(ticks, 6);
      EXPECT_GE(updates, 7) << "no frame once the window was shown again";
    } else {
      // The frame that iconified the window was the last one drawn; its repaint request was
      // the one tick, and nothing asked for another.
      EXPECT_EQ(updates, 4);
      EXPECT_EQ(ticks, 1);
    }
    EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
  }
}

TEST(WindowShell, ATextureDroppedWhileItsIdIsStillDrawnLastsUntilTheIdIsFreed) {
  // The renderer's id keeps the texture it shows: the owner may let go of it while frames still
  // draw the id (a document closed under the minimap showing its picture), and the frames go on
  // drawing it as it was until the id is freed.
  const fs::path folder = scratch("dropped-texture");
  const std::uint8_t colour[4] = {30, 170, 60, 255};
  std::optional<RenderTarget> texture;
  ImTextureID id = nullptr;
  std::optional<CapturedImage> capture;
  float ppp = 1.0f;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      ppp = frame.ppp;
      if (n == 0) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), colour, colour + 4);
        auto uploaded = upload_rgba_texture(*render.gpu, 4, 4, pixels);
        ASSERT_TRUE(uploaded) << uploaded.error();
        texture = std::move(*uploaded);
        id = render.renderer->register_texture(*texture);
      }
      if (n == 2) texture.reset();
      if (n < 8) ImGui::GetBackgroundDrawList()->AddImage(id, ImVec2(100.0f, 100.0f), ImVec2(200.0f, 200.0f));
      if (n == 4) frame.request_capture();
      if (frame.input.capture) capture = std::move(frame.input.capture);
      if (n == 8) render.renderer->free_texture(id);
      if (n == 11) frame.close();
    });
  });
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
  ASSERT_TRUE(capture.has_value());
  const std::size_t at = (static_cast<std::size_t>(150.0f * ppp) * capture->width + static_cast<std::size_t>(150.0f * ppp)) * 4;
  EXPECT_EQ((std::vector<int>{capture->rgba[at], capture->rgba[at + 1], capture->rgba[at + 2]}),
            (std::vector<int>{30, 170, 60}));
}

// A worker's submission that stays on the queue until the worker lets it run: it waits on an
// event that only the host sets. Raw Vulkan, as a job thread would submit under the queue lock.
class BlockedSubmission {
 public:
  explicit BlockedSubmission(const VulkanDevice& vk) : device_(vk.device), held_(vk) {
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device_, &fence_info, nullptr, &fence_);
  }
  BlockedSubmission(const BlockedSubmission&) = delete;
  BlockedSubmission& operator=(const BlockedSubmission&) = delete;
  ~BlockedSubmission() { vkDestroyFence(device_, fence_, nullptr); }
  bool submit(GpuContext& gpu) {
    const VkSubmitInfo info = held_.submit_info();
    auto queue = gpu.lock_queue();
    return vkQueueSubmit(gpu.vulkan().queue, 1, &info, fence_) == VK_SUCCESS;
  }
  // Lets the submission run and waits for it.
  bool finish() {
    held_.let_go();
    return vkWaitForFences(device_, 1, &fence_, VK_TRUE, 10'000'000'000ull) == VK_SUCCESS;
  }

 private:
  VkDevice device_;
  HeldCommand held_;
  VkFence fence_ = VK_NULL_HANDLE;
};

TEST(WindowShell, AClosingWhileAWorkersSubmissionWaitsOnTheQueueLeavesWhatThePresentationMayStillUse) {
  // The last frame was presented; a worker's submission then waits on the queue behind the
  // presentation, and the close comes while it waits. Nothing proves the presentation's wait on
  // the frame's semaphore done, so neither that semaphore nor anything the queue may reach is
  // destroyed; the device is left to the worker.
  const fs::path folder = scratch("close-queued-work");
  std::mutex mutex;
  std::condition_variable changed;
  bool submitted = false;
  bool shell_ended = false;
  bool finished = false;
  std::thread worker;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      if (n != 3) return;
      worker = std::thread([&, gpu = render.gpu, running = GpuWorkerScope()] {
        BlockedSubmission blocked(gpu->vulkan());
        const bool queued = blocked.submit(*gpu);
        std::unique_lock lock(mutex);
        submitted = true;
        changed.notify_all();
        if (!queued) return;
        changed.wait(lock, [&] { return shell_ended; });
        finished = blocked.finish();
      });
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return submitted; });
      frame.close();
    });
  });
  {
    std::lock_guard lock(mutex);
    shell_ended = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

TEST(WindowShell, AClosingBehindWhatTheApplicationSubmittedAfterItsLastFrameDoesNotWaitForIt) {
  // The application hands the queue a long render on its own thread, as the context's passes are
  // handed (the whole output budget renders for minutes on a software GPU), no worker counted,
  // and the close comes in the same turn: the last frame has finished, and the render behind it
  // is left with the device rather than waited for. The render is let go once the shell has
  // ended, or after 20 s if the shell waits for it.
  const fs::path folder = scratch("close-behind-submission");
  std::shared_ptr<GpuContext> gpu;
  std::optional<HeldCommand> held;
  std::optional<Submission> submission;
  std::atomic<bool> shell_ended{false};
  std::atomic<bool> let_go_first{false};
  std::thread watch;
  auto report = run_shell(checked_options(folder), [&](ShellCreation& creation) {
    ImGui::GetIO().Fonts->AddFontDefault();
    return std::make_unique<ScriptedApp>([&, render = creation.render](ShellFrame& frame, int n) {
      if (n != 3) return;
      gpu = render.gpu;
      held.emplace(gpu->vulkan());
      {
        const std::unique_lock<std::mutex> queue = gpu->lock_queue();
        auto submitted = gpu->submit_recorded(queue, held->submit_info());
        if (!submitted) return;
        submission = *submitted;
      }
      watch = std::thread([&] {
        for (int i = 0; i < 2000 && !shell_ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (shell_ended) return;
        let_go_first = true;
        held->let_go();
      });
      frame.close();
    });
  });
  shell_ended = true;
  if (watch.joinable()) watch.join();
  ASSERT_TRUE(report) << report.error();
  ASSERT_TRUE(submission.has_value());
  EXPECT_FALSE(let_go_first) << "the close waited for the render behind the last frame";
  held->let_go();
  EXPECT_TRUE(gpu->wait(*submission, std::chrono::seconds(10)).has_value());
  EXPECT_TRUE(report->device_left);
  EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
}

// A worker's render goes on while the window is resized, then the window closes (or the GPU
// fails as the resize replaces the swapchain, which ends the run as a close does while the
// program's message box then waits): the swapchain the resize replaced waits for that render,
// which started before the replacement. However long the render runs, every swapchain, surface
// and semaphore of the window is destroyed before the window and the display go, or never (left
// with the device): a swapchain's end speaks to the display. A render that finished before the
// close lets the replaced swapchain go with the window.
// The render is held on the GPU until the worker lets it go; the worker submits it between two
// frames (at the shell's save, asked at every turn), so the replacement comes after it.
TEST(WindowShell, WhatAResizeReplacedGoesBeforeTheWindowAndTheDisplayWhateverAWorkerStillRuns) {
#ifdef _WIN32
  GTEST_SKIP() << "the order is read from the calls into the shared libraries, as ELF lets a program";
#endif
  struct Case {
    const char* name;
    bool render_ends_before_close;
    bool replacement_fails;
  };
  for (const Case& c : {Case{"the render held through the close", false, false},
                        Case{"the render ended before the close", true, false},
                        Case{"a GPU failure at the replacement, the render held through", false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = scratch("resize-then-close");
    std::mutex mutex;
    std::condition_variable changed;
    bool submit = false;
    bool submitted = false;
    bool let_go = false;
    bool render_finished = false;
    bool shell_ended = false;
    bool resized = false;
    std::thread worker;
    // The application's save runs at the top of every turn: the render is submitted there once
    // the window has been resized, before the next frame replaces the swapchain.
    class SaveHook : public ScriptedApp {
     public:
      SaveHook(std::function<void(ShellFrame&, int)> script, std::function<void()> at_save)
          : ScriptedApp(std::move(script)), at_save_(std::move(at_save)) {}
      void save() override { at_save_(); }

     private:
      std::function<void()> at_save_;
    };
    bool submit_at_save = false;
    float width_before = 0.0f;
    ShellOptions options = checked_options(folder);
    options.autosave_interval = std::chrono::seconds(0);
    auto report = run_shell(options, [&](ShellCreation& creation) {
      ImGui::GetIO().Fonts->AddFontDefault();
      const auto at_save = [&] {
        if (!std::exchange(submit_at_save, false)) return;
        std::unique_lock lock(mutex);
        submit = true;
        changed.notify_all();
        changed.wait(lock, [&] { return submitted; });
        std::lock_guard order(teardown_order().mutex);
        teardown_order().fail_next_swapchain = c.replacement_fails;
      };
      return std::make_unique<SaveHook>([&, render = creation.render](ShellFrame& frame, int n) {
        if (n == 0) {
          worker = std::thread([&, gpu = render.gpu, running = GpuWorkerScope()] {
            HeldCommand held(gpu->vulkan());
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return submit || shell_ended; });
            if (!submit) return;  // the shell ended before the resize was made
            std::optional<Submission> render_submitted;
            {
              auto queue = gpu->lock_queue();
              auto made = gpu->submit_recorded(queue, held.submit_info());
              if (made) render_submitted = *made;
            }
            submitted = true;
            changed.notify_all();
            if (!render_submitted) return;
            changed.wait(lock, [&] { return let_go; });
            held.let_go();
            lock.unlock();
            // The context's release list is run here as the render is seen finished.
            const bool done = gpu->wait(*render_submitted, std::chrono::seconds(30)).has_value();
            lock.lock();
            render_finished = done;
            changed.notify_all();
            // A worker that runs on after its render: the close leaves it the device.
            changed.wait(lock, [&] { return shell_ended; });
          });
        }
        if (n == 2) {
          width_before = frame.width_points;
          const auto width = static_cast<unsigned>(std::lround(frame.width_points * frame.ppp));
          const auto height = static_cast<unsigned>(std::lround(frame.height_points * frame.ppp));
          ASSERT_TRUE(resize_window(ondarine_window_id(), width + 40, height + 30));
          submit_at_save = true;
        }
        if (n == 3) {
          // This frame drew on a new swapchain; closed now, it is never submitted behind the render.
          resized = frame.width_points != width_before;
          if (c.render_ends_before_close) {
            std::unique_lock lock(mutex);
            let_go = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return render_finished; });
          }
          frame.close();
        }
      }, at_save);
    });
    {
      std::unique_lock lock(mutex);
      let_go = true;
      shell_ended = true;
      changed.notify_all();
      // The held render finishes after the shell's end: what still waited for it goes now.
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return render_finished; });
    }
    if (worker.joinable()) worker.join();
    ASSERT_TRUE(report) << report.error();
    if (c.replacement_fails) {
      ASSERT_TRUE(report->gpu_failure.has_value());
      EXPECT_EQ(gpu_error_name(*report->gpu_failure), "VK_ERROR_SURFACE_LOST_KHR") << *report->gpu_failure;
    } else {
      EXPECT_FALSE(report->gpu_failure.has_value()) << *report->gpu_failure;
      EXPECT_TRUE(resized) << "the frame after the resize kept the window's size";
    }
    EXPECT_TRUE(submitted);
    EXPECT_TRUE(render_finished);
    EXPECT_TRUE(report->device_left);
    EXPECT_TRUE(report->validation_messages.empty()) << report->validation_messages.front();
    expect_nothing_destroyed_late();
    // Its render ended, the replaced swapchain went with the window rather than being left.
    std::lock_guard lock(teardown_order().mutex);
    if (c.render_ends_before_close) EXPECT_GE(teardown_order().swapchains_destroyed, 1);
  }
}

}  // namespace
}  // namespace ondarine
