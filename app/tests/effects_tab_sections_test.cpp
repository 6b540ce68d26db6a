// The sections of the single effects in the headless widget harness: the first control a click
// reaches raises the flag its effect needs (a new render, or an undo step alone), the animate
// diamonds add their parameter's track, and the press section hides the misregistration with
// one plate and marks the document itself.
#include <gtest/gtest.h>

#include "imgui_harness.hpp"

#include "panels/fx_sections.hpp"
#include "presets/quick_presets.hpp"

namespace ondarine {
namespace {

class FxSections : public ::testing::Test {
 protected:
  testing::ImGuiHarness ui;
  UiPalette palette = ui_palette(UiTheme::Dark);
  UiTexts texts = UiTexts::create(UiLang::En);
  Doc doc{State{}, "demo.png"};
  FxFlags flags;

  void SetUp() override {
    ui.use_window({0, 0}, {300, 860});
    doc.image_dirty = false;
    doc.history_pending = false;
  }

  std::function<void()> body(const std::string& open) {
    return [this, open] { fx_open_section("", palette, texts, open, doc, flags); };
  }

  // Clicks down the column of the animate diamonds until a click changes the document; returns
  // whether one did.
  bool click_first_control(const std::string& open) {
    const State before = doc.state;
    ui.step(body(open));
    for (float y = 2.0f; y < 800.0f; y += 4.0f) {
      ui.click({7.0f, y}, body(open));
      if (!(doc.state == before)) return true;
    }
    return false;
  }

  std::string first_track() const {
    const auto& tracks = doc.state.batch.anim_tracks;
    return tracks.empty() ? std::string() : tracks.front().key;
  }
};

TEST_F(FxSections, FirstControlRaisesTheMarkOfItsEffect) {
  struct Case {
    std::string open;
    std::function<void(ImgParams&)> set;
    std::string track;  // the diamond the click reaches; empty: a plain control
    bool image;
  };
  const std::vector<Case> cases = {
      {"flow", [](ImgParams&) {}, "flow_amp", true},
      {"echo", [](ImgParams&) {}, "echo_n", true},
      {"mirror", [](ImgParams& i) { i.mirror_mode = "kaleido"; }, "kaleido_n", true},
      {"mirror", [](ImgParams& i) { i.mirror_mode = "x"; }, "geom_angle", true},
      {"polar", [](ImgParams&) {}, "polar_twist", true},
      {"odd", [](ImgParams&) {}, "slice_amp", true},  // an unknown effect shows the slices
      {"cells", [](ImgParams&) {}, "cell_shift_x", true},
      {"zone", [](ImgParams& i) { i.zone_mode = "radial"; }, "", true},
      {"slit", [](ImgParams&) {}, "", false},
  };
  for (const Case& c : cases) {
    doc.state = State{};
    c.set(doc.state.img);
    flags = {};
    ASSERT_TRUE(click_first_control(c.open)) << c.open;
    EXPECT_EQ(flags.image_changed, c.image) << c.open;
    EXPECT_EQ(flags.history_changed, !c.image) << c.open;
    EXPECT_EQ(first_track(), c.track) << c.open;
    // Sections only raise flags; the tab marks the document.
    EXPECT_FALSE(doc.image_dirty || doc.history_pending) << c.open;
  }
}

TEST_F(FxSections, DiamondClickedAgainRemovesTheTrackAndStillCounts) {
  ASSERT_TRUE(click_first_control("echo"));
  ASSERT_EQ(first_track(), "echo_n");
  const AnimTrack track = doc.state.batch.anim_tracks.front();
  EXPECT_EQ(track.from, 8.0f);
  EXPECT_EQ(track.to, 8.0f + 31.0f * 0.25f);
  flags = {};
  ASSERT_TRUE(click_first_control("echo"));
  EXPECT_TRUE(doc.state.batch.anim_tracks.empty());
  EXPECT_TRUE(flags.image_changed);
}

TEST(FxPress, MisregistrationNeedsMoreThanOnePlate) {
  struct Case {
    std::string mode;
    std::size_t inks;
    bool shown;
  };
  for (const Case& c : {Case{"k", 2, false}, Case{"cmyk", 0, true}, Case{"spot", 1, false},
                        Case{"spot", 2, true}, Case{"CMYK", 3, true}, Case{"spot", 0, false}}) {
    ImgParams img;
    img.mode = c.mode;
    img.inks.resize(c.inks);
    EXPECT_EQ(press_shows_misregistration(img), c.shown) << c.mode << c.inks;
  }
}

TEST_F(FxSections, PressMarksTheHistoryItselfAndHidesMisregistrationWithOnePlate) {
  struct Case {
    std::string mode;
    std::string track;
  };
  for (const Case& c : {Case{"k", "grain"}, Case{"spot", "misreg"}, Case{"cmyk", "misreg"}}) {
    doc.state = State{};
    doc.state.img.mode = c.mode;
    doc.image_dirty = false;
    doc.history_pending = false;
    flags = {};
    ASSERT_TRUE(click_first_control("press")) << c.mode;
    EXPECT_EQ(first_track(), c.track) << c.mode;
    EXPECT_TRUE(doc.history_pending) << c.mode;
    EXPECT_FALSE(doc.image_dirty) << c.mode;
    EXPECT_FALSE(flags.image_changed || flags.history_changed) << c.mode;
  }
}

TEST_F(FxSections, PressSeedAndNoteOnlyWithSomeAmount) {
  // In mode "k" a stored misregistration is hidden, so it does not bring the seed row either.
  doc.state.img.misreg = 3.0f;
  ui.step(body("press"));
  const float without = ImGui::FindWindowByName("harness")->DC.CursorMaxPos.y;
  doc.state.img.grain = 10.0f;
  ui.step(body("press"));
  const float with = ImGui::FindWindowByName("harness")->DC.CursorMaxPos.y;
  EXPECT_GT(with, without + 30.0f);
}

TEST_F(FxSections, ZoneSourceSwitchedOnUsesTheMainSeed) {
  doc.state.pat.seed = 77;
  ui.step(body("zone"));
  // Opens the source combo and picks the entry at y, down the list until one switches on.
  for (float y = 32.0f; y < 300.0f && doc.state.img.zone_mode == "off"; y += 4.0f) {
    ui.click({200.0f, 14.0f}, body("zone"));
    ui.click({200.0f, y}, body("zone"));
  }
  ASSERT_NE(doc.state.img.zone_mode, "off");
  ASSERT_TRUE(doc.state.img.zone_pat);
  EXPECT_EQ(doc.state.img.zone_pat->seed, 77);
  EXPECT_EQ(doc.state.img.zone_pat->quick_preset, "am_line");
  EXPECT_TRUE(flags.image_changed);
}

TEST_F(FxSections, CopyingAMainPatternThatHasNoTileLeavesNoSecondPattern) {
  struct Case {
    std::string main_mode;
    bool kept;
  };
  for (const Case& c : {Case{"ed", false}, Case{"sp", true}}) {
    doc.state = State{};
    doc.state.img.zone_mode = "wave";
    doc.state.img.zone_pat = quick_pattern_preset("am_line", 1);
    doc.state.pat.mode = c.main_mode;
    flags = {};
    // The pattern B row is the second; its first entry is the copy.
    ui.step(body("zone"));
    ui.click({200.0f, 46.0f}, body("zone"));
    ui.step(body("zone"));  // a new pop-up takes its place in its second frame
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    ui.click(popup->DC.CursorStartPos + ImVec2(20.0f, 4.0f), body("zone"));
    ASSERT_TRUE(flags.image_changed) << c.main_mode;
    EXPECT_EQ(doc.state.img.zone_pat.has_value(), c.kept) << c.main_mode;
    if (c.kept) {
      EXPECT_EQ(doc.state.img.zone_pat->mode, "sp");
      EXPECT_FALSE(doc.state.img.zone_pat->quick_preset);
    }
  }
}

TEST_F(FxSections, KaleidoscopeShowsItsSegmentsInTheFrameItIsChosen) {
  doc.state.img.kaleido_n = 9.0f;
  ui.step(body("mirror"));
  const float closed = ImGui::FindWindowByName("harness")->DC.CursorMaxPos.y;
  ui.click({200.0f, 14.0f}, body("mirror"));
  ui.step(body("mirror"));
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.OpenPopupStack.Size, 1);
  const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  // The last entry is the kaleidoscope.
  ui.click(ImVec2(popup->Pos.x + 20.0f, popup->Pos.y + popup->Size.y - popup->WindowPadding.y - 6.0f),
           body("mirror"));
  EXPECT_EQ(doc.state.img.mirror_mode, "kaleido");
  EXPECT_TRUE(flags.image_changed);
  EXPECT_GT(ImGui::FindWindowByName("harness")->DC.CursorMaxPos.y, closed + 30.0f);
  EXPECT_EQ(doc.state.img.kaleido_n, 9.0f);
}

}  // namespace
}  // namespace ondarine
