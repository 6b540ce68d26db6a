#include "shell/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

#include "gpu/vulkan_support.hpp"
#include "platform/desktop.hpp"
#include "platform/signals.hpp"
#include "platform/window_events.hpp"
#include "shell/gui_renderer.hpp"
#include "shell/store_file.hpp"
#include "shell/window_gpu.hpp"
#include "shell/window_input.hpp"

namespace ondarine {

namespace {

using Clock = std::chrono::steady_clock;

void wake_loop() {
  glfwPostEmptyEvent();
  platform::wake_window_wait();
}

// The colour of an undrawn window: the frame's clear colour as bytes.
constexpr std::uint8_t clear_red = 12;
constexpr std::uint8_t clear_green = 12;
constexpr std::uint8_t clear_blue = 12;

// A fingerprint of everything a frame drew: two frames with the same one look the same.
std::uint64_t draw_data_hash(const ImDrawData& data) {
  std::uint64_t hash = 0;
  const auto mix = [&](const void* bytes, std::size_t size) {
    const std::size_t part = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size));
    hash ^= part + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  };
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    mix(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    mix(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      mix(&cmd.ClipRect, sizeof cmd.ClipRect);
      mix(&cmd.TextureId, sizeof cmd.TextureId);
      const unsigned int counts[3] = {cmd.VtxOffset, cmd.IdxOffset, cmd.ElemCount};
      mix(counts, sizeof counts);
    }
  }
  return hash;
}

// The text fields' clipboard is the desktop's, as the pictures' is: GLFW's own read waits for
// the clipboard's holder with no time limit and without answering the window manager.
const char* get_clipboard(void*) {
  static std::string text;
  const std::optional<std::string> read = platform::clipboard_text();
  if (!read) return nullptr;
  text = *read;
  return text.c_str();
}
void set_clipboard(void*, const char* text) { platform::set_clipboard_text(text); }

void map_toolkit_keys(ImGuiIO& io) {
  auto map = [&](ImGuiKey_ which, Key key) { io.KeyMap[which] = static_cast<int>(key); };
  map(ImGuiKey_Tab, Key::Tab);
  map(ImGuiKey_LeftArrow, Key::Left);
  map(ImGuiKey_RightArrow, Key::Right);
  map(ImGuiKey_UpArrow, Key::Up);
  map(ImGuiKey_DownArrow, Key::Down);
  map(ImGuiKey_PageUp, Key::PageUp);
  map(ImGuiKey_PageDown, Key::PageDown);
  map(ImGuiKey_Home, Key::Home);
  map(ImGuiKey_End, Key::End);
  map(ImGuiKey_Insert, Key::Insert);
  map(ImGuiKey_Delete, Key::Delete);
  map(ImGuiKey_Backspace, Key::Backspace);
  map(ImGuiKey_Space, Key::Space);
  map(ImGuiKey_Enter, Key::Enter);
  map(ImGuiKey_Escape, Key::Escape);
  map(ImGuiKey_KeyPadEnter, Key::Enter);
  map(ImGuiKey_A, Key::A);
  map(ImGuiKey_C, Key::C);
  map(ImGuiKey_V, Key::V);
  map(ImGuiKey_X, Key::X);
  map(ImGuiKey_Y, Key::Y);
  map(ImGuiKey_Z, Key::Z);
}

struct WindowSize {
  int fb_width = 0;
  int fb_height = 0;
  int win_width = 0;
  int win_height = 0;
};

WindowSize window_size(GLFWwindow* window) {
  WindowSize size;
  glfwGetFramebufferSize(window, &size.fb_width, &size.fb_height);
  glfwGetWindowSize(window, &size.win_width, &size.win_height);
  return size;
}


// The toolkit's context for the run; it goes after the application that draws with it.
struct ToolkitContext {
  ImGuiContext* context = ImGui::CreateContext();
  ToolkitContext() = default;
  ToolkitContext(const ToolkitContext&) = delete;
  ToolkitContext& operator=(const ToolkitContext&) = delete;
  ~ToolkitContext() { ImGui::DestroyContext(context); }
};

enum class Turn : std::uint8_t { Continue, Closed };
using TurnResult = std::expected<Turn, std::string>;

// The frame loop: each turn sleeps for input, or draws a frame and then submits and presents it.
class FrameLoop {
 public:
  FrameLoop(const ShellOptions& options, WindowGpu& gpu, WindowInput& input, ShellApp* app,
            std::shared_ptr<RepaintSignal> repaint, ShellReport& report)
      : options_(options), gpu_(gpu), window_(gpu.window()), input_(input), app_(app), repaint_(std::move(repaint)),
        report_(report), next_save_(Clock::now() + options.autosave_interval) {
    settle_.input_taken();  // the toolkit settles its layout over the first frames
  }

  // Until the window closes; an error of the window or the GPU ends it too.
  std::expected<void, std::string> run() {
    TurnResult turn = Turn::Continue;
    while (turn == Turn::Continue && !closing()) {
      serve_desktop_and_save();
      switch (plan_turn(facts())) {
        case TurnPlan::Wait:
          turn = wait_for_input();
          break;
        case TurnPlan::Tick:
          turn = tick_unseen();
          break;
        case TurnPlan::Draw:
          turn = draw_frame();
          if (turn == Turn::Continue) turn = submit_and_present();
          break;
      }
    }
    if (!turn) return std::unexpected(turn.error());
    return {};
  }

  // Whether a close of the window is asked by now, reading what the window system has: asked
  // in the middle of a frame by what would open a dialog over the window.
  bool close_pending() { return close_asked(); }

  // The application's save, then the shell's own store (the window's place, the toolkit's memory).
  void save_all() {
    int x = 0;
    int y = 0;
    glfwGetWindowPos(window_, &x, &y);
    save(x, y);
  }

  // The same, writing files only: for when the display is gone and the window system can no
  // longer be asked (the window's place is the last one it told).
  void save_without_display() { save(input_.place_x(), input_.place_y()); }

 private:
  // A signal (Ctrl+C, a kill, a closed terminal) closes the window as its close button does.
  bool closing() const { return glfwWindowShouldClose(window_) || platform::termination_signal().has_value(); }

  void save(int window_x, int window_y) {
    if (app_) app_->save();
    if (options_.store.empty()) return;
    ShellStore store;
    store.window_x = window_x;
    store.window_y = window_y;
    std::size_t size = 0;
    const char* memory = ImGui::SaveIniSettingsToMemory(&size);
    store.gui_memory.assign(memory, size);
    write_store(options_.store, store);
  }

  // Under X11 an iconified window keeps its framebuffer size: the window's state tells.
  bool minimised(const WindowSize& size) const {
    return size.fb_width <= 0 || size.fb_height <= 0 || glfwGetWindowAttrib(window_, GLFW_ICONIFIED) == GLFW_TRUE;
  }

  // Reads what the window system has; whether a close is asked now.
  bool close_asked() {
    input_.poll();
    return closing();
  }

  TurnFacts facts() const {
    const WindowSize size = window_size(window_);
    const std::optional<Clock::time_point> deadline = repaint_->deadline();
    TurnFacts facts;
    facts.minimised = minimised(size);
    facts.settling = settling_;
    facts.input_waiting = input_.frame_wanted() || !input_.events.empty();
    facts.repaint_due = deadline && *deadline <= Clock::now();
    return facts;
  }

  void serve_desktop_and_save() {
    platform::pump_desktop_events();
    if (const Clock::time_point now = Clock::now(); now >= next_save_) {
      save_all();
      next_save_ = now + options_.autosave_interval;
    }
  }

  // Sleeps until input, a due repaint or the next save. The desktop toolkit's own descriptors
  // end the wait too when it has something to do.
  TurnResult wait_for_input() {
    Clock::time_point wake = next_save_;
    if (auto deadline = repaint_->deadline()) wake = std::min(wake, *deadline);
    input_.wait(std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()));
    return closing() ? Turn::Closed : Turn::Continue;
  }

  // A turn of a window that cannot be drawn: the application's work goes on unseen, and its
  // input stays queued for the window's return. A close, and the window being shown again, are
  // read first, as before a frame.
  TurnResult tick_unseen() {
    if (close_asked()) return Turn::Closed;
    repaint_->take_due(Clock::now());
    if (!app_) return Turn::Continue;
    InputEvents unseen;
    const ImGuiIO& io = ImGui::GetIO();
    ShellFrame frame{unseen, io.DisplayFramebufferScale.x, io.DisplaySize.x, io.DisplaySize.y,
                     {gpu_.gpu(), gpu_.renderer()}, repaint_};
    app_->tick(frame);
    platform::keep_display_lost_handler();  // the application may have started the desktop toolkit
    if (frame.close_requested) glfwSetWindowShouldClose(window_, GLFW_TRUE);
    return Turn::Continue;
  }

  // The toolkit's frame with this frame's share of the input, and the application's update.
  TurnResult draw_frame() {
    if (close_asked()) return Turn::Closed;
    const WindowSize size = window_size(window_);
    // Minimised meanwhile, or nothing to draw into: the repaint that came due ticks instead.
    if (minimised(size)) return tick_unseen();
    auto fits = gpu_.fit_swapchain(size.fb_width, size.fb_height);
    if (!fits) return std::unexpected(fits.error());
    if (!*fits) return tick_unseen();
    const Clock::time_point now = Clock::now();
    repaint_->take_due(now);

    ImGuiIO& io = ImGui::GetIO();
    float ppp = 1.0f;
    float unused = 1.0f;
    glfwGetWindowContentScale(window_, &ppp, &unused);
    ppp = std::max(ppp, 0.25f);
    io.DisplaySize = ImVec2(static_cast<float>(size.fb_width) / ppp, static_cast<float>(size.fb_height) / ppp);
    io.DisplayFramebufferScale = ImVec2(ppp, ppp);
    io.DeltaTime = std::max(std::chrono::duration<float>(now - last_frame_).count(), 1.0e-4f);
    last_frame_ = now;
    const float points_per_screen_unit =
        size.win_width > 0 ? static_cast<float>(size.fb_width) / static_cast<float>(size.win_width) / ppp : 1.0f;
    if (input_.feed(io, points_per_screen_unit)) settle_.input_taken();
    if (auto atlas = gpu_.renderer()->update_font_atlas(io); !atlas) return std::unexpected(atlas.error());

    ImGui::NewFrame();
    ShellFrame frame{input_.events, ppp, io.DisplaySize.x, io.DisplaySize.y, {gpu_.gpu(), gpu_.renderer()}, repaint_};
    if (app_) app_->update(frame);
    platform::keep_display_lost_handler();  // the application may have started the desktop toolkit
    ImGui::Render();
    input_.events.clear();
    io.MouseWheel = io.MouseWheelH = 0.0f;
    // What reached the window while a native dialog held this frame was not meant for it.
    if (const std::uint64_t closed = platform::native_dialogs_closed(); closed != dialogs_closed_) {
      dialogs_closed_ = closed;
      input_.drop_arrived();
    }
    settling_ = settle_.drawn(draw_data_hash(*ImGui::GetDrawData()), toolkit_held_back_area());
    if (frame.new_title) glfwSetWindowTitle(window_, frame.new_title->c_str());
    if (frame.close_requested) glfwSetWindowShouldClose(window_, GLFW_TRUE);
    // A close asked while the application drew (a long frame) is acted on before this frame is
    // submitted: it would only hold the close for its drawing and presentation.
    if (close_asked()) return Turn::Closed;
    capture_wanted_ = capture_wanted_ || frame.capture_requested;
    frame_drawn_ = true;
    return Turn::Continue;
  }

  TurnResult submit_and_present() {
    if (!std::exchange(frame_drawn_, false)) return Turn::Continue;
    auto submitted = gpu_.submit_frame(*ImGui::GetDrawData(), capture_wanted_);
    if (!submitted) return std::unexpected(submitted.error());
    if (!*submitted) {  // the swapchain no longer fits: the frame is drawn again on a new one
      settling_ = true;
      return Turn::Continue;
    }
    capture_wanted_ = false;
    ++report_.frames;
    // A software presenter copies the image out inside the present call, which therefore waits
    // for the frame, and the frame for every render queued before it: the frame is waited for
    // first, in slices that let a close through.
    const FrameWait waited = gpu_.wait_frame([this] { return close_asked(); });
    if (waited == FrameWait::CloseAsked) return Turn::Closed;
    // The capture reaches the application with the next frame's input.
    if (auto capture = gpu_.take_capture()) input_.events.capture = std::move(*capture);
    auto presented = gpu_.present([this] { return close_asked(); });
    if (!presented) return std::unexpected(presented.error());
    if (options_.failing_present != 0 && report_.frames == options_.failing_present)
      return std::unexpected(vulkan_error("vkQueuePresentKHR", static_cast<VkResult>(options_.failing_present_result)));
    return *presented == FrameWait::CloseAsked ? Turn::Closed : Turn::Continue;
  }

  const ShellOptions& options_;
  WindowGpu& gpu_;
  GLFWwindow* window_;
  WindowInput& input_;
  ShellApp* app_;
  std::shared_ptr<RepaintSignal> repaint_;
  ShellReport& report_;
  Clock::time_point next_save_;
  Clock::time_point last_frame_ = Clock::now();
  SettleFrames settle_;
  bool settling_ = true;
  bool capture_wanted_ = false;
  bool frame_drawn_ = false;
  std::uint64_t dialogs_closed_ = platform::native_dialogs_closed();
};

}  // namespace

std::string gpu_error_name(std::string_view error) {
  const std::size_t at = error.rfind("VK_");
  if (at == std::string_view::npos) return std::string(error);
  const std::size_t end = error.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
  return std::string(error.substr(at, end == std::string_view::npos ? error.size() - at : end - at));
}

TurnPlan plan_turn(const TurnFacts& facts) {
  if (facts.minimised) return facts.repaint_due ? TurnPlan::Tick : TurnPlan::Wait;
  if (facts.repaint_due || facts.input_waiting || facts.settling) return TurnPlan::Draw;
  return TurnPlan::Wait;
}

std::expected<ShellReport, std::string> run_shell(const ShellOptions& options, const AppCreator& create_app) {
  WindowGpu gpu;
  catch_glfw_errors();
  if (!glfwInit()) return std::unexpected(glfw_failure("initialisation impossible"));
  gpu.glfw_started();
  // A signal wakes the loop from its wait for input; the wake ends before the window library.
  std::optional<platform::SignalWake> signal_wake(std::in_place, wake_loop);
  platform::on_display_lost({std::string(display_lost_line), {}});

  // Sizes are in points: the primary monitor's content scale gives the pixels per point.
  float scale_x = 1.0f;
  float scale_y = 1.0f;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &scale_x, &scale_y);
  const float ppp_guess = std::max(scale_x, 0.25f);
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  const ShellStore initial_store = options.store.empty() ? ShellStore{} : read_store(options.store);
  GLFWwindow* window = glfwCreateWindow(static_cast<int>(std::lround(options.width * ppp_guess)),
                                        static_cast<int>(std::lround(options.height * ppp_guess)),
                                        options.title.c_str(), nullptr, nullptr);
  if (window == nullptr) return std::unexpected(glfw_failure("la fenêtre n'a pas pu être créée"));
  gpu.own_window(window);
  // Native dialogs stay above the window, which shows its last frame while one waits.
  const platform::DialogOwner dialog_owner(window, [&gpu] { return gpu.last_picture(); });
  if (options.keep_last_picture && !platform::system_keeps_window_picture()) gpu.keep_last_picture();
  glfwSetWindowSizeLimits(window, static_cast<int>(std::lround(options.min_width * ppp_guess)),
                          static_cast<int>(std::lround(options.min_height * ppp_guess)), GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  if (initial_store.window_x && initial_store.window_y)
    glfwSetWindowPos(window, *initial_store.window_x, *initial_store.window_y);
  if (options.icon && options.icon->side > 0 &&
      options.icon->rgba.size() >= static_cast<std::size_t>(options.icon->side) * options.icon->side * 4) {
    GLFWimage image{options.icon->side, options.icon->side, const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(window, 1, &image);
  }
  // Where a dialog closes in front of the window while the UI thread is still busy (the write
  // after a save dialog), the window system clears to the window's colour, rather than leave the
  // dialog's picture on screen until the next frame.
  platform::set_uncovered_colour(window, clear_red, clear_green, clear_blue);
  if (auto made = gpu.create(options.validation); !made) return std::unexpected(made.error());
  platform::show_window(window);
  const WindowSize shown = window_size(window);
  if (auto made = gpu.fit_swapchain(shown.fb_width, shown.fb_height); !made) return std::unexpected(made.error());

  // The toolkit: our own platform glue (logical keys) and renderer.
  IMGUI_CHECKVERSION();
  ToolkitContext toolkit;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // its memory lives in the shell's store
  io.BackendPlatformName = "ondarine-glfw";
  io.BackendRendererName = "ondarine-vulkan";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.ClipboardUserData = window;
  io.GetClipboardTextFn = get_clipboard;
  io.SetClipboardTextFn = set_clipboard;
  map_toolkit_keys(io);
  if (!initial_store.gui_memory.empty())
    ImGui::LoadIniSettingsFromMemory(initial_store.gui_memory.data(), initial_store.gui_memory.size());

  WindowInput input(window);
  auto repaint = std::make_shared<RepaintSignal>(wake_loop);
  float ppp = 1.0f;
  glfwGetWindowContentScale(window, &ppp, &scale_y);
  std::unique_ptr<ShellApp> app;
  {
    // The creation's share of the context must be gone by the close, which counts on the window's.
    ShellCreation creation{{gpu.gpu(), gpu.renderer()}, repaint, toolkit.context, std::max(ppp, 0.25f)};
    app = create_app(creation);
  }

  ShellReport report;
  FrameLoop loop(options, gpu, input, app.get(), repaint, report);
  // A close asked while a long command ran (an export's tracing) cancels the dialog it opens next.
  platform::set_window_closing_question([&loop] { return loop.close_pending(); });
  struct ForgetQuestion {
    ~ForgetQuestion() { platform::set_window_closing_question({}); }
  } forget_question;
  // The display lost under the window saves as a close does, then ends the process.
  platform::on_display_lost({std::string(display_lost_line), [&loop] { loop.save_without_display(); }});
  // A GPU failure ends the session like a close: what the user changed is saved all the same,
  // and the device is released, or left to what still runs on it, by the same teardown.
  if (auto ran = loop.run(); !ran) {
    report.gpu_failure = ran.error();
  }
  const Clock::time_point closing = Clock::now();
  loop.save_all();
  platform::on_display_lost({std::string(display_lost_line), {}});  // everything is saved by now
  signal_wake.reset();
  spdlog::debug("close: saved {:.1f} ms", std::chrono::duration<double, std::milli>(Clock::now() - closing).count());
  report.device_left = device_left(gpu.close(app));
  report.validation_messages = gpu.validation_messages();
  return report;
}

}  // namespace ondarine
