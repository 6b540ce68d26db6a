// The commands on a whole App, through its action list and its frames, with the file dialogs
// answered by the test: user presets, resets, custom tiles, video sources, project files, the
// recent files, render failures and an export job whose tab is not shown.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "screen_text.hpp"

#include "app/commands.hpp"
#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "app/tick_steps.hpp"
#include "chrome/chrome_common.hpp"
#include "chrome/status_bar.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "input/decode.hpp"
#include "json/reader.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "store/settings_file.hpp"
#include "video/find_tool.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;
using platform::FileDialog;
using std::chrono::milliseconds;

class CommandsApp : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    fs::create_directories(data_root / "in");
    platform::set_file_dialog_stand_in([this](const platform::FileDialogRequest& request) {
      asked.push_back(request);
      if (answers.empty()) return std::vector<fs::path>{};
      std::vector<fs::path> answer = std::move(answers.front());
      answers.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    platform::set_file_dialog_stand_in({});
    AppFixture::TearDown();
  }

  // The App on a clock the test moves; dots build in a moment on any device.
  void start_app(std::vector<std::string> args = {"ondarine", "--screenshot"}) {
    start({1360.0f, 860.0f}, std::move(args));
    now = app->now();
    app->clock = [this] { return now; };
    app->current_doc().state.pat.mode = "am";
    app->current_doc().request_pattern_now(now);
  }

  // One frame with the clock 20 ms on.
  void step() {
    now += milliseconds(20);
    frame();
  }

  void perform(Action action) {
    app->actions.push_back(std::move(action));
    step();
  }

  // Frames until the predicate holds (pattern jobs run on their own threads).
  bool frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      step();
      std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
  }

  fs::path picture(const std::string& name, std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    const std::vector<std::uint8_t> gray(std::size_t{width} * height, shade);
    const fs::path path = data_root / "in" / name;
    EXPECT_TRUE(write_file(path, encode_png(width, height, PngColor::Gray, 8, gray, std::nullopt)).has_value());
    return path;
  }

  const Toast& toast() {
    EXPECT_TRUE(app->toast.has_value());
    static const Toast none;
    return app->toast ? *app->toast : none;
  }

  // A clip of one second, 64 x 48 at 8 frames a second, made by ffmpeg.
  fs::path make_clip() {
    const fs::path clip = data_root / "in" / "clip.mp4";
    auto maker = platform::ChildProcess::spawn(*find_tool("ffmpeg"),
                                               {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=8",
                                                "-t", "1", "-pix_fmt", "yuv420p", platform::path_to_utf8(clip)});
    EXPECT_TRUE(maker.has_value());
    if (!maker) return clip;
    (void)maker->read_all_outputs();
    EXPECT_EQ(maker->wait(), 0);
    return clip;
  }

  // Where a label was painted in the last frame inside the area, in the letter case shown; the
  // match painted last first (a dialog's button over its title of the same text).
  static std::optional<ImRect> label(std::string text, ImRect area = ImRect(0.0f, 0.0f, 1e6f, 1e6f)) {
    std::string upper = text;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    for (const std::string& shown : {text, upper}) {
      for (const bool last : {true, false}) {
        if (auto found = testing::find_text(shown, last); found && area.Contains(*found)) return found;
      }
    }
    return std::nullopt;
  }

  // Scrolls the right panel down until the label shows inside it.
  std::optional<ImRect> label_in_right_panel(const std::string& text) {
    const ImRect panel = window_rect("right");
    for (float y = 0.0f; y < 6000.0f; y += 120.0f) {
      for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(window->Name).starts_with("right")) ImGui::SetScrollY(window, y);
      }
      step();
      step();
      if (const auto found = label(text, panel)) return found;
    }
    return std::nullopt;
  }

  MonotonicTime now;
  std::deque<std::vector<fs::path>> answers;
  std::vector<platform::FileDialogRequest> asked;
};

TEST_F(CommandsApp, UserPresetsAreSavedAppliedUpdatedAndDeleted) {
  start_app();
  Doc& doc = app->current_doc();
  app->save_name = "  My dots  ";
  app->save_scope_all = false;
  perform(Action::plain(ActionKind::SaveUserPreset));
  ASSERT_EQ(app->user_presets.size(), 1u);
  const UserPreset pattern_only = app->user_presets[0];
  EXPECT_EQ(pattern_only.name, "My dots");
  EXPECT_EQ(pattern_only.scope, "pat");
  EXPECT_FALSE(pattern_only.img.has_value());
  EXPECT_EQ(app->active_preset, pattern_only.id);
  EXPECT_EQ(toast().text, app->texts.get("saved"));

  doc.state.img.contrast = 25.0f;
  app->save_name = "All";
  app->save_scope_all = true;
  perform(Action::plain(ActionKind::SaveUserPreset));
  ASSERT_EQ(app->user_presets.size(), 2u);
  const UserPreset everything = app->user_presets[0];  // the newest comes first
  ASSERT_TRUE(everything.img.has_value());
  EXPECT_EQ(everything.img->contrast, 25.0f);

  // Applying keeps the document's seed, scale and size limit; pattern only keeps its image.
  doc.state.pat.mode = "ln";
  doc.state.pat.seed = 77;
  doc.state.img.contrast = -10.0f;
  doc.state.img.scale = 50.0f;
  doc.state.img.max_mpx = 20.0f;
  perform(Action::with_text(ActionKind::ApplyUserPreset, everything.id, 1));
  EXPECT_EQ(doc.state.pat.mode, "am");
  EXPECT_EQ(doc.state.pat.seed, 77);
  EXPECT_EQ(doc.state.img.contrast, -10.0f);
  perform(Action::with_text(ActionKind::ApplyUserPreset, everything.id));
  ImgParams expected = *everything.img;
  expected.scale = 50.0f;
  expected.max_mpx = 20.0f;
  EXPECT_EQ(doc.state.img, expected);
  EXPECT_EQ(app->active_preset, everything.id);
  EXPECT_EQ(app->settings.recent_presets.front(), everything.id);

  // Updating takes the pattern (seed included), and the image only for an "all" preset.
  doc.state.pat.mode = "bn";
  doc.state.img.contrast = 5.0f;
  perform(Action::with_text(ActionKind::UpdateUserPreset, pattern_only.id));
  perform(Action::with_text(ActionKind::UpdateUserPreset, everything.id));
  EXPECT_EQ(app->user_presets[1].pat, doc.state.pat);
  EXPECT_FALSE(app->user_presets[1].img.has_value());
  EXPECT_EQ(app->user_presets[0].img, doc.state.img);
  EXPECT_EQ(app->user_presets[0].name, "All");

  // Deleting clears the library's selection of it; an unknown id still marks the presets.
  app->library_selection = pattern_only.id;
  perform(Action::with_text(ActionKind::DeleteUserPreset, pattern_only.id));
  ASSERT_EQ(app->user_presets.size(), 1u);
  EXPECT_EQ(app->user_presets[0].id, everything.id);
  EXPECT_FALSE(app->library_selection.has_value());
  app->presets_dirty = false;
  perform(Action::with_text(ActionKind::DeleteUserPreset, "none"));
  EXPECT_TRUE(app->presets_dirty);
  EXPECT_EQ(app->user_presets.size(), 1u);
}

// The toolbar's preset button and the status bar name the applied preset; once it is deleted
// they show what they show when no preset is applied, never a raw text key.
TEST_F(CommandsApp, DeletingTheAppliedUserPresetShowsNoPresetInTheToolbarAndTheStatusBar) {
  start_app();
  if (app->settings.lang != UiLang::En) perform(Action::plain(ActionKind::ToggleLanguage));
  ASSERT_EQ(app->texts.get("libNone"), "No preset");
  step();
  const ImRect toolbar = window_rect("toolbar");
  const ImRect status = window_rect("status");
  EXPECT_TRUE(label("No preset", toolbar));

  app->save_name = "Zebra";
  perform(Action::plain(ActionKind::SaveUserPreset));
  ASSERT_EQ(app->user_presets.size(), 1u);
  const std::string id = app->user_presets[0].id;
  step();
  EXPECT_TRUE(label("Zebra", toolbar));
  EXPECT_TRUE(label("Zebra", status));
  EXPECT_FALSE(label("No preset", toolbar));

  perform(Action::with_text(ActionKind::DeleteUserPreset, id));
  step();
  for (const ImRect& area : {toolbar, status}) {
    EXPECT_FALSE(label("factoryNames", area));
    EXPECT_FALSE(label(id, area));
    EXPECT_FALSE(label("Zebra", area));
  }
  EXPECT_TRUE(label("No preset", toolbar));
  EXPECT_FALSE(applied_preset_name(*app).has_value());
  EXPECT_EQ(preset_display_name(*app, "-"), "-");

  // A factory preset applied next is named again.
  perform(Action::with_text(ActionKind::ApplyFactoryPreset, "news_am"));
  step();
  EXPECT_TRUE(label("Newsprint", toolbar));
  EXPECT_TRUE(label("Newsprint", status));
  EXPECT_EQ(applied_preset_name(*app), std::string(app->texts.get("factoryNames.news_am")));
}

TEST_F(CommandsApp, ResetsOfThePatternTheImageAndTheFilters) {
  start_app();
  ASSERT_TRUE(frames_until([&] { return fully_rendered(app->current_doc()); }));
  Doc& doc = app->current_doc();
  doc.state.pat.mode = "ln";
  doc.state.pat.seed = 1234;
  doc.state.img.scale = 50.0f;
  doc.state.img.max_mpx = 20.0f;
  doc.state.img.contrast = 30.0f;
  doc.state.img.gamma = 2.0f;
  doc.state.img.curve_on = true;
  doc.state.img.curve = {{0.0f, 0.2f}, {1.0f, 0.9f}};
  doc.state.img.clean = 2.0f;
  app->active_preset = "stipple";

  perform(Action::plain(ActionKind::ResetFilters));
  EXPECT_EQ(doc.state.img.contrast, 0.0f);
  EXPECT_EQ(doc.state.img.gamma, 1.0f);
  EXPECT_FALSE(doc.state.img.curve_on);
  EXPECT_EQ(doc.state.img.curve, (std::vector<std::array<float, 2>>{{0.0f, 0.2f}, {1.0f, 0.9f}}));
  EXPECT_EQ(doc.state.img.clean, 2.0f);
  EXPECT_EQ(app->active_preset, "stipple");
  EXPECT_TRUE(doc.image_dirty);

  perform(Action::plain(ActionKind::ResetImage));
  ImgParams image = ImgParams{};
  image.scale = 50.0f;
  image.max_mpx = 20.0f;
  EXPECT_EQ(doc.state.img, image);
  EXPECT_FALSE(app->active_preset.has_value());
  EXPECT_FALSE(doc.pattern_dirty);  // the image reset leaves the pattern as it is
  EXPECT_EQ(doc.state.pat.mode, "ln");

  app->active_preset = "stipple";
  perform(Action::plain(ActionKind::ResetPattern));
  PatParams pattern = PatParams{};
  pattern.seed = 1234;
  EXPECT_EQ(doc.state.pat, pattern);
  EXPECT_TRUE(doc.pattern_dirty);
  EXPECT_FALSE(app->active_preset.has_value());
}

TEST_F(CommandsApp, LoadTileAndSaveTile) {
  start_app();
  Doc& doc = app->current_doc();
  answers.push_back({picture("dots.png", 4, 2, 255)});
  perform(Action::plain(ActionKind::LoadTile));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog, FileDialog::ImageFiles);
  EXPECT_FALSE(asked[0].multiple);
  ASSERT_TRUE(doc.custom_tile.has_value());
  EXPECT_EQ(doc.custom_tile->name, "dots.png");
  EXPECT_EQ(doc.custom_tile->width, 4u);
  EXPECT_EQ(doc.custom_tile->height, 2u);
  EXPECT_EQ(doc.custom_tile->values, std::vector<float>(8, 1.0f));
  EXPECT_EQ(doc.state.pat.mode, "cu");
  EXPECT_TRUE(doc.pattern_dirty);

  // A tile wider than a texture can be is refused with the text of the language.
  const std::uint32_t max_side = gpu->max_texture_side();
  answers.push_back({picture("wide.png", max_side + 1, 1, 0)});
  perform(Action::plain(ActionKind::LoadTile));
  const std::array args{std::to_string(max_side + 1) + "×1", std::to_string(max_side)};
  EXPECT_TRUE(toast().error);
  EXPECT_EQ(toast().text, app->texts.format("tileTooBig", args));
  EXPECT_EQ(doc.custom_tile->name, "dots.png");

  // Saving: nothing to save before a pattern exists, so no dialog opens.
  app->docs.emplace_back(State{}, "empty", now);
  app->current = app->docs.size() - 1;
  asked.clear();
  perform(Action::plain(ActionKind::SaveTile));
  EXPECT_TRUE(asked.empty());

  app->current = 0;
  Doc& first = app->docs[0];  // the new tab moved the documents
  first.state.pat.mode = "am";
  first.request_pattern_now(now);
  ASSERT_TRUE(frames_until([&] { return fully_rendered(first) && first.motif && first.motif->tile; }));
  const ThresholdTile& tile = *first.motif->tile;
  const fs::path saved = data_root / "tile.png";
  answers.push_back({saved});
  perform(Action::plain(ActionKind::SaveTile));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog, FileDialog::SaveFile);
  EXPECT_EQ(asked[0].default_name, "motif_am_" + std::to_string(first.state.pat.seed) + "_" +
                                       std::to_string(tile.width) + "x" + std::to_string(tile.height) + ".png");
  EXPECT_EQ(asked[0].extension, "png");
  auto written = decode_image(saved);
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(written->width, tile.width);
  EXPECT_EQ(written->height, tile.height);
  EXPECT_EQ(toast().text, app->texts.get("saved"));
}

// A document in mode "cu" without its tile (a new tab copies the mode, not the tile) renders
// nothing and greys every export: the status bar says the tile is missing, in either language,
// where it said "ready"; the tab that has its tile is ready.
TEST_F(CommandsApp, ACustomPatternWithoutItsTileSaysSoInTheStatusBar) {
  start_app();
  answers.push_back({picture("dots.png", 4, 2, 255)});
  perform(Action::plain(ActionKind::LoadTile));
  ASSERT_TRUE(frames_until([&] { return fully_rendered(app->current_doc()); }));
  EXPECT_EQ(status_text(*app), app->texts.get("stReady"));

  perform(Action::plain(ActionKind::NewDoc));
  ASSERT_EQ(app->docs.size(), 2u);
  ASSERT_EQ(app->current, 1u);
  EXPECT_EQ(app->current_doc().state.pat.mode, "cu");
  EXPECT_FALSE(app->current_doc().custom_tile.has_value());
  for (const UiLang language : {UiLang::Fr, UiLang::En}) {
    if (app->settings.lang != language) perform(Action::plain(ActionKind::ToggleLanguage));
    for (int i = 0; i < 10; ++i) step();
    const std::string missing(app->texts.get("stNoCustomTile"));
    EXPECT_EQ(status_text(*app), missing);
    // The screen is read in ASCII: the advice after the dash.
    const std::string advice = missing.substr(missing.find("\xE2\x80\x94 ") + 4);
    EXPECT_TRUE(label(advice, window_rect("status")).has_value()) << advice;
  }
  EXPECT_FALSE(label("Ready", window_rect("status")).has_value());
  app->current = 0;
  step();
  EXPECT_EQ(status_text(*app), app->texts.get("stReady"));
}

TEST_F(CommandsApp, PickVideoAndImportVideo) {
  if (!ffmpeg_available() || !find_tool("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
  start_app();
  const fs::path clip = make_clip();

  // A file ffprobe cannot read keeps its path and shows the probe's error; importing it probes
  // again and shows the import's own error.
  const fs::path bad = data_root / "in" / "bad.mp4";
  ASSERT_TRUE(write_file(bad, std::vector<std::uint8_t>{'n', 'o'}).has_value());
  answers.push_back({bad});
  perform(Action::plain(ActionKind::PickVideo));
  ASSERT_EQ(asked.back().dialog, FileDialog::VideoFile);
  EXPECT_EQ(app->video_path, bad);
  EXPECT_FALSE(app->video_info.has_value());
  EXPECT_TRUE(toast().error);
  EXPECT_TRUE(toast().text.starts_with("vidéo illisible (")) << toast().text;
  perform(Action::plain(ActionKind::ImportVideo));
  EXPECT_EQ(toast().text, app->texts.get("errVideo"));
  EXPECT_FALSE(app->export_state.running());

  answers.push_back({clip});
  perform(Action::plain(ActionKind::PickVideo));
  ASSERT_TRUE(app->video_info.has_value());
  EXPECT_EQ(app->video_info->width, 64u);
  EXPECT_EQ(app->video_info->height, 48u);

  // Four frames a second over one second, at most three.
  BatchParams& batch = app->current_doc().state.batch;
  batch.fps = 4.0f;
  batch.max_frames = 3;
  answers.push_back({data_root / "out"});
  perform(Action::plain(ActionKind::ImportVideo));
  ASSERT_TRUE(app->export_state.running());
  EXPECT_EQ(app->export_state.total(), 3u);
  ASSERT_TRUE(frames_until([&] { return !app->export_state.running(); }));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data_root / "out")) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"clip_0001_trame.png", "clip_0002_trame.png", "clip_0003_trame.png"}));
  const std::array three{std::string("3")};
  EXPECT_EQ(toast().text, app->texts.format("batchDone", three));
}

TEST_F(CommandsApp, AProjectThatCannotBeReadShowsTheProjectError) {
  start_app();
  const fs::path broken = data_root / "in" / "broken.json";
  ASSERT_TRUE(write_file(broken, std::vector<std::uint8_t>{'{', 'x'}).has_value());
  const State before = app->current_doc().state;
  answers.push_back({broken});
  perform(Action::plain(ActionKind::OpenProject));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog, FileDialog::JsonFile);
  EXPECT_TRUE(toast().error);
  EXPECT_EQ(toast().text, app->texts.get("errProject"));
  EXPECT_EQ(app->current_doc().state, before);
  // Cancelling the dialog shows nothing.
  app->toast.reset();
  perform(Action::plain(ActionKind::OpenProject));
  EXPECT_FALSE(app->toast.has_value());
}

TEST_F(CommandsApp, APictureNamedWithBytesThatAreNotTextIsRecentAsTextAndReopens) {
  // Outside a screenshot run, so that the settings file is written and read back.
  start_app({"ondarine"});
  const fs::path odd = picture("photo\xE9.png", 8, 6, 90);  // a Latin-1 "é": not UTF-8
  answers.push_back({odd});
  perform(Action::plain(ActionKind::OpenImages));
  const std::string entry = "photo\xEF\xBF\xBD.png";
  ASSERT_FALSE(app->settings.recent.empty());
  EXPECT_TRUE(app->settings.recent.front().ends_with("/" + entry)) << app->settings.recent.front();
  EXPECT_TRUE(is_valid_utf8(app->settings.recent.front()));
  EXPECT_EQ(app->current_doc().name, entry);

  // The settings file stays readable: the next start finds the entry.
  step();
  now += milliseconds(600);
  step();
  const Settings reread = load_settings();
  ASSERT_FALSE(reread.recent.empty());
  EXPECT_EQ(reread.recent.front(), app->settings.recent.front());

  // This session reopens the file from its entry.
  const std::size_t tabs = app->docs.size();
  app->toast.reset();
  perform(Action::with_text(ActionKind::OpenPath, app->settings.recent.front()));
  EXPECT_FALSE(app->toast.has_value());
  EXPECT_EQ(app->docs.size(), tabs + 1);
  EXPECT_EQ(app->current_doc().name, entry);
  EXPECT_EQ(app->current_doc().image->width, 8u);

  // A name that is text comes back from its entry alone.
  const fs::path plain = picture("plain é.png", 4, 4, 30);
  answers.push_back({plain});
  perform(Action::plain(ActionKind::OpenImages));
  EXPECT_EQ(recent_file_path({}, app->settings.recent.front()), plain);
}

TEST_F(CommandsApp, AnOutputOverThePixelLimitOfTheCpuModesShowsItsErrorOncePerRender) {
  start_app();
  ASSERT_TRUE(frames_until([&] { return fully_rendered(app->current_doc()); }));
  Doc& doc = app->current_doc();
  // 1200 x 800 at 300 % is 8.64 Mpx, above the 8 Mpx the dithering and the flow lines take.
  doc.state.img.scale = 300.0f;
  doc.state.img.max_mpx = 120.0f;
  for (const char* mode : {"ed", "fl"}) {
    app->toast.reset();
    doc.state.pat.mode = mode;
    doc.request_pattern_now(now);
    ASSERT_TRUE(frames_until([&] { return app->toast.has_value(); })) << mode;
    EXPECT_TRUE(toast().error);
    EXPECT_EQ(toast().text, app->texts.get(std::string(mode) == "ed" ? "edTooBig" : "flowTooBig"));
    // Nothing renders again until the next edit, so the toast is not shown again.
    app->toast.reset();
    for (int i = 0; i < 20; ++i) step();
    EXPECT_FALSE(app->toast.has_value()) << mode;
  }
  // A render that fails with an error names it.
  RenderFailure failure;
  failure.error = "device lost";
  doc.state.pat.mode = "am";
  show_render_failure(*app, failure);
  const std::array args{std::string("device lost")};
  EXPECT_EQ(toast().text, app->texts.format("errRender", args));
  EXPECT_TRUE(toast().error);
}

TEST_F(CommandsApp, AnExportJobWhoseTabIsNotShownSaysItWaits) {
  start_app();
  app->export_state.batch_files = {picture("a.png", 16, 12, 40), picture("b.png", 16, 12, 200)};
  ASSERT_TRUE(start_batch_job(*app, data_root / "out"));
  step();
  const std::string waits(app->texts.get("jobWaitsTab"));
  EXPECT_FALSE(export_job_waits_for_its_tab(*app));
  EXPECT_EQ(status_text(*app).find(waits), std::string::npos);

  app->current = 0;
  for (int i = 0; i < 10; ++i) step();
  const std::uint64_t done = app->export_state.done();
  EXPECT_TRUE(export_job_waits_for_its_tab(*app));
  const std::string text = status_text(*app);
  EXPECT_NE(text.find("lot " + std::to_string(done) + "/2"), std::string::npos) << text;
  EXPECT_NE(text.find(waits), std::string::npos) << text;

  app->current = 1;
  ASSERT_TRUE(frames_until([&] { return !app->export_state.running(); }));
  EXPECT_FALSE(export_job_waits_for_its_tab(*app));
  EXPECT_TRUE(fs::is_regular_file(data_root / "out" / "b_trame.png"));
}

TEST_F(CommandsApp, TheBatchAndVideoSectionsRunWhenTheyCanAndShowTheProgress) {
  start_app({"ondarine", "--screenshot", "--lang=en"});
  app->settings.right_tab = "out";
  step();
  auto run = label_in_right_panel("Run batch");
  ASSERT_TRUE(run.has_value());
  click(run->GetCenter());  // no files: the button does nothing
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(app->export_state.running());

  app->export_state.batch_files = {picture("a.png", 16, 12, 40), picture("b.png", 16, 12, 200)};
  answers.push_back({data_root / "out"});
  click(run->GetCenter());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog, FileDialog::Folder);
  ASSERT_TRUE(app->export_state.running());
  // While the job waits for its tab, its progress stands in the section.
  app->current = 0;
  step();
  const std::string note = std::to_string(app->export_state.done()) + "/2";
  EXPECT_TRUE(label_in_right_panel(note).has_value()) << note;
  app->current = 1;
  ASSERT_TRUE(frames_until([&] { return !app->export_state.running(); }));

  if (!ffmpeg_available() || !find_tool("ffprobe")) GTEST_SKIP() << "the video section needs ffmpeg and ffprobe";
  auto screen = label_in_right_panel("Screen the frames");
  ASSERT_TRUE(screen.has_value());
  asked.clear();
  click(screen->GetCenter());  // no video chosen yet
  EXPECT_TRUE(asked.empty());
  app->video_path = make_clip();
  answers.push_back({data_root / "frames"});
  screen = label_in_right_panel("Screen the frames");
  ASSERT_TRUE(screen.has_value());
  click(screen->GetCenter());
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_TRUE(app->export_state.running());
  app->current = 0;
  step();
  EXPECT_TRUE(label_in_right_panel("frame(s) extracted").has_value());
  app->current = 1;
  ASSERT_TRUE(frames_until([&] { return !app->export_state.running(); }));
}

TEST_F(CommandsApp, TheSavePresetDialogSavesUnderTheNameGiven) {
  start_app({"ondarine", "--screenshot", "--lang=en"});
  step();  // the options take effect in the first frame
  perform(Action::with_param(ActionKind::OpenDialog, static_cast<std::uint8_t>(DialogKind::SavePreset)));
  EXPECT_EQ(app->save_name, "Preset 1");
  app->save_name = "   ";
  step();  // a window that sizes itself shows from its second frame
  step();
  auto save = label("Save current settings", window_rect("dialog"));
  ASSERT_TRUE(save.has_value());
  click(save->GetCenter());  // a blank name cannot be saved
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_EQ(app->dialog, DialogKind::SavePreset);

  app->save_name = " Night ";
  app->save_scope_all = false;
  step();
  click(save->GetCenter());
  ASSERT_EQ(app->user_presets.size(), 1u);
  EXPECT_EQ(app->user_presets[0].name, "Night");
  EXPECT_EQ(app->user_presets[0].scope, "pat");
  EXPECT_EQ(app->dialog, DialogKind::None);
  EXPECT_EQ(toast().text, "Saved");
}

TEST_F(CommandsApp, TheToastShowsUntilItExpiresAndTheEmptyCanvasButtonsBringAPicture) {
  start_app({"ondarine", "--screenshot", "--lang=en"});
  step();  // the options take effect in the first frame
  app->show_toast("Toast for the test", true);
  step();  // a window that sizes itself shows from its second frame
  step();
  auto shown = label("Toast for the test");
  ASSERT_TRUE(shown.has_value());
  EXPECT_GT(shown->Min.y, 860.0f - 28.0f - 44.0f - 60.0f);  // above the status bar, near the bottom
  now += milliseconds(5100);
  step();
  step();
  EXPECT_FALSE(app->toast.has_value());
  EXPECT_FALSE(label("Toast for the test").has_value());

  const ImRect canvas(326.0f, 106.0f, 1360.0f - 326.0f, 860.0f - 28.0f);
  app->docs.emplace_back(State{}, "empty", now);
  app->current = app->docs.size() - 1;
  step();
  auto demo = label("Demo image", canvas);
  ASSERT_TRUE(demo.has_value());
  click(demo->GetCenter());

  ASSERT_TRUE(app->current_doc().image.has_value());
  EXPECT_EQ(app->current_doc().name, "demo.png");

  app->docs.emplace_back(State{}, "empty", now);
  app->current = app->docs.size() - 1;
  step();
  auto open = label("Open", canvas);  // the canvas's button, not the toolbar's
  ASSERT_TRUE(open.has_value());
  answers.push_back({picture("mine.png", 12, 10, 128)});
  click(open->GetCenter());
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back().dialog, FileDialog::ImageFiles);
  EXPECT_TRUE(asked.back().multiple);
  EXPECT_EQ(app->current_doc().name, "mine.png");
}

}  // namespace
}  // namespace ondarine
