// Export jobs and document commands on a whole App, in-process: a headless device, a GUI context
// without renderer, frames run until the job ends.
#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "app/pending_work.hpp"
#include "app/tick_steps.hpp"
#include "chrome/status_bar.hpp"
#include "codec/png_encode.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "export/write_file.hpp"
#include "gpu/gpu_context.hpp"
#include "input/decode.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "presets/plates.hpp"
#include "stand_in_ffmpeg.hpp"
#include "video/find_tool.hpp"
#include "video/mp4_assembly.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class ExportJobApp : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("ondarine-export-job-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "in");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    auto made = GpuContext::create_headless({.validation = true});
    ASSERT_TRUE(made) << made.error();
    gpu = *made;
    gui = ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1360.0f, 860.0f);
    ImGui::GetIO().IniFilename = nullptr;
    ShellCreation creation{{gpu, nullptr}, std::make_shared<RepaintSignal>(), gui, 1.0f};
    app = App::create(creation, {"ondarine"});
    // Dots build in a moment; the jobs copy the pattern of the current document.
    app->current_doc().state.pat.mode = "am";
    app->current_doc().request_pattern_now(app->now());
  }
  void TearDown() override {
    if (path_before_stand_in) ::setenv("PATH", path_before_stand_in->c_str(), 1);
    // Pattern jobs still running hold the device; let them end before it goes.
    for (int i = 0; i < 400 && app && app->current_doc().pattern_job; ++i) run_frame();
    app.reset();
    if (gpu) EXPECT_TRUE(gpu->take_validation_messages().empty());
    ImGui::DestroyContext(gui);
    fs::remove_all(root);
  }

  void run_frame() {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ShellFrame frame{input, 1.0f, 1360.0f, 860.0f, {gpu, nullptr}, std::make_shared<RepaintSignal>()};
    app->update(frame);
    ImGui::Render();
    input.clear();
    if (app->toast) toasts.push_back(app->toast->text);
  }

  // Frames until the job has ended; false when it still runs after a generous while (pattern
  // jobs run on their own threads, which a loaded machine slows down).
  bool run_until_job_ends() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (std::chrono::steady_clock::now() < give_up) {
      if (!app->export_state.running()) return true;
      run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  fs::path small_png(const std::string& name, std::uint8_t shade) {
    const std::vector<std::uint8_t> rgb(64 * 48 * 3, shade);
    const fs::path path = root / "in" / name;
    EXPECT_TRUE(write_file(path, encode_png(64, 48, PngColor::Rgb, 8, rgb, std::nullopt)).has_value());
    return path;
  }

  std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  // The stand-in ffmpeg, which ends only when the test says, first on PATH for the test's length.
  void use_stand_in_ffmpeg() {
    const fs::path script = stand_in_ffmpeg_script();
    ASSERT_FALSE(script.empty()) << "ONDARINE_SOURCE_DIR names no source tree (run the test through CTest)";
    const fs::path tools = root / "tools";
    fs::create_directories(tools);
    fs::copy_file(script, tools / "ffmpeg", fs::copy_options::overwrite_existing);
    path_before_stand_in = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (tools.string() + ":" + *path_before_stand_in).c_str(), 1);
    ASSERT_EQ(find_tool("ffmpeg"), tools / "ffmpeg");
  }

  // The file ffmpeg writes while it makes the MP4; empty while it is not started.
  fs::path unfinished_mp4() const {
    const auto& job = app->export_state.job;
    return job && job->mp4 ? job->mp4->unfinished() : fs::path();
  }

  // Starts a two-frame animation export into `folder` and runs frames until its frames are
  // written and ffmpeg has begun its unfinished file, or the job has ended; the MP4's path.
  fs::path export_until_ffmpeg_runs(const fs::path& folder) {
    BatchParams& batch = app->current_doc().state.batch;
    batch.anim_dur = 0.5f;
    batch.anim_fps = 4.0f;
    start_anim_export(*app, folder);
    EXPECT_TRUE(app->export_state.running());
    if (!app->export_state.running()) return {};
    const fs::path mp4 = anim_video_path(folder, export_lot_doc(*app)->doc_base_name());
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (app->export_state.running() && !file_text(unfinished_mp4()).starts_with("cut ") &&
           std::chrono::steady_clock::now() < give_up) {
      run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return mp4;
  }

  // An ffmpeg on PATH for the test's length: a shell script that finds its output (its last
  // argument) in `output` and runs `body`.
  void use_ffmpeg_script(const std::string& body) {
    const fs::path tools = root / "tools";
    fs::create_directories(tools);
    const std::string script = "#!/bin/sh\nfor output; do :; done\n" + body;
    std::ofstream(tools / "ffmpeg", std::ios::trunc) << script;
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    if (!path_before_stand_in) {
      path_before_stand_in = ::getenv("PATH") ? ::getenv("PATH") : "";
      ::setenv("PATH", (tools.string() + ":" + *path_before_stand_in).c_str(), 1);
    }
    ASSERT_EQ(find_tool("ffmpeg"), tools / "ffmpeg");
  }

  // Runs a whole animation export of `seconds` at 4 frames a second into `folder`; false when it
  // did not end.
  bool export_animation(const fs::path& folder, float seconds) {
    BatchParams& batch = app->current_doc().state.batch;
    batch.anim_dur = seconds;
    batch.anim_fps = 4.0f;
    start_anim_export(*app, folder);
    EXPECT_TRUE(app->export_state.running());
    return run_until_job_ends();
  }

  fs::path root;
  std::optional<std::string> path_before_stand_in;
  std::shared_ptr<GpuContext> gpu;
  ImGuiContext* gui = nullptr;
  InputEvents input;
  std::unique_ptr<App> app;
  std::vector<std::string> toasts;
};

TEST_F(ExportJobApp, BatchWorksOnItsLotDocumentSkipsTheCorruptFileAndWritesTheOthers) {
  const fs::path bad = root / "in" / "broken.png";
  ASSERT_TRUE(write_file(bad, std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}).has_value());
  app->export_state.batch_files = {small_png("one.png", 40), bad, small_png("two.png", 200)};
  const std::uint64_t user_doc = app->docs[0].id;
  const std::uint64_t user_picture = app->docs[0].image->id;

  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  EXPECT_FALSE(start_batch_job(*app, root / "elsewhere"));  // one job at a time
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->docs[1].name, "lot");
  EXPECT_EQ(app->current, 1u);

  // The user goes back to their own tab: the job feeds its lot document, never theirs.
  app->current = 0;
  for (int i = 0; i < 20; ++i) run_frame();
  EXPECT_EQ(app->docs[0].id, user_doc);
  EXPECT_EQ(app->docs[0].name, "demo.png");
  EXPECT_EQ(app->docs[0].image->id, user_picture);
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->docs[1].name, "one.png");
  EXPECT_TRUE(app->export_state.running());

  app->current = 1;
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_EQ(files_in(root / "out"), (std::vector<std::string>{"one_trame.png", "two_trame.png"}));
  const std::string load_error(app->texts.get("errLoad"));
  EXPECT_TRUE(std::ranges::any_of(toasts, [&](const std::string& text) { return text.starts_with(load_error); }));
  // The end message does not pass the broken file over.
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  const std::array args{std::string("2"), std::string("1"), std::string("broken.png"), decode_image(bad).error()};
  EXPECT_EQ(app->toast->text, app->texts.format("batchSomeFailed", args));
  ASSERT_EQ(app->docs.size(), 1u);
  EXPECT_EQ(app->docs[0].id, user_doc);
}

// Five inputs, one a PNG cut short and one a text file named .png: the batch ends on an error
// that counts both and names the first with its reason, in either language; a batch whose every
// input fails says no image was processed; a clean batch still ends on the count.
TEST_F(ExportJobApp, ABatchWithDamagedInputsEndsOnAnErrorNamingTheFirstFailure) {
  const std::vector<std::uint8_t> whole = encode_png(64, 48, PngColor::Rgb, 8, std::vector<std::uint8_t>(64 * 48 * 3, 120),
                                                     std::nullopt);
  const fs::path truncated = root / "in" / "cut.png";
  ASSERT_TRUE(write_file(truncated, std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2)).has_value());
  const fs::path text = root / "in" / "notes.png";
  const std::string words = "these are notes, not a picture\n";
  ASSERT_TRUE(write_file(text, std::vector<std::uint8_t>(words.begin(), words.end())).has_value());
  const auto cut_error = decode_image(truncated);
  ASSERT_FALSE(cut_error.has_value()) << "the cut PNG must not decode";
  ASSERT_FALSE(decode_image(text).has_value());

  for (const bool english : {false, true}) {
    app->texts = UiTexts::create(english ? UiLang::En : UiLang::Fr);
    const fs::path out = root / (english ? "out-en" : "out-fr");
    app->export_state.batch_files = {small_png("a.png", 30), truncated, text, small_png("b.png", 140), small_png("c.png", 220)};
    ASSERT_TRUE(start_batch_job(*app, out));
    ASSERT_TRUE(run_until_job_ends());
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"a_trame.png", "b_trame.png", "c_trame.png"}));
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_TRUE(app->toast->error);
    // The reason is worded in the interface's language, as the load-error toast words it.
    const std::string reason = picture_failure_text(read_picture_file(truncated).error(), app->texts);
    const std::array args{std::string("3"), std::string("2"), std::string("cut.png"), reason};
    EXPECT_EQ(app->toast->text, app->texts.format("batchSomeFailed", args));
    EXPECT_NE(app->toast->text.find("cut.png"), std::string::npos);
  }

  app->export_state.batch_files = {truncated, text};
  ASSERT_TRUE(start_batch_job(*app, root / "out-none"));
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_TRUE(files_in(root / "out-none").empty());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  const std::array none{std::string("2"), std::string("cut.png"),
                       picture_failure_text(read_picture_file(truncated).error(), app->texts)};
  EXPECT_EQ(app->toast->text, app->texts.format("batchAllFailed", none));

  app->export_state.batch_files = {small_png("d.png", 60), small_png("e.png", 180)};
  ASSERT_TRUE(start_batch_job(*app, root / "out-good"));
  ASSERT_TRUE(run_until_job_ends());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_FALSE(app->toast->error);
  const std::array two{std::string("2")};
  EXPECT_EQ(app->toast->text, app->texts.format("batchDone", two));
}

TEST_F(ExportJobApp, AJobWhoseFilesAreAllBadEndsAndAFailedWriteIsReported) {
  const fs::path bad = root / "in" / "bad.jpg";
  ASSERT_TRUE(write_file(bad, std::vector<std::uint8_t>{1, 2, 3}).has_value());
  app->export_state.batch_files = {bad, bad};
  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_EQ(app->docs.size(), 1u);
  EXPECT_TRUE(files_in(root / "out").empty());

  // A folder that is a file: every write fails, and the job says so instead of "done".
  ASSERT_TRUE(write_file(root / "blocked", std::vector<std::uint8_t>{0}).has_value());
  app->export_state.batch_files = {small_png("one.png", 90)};
  ASSERT_TRUE(start_batch_job(*app, root / "blocked"));
  ASSERT_TRUE(run_until_job_ends());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_NE(app->toast->text.find("blocked"), std::string::npos) << app->toast->text;
}

// An animation whose frames cannot be written: into a folder under a regular file (no frame can
// be written), and into a folder replaced by a file after two frames (a folder that becomes
// unwritable during the export; the tests run as root, whom no permission stops); and one whose
// third frame's render leaves no view to read (no plates for that one step). The job
// ends on an error that counts the frames saved and failed and names the first failed frame, and
// ffmpeg is not started. A stand-in ffmpeg notes its runs and writes its output (its last
// argument) as ffmpeg does: over a folder that stays writable it runs, so its absence means
// something.
TEST_F(ExportJobApp, AnAnimationWhoseFramesCannotBeWrittenSaysSoAndStartsNoFfmpeg) {
  const fs::path tools = root / "tools";
  const fs::path runs = root / "ffmpeg-runs";
  fs::create_directories(tools);
  const std::string script = "#!/bin/sh\necho run >>'" + runs.string() +
                             "'\nfor output; do :; done\nprintf '\\000\\000\\000\\010ftyp\\000\\000\\000\\010moov"
                             "\\000\\000\\000\\010mdat' >\"$output\"\n";
  ASSERT_TRUE(write_file(tools / "ffmpeg", std::vector<std::uint8_t>(script.begin(), script.end())).has_value());
  fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
  struct RestorePath {
    std::string value;
    ~RestorePath() { ::setenv("PATH", value.c_str(), 1); }
  } restore{::getenv("PATH") ? ::getenv("PATH") : ""};
  ::setenv("PATH", (tools.string() + ":" + restore.value).c_str(), 1);
  ASSERT_EQ(find_tool("ffmpeg"), tools / "ffmpeg");

  BatchParams& batch = app->current_doc().state.batch;
  batch.anim_dur = 1.0f;  // six frames
  batch.anim_fps = 6.0f;
  ASSERT_TRUE(write_file(root / "blocker", std::vector<std::uint8_t>{0}).has_value());
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<std::uint64_t> replaced_after;  // frames written before the folder becomes a file
    std::optional<std::uint64_t> view_lost_at;    // the step whose render leaves no view
    std::uint64_t saved;
  };
  const Case cases[] = {
      {"writable", root / "frames", std::nullopt, std::nullopt, 6},
      {"under a file", root / "blocker" / "frames", std::nullopt, std::nullopt, 0},
      {"replaced by a file", root / "replaced", 2, std::nullopt, 2},
      {"no view", root / "no-view", std::nullopt, 2, 5},
  };
  for (const Case& c : cases) {
    fs::remove(runs);
    start_anim_export(*app, c.folder);
    ASSERT_TRUE(app->export_state.running()) << c.name;
    const std::string base = export_lot_doc(*app)->doc_base_name();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (app->export_state.running() && std::chrono::steady_clock::now() < give_up) {
      if (c.replaced_after && app->export_state.job->written == *c.replaced_after && fs::is_directory(c.folder)) {
        fs::remove_all(c.folder);
        ASSERT_TRUE(write_file(c.folder, std::vector<std::uint8_t>{0}).has_value());
      }
      const ExportJob& job = *app->export_state.job;
      Doc* lot = export_lot_doc(*app);
      if (c.view_lost_at && job.step == *c.view_lost_at && job.waiting && lot) {
        // The step's render is taken as done but leaves no plates: the next frame writes it,
        // with the plates away for that frame only.
        lot->pattern_dirty = false;
        lot->image_dirty = false;
        FinalPlates plates = std::move(lot->render.final_plates);
        lot->render.final_plates = FinalPlates{};
        run_frame();
        ASSERT_EQ(export_lot_doc(*app), lot) << c.name;
        ASSERT_GT(app->export_state.job->step, *c.view_lost_at) << c.name;
        lot->render.final_plates = std::move(plates);
        continue;
      }
      run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app->export_state.running()) << c.name;
    ASSERT_TRUE(app->toast.has_value()) << c.name;
    if (c.saved == 6) {
      EXPECT_FALSE(app->toast->error) << c.name << ": " << app->toast->text;
      EXPECT_TRUE(fs::exists(runs)) << c.name;
      continue;
    }
    EXPECT_TRUE(app->toast->error) << c.name << ": " << app->toast->text;
    const std::array counts{std::to_string(c.saved), std::to_string(6 - c.saved), std::string()};
    EXPECT_TRUE(app->toast->text.starts_with(app->texts.format("animFramesFailed", counts))) << app->toast->text;
    if (c.view_lost_at) {
      const std::array frame{anim_frame_name(base, *c.view_lost_at + 1)};
      EXPECT_TRUE(app->toast->text.ends_with(app->texts.format("animNoView", frame))) << app->toast->text;
      EXPECT_EQ(files_in(c.folder).size(), c.saved) << c.name;
    } else {
      const std::string first_failed = (c.folder / anim_frame_name(base, c.saved + 1)).string();
      EXPECT_NE(app->toast->text.find(first_failed), std::string::npos) << app->toast->text;
    }
    EXPECT_FALSE(fs::exists(runs)) << c.name << ": ffmpeg was started over failed frames";
  }
}

// ffmpeg nowhere it is looked for (beside the program, on PATH), as on most Windows machines:
// every frame is saved, no MP4 is made, and the end message says so and how to get ffmpeg,
// shown as long as an error, in either language.
TEST_F(ExportJobApp, AnAnimationWithoutFfmpegSavesItsFramesAndSaysNoMp4WasMade) {
  const fs::path tools = root / "no-tools";
  fs::create_directories(tools);
  struct RestorePath {
    std::string value;
    ~RestorePath() { ::setenv("PATH", value.c_str(), 1); }
  } restore{::getenv("PATH") ? ::getenv("PATH") : ""};
  ::setenv("PATH", tools.c_str(), 1);
  ASSERT_FALSE(find_tool("ffmpeg").has_value());

  BatchParams& batch = app->current_doc().state.batch;
  batch.anim_dur = 1.0f;  // six frames
  batch.anim_fps = 6.0f;
  for (const UiLang language : {UiLang::Fr, UiLang::En}) {
    app->texts = UiTexts::create(language);
    const fs::path folder = root / (language == UiLang::En ? "frames-en" : "frames-fr");
    start_anim_export(*app, folder);
    ASSERT_TRUE(app->export_state.running());
    const std::string base = export_lot_doc(*app)->doc_base_name();
    ASSERT_TRUE(run_until_job_ends());
    std::vector<std::string> frames;
    for (std::uint64_t i = 1; i <= 6; ++i) frames.push_back(anim_frame_name(base, i));
    EXPECT_EQ(files_in(folder), frames);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_TRUE(app->toast->error) << app->toast->text;
    const std::array args{std::string("6"), std::string(app->texts.get("ffmpegMissing"))};
    EXPECT_EQ(app->toast->text, app->texts.format("animNoMp4", args));
  }
}

// ffmpeg takes its time over the frames (a stand-in that begins the MP4 at once and ends only
// when the test says): meanwhile the window's frames come and go, the job still runs with its lot
// tab, the status bar says the MP4 is being made, in either language, the window is not made to
// spin, and no new export starts over it. Once ffmpeg ends, the end message and the lot tab's
// close come as before: the count when the MP4 is made, over an earlier export's MP4, and
// "animMp4Fail" when not, the earlier MP4 then kept as it was and nothing cut left beside it.
TEST_F(ExportJobApp, TheWindowGoesOnWhileFfmpegMakesTheMp4AndTheJobEndsWithIt) {
  use_stand_in_ffmpeg();
  const struct {
    const char* what;
    const char* word;  // what the stand-in is told to do
    bool error;
    const char* mp4;   // the MP4's text at the end, when not the stand-in's whole MP4
  } cases[] = {{"made", "", false, ""}, {"failed", "fail", true, "earlier"}};
  for (const auto& c : cases) {
    app->toast.reset();  // the last case's end message
    toasts.clear();
    app->texts = UiTexts::create(UiLang::En);
    const fs::path folder = root / c.what;
    fs::create_directories(folder);
    std::ofstream(anim_video_path(folder, app->current_doc().doc_base_name())) << "earlier";
    const fs::path mp4 = export_until_ffmpeg_runs(folder);
    const fs::path unfinished = unfinished_mp4();
    ASSERT_TRUE(file_text(unfinished).starts_with("cut ")) << c.what << ": the job ended as ffmpeg did";
    const std::string base = export_lot_doc(*app)->doc_base_name();
    const std::vector<std::string> frames{anim_frame_name(base, 1), anim_frame_name(base, 2)};

    for (int i = 0; i < 5; ++i) {
      run_frame();
      ASSERT_TRUE(file_text(unfinished).starts_with("cut ")) << c.what << ": a frame waited for ffmpeg";
      EXPECT_TRUE(app->export_state.running()) << c.what;
      EXPECT_TRUE(app->export_state.making_mp4()) << c.what;
    }
    EXPECT_TRUE(toasts.empty()) << c.what << ": " << toasts.front();
    ASSERT_EQ(app->docs.size(), 2u);
    EXPECT_NE(export_lot_doc(*app), nullptr);
    for (const UiLang lang : {UiLang::En, UiLang::Fr}) {
      app->texts = UiTexts::create(lang);
      EXPECT_NE(app->texts.get("mp4Making"), "mp4Making");  // a key without a row reads as itself
      EXPECT_EQ(status_text(*app), "lot 2/2 \xC2\xB7 " + std::string(app->texts.get("mp4Making")));
    }
    const MonotonicTime now = app->now();
    EXPECT_GT(next_frame_at(pending_work(*app), now).value_or(now), now) << "the window spins while ffmpeg runs";
    start_anim_export(*app, root / "another");
    EXPECT_EQ(app->docs.size(), 2u) << "a second export started over the MP4";
    EXPECT_EQ(app->export_state.job->folder, folder);

    let_stand_in_end(unfinished, c.word);
    ASSERT_TRUE(run_until_job_ends()) << c.what;
    EXPECT_EQ(app->docs.size(), 1u) << c.what;
    ASSERT_TRUE(app->toast.has_value()) << c.what;
    EXPECT_EQ(app->toast->error, c.error) << c.what;
    const std::array two{std::string("2")};
    EXPECT_EQ(app->toast->text, c.error ? std::string(app->texts.get("animMp4Fail")) : app->texts.format("batchDone", two));
    std::vector<std::string> files = frames;
    files.push_back(mp4.filename().string());
    files.push_back(unfinished.filename().string() + ".go");  // the test's word to the stand-in
    std::ranges::sort(files);
    EXPECT_EQ(files_in(folder), files) << c.what;
    EXPECT_EQ(file_text(mp4), c.error ? std::string(c.mp4) : stand_in_whole_mp4()) << c.what;
  }
}

// The window closed while ffmpeg makes the MP4, its state saved and the App dropped as the
// shell's close does: ffmpeg is stopped, its unfinished file removed, and every frame stays, as
// does an earlier export's MP4 of the same name.
TEST_F(ExportJobApp, ClosedWhileFfmpegMakesTheMp4TheWindowStopsItAndKeepsTheFrames) {
  use_stand_in_ffmpeg();
  const fs::path folder = root / "frames";
  fs::create_directories(folder);
  std::ofstream(anim_video_path(folder, app->current_doc().doc_base_name())) << "earlier";
  const fs::path mp4 = export_until_ffmpeg_runs(folder);
  const std::string cut = file_text(unfinished_mp4());
  ASSERT_TRUE(cut.starts_with("cut ")) << "the job ended as ffmpeg did";
  const pid_t ffmpeg = static_cast<pid_t>(std::stol(cut.substr(4)));
  const std::string base = export_lot_doc(*app)->doc_base_name();
  app->save();
  app.reset();
  EXPECT_TRUE(process_gone(ffmpeg)) << "ffmpeg was left running";
  std::vector<std::string> files{anim_frame_name(base, 1), anim_frame_name(base, 2), mp4.filename().string()};
  std::ranges::sort(files);
  EXPECT_EQ(files_in(folder), files);
  EXPECT_EQ(file_text(mp4), "earlier");
  EXPECT_TRUE(fs::exists(root / "data" / "Ondarine" / "last-state.json"));
}

// The MP4 takes its name only when ffmpeg has made it whole, and nothing but the file this run
// made for it is ever removed or written, each case an ffmpeg stand-in on PATH over a two-frame
// export into a folder holding an earlier export's MP4:
// - a full disk, as Debian's ffmpeg 5.1 meets it: its trailer (the index) unwritten, an error
//   line, and yet exit code 0; and an ffmpeg that exits 0 silently over a cut file: no MP4, the
//   earlier one kept byte for byte, the failure said with ffmpeg's last error line when it gave one;
// - a file of the user's, and a link to a file elsewhere, named as the unfinished MP4 used to be
//   named (`NAME_anim.mp4.part`, as browsers name their unfinished downloads): neither is read,
//   written, moved or removed, whether ffmpeg fails at once or makes the MP4;
// - an MP4 name that is a link: the MP4 is written through it, as every other export writes, and
//   the link stays;
// - an MP4 that cannot replace the earlier one (here a folder of that name): the finished MP4 is
//   kept beside it as ".NAME_anim.tmp-PID-N.mp4", a name that opens as a video, and the message
//   says so and where.
// Each case checks the folder's exact contents and bytes and the end message.
TEST_F(ExportJobApp, TheMp4TakesItsNameOnlyWholeAndNoFileButItsOwnIsRemovedOrWritten) {
  app->texts = UiTexts::create(UiLang::En);
  const std::string base = app->current_doc().doc_base_name();
  const std::string mp4_name = anim_video_name(base);
  const std::string old_unfinished_name = mp4_name + ".part";
  const std::string earlier = std::string("earlier MP4\xff\0", 13);
  const std::string users = "a download of the user's";
  const std::string whole = stand_in_whole_mp4();
  const std::string write_whole =
      "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000\\000\\000\\000\\010moov\\000\\000\\000\\015mdatwhole' "
      ">\"$output\"\n";
  // What ffmpeg leaves when the disk fills before its trailer: the file type, the frames' box
  // header with a part of the frames, and no index.
  const std::string write_cut = "printf '\\000\\000\\000\\020ftypisom\\000\\000\\002\\000\\000\\000\\020\\000mdatfra' >\"$output\"\n";
  const fs::path outside = root / "outside" / "precious.bin";
  const fs::path videos = root / "videos";
  enum class Before { Nothing, UsersFile, LinkOut, Mp4IsLink, Mp4IsFolder };
  enum class After { Earlier, Whole, WholeThroughLink, Kept };
  const struct {
    const char* what;
    std::string script;
    Before before;
    After after;
    std::string message;  // "{output}": the file ffmpeg was told to write; "{kept}": where it is kept
  } cases[] = {
      {"full disk", write_cut + "echo \"Error writing trailer of $output: No space left on device\" >&2\nexit 0\n",
       Before::Nothing, After::Earlier,
       "Frames are saved, but ffmpeg could not assemble the MP4: Error writing trailer of {output}: No space left on "
       "device"},
      {"silent over a cut file", write_cut + "exit 0\n", Before::Nothing, After::Earlier,
       std::string(app->texts.get("animMp4Fail"))},
      {"fails at once beside a file of the user's",
       "printf '[image2 @ 0x55] Could not open file\\nConversion failed!\\n' >&2\nexit 1\n", Before::UsersFile,
       After::Earlier, "Frames are saved, but ffmpeg could not assemble the MP4: Conversion failed!"},
      {"made beside a file of the user's", write_whole, Before::UsersFile, After::Whole, "2 image(s) processed"},
      {"made beside a link by the unfinished name", write_whole, Before::LinkOut, After::Whole,
       "2 image(s) processed"},
      {"made through the MP4's link", write_whole, Before::Mp4IsLink, After::WholeThroughLink,
       "2 image(s) processed"},
      {"made, but a folder holds the MP4's name", write_whole, Before::Mp4IsFolder, After::Kept,
       "The MP4 is made and kept as {kept}: it could not replace the earlier one — {mp4} : Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_ffmpeg_script("printf '%s' \"$output\" >\"$0.output\"\n" + c.script);
    const fs::path output_record = root / "tools" / "ffmpeg.output";
    fs::remove(output_record);
    const fs::path folder = root / c.what;
    fs::create_directories(folder);
    const fs::path mp4 = folder / mp4_name;
    fs::remove_all(outside.parent_path());
    fs::remove_all(videos);
    switch (c.before) {
      case Before::Nothing: break;
      case Before::UsersFile: std::ofstream(folder / old_unfinished_name, std::ios::binary) << users; break;
      case Before::LinkOut:
        fs::create_directories(outside.parent_path());
        std::ofstream(outside, std::ios::binary) << users;
        fs::create_symlink(outside, folder / old_unfinished_name);
        break;
      case Before::Mp4IsLink:
        fs::create_directories(videos);
        std::ofstream(videos / "kept.mp4", std::ios::binary) << earlier;
        fs::create_symlink("../videos/kept.mp4", mp4);
        break;
      case Before::Mp4IsFolder:
        fs::create_directories(mp4);
        std::ofstream(mp4 / "inside.txt") << "the user's";
        break;
    }
    if (c.before != Before::Mp4IsLink && c.before != Before::Mp4IsFolder) {
      std::ofstream(mp4, std::ios::binary) << earlier;
    }

    ASSERT_TRUE(export_animation(folder, 0.5f));
    const std::string output = file_text(output_record);
    ASSERT_FALSE(output.empty()) << "ffmpeg was not started";
    const fs::path told = platform::path_from_utf8(output);
    // ".NAME_anim.mp4.tmp-PID-N" kept as ".NAME_anim.tmp-PID-N.mp4".
    fs::path kept;
    if (c.after == After::Kept) {
      const std::string told_name = told.filename().string();
      ASSERT_TRUE(told_name.starts_with("." + mp4_name + ".tmp-")) << told_name;
      kept = folder / ("." + base + "_anim" + told_name.substr(mp4_name.size() + 1) + ".mp4");
    }

    std::vector<std::string> expected{anim_frame_name(base, 1), anim_frame_name(base, 2), mp4_name};
    if (c.before == Before::UsersFile || c.before == Before::LinkOut) expected.push_back(old_unfinished_name);
    if (c.after == After::Kept) expected.push_back(kept.filename().string());
    std::ranges::sort(expected);
    EXPECT_EQ(files_in(folder), expected);
    switch (c.after) {
      case After::Earlier: EXPECT_EQ(file_text(mp4), earlier); break;
      case After::Whole:
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(mp4)));
        EXPECT_EQ(file_text(mp4), whole);
        break;
      case After::WholeThroughLink:
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(mp4)));
        EXPECT_EQ(fs::read_symlink(mp4), "../videos/kept.mp4");
        EXPECT_EQ(file_text(videos / "kept.mp4"), whole);
        EXPECT_EQ(files_in(videos), std::vector<std::string>{"kept.mp4"});
        break;
      case After::Kept:
        EXPECT_EQ(files_in(mp4), std::vector<std::string>{"inside.txt"});
        EXPECT_EQ(file_text(kept), whole);
        break;
    }
    if (c.before == Before::UsersFile) EXPECT_EQ(file_text(folder / old_unfinished_name), users);
    if (c.before == Before::LinkOut) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / old_unfinished_name)));
      EXPECT_EQ(fs::read_symlink(folder / old_unfinished_name), outside);
      EXPECT_EQ(file_text(outside), users);
      EXPECT_EQ(files_in(outside.parent_path()), std::vector<std::string>{"precious.bin"});
    }

    std::string message = c.message;
    for (const auto& [mark, text] : {std::pair<std::string, std::string>{"{output}", output},
                                     std::pair<std::string, std::string>{"{kept}", platform::path_to_utf8(kept)},
                                     std::pair<std::string, std::string>{"{mp4}", platform::path_to_utf8(mp4)}}) {
      if (const auto at = message.find(mark); at != std::string::npos) message.replace(at, mark.size(), text);
    }
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_EQ(app->toast->text, message);
    EXPECT_EQ(app->toast->error, c.after != After::Whole && c.after != After::WholeThroughLink) << app->toast->text;
  }
}

// A shorter export into a folder that holds a longer export's frames: 1.5 s at 4 frames a second
// (six frames), then 0.5 s (two). ffmpeg is told to read this run's two frames from number 1;
// a stand-in that reads the numbered files as ffmpeg's pattern does (from the first number found
// among 0 to 4, or the one it is told, on until a number is missing, at most the count it is told)
// counts two, not six; the real ffmpeg, where it is installed, makes an MP4 of two frames. The
// longer export's frames 0003 to 0006 stay in the folder, untouched.
TEST_F(ExportJobApp, AShorterExportOverALongerOnesFramesMakesAnMp4OfItsOwnFramesOnly) {
  use_ffmpeg_script(R"sh(printf '%s\n' "$@" >"$0.args"
start=""; frames=""; pattern=""
while [ $# -gt 1 ]; do
  case "$1" in
    -start_number) start=$2; shift ;;
    -frames:v) frames=$2; shift ;;
    -i) pattern=$2; shift ;;
  esac
  shift
done
if [ -z "$start" ]; then
  start=0
  while [ "$start" -lt 4 ] && [ ! -e "$(printf "$pattern" "$start")" ]; do start=$((start + 1)); done
fi
count=0
while { [ -z "$frames" ] || [ "$count" -lt "$frames" ]; } && [ -e "$(printf "$pattern" $((start + count)))" ]; do
  count=$((count + 1))
done
echo "$count" >"$0.count"
printf '\000\000\000\020ftypisom\000\000\002\000\000\000\000\010moov\000\000\000\015mdatwhole' >"$output"
)sh");
  const std::string base = app->current_doc().doc_base_name();
  const fs::path folder = root / "shorter";
  ASSERT_TRUE(export_animation(folder, 1.5f));
  EXPECT_EQ(file_text(root / "tools" / "ffmpeg.count"), "6\n");
  std::vector<std::string> frames;
  for (std::uint64_t n = 1; n <= 6; ++n) frames.push_back(anim_frame_name(base, n));
  std::vector<std::string> longer_frames;
  for (std::uint64_t n = 3; n <= 6; ++n) longer_frames.push_back(file_text(folder / anim_frame_name(base, n)));

  ASSERT_TRUE(export_animation(folder, 0.5f));
  EXPECT_EQ(file_text(root / "tools" / "ffmpeg.count"), "2\n") << file_text(root / "tools" / "ffmpeg.args");
  std::vector<std::string> files = frames;
  files.push_back(anim_video_name(base));
  std::ranges::sort(files);
  EXPECT_EQ(files_in(folder), files);
  for (std::uint64_t n = 3; n <= 6; ++n) {
    EXPECT_EQ(file_text(folder / anim_frame_name(base, n)), longer_frames[n - 3]) << n;
  }
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_FALSE(app->toast->error) << app->toast->text;

  // The real ffmpeg, where there is one.
  ::setenv("PATH", path_before_stand_in->c_str(), 1);
  const auto ffmpeg = find_tool("ffmpeg");
  const auto ffprobe = find_tool("ffprobe");
  if (!ffmpeg || !ffprobe) GTEST_SKIP() << "ffmpeg absent: the real ffmpeg's MP4 is not counted";
  const fs::path real = root / "shorter-real";
  ASSERT_TRUE(export_animation(real, 1.5f));
  ASSERT_TRUE(export_animation(real, 0.5f));
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_FALSE(app->toast->error) << app->toast->text;
  auto probe = platform::ChildProcess::spawn(
      *ffprobe, {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                 "-of", "default=noprint_wrappers=1:nokey=1", platform::path_to_utf8(real / anim_video_name(base))});
  ASSERT_TRUE(probe.has_value()) << probe.error();
  const auto counted = probe->read_all_outputs();
  ASSERT_TRUE(counted.has_value()) << counted.error();
  EXPECT_EQ(counted->out, "2\n") << counted->err;
  EXPECT_EQ(probe->wait(), 0);
}

// The window closed while an ffmpeg that is a wrapper script runs the real work as its own child
// (a stand-in that starts a child and records its id): the close ends the script and its child,
// and the unfinished file goes; the frames and the earlier MP4 stay.
TEST_F(ExportJobApp, ClosedWhileAWrapperFfmpegRunsTheWindowEndsItAndWhatItStarted) {
  use_ffmpeg_script("sleep 300 &\necho $! >\"$0.child\"\nprintf 'cut %s' $$ >\"$output\"\nwait\n");
  const fs::path folder = root / "wrapped";
  fs::create_directories(folder);
  const std::string base = app->current_doc().doc_base_name();
  std::ofstream(anim_video_path(folder, base)) << "earlier";
  const fs::path mp4 = export_until_ffmpeg_runs(folder);
  const std::string cut = file_text(unfinished_mp4());
  ASSERT_TRUE(cut.starts_with("cut ")) << "the job ended as ffmpeg did";
  const pid_t wrapper = static_cast<pid_t>(std::stol(cut.substr(4)));
  const std::string child_id = file_text(root / "tools" / "ffmpeg.child");
  ASSERT_FALSE(child_id.empty());
  const pid_t child = static_cast<pid_t>(std::stol(child_id));
  app->save();
  app.reset();
  EXPECT_TRUE(process_gone(wrapper)) << "the wrapper was left running";
  const bool child_ended = ended_within_a_minute(child);
  EXPECT_TRUE(child_ended) << "the wrapper's child was left running";
  if (!child_ended) ::kill(child, SIGKILL);
  std::vector<std::string> files{anim_frame_name(base, 1), anim_frame_name(base, 2), mp4.filename().string()};
  std::ranges::sort(files);
  EXPECT_EQ(files_in(folder), files);
  EXPECT_EQ(file_text(mp4), "earlier");
}

TEST_F(ExportJobApp, AModeThatCannotRenderEndsTheJobWithAnErrorInsteadOfWaiting) {
  // A custom-tile pattern without its tile never renders: the job must not wait for it.
  app->current_doc().state.pat.mode = "cu";
  app->current_doc().custom_tile.reset();
  app->export_state.batch_files = {small_png("one.png", 90)};
  ASSERT_TRUE(start_batch_job(*app, root / "out"));
  ASSERT_TRUE(run_until_job_ends());
  EXPECT_TRUE(files_in(root / "out").empty());
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  const std::array args{std::string("1"), std::string("one.png"), std::string(app->texts.get("errNoResult"))};
  EXPECT_EQ(app->toast->text, app->texts.format("batchAllFailed", args));
}

TEST_F(ExportJobApp, ClosingATabBeforeTheCurrentOneKeepsTheUserOnTheirDocument) {
  cmd_new_doc(*app, Action::plain(ActionKind::NewDoc));
  cmd_new_doc(*app, Action::plain(ActionKind::NewDoc));
  ASSERT_EQ(app->docs.size(), 3u);
  ASSERT_EQ(app->actions.size(), 2u);  // each new tab asks for the demo picture next frame
  EXPECT_EQ(app->actions[0].kind, ActionKind::OpenDemo);
  const std::uint64_t third = app->docs[2].id;
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 0));
  EXPECT_EQ(app->current, 1u);
  EXPECT_EQ(app->current_doc().id, third);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 5));
  EXPECT_EQ(app->docs.size(), 2u);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 1));
  EXPECT_EQ(app->current, 0u);
  cmd_close_doc(*app, Action::with_index(ActionKind::CloseDoc, 0));
  EXPECT_EQ(app->docs.size(), 1u);  // never the last tab
}

// Dark paper, two spot inks and the white underbase: showing one plate alone changes the canvas
// a great deal. Each composite export runs with the canvas showing every plate, the underbase
// alone and the first ink alone; every file holds the same simulated print.
TEST_F(ExportJobApp, CompositeExportsCarryEveryPlateWhicheverOneTheCanvasShows) {
  ImgParams& img = app->current_doc().state.img;
  img.mode = "spot";
  img.inks = {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}};
  img.under = true;
  img.paper = "#141414";
  img.batch_out = "composite";
  const std::int32_t underbase = underbase_index(img);
  ASSERT_EQ(underbase, 2);
  BatchParams& batch = app->current_doc().state.batch;
  batch.anim_dur = 0.1f;  // one frame
  batch.anim_fps = 10.0f;
  batch.max_frames = 1;

  std::vector<std::uint8_t> rgb(64 * 48 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const std::size_t pixel = i / 3;
    rgb[i] = static_cast<std::uint8_t>((pixel % 64) * 4);
    rgb[i + 1] = static_cast<std::uint8_t>((pixel / 64) * 5);
    rgb[i + 2] = 128;
  }
  const fs::path colours = root / "in" / "colours.png";
  ASSERT_TRUE(write_file(colours, encode_png(64, 48, PngColor::Rgb, 8, rgb, std::nullopt)).has_value());
  std::optional<fs::path> clip;
  if (find_tool("ffmpeg")) {
    clip = root / "in" / "clip.mp4";
    auto maker = platform::ChildProcess::spawn(*find_tool("ffmpeg"),
                                               {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=8",
                                                "-t", "1", "-pix_fmt", "yuv420p", platform::path_to_utf8(*clip)});
    ASSERT_TRUE(maker.has_value());
    (void)maker->read_all_outputs();
    ASSERT_EQ(maker->wait(), 0);
  }

  // Runs one export into a folder of its own and returns the pixels of the file it wrote.
  const auto exported = [&](std::string_view kind, std::int32_t view) -> std::optional<RgbaImage> {
    const fs::path folder = root / (std::string(kind) + "_" + std::to_string(view));
    fs::create_directories(folder);
    app->current_doc().state.img.plate_view = view;
    platform::set_file_dialog_stand_in([&](const platform::FileDialogRequest& request) {
      return std::vector<fs::path>{request.dialog == platform::FileDialog::Folder ? folder : folder / "single.png"};
    });
    if (kind == "single") {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(4);
      while (!fully_rendered(app->current_doc()) && std::chrono::steady_clock::now() < give_up) {
        run_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      cmd_export_composite_png(*app, Action::plain(ActionKind::ExportCompositePng));
    } else if (kind == "batch") {
      app->export_state.batch_files = {colours};
      EXPECT_TRUE(start_batch_job(*app, folder));
    } else if (kind == "video") {
      app->video_path = *clip;
      app->video_info.reset();
      cmd_import_video(*app, Action::plain(ActionKind::ImportVideo));
    } else {
      start_anim_export(*app, folder);
    }
    EXPECT_TRUE(run_until_job_ends()) << kind;
    platform::set_file_dialog_stand_in({});
    for (const std::string& name : files_in(folder)) {
      if (!name.ends_with(".png")) continue;
      auto picture = decode_image(folder / name);
      EXPECT_TRUE(picture.has_value()) << name;
      if (picture) return std::move(*picture);
    }
    ADD_FAILURE() << kind << " wrote no picture";
    return std::nullopt;
  };

  for (const std::string_view kind : {"single", "batch", "video", "animation"}) {
    if (kind == "video" && !clip) continue;  // no ffmpeg here
    const auto all = exported(kind, -1);
    ASSERT_TRUE(all.has_value()) << kind;
    for (const std::int32_t view : {underbase, 0}) {
      const auto one = exported(kind, view);
      ASSERT_TRUE(one.has_value()) << kind << " " << view;
      EXPECT_EQ(one->width, all->width) << kind << " " << view;
      EXPECT_EQ(one->height, all->height) << kind << " " << view;
      EXPECT_TRUE(one->pixels == all->pixels) << kind << " shows plate " << view;
    }
  }

  // What the canvas shows with the underbase alone is another picture altogether.
  const Doc& doc = app->current_doc();
  ImgParams alone = doc.state.img;
  alone.plate_view = underbase;
  const auto canvas = render_view_rgb(*gpu, alone, view_sources(doc));
  ASSERT_TRUE(canvas && *canvas);
  ImgParams every = alone;
  every.plate_view = -1;
  const auto print = render_view_rgb(*gpu, every, view_sources(doc));
  ASSERT_TRUE(print && *print);
  EXPECT_NE((*canvas)->rgb, (*print)->rgb);
}

// The folder picker of the exports asks in the interface's language, with its own button.
TEST_F(ExportJobApp, TheFolderPickerIsTitledAndLabelledInTheInterfaceLanguage) {
  std::vector<platform::FileDialogRequest> asked;
  platform::set_file_dialog_stand_in([&](const platform::FileDialogRequest& request) {
    asked.push_back(request);
    return std::vector<fs::path>{};  // cancelled
  });
  for (const UiLang lang : {UiLang::En, UiLang::Fr}) {
    app->texts.set_lang(lang);
    start_anim_export(*app, std::nullopt);
  }
  platform::set_file_dialog_stand_in({});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].dialog, platform::FileDialog::Folder);
  EXPECT_EQ(asked[0].title, "Choose a folder");
  EXPECT_EQ(asked[0].accept, "Select");
  EXPECT_EQ(asked[1].title, "Choisir un dossier");
  EXPECT_EQ(asked[1].accept, "Sélectionner");
  EXPECT_FALSE(app->export_state.running());
}

TEST_F(ExportJobApp, SvgExportIsRefusedAbove24Megapixels) {
  Doc& doc = app->current_doc();
  doc.render.rendered = true;  // the size check comes before any read-back
  doc.state.img.scale = 500.0f;  // 1200 x 800 -> 6000 x 4000, exactly 24 Mpx
  export_svg(*app, false);
  EXPECT_FALSE(app->toast.has_value());
  doc.state.img.scale = 500.2f;  // 6002 x 4002
  export_svg(*app, true);
  ASSERT_TRUE(app->toast.has_value());
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, app->texts.get("svgTooBig"));
}

}  // namespace
}  // namespace ondarine
