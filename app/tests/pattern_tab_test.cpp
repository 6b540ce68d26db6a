// The pattern tab driven through a headless toolkit context: each edit a user can make in its
// sections, found on screen by its English label, and the mark it leaves on the document (a full
// regeneration, a new threshold tile only, a pattern at once, a render only, or nothing at all).
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "app/tick_steps.hpp"
#include "imgui_harness.hpp"
#include "screen_text.hpp"
#include "panels/pattern_blocks.hpp"
#include "panels/pattern_section.hpp"
#include "panels/pattern_tab.hpp"
#include "panels/pattern_tile_sections.hpp"

namespace ondarine {
namespace {


using testing::ImGuiHarness;
using testing::find_text;

// observed() reads one of these back from a Doc's flags. Now and Full are both full regenerations
// and differ just in the recorded change time: Now is dated before the current frame, Full is not.
enum class Mark { None, Full, Tile, Now, Render };

// Marks are compared by these words so that a failed expectation prints "tile" or "full" instead
// of a number. The final return is reached just for a value outside the enumerators.
const char* mark_name(Mark mark) {
  switch (mark) {
    case Mark::None: return "none";
    case Mark::Full: return "full";
    case Mark::Tile: return "tile";
    case Mark::Now: return "now";
    case Mark::Render: return "render";
  }
  return "?";
}

// Clicks, drags and wheel notches on what a frame painted, found by its text.
class Driver {
 public:
  // A rig supplies the harness and the way a frame is run, and the gestures below are built on
  // those two. This lets the same clicks drive the tab alone (TabRig) or inside a whole App
  // (PatternTabInApp).
  virtual ~Driver() = default;
  virtual ImGuiHarness& harness() = 0;
  virtual void frame() = 0;

  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  // Press and release over the point, a frame each, then a frame to settle.
  void click_at(ImVec2 pos) {
    // The pointer gets a frame of its own before the press, so the widget under it is already
    // hovered when the button goes down.
    harness().move_mouse(pos);
    frame();
    harness().press();
    frame();
    harness().release();
    frames(2);
  }
  void double_click_at(ImVec2 pos) {
    harness().move_mouse(pos);
    frame();
    // Both presses land on the same point with single frames between them, so that the toolkit
    // counts them as one double click and not as two separate ones or a drag.
    for (int i = 0; i < 2; ++i) {
      harness().press();
      frame();
      harness().release();
      frame();
    }
    frame();
  }
  // Press over the point, move by `offset`, release.
  void drag(ImVec2 pos, ImVec2 offset) {
    harness().move_mouse(pos);
    frame();
    harness().press();
    frame();
    // The pointer moves while the button is still held, and two frames run before the release so
    // that the widget takes the new position into account.
    harness().move_mouse(pos + offset);
    frames(2);
    harness().release();
    frame();
  }

  // A missing text records a failure but does not stop the test: the empty rectangle returned has
  // its centre at (0, 0), and the gesture goes on there. The first failure message is therefore
  // the one to read.
  ImRect text_rect(const std::string& text, bool last = false) {
    const std::optional<ImRect> rect = find_text(text, last);
    EXPECT_TRUE(rect.has_value()) << "no text on screen: " << text;
    return rect.value_or(ImRect());
  }
  void click_text(const std::string& text) { click_at(text_rect(text).GetCenter()); }
  // A slider's track lies one label row (18) and one spacing (4) below the top of its label row;
  // its label is centred 9 below that top.
  float track_y(const std::string& label) { return text_rect(label).GetCenter().y - 9.0f + 18.0f + 4.0f + 8.0f; }
  // A click at a fraction of the track's width (a section 326 wide with margins of 14).
  void slide(const std::string& label, float fraction) {
    // The track is found from the label painted by the last frame, so a frame must have run since
    // the layout last changed. The offsets add up to 21: a label centred at y = 100 gives a click
    // at y = 121.
    const float y = track_y(label);
    // Past the 14-point margin, the usable track is inset by 5.5 at each end, which leaves 326 -
    // 28 - 11 = 287 points. A fraction of 0 gives x = 19.5, 0.5 gives 163 and 0.9 gives 277.8.
    click_at(ImVec2(14.0f + 5.5f + fraction * (326.0f - 28.0f - 11.0f), y));
  }
  // The fixed x of 160 lies well inside the track that slide() computes (19.5 to 306.5). The
  // pointer rests there for a frame before the wheel turns, so the notch reaches the slider it
  // hovers.
  void wheel_over(const std::string& label, float notches) {
    harness().move_mouse(ImVec2(160.0f, track_y(label)));
    frame();
    harness().wheel(notches);
    frames(2);
  }
  // Opens the combo of the row labelled `label` and picks the entry `option` in its popup.
  void pick(const std::string& label, const std::string& option) {
    // The first click must have run its frames before the option is looked up, because the popup's
    // entries are not on screen until then. The option is searched with `last` set, since the
    // current value can be painted twice, in the closed combo and again in its popup.
    click_at(ImVec2(250.0f, text_rect(label).GetCenter().y));
    click_at(text_rect(option, true).GetCenter());
  }
};

// The pattern tab of one document in a 326-point column tall enough that nothing scrolls.
struct TabRig : Driver {
  ImGuiHarness ui{ImVec2(1360.0f, 2400.0f)};
  UiTexts texts = UiTexts::create(UiLang::En);
  UiPalette palette = ui_palette(UiTheme::Dark);
  // Declared before doc, whose initializer reads it. It stays fixed for the life of the rig, and
  // observed() depends on that: a change time earlier than now cannot come from time passing
  // between frames.
  MonotonicTime now = MonotonicClock::now();
  Doc doc{State{}, "demo.png", now};
  std::vector<Action> actions;
  TilePreview preview;

  TabRig() {
    ui.use_window({0, 0}, {326, 2400});
    clear_marks();
  }

  // Clears the flags and both change times but leaves the parameters in doc.state alone. The times
  // must go too, or an old one could make a later Full look like Now.
  void clear_marks() {
    doc.pattern_dirty = false;
    doc.image_dirty = false;
    doc.tile_only = false;
    doc.history_pending = false;
    doc.pattern_changed_at.reset();
    doc.image_changed_at.reset();
  }

  void body() {
    // Vertical item spacing is zero while the sections are drawn and the horizontal one is kept.
    // The distances used by track_y() and slide() hold for this layout, and the style must be
    // popped before the frame ends.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // The context is built anew in each frame, so its two change flags tell of this frame's edits
    // alone. They are turned into marks after the sections have run, since the sections are what
    // set them.
    PatternContext ctx{palette, texts, doc, actions, now};
    pattern_tab_sections(ctx, preview);
    mark_pattern_edits(doc, ctx.pattern_changed, ctx.tile_changed, now);
    ImGui::PopStyleVar();
  }
  ImGuiHarness& harness() override { return ui; }
  void frame() override {
    ui.frame_in_window([&] { body(); });
  }

  // The order of the tests matters. A dirty pattern outranks a dirty image, and tile_only is read
  // before the change time, because a tile-only edit also sets pattern_dirty. A dirty pattern
  // dated now, or with no date, counts as Full.
  Mark observed() const {
    if (doc.pattern_dirty) {
      if (doc.tile_only) return Mark::Tile;
      if (doc.pattern_changed_at && *doc.pattern_changed_at < now) return Mark::Now;
      return Mark::Full;
    }
    if (doc.image_dirty) return Mark::Render;
    return Mark::None;
  }
};

// `mode` is put into the document before its first frame, `edit` then acts through the screen, and
// `check` looks at the resulting parameters. An empty `check` means that the mark alone is
// compared.
struct EditCase {
  const char* what;
  std::string mode;
  std::function<void(TabRig&)> edit;
  Mark mark;
  std::function<void(const PatParams&)> check = {};
};

TEST(PatternTab, EachEditRaisesItsMark) {
  const EditCase cases[] = {
      // Pattern section: the action row and the selector.
      {"generate", "rd", [](TabRig& r) { r.click_text("Generate"); }, Mark::Now},
      {"mode", "rd", [](TabRig& r) { r.pick("Mode", "Lines/engraving"); }, Mark::Now,
       [](const PatParams& p) { EXPECT_EQ(p.mode, "ln"); }},
      {"same mode", "rd", [](TabRig& r) { r.pick("Mode", "Serpentines"); }, Mark::None},
      // Reaction-diffusion: presets and sliders.
      {"rd preset", "rd", [](TabRig& r) { r.click_text("Thin worms"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.preset, "thinworms"); }},
      {"rd selected preset again", "rd", [](TabRig& r) { r.click_text("Worms"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.preset, "worms"); }},
      {"rd kill", "rd", [](TabRig& r) { r.wheel_over("kill", 1); }, Mark::Full,
       [](const PatParams& p) {
         // Changing one of the preset's own values turns the preset to "custom" and leaves the
         // other value, f, at its default. The feature size in the next case is not part of the
         // preset, so "worms" stays selected there.
         EXPECT_EQ(p.preset, "custom");
         EXPECT_NEAR(p.k, 0.0651f, 1e-6f);
         EXPECT_FLOAT_EQ(p.f, PatParams{}.f);
       }},
      {"rd size", "rd", [](TabRig& r) { r.slide("Feature size", 0.9f); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.preset, "worms"); }},
      {"rd noise at its minimum", "rd", [](TabRig& r) { r.wheel_over("Initial noise", -1); }, Mark::None},
      {"rd dv default", "rd", [](TabRig& r) { r.double_click_at(r.text_rect("Diffusion").GetCenter()); },
       Mark::None},
      // Spirals, lines, rocker.
      {"sp preset", "sp", [](TabRig& r) { r.click_text("Vinyl"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.sp.preset, "vinyl"); }},
      {"sp random arms", "sp", [](TabRig& r) { r.click_text("Random number of arms"); }, Mark::Full,
       [](const PatParams& p) {
         EXPECT_TRUE(p.sp.arms_random);
         EXPECT_EQ(p.sp.preset, "custom");
       }},
      {"sp direction", "sp", [](TabRig& r) { r.pick("Direction", "Anti-clockwise"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.sp.dir, "ccw"); }},
      {"ln preset", "ln", [](TabRig& r) { r.click_text("Woodcut"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.ln.preset, "woodcut"); }},
      {"ln hatch direction", "ln", [](TabRig& r) { r.pick("Hatch direction", "None"); }, Mark::Full,
       [](const PatParams& p) {
         EXPECT_EQ(p.ln.cross_dir, "none");
         EXPECT_EQ(p.ln.preset, "custom");
       }},
      {"bc passes", "bc", [](TabRig& r) { r.wheel_over("Blade passes", 1); }, Mark::Full,
       [](const PatParams& p) {
         EXPECT_FLOAT_EQ(p.bc.passes, 25.0f);
         EXPECT_EQ(p.bc.preset, "custom");
       }},
      // Blocks without presets.
      {"am shape", "am", [](TabRig& r) { r.pick("Dot shape", "Diamond"); }, Mark::Full,
       [](const PatParams& p) { EXPECT_EQ(p.am, (AmParams{"diamond", AmParams{}.cell, AmParams{}.aspect})); }},
      {"am cell", "am", [](TabRig& r) { r.slide("Cell size", 0.5f); }, Mark::Full},
      {"ed algorithm", "ed", [](TabRig& r) { r.pick("Algorithm", "Atkinson"); }, Mark::Render},
      {"ed serpentine", "ed", [](TabRig& r) { r.click_text("Serpentine scanning"); }, Mark::Render},
      {"fl max length default", "fl",
       [](TabRig& r) {
         // The value is first moved off its default and drawn for a frame, so that the double
         // click has something to restore. The "rd dv default" case above shows the opposite: a
         // double click on a value already at its default marks nothing.
         r.doc.state.pat.fl.max_len = 1000.0f;
         r.frame();
         r.double_click_at(r.text_rect("Maximum length").GetCenter());
       },
       Mark::Full, [](const PatParams& p) { EXPECT_FLOAT_EQ(p.fl.max_len, 600.0f); }},
      {"bn sigma", "bn", [](TabRig& r) { r.wheel_over("Noise fineness", -1); }, Mark::Full,
       [](const PatParams& p) { EXPECT_FLOAT_EQ(p.bn.sigma, 1.45f); }},
      {"cu equalize", "cu", [](TabRig& r) { r.click_text("Equalize levels"); }, Mark::Tile,
       [](const PatParams& p) { EXPECT_FALSE(p.cu.equalize); }},
      // Dot structure.
      {"dot spacing", "rd", [](TabRig& r) { r.wheel_over("Dot spacing", 1); }, Mark::Tile,
       [](const PatParams& p) { EXPECT_FLOAT_EQ(p.dot_spacing, 6.0f); }},
      {"invert", "fl", [](TabRig& r) { r.click_text("Invert pattern"); }, Mark::Tile},
      {"dot area", "cu", [](TabRig& r) { r.pick("Minimum dot area", "5px(+)"); }, Mark::Tile,
       [](const PatParams& p) { EXPECT_EQ(p.dot_area, 5u); }},
      {"same dot area", "cu", [](TabRig& r) { r.pick("Minimum dot area", "4px(2"); }, Mark::None},
      // Tile size: unlinking marks nothing, the sampling renders only.
      {"unlink", "sp", [](TabRig& r) { r.click_text("Link width and height"); }, Mark::None,
       [](const PatParams& p) { EXPECT_FALSE(p.link_wh); }},
      {"sampling", "ln", [](TabRig& r) { r.pick("Interpolation", "Smooth"); }, Mark::Render,
       [](const PatParams& p) { EXPECT_EQ(p.interp, "linear"); }},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own rig, so no parameter, open popup or mark carries over from the case
    // before.
    TabRig rig;
    rig.doc.state.pat.mode = c.mode;
    // These frames paint the labels that the edit looks up. The marks are cleared after them, so
    // that what observed() reports comes from the edit and not from the first drawing.
    rig.frames(2);
    rig.clear_marks();
    c.edit(rig);
    EXPECT_STREQ(mark_name(rig.observed()), mark_name(c.mark));
    // Every mark schedules an undo step; an edit that changed nothing schedules none.
    EXPECT_EQ(rig.doc.history_pending, c.mark != Mark::None);
    if (c.check) c.check(rig.doc.state.pat);
  }
}

// The first pair of each row is what the sections reported, the second what the document must
// hold. When both flags are set, tile_only stays false: rebuilding the threshold tile alone would
// keep a pattern made from the old parameters.
TEST(PatternTab, AFullRegenerationWinsOverATileOnlyOne) {
  const struct {
    bool pattern, tile;
    bool dirty, tile_only;
  } cases[] = {{false, false, false, false}, {false, true, true, true}, {true, false, true, false},
               {true, true, true, false}};
  for (const auto& c : cases) {
    const MonotonicTime now = MonotonicClock::now();
    Doc doc{State{}, "demo.png", now};
    // Cleared beforehand so that a dirty pattern seen below can come from mark_pattern_edits()
    // alone.
    doc.pattern_dirty = false;
    mark_pattern_edits(doc, c.pattern, c.tile, now);
    EXPECT_EQ(doc.pattern_dirty, c.dirty);
    EXPECT_EQ(doc.tile_only, c.tile_only);
    EXPECT_EQ(doc.history_pending, c.dirty);
  }
}

TEST(PatternTab, ButtonsPushTheirActions) {
  const struct {
    const char* mode;
    const char* text;
    ActionKind kind;
  } cases[] = {{"rd", "Save pattern (PNG)", ActionKind::SaveTile},
               {"cu", "Load an image as pattern", ActionKind::LoadTile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TabRig rig;
    rig.doc.state.pat.mode = c.mode;
    rig.frames(2);
    rig.click_text(c.text);
    // A fatal check, because the next line indexes the first action.
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].kind, c.kind);
    // Saving or loading is left to whoever handles the action, so the click itself must not mark
    // the document.
    EXPECT_EQ(rig.observed(), Mark::None);
  }
}

// Switching to blue noise cuts each side to 160 on its own: 256x512 becomes 160x160, but 100x300
// becomes 100x160, as a side already within the limit is kept. Switching to spirals leaves 256x512
// as it is.
TEST(PatternTab, BlueNoiseHoldsTheTileWithinItsLimit) {
  const struct {
    std::uint32_t w, h, want_w, want_h;
    const char* pick;
  } cases[] = {{256, 512, 160, 160, "Blue noise (FM)"}, {100, 300, 100, 160, "Blue noise (FM)"},
               {256, 512, 256, 512, "Spirals"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pick);
    TabRig rig;
    rig.doc.state.pat.w = c.w;
    rig.doc.state.pat.h = c.h;
    rig.frames(2);
    rig.pick("Mode", c.pick);
    EXPECT_EQ(rig.doc.state.pat.w, c.want_w);
    EXPECT_EQ(rig.doc.state.pat.h, c.want_h);
    EXPECT_EQ(rig.observed(), Mark::Now);
  }
  EXPECT_EQ(tile_side_limit("bn"), 160u);
  EXPECT_EQ(tile_side_limit("rd"), 1024u);
}

// Areas of 9 and 12 need a spacing of at least 4, so 2 and 3 are raised to 4. The spacing is not
// lowered, so 6 stays 6, and an area of 5 accepts a spacing of 2.
TEST(PatternTab, WideDotAreasRaiseTheSpacing) {
  const struct {
    float spacing;
    const char* option;
    std::uint32_t area;
    float want;
  } cases[] = {{2.0f, "9px(3", 9, 4.0f}, {6.0f, "9px(3", 9, 6.0f}, {3.0f, "12px", 12, 4.0f},
               {2.0f, "5px(+)", 5, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    TabRig rig;
    rig.doc.state.pat.dot_spacing = c.spacing;
    rig.frames(2);
    rig.pick("Minimum dot area", c.option);
    EXPECT_EQ(rig.doc.state.pat.dot_area, c.area);
    EXPECT_FLOAT_EQ(rig.doc.state.pat.dot_spacing, c.want);
    EXPECT_EQ(rig.observed(), Mark::Tile);
  }
}

// The whole text must be a number, with an optional plus sign. Anything else gives 1: empty text,
// a minus sign, trailing letters ("4px" is not read as 4) and a value too large for 32 bits.
TEST(PatternTab, DotAreaTextReadsAsANumber) {
  const struct {
    const char* text;
    std::uint32_t area;
  } cases[] = {{"9", 9}, {"+12", 12}, {"", 1}, {"x", 1}, {"4px", 1}, {"-4", 1}, {"99999999999", 1}};
  for (const auto& c : cases) EXPECT_EQ(dot_area_from_text(c.text), c.area) << c.text;
}

TEST(PatternTab, LinkedSidesFollowEachOther) {
  // Linked: a drag of 11 points at 4 pixels a point moves the height from 256 to 300, and the
  // width follows.
  TabRig rig;
  rig.doc.state.pat.mode = "rd";
  rig.frames(2);
  // Both sides show "256", so the last match is taken to reach the height field instead of the
  // width.
  rig.drag(rig.text_rect("256", true).GetCenter(), ImVec2(11.0f, 0.0f));
  EXPECT_EQ(rig.doc.state.pat.h, 300u);
  EXPECT_EQ(rig.doc.state.pat.w, 300u);
  EXPECT_EQ(rig.observed(), Mark::Full);

  // Turning the link on squares the tile on its width.
  TabRig unlinked;
  unlinked.doc.state.pat.mode = "ln";
  unlinked.doc.state.pat.link_wh = false;
  // The width keeps its default of 256, so the sides differ and linking has something to change:
  // the height drops from 512 to 256. That changes the tile and marks a full regeneration, whereas
  // unlinking marks nothing.
  unlinked.doc.state.pat.h = 512;
  unlinked.frames(2);
  unlinked.click_text("Link width and height");
  EXPECT_TRUE(unlinked.doc.state.pat.link_wh);
  EXPECT_EQ(unlinked.doc.state.pat.w, 256u);
  EXPECT_EQ(unlinked.doc.state.pat.h, 256u);
  EXPECT_EQ(unlinked.observed(), Mark::Full);
}

// Values outside the range of an unsigned 32-bit side are held at its ends, 0 and 4294967295.
// Converting such a float directly would be undefined behaviour.
TEST(PatternTab, SidesRoundHalvesAwayFromZero) {
  EXPECT_EQ(rounded_side(299.5f), 300u);
  EXPECT_EQ(rounded_side(299.4f), 299u);
  EXPECT_EQ(rounded_side(-3.0f), 0u);
  EXPECT_EQ(rounded_side(1e12f), 4294967295u);
}

// The dot and tile sections come and go independently: "bn" has a tile size but no dot structure,
// "fl" the reverse, and "am" and "ed" have neither. An unknown mode such as "xyz" still shows the
// dot structure, and the preview is present in each case.
TEST(PatternTab, SectionsFollowTheMode) {
  const struct {
    const char* mode;
    bool dots;
    bool tile;
  } cases[] = {{"rd", true, true}, {"bn", false, true}, {"am", false, false}, {"ed", false, false},
               {"fl", true, false}, {"cu", true, false}, {"xyz", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TabRig rig;
    rig.doc.state.pat.mode = c.mode;
    rig.frames(2);
    EXPECT_EQ(find_text("Dot structure").has_value(), c.dots);
    EXPECT_EQ(find_text("Tile width").has_value(), c.tile);
    EXPECT_TRUE(find_text("Pattern preview").has_value());
  }
}

TEST(PatternTab, CustomTileLabelAndTileNote) {
  TabRig rig;
  rig.doc.state.pat.mode = "cu";
  rig.frames(2);
  EXPECT_FALSE(find_text("64x48").has_value());
  // The values hold one float per pixel, 64 * 48 = 3072 of them, matching the width and height
  // given after the name.
  rig.doc.custom_tile = CustomTileValues{std::vector<float>(64 * 48, 0.5f), "grain.png", 64, 48};
  rig.frames(2);
  // The multiplication sign is outside the test font's glyphs; the rest shows.
  EXPECT_TRUE(find_text("grain.png").has_value());
  // The literal is split after the two UTF-8 bytes of the multiplication sign because a hex escape
  // takes in as many hex digits as follow: unsplit, the 4 and 8 of "48" would be read as part of
  // \x97.
  EXPECT_EQ(tile_size_text(64, 48), "64\xC3\x97" "48 px");
}

TEST(PatternTab, PreviewModeSegmentsPushOnlyAChange) {
  TabRig rig;
  // The texture and the current mode are set before the first frame, so the preview is drawn with
  // "Ramp" already chosen. Clicking that segment must push nothing, while another one pushes its
  // code as the action's text.
  rig.preview.texture = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7));
  rig.preview.mode = "ramp";
  rig.frames(2);
  rig.click_text("Ramp");
  EXPECT_TRUE(rig.actions.empty());
  rig.click_text("50%mosaic");
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::SetTilePreviewMode);
  ASSERT_NE(rig.actions[0].text(), nullptr);
  EXPECT_EQ(*rig.actions[0].text(), "mosaic");
}

// The seed starts 9 below its upper limit and the drag goes 40 points to the right, more than
// enough to pass it. The value must stop at 999999, neither wrapping nor going beyond.
TEST(PatternTab, SeedStaysWithinItsRange) {
  TabRig rig;
  rig.doc.state.pat.seed = 999990;
  rig.frames(2);
  rig.drag(rig.text_rect("999990").GetCenter(), ImVec2(40.0f, 0.0f));
  EXPECT_EQ(rig.doc.state.pat.seed, 999999);
  EXPECT_EQ(rig.observed(), Mark::Now);
}

// An unknown mode takes the name "RD". A code without a translation keeps its place in the list
// and shows its lookup key, the prefix, a dot and the code, so a missing text is visible instead
// of blank.
TEST(PatternTab, NamesAndLabels) {
  const struct {
    const char* mode;
    const char* name;
  } names[] = {{"am", "AM"}, {"ln", "Lines"}, {"bc", "Rocker"}, {"fl", "Flow"}, {"sp", "Spiral"},
               {"bn", "Blue"}, {"ed", "ED"}, {"cu", "Custom"}, {"rd", "RD"}, {"zz", "RD"}};
  for (const auto& n : names) EXPECT_EQ(mode_display_name(n.mode), n.name);
  const UiTexts texts = UiTexts::create(UiLang::En);
  const std::string_view codes[] = {"vinyl", "nosuch"};
  const std::vector<CodeLabel> labels = prefixed_option_labels(codes, "spPresets", texts);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].label, "Vinyl");
  EXPECT_EQ(labels[1].label, "spPresets.nosuch");
}


// The tab inside the App's left panel, with the App's own marks and undo history.
class PatternTabInApp : public testing::AppFixture, public Driver {
 protected:
  ImGuiHarness& harness() override { return ui; }
  // The App's time moves just here, 20 ms before each frame, so the debounce delays depend on the
  // number of frames and not on the speed of the machine. The base class is named because a plain
  // frame() would call this function again.
  void frame() override {
    now += std::chrono::milliseconds(20);
    AppFixture::frame();
  }
  // Frames until the document is fully rendered.
  void settle() {
    // The sleep gives the background work real time to finish, while each frame moves the App's
    // clock. The loop gives up after 1500 frames, 30 seconds of App time. The ASSERT below then
    // leaves settle() alone, and the calling test goes on.
    for (int i = 0; i < 1500 && !fully_rendered(app->current_doc()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
    ASSERT_TRUE(fully_rendered(app->current_doc()));
  }
  // The test sets this from the App's own clock after start() and before the first frame, as
  // frame() only adds to it.
  MonotonicTime now;
};

TEST_F(PatternTabInApp, OnlyAChangedValueLeavesAnUndoStep) {
  start();
  // Widgets are found by their English labels, so the language is fixed in the settings and in the
  // loaded texts before anything is drawn.
  app->settings.lang = UiLang::En;
  app->texts.set_lang(UiLang::En);
  now = app->now();
  app->clock = [this] { return now; };
  // AM dots build fast on any device.
  app->current_doc().state.pat.mode = "am";
  // The mode was written straight into the state, so the history is restarted from that state.
  // Otherwise the switch to "am" could be recorded as an undo step of its own and upset the counts
  // below.
  app->current_doc().history = UndoHistory(app->current_doc().state);
  settle();
  const std::size_t entries = app->current_doc().history.size();

  // Picking the shape already chosen changes nothing.
  pick("Dot shape", "Round");
  // 30 frames of 20 ms make 600 ms of App time, so a snapshot that was wrongly scheduled would
  // have been taken before the count is compared.
  frames(30);  // well past the 400 ms of the undo snapshot
  EXPECT_FALSE(app->current_doc().pattern_dirty);
  EXPECT_EQ(app->current_doc().history.size(), entries);

  // Another shape regenerates the pattern and becomes one undo step.
  pick("Dot shape", "Diamond");
  EXPECT_EQ(app->current_doc().state.pat.am.shape, "diamond");
  settle();
  frames(30);
  EXPECT_EQ(app->current_doc().history.size(), entries + 1);

  // Generate pushes nothing and regenerates at once; the same pattern leaves no undo step.
  click_text("Generate");
  settle();
  // Generate does schedule a snapshot, so the wait must again outlast its delay. The count stays
  // at entries + 1 because the state equals the last one recorded.
  frames(30);
  EXPECT_EQ(app->current_doc().history.size(), entries + 1);
}

}  // namespace
}  // namespace ondarine
