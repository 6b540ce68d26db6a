// The paste on a whole App, through its frames: which document's settings the pasted picture
// takes, from the keyboard's Ctrl+V and from the menu's "Paste", with another tab holding other
// settings, and when the frame that carries the paste also ends an export job.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"

#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "app/tick.hpp"
#include "app/tick_steps.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

RgbaImage gray_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
  RgbaImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 4, shade);
  return picture;
}

class PasteApp : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    set_clipboard_picture_stand_in([] { return std::optional<RgbaImage>(gray_picture(24, 16, 90)); });
  }
  void TearDown() override {
    set_clipboard_picture_stand_in({});
    AppFixture::TearDown();
  }

  // The demo document current, and a second tab with a picture and settings of its own (a CMYK
  // document in lines).
  void start_two_tabs() {
    start();
    now = app->now();
    app->clock = [this] { return now; };
    Doc& demo = app->current_doc();
    demo.state.pat.mode = "am";
    demo_state = demo.state;
    State cmyk = demo.state;
    cmyk.pat.mode = "ln";
    cmyk.img.mode = "cmyk";
    cmyk.img.dpi = 600.0f;
    other_state = cmyk;
    Doc& other = app->docs.emplace_back(Doc::create(cmyk, "cmyk.png", now));
    RgbaImage picture = gray_picture(32, 32, 200);
    other.image = SourceImage::create(std::move(picture.pixels), 32, 32, "cmyk.png");
    app->current = 0;
  }

  void step() {
    now += milliseconds(20);
    frame();
  }

  // One frame in which Ctrl+V is pressed.
  void press_ctrl_v() {
    input.keys = {KeyEvent{Key::V, true, false, {.ctrl = true}, false}};
    ui.set_ctrl(true);
    step();
    ui.set_ctrl(false);
  }

  bool frames_until(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      step();
      std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
  }

  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const Doc& doc : app->docs) list.push_back(doc.name);
    return list;
  }

  MonotonicTime now;
  State demo_state;
  State other_state;
};

// Both ways of pasting take the settings of the tab shown, never those of the other tab.
TEST_F(PasteApp, APastedPictureTakesTheSettingsOfTheTabShownWhateverTheOtherTabsHold) {
  struct Case {
    const char* way;
    std::function<void()> paste;
  };
  const std::vector<Case> cases = {
      {"Ctrl+V", [this] { press_ctrl_v(); }},
      {"menu", [this] {
         app->actions.push_back(Action::plain(ActionKind::Paste));
         step();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    start_two_tabs();
    step();
    c.paste();
    EXPECT_EQ(names(), (std::vector<std::string>{"demo.png", "cmyk.png", "collage.png"}));
    ASSERT_EQ(app->current, 2u);
    const Doc& pasted = app->current_doc();
    ASSERT_TRUE(pasted.image.has_value());
    EXPECT_EQ(pasted.image->width, 24u);
    EXPECT_EQ(pasted.state.pat, demo_state.pat);
    EXPECT_EQ(pasted.state.img, demo_state.img);
    EXPECT_EQ(app->docs[1].state, other_state);

    // A tab without a picture takes the pasted one itself, under the paste's name.
    app->actions.push_back(Action::with_index(ActionKind::SelectDoc, 0));
    step();
    app->docs[0].image.reset();
    c.paste();
    EXPECT_EQ(names(), (std::vector<std::string>{"collage.png", "cmyk.png", "collage.png"}));
    EXPECT_EQ(app->current, 0u);
    EXPECT_EQ(app->docs[0].state.pat, demo_state.pat);
    stop();
  }
}

// Ctrl+V pressed while the export job's tab is shown, in the frame whose tick ends the job: the
// tick closes that tab and makes the last tab current before the input is handled. The paste
// still belongs to the tab the user saw, and takes its settings, not the last tab's.
TEST_F(PasteApp, CtrlVInTheFrameThatEndsAnExportJobTakesTheSettingsOfTheJobsTab) {
  start_two_tabs();
  fs::create_directories(data_root);
  const fs::path in = data_root / "a.png";
  const std::vector<std::uint8_t> gray(16 * 12, 40);
  ASSERT_TRUE(write_file(in, encode_png(16, 12, PngColor::Gray, 8, gray, std::nullopt)).has_value());
  app->export_state.batch_files = {in};
  ASSERT_TRUE(start_batch_job(*app, data_root / "out"));
  ASSERT_EQ(app->current_doc().name, "lot");
  // The job takes its picture, then its steps are held back until that picture is rendered:
  // the next step writes it and ends the job, in the tick of the frame that carries Ctrl+V.
  step();
  ASSERT_TRUE(app->export_state.job->waiting);
  set_export_step(nullptr);
  const bool rendered = frames_until([&] { return render_settled(app->current_doc()); });
  set_export_step(export_job_step);
  ASSERT_TRUE(rendered);
  ASSERT_EQ(app->current_doc().name, "a.png");
  ASSERT_TRUE(app->export_state.job->queue.empty());
  const State lot_state = app->current_doc().state;
  ASSERT_EQ(lot_state.pat, demo_state.pat);

  press_ctrl_v();
  EXPECT_FALSE(app->export_state.running());
  EXPECT_TRUE(fs::is_regular_file(data_root / "out" / "a_trame.png"));
  EXPECT_EQ(names(), (std::vector<std::string>{"demo.png", "cmyk.png", "collage.png"}));
  ASSERT_EQ(app->current_doc().name, "collage.png");
  const State& pasted = app->current_doc().state;
  EXPECT_EQ(pasted.pat.mode, "am");
  EXPECT_EQ(pasted.img.mode, "k");
  EXPECT_TRUE(pasted.pat == lot_state.pat && pasted.img == lot_state.img);
}

}  // namespace
}  // namespace ondarine
