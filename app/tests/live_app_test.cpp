#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "address_limit.hpp"
#endif

#include "app/app.hpp"
#include "app/canvas.hpp"
#include "app/intake.hpp"
#include "app/pending_work.hpp"
#include "app/shortcuts.hpp"
#include "app/tick.hpp"
#include "app/tick_steps.hpp"
#include "app/view_commands.hpp"
#include "codec/png_encode.hpp"
#include "engine/render_driver.hpp"
#include "gpu/gpu_context.hpp"
#include "gpu/textures.hpp"
#include "platform/platform.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// An App on a headless device with a fake clock, its data folder in a fresh temporary folder,
// and a GUI context without renderer.
class LiveApp : public ::testing::Test {
 protected:
  void SetUp() override {
    data_root = fs::temp_directory_path() /
                ("ondarine-live-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(data_root);
    fs::create_directories(data_root);
    ::setenv("XDG_DATA_HOME", data_root.c_str(), 1);
    static auto made = GpuContext::create_headless({.validation = true});
    ASSERT_TRUE(made) << made.error();
    gpu = *made;
    gui = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360.0f, 860.0f);
    io.IniFilename = nullptr;
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    app = App::create(creation, {"ondarine"});
    // The fake clock starts where the App's own start left it; AM dots build fast on any device.
    now = app->last_settings_save;
    app->clock = [this] { return now; };
    app->current_doc().state.pat.mode = "am";
    app->current_doc().history = UndoHistory(app->current_doc().state);
  }
  void TearDown() override {
    app.reset();
    if (gpu) {
      gpu->wait_idle();
      for (const std::string& message : gpu->take_validation_messages()) ADD_FAILURE() << message;
    }
    ImGui::DestroyContext(gui);
    fs::remove_all(data_root);
  }

  ShellFrame frame() {
    ShellFrame made{.input = input, .ppp = 1.0f, .width_points = 1360.0f, .height_points = 860.0f,
                    .render = {gpu, nullptr}, .repaint = repaint};
    return made;
  }

  void tick() {
    ShellFrame f = frame();
    tick_frame(*app, f);
  }

  // Ticks with the fake clock advancing until the current document is fully rendered.
  void settle() {
    for (int i = 0; i < 2000 && !fully_rendered(app->current_doc()); ++i) {
      std::this_thread::sleep_for(milliseconds(5));
      now += milliseconds(20);
      tick();
    }
    const Doc& doc = app->current_doc();
    ASSERT_TRUE(fully_rendered(doc)) << doc.render.rendered << doc.pattern_job.has_value() << doc.pattern_dirty
                                     << doc.image_dirty << doc.flow_job.has_value();
  }

  fs::path write_picture(const std::string& name, std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb,
                         std::optional<float> dpi = std::nullopt) {
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) samples.insert(samples.end(), rgb.begin(), rgb.end());
    const fs::path path = data_root / name;
    EXPECT_TRUE(platform::write_file_atomic(path, encode_png(w, h, PngColor::Rgb, 8, samples, dpi)));
    return path;
  }

  fs::path data_root;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::shared_ptr<RepaintSignal> repaint = std::make_shared<RepaintSignal>();
  MonotonicTime now = MonotonicClock::now();
  std::unique_ptr<App> app;
};

TEST_F(LiveApp, ARedPictureAtZoomOneShowsPureRedOnTheCanvas) {
  open_image_file(*app, write_picture("red.png", 4000, 3000, {255, 0, 0}), false);
  settle();
  // The frame after the one whose canvas showed the picture takes the status bar's render time.
  gpu->wait_idle();
  now += milliseconds(20);
  tick();
  Doc& doc = app->current_doc();
  EXPECT_GT(doc.last_render_ms, 0.0f);
  doc.view = view_source;
  doc.zoom = 1.0f;
  doc.pan = {-100.0f, -100.0f};
  ASSERT_TRUE(draw_canvas_texture(*app, doc, {64, 32}, Rgb{0.1f, 0.1f, 0.1f}));
  auto bytes = read_back_texture(*gpu, app->canvas_view->target);
  ASSERT_TRUE(bytes) << bytes.error();
  for (std::size_t at = 0; at < bytes->size(); at += 4) {
    ASSERT_EQ((*bytes)[at], 255) << at;
    ASSERT_EQ((*bytes)[at + 1], 0) << at;
    ASSERT_EQ((*bytes)[at + 2], 0) << at;
  }
}

// The status bar's render time is how long the user waited: from the edit to the frame whose
// canvas showed its result. A new screen ruling waits for a tile job before its render, over
// several frames; the figure stays the previous one meanwhile, and the first frame after the
// GPU finished that render takes the clock's reading less the edit's time.
TEST_F(LiveApp, TheRenderTimeRunsFromARulingChangeToTheFrameAfterTheCanvasShowedIt) {
  settle();
  gpu->wait_idle();
  now += milliseconds(20);
  tick();
  Doc& doc = app->current_doc();
  const float earlier = doc.last_render_ms;
  const std::uint32_t max_side = gpu->max_texture_side();
  const auto tile_before = doc.motif->tile;

  now += milliseconds(500);
  const MonotonicTime changed = now;
  doc.state.img.lpi = doc.state.img.lpi == 25.0f ? 30.0f : 25.0f;
  doc.mark_render_dirty(app->now());
  int frames = 0;
  // Each frame as the window runs it: the tick, then the wait for the frame's GPU work.
  while (!fully_rendered(doc) && frames < 2000) {
    now += milliseconds(30);
    tick();
    gpu->wait_idle();
    ++frames;
    EXPECT_EQ(doc.last_render_ms, earlier);
    if (doc.pattern_job) std::this_thread::sleep_for(milliseconds(5));
  }
  ASSERT_TRUE(fully_rendered(doc));
  EXPECT_GE(frames, 2);  // the tile job's frame, then its render's
  ASSERT_NE(doc.motif->tile, tile_before);
  const float wanted_scale = doc.motif->raw->scale * doc.screen_scale(max_side).scale;
  EXPECT_FLOAT_EQ(doc.motif->tile->requested_scale, wanted_scale);
  EXPECT_EQ(doc.last_render_ms, earlier);
  EXPECT_TRUE(pending_work(*app).render_time_waits);  // the next frame must come

  now += milliseconds(30);
  tick();
  const float waited_ms = std::chrono::duration<float, std::milli>(now - changed).count();
  EXPECT_FLOAT_EQ(doc.last_render_ms, waited_ms);
  EXPECT_FALSE(pending_work(*app).render_time_waits);

  // A frame with no edit leaves the figure alone.
  const float figure = doc.last_render_ms;
  now += milliseconds(300);
  tick();
  EXPECT_EQ(doc.last_render_ms, figure);
}

TEST_F(LiveApp, AnUndecodableDropKeepsTheDocumentAndShowsTheErrorToast) {
  const fs::path broken = data_root / "broken.png";
  ASSERT_TRUE(platform::write_file_atomic(broken, std::string("not a picture")));
  const std::string name = app->current_doc().name;
  const std::uint64_t picture = app->current_doc().image->id;
  input.dropped = {broken};
  ShellFrame f = frame();
  handle_input(*app, f);
  ASSERT_EQ(app->docs.size(), 1u);
  EXPECT_EQ(app->current_doc().name, name);
  EXPECT_EQ(app->current_doc().image->id, picture);
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text.rfind(std::string(app->texts.get("errLoad")) + " (", 0), 0u);
  EXPECT_TRUE(app->settings.recent.empty());
}

#if !defined(_WIN32)
// Runs `ticks` under a bound on address space (as `ulimit -v` sets it) that leaves `headroom`
// bytes past what the process holds, lifting it again after them. False when it could not be set.
bool ticks_under_address_bound(std::uint64_t headroom, const std::function<void()>& ticks) {
  unsigned long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  rlimit old{};
  if (pages == 0 || getrlimit(RLIMIT_AS, &old) != 0) return false;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
  const rlimit bound{limit, old.rlim_max};
  if (setrlimit(RLIMIT_AS, &bound) != 0) return false;
  ticks();
  return setrlimit(RLIMIT_AS, &old) == 0;
}

// A valid picture whose texture does not fit in the memory left: one error toast says memory is
// short and names the picture, the picture leaves its document (the empty canvas shows), the
// upload is not tried again frame after frame, and the next picture opens and renders.
TEST_F(LiveApp, APictureTheGpuHasNoMemoryForIsToldOnceByNameAndLeavesTheDocument) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  settle();
  constexpr std::uint32_t width = 12000;
  constexpr std::uint32_t height = 4000;  // 192 MB of texture, past the bound's 96 MB
  place_source_image(*app, SourceImage::create(std::vector<std::uint8_t>(std::size_t{width} * height * 4, 128), width,
                                               height, "grande.png"),
                     false);
  const std::uint64_t picture = app->current_doc().image->id;
  ASSERT_TRUE(ticks_under_address_bound(std::uint64_t{96} << 20, [&] {
    for (int i = 0; i < 40 && app->current_doc().image; ++i) {
      now += milliseconds(20);
      tick();
    }
  }));
  // The validation layer reports the refused allocation itself; nothing else may go wrong.
  gpu->wait_idle();
  for (const std::string& message : gpu->take_validation_messages()) {
    EXPECT_NE(message.find("MEMORY"), std::string::npos) << message;
  }
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  const std::array args{std::string("grande.png")};
  EXPECT_EQ(app->toast->text.rfind(app->texts.format("picMemoryFor", args), 0), 0u) << app->toast->text;
  EXPECT_NE(app->toast->text.find("MEMORY"), std::string::npos) << app->toast->text;
  EXPECT_FALSE(app->current_doc().image.has_value());
  EXPECT_FALSE(app->current_doc().render.source_texture.has_value());

  // Later frames neither try again nor say it again.
  const MonotonicTime shown_until = app->toast->expiry;
  for (int i = 0; i < 20; ++i) {
    now += milliseconds(20);
    tick();
  }
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_EQ(app->toast->expiry, shown_until);

  open_image_file(*app, write_picture("small.png", 300, 200, {0, 0, 255}), false);
  settle();
  ASSERT_TRUE(app->current_doc().image.has_value());
  EXPECT_NE(app->current_doc().image->id, picture);
  EXPECT_TRUE(app->current_doc().render.source_texture.has_value());
}
#endif

// An upload that fails for another cause than memory gives the GPU's own text once, keeps the
// picture, and is not tried again by the frames that follow.
TEST_F(LiveApp, AFailedPictureUploadIsToldOnceWithTheGpusTextAndNotRetriedEachFrame) {
  settle();
  SourceImage image = SourceImage::create(std::vector<std::uint8_t>(16, 200), 64, 64, "court.png");
  place_source_image(*app, std::move(image), false);
  const std::uint64_t picture = app->current_doc().image->id;
  for (int i = 0; i < 40 && !app->toast; ++i) {
    now += milliseconds(20);
    tick();
  }
  ASSERT_TRUE(app->toast.has_value());
  const Doc& doc = app->current_doc();
  ASSERT_TRUE(doc.render.source_failure.has_value());
  EXPECT_FALSE(doc.render.source_failure->memory_short);
  const std::array args{doc.render.source_failure->error};
  EXPECT_EQ(app->toast->text, app->texts.format("errRender", args));
  EXPECT_NE(app->toast->text.find("pixels manquants"), std::string::npos) << app->toast->text;
  const MonotonicTime shown_until = app->toast->expiry;
  for (int i = 0; i < 20; ++i) {
    now += milliseconds(20);
    tick();
    ASSERT_TRUE(draw_canvas_texture(*app, app->current_doc(), {64, 32}, Rgb{0.1f, 0.1f, 0.1f}));
  }
  ASSERT_TRUE(app->current_doc().image.has_value());
  EXPECT_EQ(app->current_doc().image->id, picture);
  EXPECT_EQ(app->toast->expiry, shown_until);
  EXPECT_FALSE(app->current_doc().render.source_texture.has_value());
}

TEST(SourceUploadFailure, AllocationFailuresAreToldFromOtherGpuFaults) {
  struct Case {
    const char* error;
    bool allocation;
  };
  const Case cases[] = {
      {"GPU : vkAllocateMemory : VK_ERROR_OUT_OF_DEVICE_MEMORY", true},
      {"GPU : vkCreateImage : VK_ERROR_OUT_OF_HOST_MEMORY", true},
      {"GPU : vkMapMemory : VK_ERROR_MEMORY_MAP_FAILED", true},
      {"std::bad_alloc", true},
      {"GPU : vkQueueSubmit : VK_ERROR_DEVICE_LOST", false},
      {"texture trop grande : 20000 x 20000 (au plus 16384 de côté)", false},
      {"pixels manquants : 16 octets pour 64 x 64", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_allocation_failure(c.error), c.allocation) << c.error;
}

TEST_F(LiveApp, DropsOpenTheFirstPictureQueueProjectsAndBatchTheRest) {
  const fs::path a = write_picture("a.png", 8, 8, {10, 20, 30});
  const fs::path b = write_picture("b.png", 8, 8, {10, 20, 30});
  input.dropped = {data_root / "p.JSON", a, b};
  ShellFrame f = frame();
  handle_input(*app, f);
  ASSERT_EQ(app->actions.size(), 1u);
  EXPECT_EQ(app->actions[0].kind, ActionKind::OpenProject);
  ASSERT_EQ(app->docs.size(), 2u);  // the demo document already has a picture
  EXPECT_EQ(app->current, 1u);
  EXPECT_EQ(app->current_doc().name, "a.png");
  EXPECT_EQ(app->export_state.batch_files, (std::vector<fs::path>{b}));
  EXPECT_EQ(app->settings.recent.front(), a.string());
}

TEST_F(LiveApp, CtrlZUndoesUnlessATextFieldHasTheFocus) {
  input.keys = {KeyEvent{Key::Z, true, false, {.ctrl = true}, false}};
  ImGui::GetIO().KeyCtrl = true;
  ShellFrame f = frame();
  handle_input(*app, f);
  ASSERT_EQ(app->actions.size(), 1u);
  EXPECT_EQ(app->actions[0].kind, ActionKind::Undo);
  EXPECT_TRUE(input.keys[0].consumed);

  app->actions.clear();
  input.keys = {KeyEvent{Key::Z, true, false, {.ctrl = true}, false}};
  ImGui::GetIO().WantTextInput = true;
  handle_input(*app, f);
  EXPECT_TRUE(app->actions.empty());
  EXPECT_FALSE(input.keys[0].consumed);
}

TEST_F(LiveApp, AnEditMakesOneUndoEntry400MsAfterItAndUndoRestoresIt) {
  settle();
  Doc& doc = app->current_doc();
  const std::size_t entries = doc.history.size();
  doc.state.img.contrast = 20.0f;
  doc.mark_render_dirty(now);
  now += milliseconds(399);
  tick();
  EXPECT_EQ(app->current_doc().history.size(), entries);
  now += milliseconds(1);
  tick();
  EXPECT_EQ(app->current_doc().history.size(), entries + 1);
  undo(*app);
  EXPECT_EQ(app->current_doc().state.img.contrast, 0.0f);
  EXPECT_FALSE(app->current_doc().history_pending);
  EXPECT_FALSE(app->current_doc().pattern_dirty);  // only the image changed
  redo(*app);
  EXPECT_EQ(app->current_doc().state.img.contrast, 20.0f);
}

TEST_F(LiveApp, ZoomCommandsAboutTheCanvasCentre) {
  Doc& doc = app->current_doc();
  app->canvas_px = {1000, 600};
  doc.pan = {100.0f, 50.0f};
  doc.zoom = 1.0f;
  zoom_by(*app, 2.0f);
  EXPECT_EQ(doc.zoom, 2.0f);
  EXPECT_EQ(doc.pan[0], -300.0f);
  EXPECT_EQ(doc.pan[1], -200.0f);
  doc.zoom = 60.0f;
  zoom_by(*app, 1.25f);
  EXPECT_EQ(doc.zoom, 64.0f);
  doc.zoom = 0.02f;
  zoom_by(*app, 0.8f);
  EXPECT_EQ(doc.zoom, 0.02f);
  doc.state.img.dpi = 300.0f;
  zoom_print_size(*app, 1.5f);
  EXPECT_FLOAT_EQ(doc.zoom, 0.48f);
  doc.state.img.dpi = 0.0f;
  zoom_print_size(*app, 1.5f);
  EXPECT_EQ(doc.zoom, 144.0f);
}

TEST_F(LiveApp, SettingsAndToastsFollowTheirCadence) {
  toggle_rulers(*app);  // the first write comes at once (the App was made long enough ago)
  now += milliseconds(600);
  tick();
  EXPECT_FALSE(app->settings_dirty);
  toggle_minimap(*app);
  now += milliseconds(200);
  tick();
  EXPECT_TRUE(app->settings_dirty);
  now += milliseconds(300);
  tick();
  EXPECT_FALSE(app->settings_dirty);

  show_info_toast(*app, "x");
  now += milliseconds(2500);
  tick();
  EXPECT_TRUE(app->toast.has_value());
  now += milliseconds(1);
  tick();
  EXPECT_FALSE(app->toast.has_value());
  show_error_toast(*app, "y");
  now += milliseconds(4999);
  tick();
  EXPECT_TRUE(app->toast.has_value());
}

}  // namespace
}  // namespace ondarine
