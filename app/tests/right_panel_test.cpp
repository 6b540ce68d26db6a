// The right panel's sections in a headless toolkit context: the single ink's colour field,
// removing a spot ink with its plate pattern and plate view, the plate-pattern rows, the open
// plate list (whole entries, names as typed), the tone curve's insert, drag and remove (one undo
// for a removal, and a drag cut short by an undo or another document), press presets against
// hand edits, and the size fields against the output size they produce.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imgui_harness.hpp"
#include "screen_text.hpp"
#include "app/tick_steps.hpp"
#include "export/export_plates.hpp"
#include "panels/right_sections.hpp"
#include "presets/plates.hpp"
#include "presets/quick_presets.hpp"
#include "ui/fonts.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

using testing::ImGuiHarness;
using Curve = std::vector<std::array<float, 2>>;

const UiPalette kPalette = ui_palette(UiTheme::Dark);
const UiTexts kTexts = UiTexts::create(UiLang::En);

// One body drawn in a 300-point-wide window at the display's top-left corner.
struct Rig {
  ImGuiHarness ui;
  std::function<void()> body;

  explicit Rig(std::function<void()> draw) : body(std::move(draw)) { ui.use_window({0, 0}, {300, 1200}); }

  void step() { ui.frame_in_window(body); }
  void click(ImVec2 pos, bool ctrl = false) {
    ui.set_ctrl(ctrl);
    ui.click(pos, body);
    ui.set_ctrl(false);
  }
  // The item under the pointer after a frame with the pointer there (0 for none).
  ImGuiID item_at(ImVec2 pos) {
    ui.move_mouse(pos);
    step();
    return ImGui::GetCurrentContext()->HoveredId;
  }
  // Vertical runs of one item each along a column, top to bottom: (top, bottom) per item.
  std::vector<std::pair<float, float>> items_along(float x, float y0, float y1) {
    std::vector<std::pair<float, float>> runs;
    ImGuiID last = 0;
    for (float y = y0; y <= y1; y += 1.0f) {
      const ImGuiID id = item_at(ImVec2(x, y));
      if (id != 0 && id == last) {
        runs.back().second = y;
      } else if (id != 0) {
        runs.emplace_back(y, y);
      }
      last = id;
    }
    return runs;
  }
  // Selects the whole text of the active field and types over it, then presses Enter.
  void replace_text(const std::string& text) {
    ui.set_ctrl(true);
    ui.key_down(ImGuiKey_A);
    step();
    ui.key_up(ImGuiKey_A);
    ui.set_ctrl(false);
    step();
    ui.type_text(text);
    step();
    ui.key_down(ImGuiKey_Enter);
    step();
    ui.key_up(ImGuiKey_Enter);
    step();
  }
};

TEST(InkKField, StoresOnlyAHashAndSixHexDigits) {
  const struct {
    const char* typed;
    bool stored;
  } cases[] = {
      {"#12abef", true},   {"#ABCDEF", true},  {"#abc", false},     {"#12345", false},
      {"X123456", false},  {"#12345G", false}, {"#1234567", false}, {"\xC3\xA9" "12345", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_hex_colour_text(c.typed), c.stored) << c.typed;
    ImgParams img;
    img.ink_k = "#000000";
    bool changed = false;
    Rig rig([&] { ink_k_row(kPalette, img, kTexts, changed); });
    rig.step();
    // The field follows the 52-point label box and the 26-point swatch, 8 points apart.
    rig.click(ImVec2(94.0f + 45.0f, 14.0f));
    rig.replace_text(c.typed);
    rig.click(ImVec2(10.0f, 200.0f));  // away, so the field lets go
    EXPECT_EQ(img.ink_k, c.stored ? c.typed : "#000000") << c.typed;
    EXPECT_EQ(changed, c.stored) << c.typed;
  }
}

ImgParams three_spot_inks() {
  ImgParams img;
  img.mode = "spot";
  img.inks = {{"Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}, {"Mint", "#82D8D5", 15.0f}};
  img.plate_pat = {quick_pattern_preset("am_round", 1), quick_pattern_preset("bn", 1),
                   quick_pattern_preset("ln_fine", 1), std::nullopt};
  return img;
}

TEST(SpotInkRemoval, TakesThePlatePatternAlongAndKeepsTheViewOnItsPlate) {
  const struct {
    std::size_t removed;
    std::int32_t view_before;
    std::int32_t view_after;
  } cases[] = {{1, 1, -1}, {1, 2, 1}, {1, 0, 0}, {0, -1, -1}, {2, 1, 1}};
  for (const auto& c : cases) {
    ImgParams img = three_spot_inks();
    img.plate_view = c.view_before;
    const std::vector<std::optional<PatParams>> before = img.plate_pat;
    remove_spot_ink(img, c.removed);
    ASSERT_EQ(img.inks.size(), 2u);
    ASSERT_EQ(img.plate_pat.size(), 4u);
    std::size_t from = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      if (i == c.removed) continue;
      EXPECT_EQ(img.plate_pat[from++], before[i]) << c.removed;
    }
    EXPECT_FALSE(img.plate_pat[2].has_value());
    EXPECT_EQ(img.plate_view, c.view_after) << c.removed << " " << c.view_before;
  }
  // The underbase follows the inks: viewing it, then removing an ink, keeps it in view.
  ImgParams img = three_spot_inks();
  img.under = true;
  img.plate_view = 3;
  remove_spot_ink(img, 0);
  EXPECT_EQ(plate_names(img)[static_cast<std::size_t>(img.plate_view)], "Blanc");
}

TEST(SpotInkRemoval, TheRemoveButtonOfARowRemovesThatInkAfterTheRows) {
  ImgParams img = three_spot_inks();
  img.plate_view = 1;
  bool changed = false;
  Rig rig([&] { inks_section("", kPalette, img, kTexts, changed); });
  rig.step();
  // Rows of 30 points after the mode and paper rows; each ends with its 30-point "×" button.
  const auto items = rig.items_along(285.0f, 0.0f, 200.0f);
  ASSERT_GE(items.size(), 5u);  // mode, paper drop-down, three remove buttons
  const float second_row = (items[3].first + items[3].second) * 0.5f;
  rig.click(ImVec2(285.0f, second_row));
  ASSERT_EQ(img.inks.size(), 2u);
  EXPECT_EQ(img.inks[1].name, "Mint");
  EXPECT_EQ(img.plate_pat[1], quick_pattern_preset("ln_fine", 1));
  EXPECT_EQ(img.plate_view, -1);
  EXPECT_TRUE(changed);
}

TEST(SpotInks, TurningTheUnderbaseOffWhileItIsViewedShowsAllPlates) {
  ImgParams img = three_spot_inks();
  img.inks.pop_back();
  img.under = true;
  img.plate_view = 2;  // "Blanc"
  bool changed = false;
  Rig rig([&] { inks_section("", kPalette, img, kTexts, changed); });
  rig.step();
  // Items at the left edge: the mode drop-down, two swatches, the add button, the switch.
  const auto items = rig.items_along(7.0f, 0.0f, 400.0f);
  ASSERT_GE(items.size(), 5u);
  rig.click(ImVec2(7.0f, (items[4].first + items[4].second) * 0.5f));
  ASSERT_FALSE(img.under);
  EXPECT_EQ(img.plate_view, -1);
  EXPECT_TRUE(changed);
}

TEST(SpotInks, TwoInksAddedAlikeKeepOneNameAndStillExportAsTwoFiles) {
  ImgParams img;
  img.mode = "spot";
  img.inks.clear();
  bool changed = false;
  Rig rig([&] { inks_section("", kPalette, img, kTexts, changed); });
  rig.step();
  // With no ink the add button follows the mode and paper rows; with one, the ink's row.
  for (int i = 0; i < 2; ++i) {
    const auto items = rig.items_along(150.0f, 0.0f, 200.0f);
    ASSERT_GE(items.size(), static_cast<std::size_t>(3 + i));
    const auto add = items[static_cast<std::size_t>(2 + i)];
    rig.click(ImVec2(150.0f, (add.first + add.second) * 0.5f));
  }
  ASSERT_EQ(img.inks.size(), 2u);
  EXPECT_EQ(img.inks[0], (Ink{"Black", "#000000", 15.0f}));
  EXPECT_EQ(img.inks[1], img.inks[0]);
  const PlateBitmaps plates{2, 2, {std::vector<std::uint8_t>(4, 0), std::vector<std::uint8_t>(4, 255)}};
  const auto files = export_png_plates(plates, img, {"photo", {"a", "b"}});
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->size(), 2u);
  EXPECT_NE((*files)[0].name, (*files)[1].name);
}

// The section's height for a record, after two frames.
float plate_section_height(ImgParams img) {
  float height = 0.0f;
  bool changed = false;
  PatParams main_pattern;
  Rig rig([&] {
    const float top = ImGui::GetCursorScreenPos().y;
    plate_pattern_section("", img, main_pattern, kTexts, kPalette, changed);
    height = ImGui::GetCursorScreenPos().y - top;
  });
  rig.step();
  rig.step();
  EXPECT_EQ(img.plate_pat.size(), 4u);  // padded as soon as it is drawn
  return height;
}

TEST(PlatePatterns, OneRowPerInkPlateAndNoneWithoutInks) {
  ImgParams img;
  img.mode = "spot";
  img.plate_pat.clear();
  img.inks.clear();
  const float none = plate_section_height(img);
  img.inks = {{"A", "#000000", 15.0f}};
  const float one = plate_section_height(img);
  img.inks.push_back({"A", "#FF0000", 45.0f});
  const float two = plate_section_height(img);
  img.under = true;  // the underbase never gets a row
  const float two_under = plate_section_height(img);
  EXPECT_GT(one, none);
  EXPECT_FLOAT_EQ(two - one, one - none);
  EXPECT_FLOAT_EQ(two_under, two);
  for (int n = 0; n <= 6; ++n) {
    img.inks.assign(static_cast<std::size_t>(n), Ink{});
    EXPECT_EQ(plate_pattern_rows(img), static_cast<std::size_t>(std::min(n, 4))) << n;
  }
  img.mode = "cmyk";
  EXPECT_EQ(plate_pattern_rows(img), 4u);
}

TEST(PlatePatterns, SlotCodes) {
  EXPECT_EQ(plate_slot_code(std::nullopt), "");
  EXPECT_EQ(plate_slot_code(quick_pattern_preset("bn", 3)), "bn");
  EXPECT_EQ(plate_slot_code(PatParams{}), "custom");
}

// The curve editor alone at the window's corner: 290 x 130 in a 300-point window.
struct CurveRig : Rig {
  Curve curve;
  std::uint64_t owner = 7;
  bool changed = false;
  CurveRig(Curve points) : Rig([this] { curve_editor(kPalette, curve, changed, owner); }), curve(std::move(points)) {
    step();
  }
  // A point's place on screen, kept one point inside the box's edges.
  static ImVec2 at(float x, float y) {
    return ImVec2(std::clamp(x * 290.0f, 1.0f, 289.0f), std::clamp(130.0f - y * 130.0f, 1.0f, 129.0f));
  }
  void press_at(ImVec2 pos) {
    ui.move_mouse(pos);
    step();
    ui.press();
    step();
  }
  void move_to(ImVec2 pos) {
    ui.move_mouse(pos);
    step();
  }
  void release() {
    ui.release();
    step();
  }
  void double_click(ImVec2 pos) {
    ui.move_mouse(pos);
    step();
    for (int i = 0; i < 2; ++i) {
      ui.press();
      step();
      ui.release();
      step();
    }
  }
};

TEST(CurveEditor, DoubleClickInsertsBeforeTheFirstPointToTheRight) {
  CurveRig rig({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
  rig.double_click(CurveRig::at(0.25f, 0.75f));
  ASSERT_EQ(rig.curve.size(), 4u);
  EXPECT_NEAR(rig.curve[1][0], 0.25f, 0.01f);
  EXPECT_NEAR(rig.curve[1][1], 0.75f, 0.01f);
  EXPECT_TRUE(rig.changed);
  // Right of the last point's x: just before the last point.
  CurveRig end({{0.0f, 0.0f}, {0.8f, 0.8f}});
  end.double_click(CurveRig::at(0.9f, 0.2f));
  ASSERT_EQ(end.curve.size(), 3u);
  EXPECT_NEAR(end.curve[1][0], 0.9f, 0.01f);
  // A single click adds nothing.
  CurveRig single({{0.0f, 0.0f}, {1.0f, 1.0f}});
  single.click(CurveRig::at(0.5f, 0.2f));
  EXPECT_EQ(single.curve.size(), 2u);
}

TEST(CurveEditor, DragsStopShortOfNeighboursAndEndsStayOnTheirEdge) {
  CurveRig rig({{0.0f, 0.0f}, {0.4f, 0.4f}, {0.6f, 0.6f}, {1.0f, 1.0f}});
  rig.press_at(CurveRig::at(0.4f, 0.4f));
  rig.move_to(CurveRig::at(0.9f, 0.9f));
  rig.release();
  EXPECT_NEAR(rig.curve[1][0], 0.59f, 1e-5f);
  EXPECT_NEAR(rig.curve[1][1], 0.9f, 0.01f);
  // The first point moves vertically only.
  rig.press_at(CurveRig::at(0.0f, 0.0f));
  rig.move_to(CurveRig::at(0.3f, 0.5f));
  rig.release();
  EXPECT_EQ(rig.curve[0][0], 0.0f);
  EXPECT_NEAR(rig.curve[0][1], 0.5f, 0.01f);
  // A drag starting far from every point moves nothing.
  const Curve before = rig.curve;
  rig.press_at(CurveRig::at(0.2f, 0.95f));
  rig.move_to(CurveRig::at(0.5f, 0.1f));
  rig.release();
  EXPECT_EQ(rig.curve, before);
}

TEST(CurveEditor, DroppingAnInnerPointMoreThanTwentyPointsOutsideRemovesIt) {
  const struct {
    float below;
    bool removed;
  } cases[] = {{21.0f, true}, {19.0f, false}};
  for (const auto& c : cases) {
    CurveRig rig({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
    rig.press_at(CurveRig::at(0.5f, 0.5f));
    rig.move_to(ImVec2(145.0f, 130.0f + c.below));
    rig.release();
    EXPECT_EQ(rig.curve.size(), c.removed ? 2u : 3u) << c.below;
  }
  // End points stay wherever they are dropped.
  CurveRig rig({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
  rig.press_at(CurveRig::at(1.0f, 1.0f));
  rig.move_to(ImVec2(290.0f, -60.0f));
  rig.release();
  EXPECT_EQ(rig.curve.size(), 3u);
}

TEST(CurveEditor, AnUndoOrAnotherDocumentDuringADragEndsIt) {
  // An undo restores fewer points while the third one is held: nothing moves, nothing goes.
  CurveRig rig({{0.0f, 0.0f}, {0.3f, 0.3f}, {0.6f, 0.6f}, {1.0f, 1.0f}});
  rig.press_at(CurveRig::at(0.6f, 0.6f));
  rig.move_to(CurveRig::at(0.65f, 0.5f));
  ASSERT_NEAR(rig.curve[2][1], 0.5f, 0.01f);
  const Curve undone{{0.0f, 0.0f}, {0.5f, 0.7f}, {1.0f, 1.0f}};
  rig.curve = undone;
  rig.move_to(CurveRig::at(0.45f, 0.2f));
  rig.move_to(ImVec2(145.0f, 200.0f));
  rig.release();
  EXPECT_EQ(rig.curve, undone);

  // Another document's curve with the same points: the held point is not moved there.
  CurveRig other({{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}});
  other.press_at(CurveRig::at(0.5f, 0.5f));
  other.owner = 8;
  other.curve = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  other.move_to(CurveRig::at(0.5f, 0.9f));
  other.move_to(ImVec2(145.0f, 200.0f));
  other.release();
  EXPECT_EQ(other.curve, (Curve{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}}));
}

// The curve editor on a document whose undo snapshots are taken as the window's frame takes
// them: the tick first, once the edits have rested for the debounce, then the panel, whose
// edits mark the document. Time passes only when the test says.
struct CurveDocRig : Rig {
  Doc doc;
  MonotonicTime now{std::chrono::hours(1)};
  bool changed = false;
  explicit CurveDocRig(const Curve& points)
      : Rig([this] { curve_editor(kPalette, doc.state.img.curve, changed, doc.id); }), doc(with_curve(points), "curve", now) {
    frame();
  }
  static State with_curve(const Curve& points) {
    State state;
    state.img.curve = points;
    return state;
  }
  void frame() {
    (void)snapshot_step(doc, now);
    step();
    if (changed) doc.mark_render_dirty(now);
    changed = false;
  }
  void wait(std::chrono::milliseconds time) {
    now += time;
    frame();
  }
  void undo() {
    if (auto state = doc.undo_state()) doc.state = std::move(*state);
  }
};

TEST(CurveEditor, APointDraggedOutComesBackWithOneUndoHoweverLongItWasHeldOut) {
  const Curve before{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  const struct {
    ImVec2 out;
    std::chrono::milliseconds held;
  } cases[] = {{ImVec2(145.0f, 190.0f), std::chrono::milliseconds(0)},
               {ImVec2(145.0f, 190.0f), std::chrono::seconds(2)},
               {ImVec2(145.0f, -60.0f), std::chrono::seconds(2)}};
  for (const auto& c : cases) {
    CurveDocRig rig(before);
    rig.ui.move_mouse(CurveRig::at(0.5f, 0.5f));
    rig.frame();
    rig.ui.press();
    rig.frame();
    rig.ui.move_mouse(ImVec2(145.0f, 135.0f));  // just under the box: the point sits on its edge
    rig.frame();
    rig.ui.move_mouse(c.out);
    rig.frame();
    rig.wait(c.held);  // held still out there, long enough for a snapshot or not
    rig.ui.release();
    rig.frame();
    rig.wait(std::chrono::seconds(1));
    EXPECT_EQ(rig.doc.state.img.curve.size(), 2u) << c.held.count();
    rig.undo();
    EXPECT_EQ(rig.doc.state.img.curve, before) << c.held.count();
  }
}

TEST(CurveEditor, APointDraggedOutAndBackBeforeTheDropStays) {
  CurveDocRig rig({{0.0f, 0.0f}, {0.3f, 0.3f}, {0.6f, 0.6f}, {1.0f, 1.0f}});
  rig.ui.move_mouse(CurveRig::at(0.6f, 0.6f));
  rig.frame();
  rig.ui.press();
  rig.frame();
  rig.ui.move_mouse(ImVec2(145.0f, 200.0f));
  rig.frame();
  EXPECT_EQ(rig.doc.state.img.curve.size(), 3u);  // out of the list while out of the box
  rig.ui.move_mouse(CurveRig::at(0.1f, 0.8f));
  rig.frame();
  rig.ui.release();
  rig.frame();
  // Back in its own place, held 0.01 from its left neighbour.
  ASSERT_EQ(rig.doc.state.img.curve.size(), 4u);
  EXPECT_NEAR(rig.doc.state.img.curve[2][0], 0.31f, 1e-5f);
  EXPECT_NEAR(rig.doc.state.img.curve[2][1], 0.8f, 0.01f);
}

TEST(CurveEditor, FewerThanTwoPointsBecomeTheIdentity) {
  CurveRig rig({{0.5f, 0.5f}});
  EXPECT_EQ(rig.curve, (Curve{{0.0f, 0.0f}, {1.0f, 1.0f}}));
  EXPECT_TRUE(rig.changed);
}

TEST(PressPresets, APresetWritesDpiAndRulingAndHandEditsMakeItCustom) {
  const struct {
    const char* code;
    float dpi;
    float lpi;
  } cases[] = {{"textile", 300.0f, 50.0f}, {"riso", 600.0f, 66.7f}, {"offset", 1200.0f, 166.7f},
               {"custom", 123.0f, 45.0f}, {"unknown", 123.0f, 45.0f}};
  for (const auto& c : cases) {
    ImgParams img;
    img.dpi = 123.0f;
    img.lpi = 45.0f;
    apply_press_preset(img, c.code);
    EXPECT_EQ(img.press, c.code);
    EXPECT_FLOAT_EQ(img.dpi, c.dpi) << c.code;
    EXPECT_FLOAT_EQ(img.lpi, c.lpi) << c.code;
  }
  ImgParams textile;
  apply_press_preset(textile, "textile");
  EXPECT_EQ(pattern_scale_note(textile, 0, kTexts), "Pattern scale 83.3 % · ≈ 45 lpi");
  textile.scale_mode = "rel";
  textile.lpi = 10.0f;
  EXPECT_EQ(pattern_scale_note(textile, 2400, kTexts), "Pattern scale 200.0 % · ≈ 9 lpi");

  Doc doc(State{}, "demo.png");
  bool changed = false;
  Rig rig([&] { halftone_section("", kPalette, doc, kTexts, changed, 16384); });
  rig.step();
  // Picked in the drop-down: its third entry is "textile".
  rig.click(ImVec2(150.0f, 14.0f));
  rig.step();  // the pop-up takes its place below the drop-down
  ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
  const ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  const auto entries = rig.items_along(popup->Pos.x + 20.0f, popup->Pos.y, popup->Pos.y + popup->Size.y - 1.0f);
  ASSERT_EQ(entries.size(), 8u);
  rig.click(ImVec2(popup->Pos.x + 20.0f, (entries[2].first + entries[2].second) * 0.5f));
  EXPECT_EQ(doc.state.img.press, "textile");
  EXPECT_FLOAT_EQ(doc.state.img.dpi, 300.0f);
  EXPECT_FLOAT_EQ(doc.state.img.lpi, 50.0f);
  EXPECT_TRUE(changed);
  // Items along the middle: press drop-down, angle label and track, ruling label and track.
  const auto items = rig.items_along(150.0f, 0.0f, 120.0f);
  ASSERT_GE(items.size(), 5u);
  const auto middle = [](std::pair<float, float> run) { return (run.first + run.second) * 0.5f; };
  rig.click(ImVec2(40.0f, middle(items[2])));  // the angle moves, the press stays
  EXPECT_EQ(doc.state.img.press, "textile");
  EXPECT_NE(doc.state.img.angle, 0.0f);
  rig.click(ImVec2(150.0f, middle(items[4])));  // the ruling moves
  EXPECT_EQ(doc.state.img.press, "custom");
  EXPECT_NE(doc.state.img.lpi, 50.0f);
  EXPECT_FLOAT_EQ(doc.state.img.dpi, 300.0f);

  // A typed resolution makes the press custom, even when it is that of another preset.
  apply_press_preset(doc.state.img, "textile");
  const auto right = rig.items_along(260.0f, middle(items[4]) + 10.0f, 200.0f);
  ASSERT_FALSE(right.empty());
  rig.click(ImVec2(260.0f, middle(right[0])), true);
  rig.replace_text("600");
  EXPECT_FLOAT_EQ(doc.state.img.dpi, 600.0f);
  EXPECT_EQ(doc.state.img.press, "custom");
  EXPECT_TRUE(changed);
}

TEST(ReferenceWidth, TheCurrentImageButtonNeedsAPicture) {
  Doc doc(State{}, "picture");
  doc.image = SourceImage::create(std::vector<std::uint8_t>(2400 * 10 * 4, 128), 2400, 10, "picture");
  doc.state.img.scale_mode = "rel";
  doc.state.img.ref_w = 900.0f;
  bool changed = false;
  Rig rig([&] { halftone_section("", kPalette, doc, kTexts, changed, 16384); });
  rig.step();
  // Right-hand items: press, the four slider rows' label and track, dpi, scale mode, then the
  // button at the end of the reference-width row.
  const auto items = rig.items_along(290.0f, 0.0f, 400.0f);
  ASSERT_GE(items.size(), 8u);
  const ImVec2 button(290.0f, (items[7].first + items[7].second) * 0.5f);
  doc.image.reset();
  rig.click(button);
  EXPECT_FLOAT_EQ(doc.state.img.ref_w, 900.0f);  // no picture: 0 would be stored
  EXPECT_FALSE(changed);
  doc.image = SourceImage::create(std::vector<std::uint8_t>(2400 * 10 * 4, 128), 2400, 10, "picture");
  rig.click(button);
  EXPECT_FLOAT_EQ(doc.state.img.ref_w, 2400.0f);
  EXPECT_TRUE(changed);
}

// The program's own fonts in a rig's context, so that texts measure as the window shows them
// on a display of `ppp` pixels per point.
void use_program_fonts(Rig& rig, float ppp = 1.0f) {
  install_fonts(rig.ui.io(), ppp);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  rig.ui.io().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  rig.ui.io().Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

// The inks section as the panel draws it (no window padding), with three spot inks and the
// underbase, its plate list opened on a display of `ppp` pixels per point.
struct PlateListRig : Rig {
  ImgParams img;
  bool changed = false;
  const ImGuiWindow* list = nullptr;
  explicit PlateListRig(float ppp, std::vector<Ink> inks)
      : Rig([this] {
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
          inks_section("", kPalette, img, kTexts, changed);
          ImGui::PopStyleVar();
        }) {
    img.mode = "spot";
    img.inks = std::move(inks);
    img.under = true;
    ui.use_window({0, 0}, {300, 900});
    use_program_fonts(*this, ppp);
    step();
    step();
    const auto closed = testing::find_text("Composite");
    EXPECT_TRUE(closed.has_value());
    if (!closed) return;
    click(closed->GetCenter());
    step();
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 1) list = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
  }
};

TEST(PlateViewList, EveryEntryIsWholeAndTheLastOnePicksTheUnderbase) {
  const std::vector<Ink> inks{{"Black", "#000000", 15.0f}, {"Fluorescent Pink", "#FF48B0", 45.0f},
                              {"Blue", "#0078BF", 75.0f}};
  const std::array<const char*, 5> names = {"Composite", "Black", "Fluorescent Pink", "Blue", "Blanc"};
  for (const float ppp : {1.0f, 1.25f, 2.0f}) {
    SCOPED_TRACE(ppp);
    PlateListRig rig(ppp, inks);
    ASSERT_NE(rig.list, nullptr);
    const ImRect shown = rig.list->InnerClipRect;
    std::vector<ImRect> texts;
    for (const char* name : names) {
      const auto text = testing::find_text(name, true);
      ASSERT_TRUE(text.has_value()) << name;
      EXPECT_TRUE(shown.Contains(*text)) << name << " ends at " << text->Max.y << ", the list at " << shown.Max.y;
      texts.push_back(*text);
    }
    // Each entry's band under the pointer, down the list: the last as tall as the others, and
    // every name inside its own band.
    const auto bands = rig.items_along(texts.front().Min.x + 2.0f, rig.list->Pos.y, rig.list->Pos.y + rig.list->Size.y);
    ASSERT_EQ(bands.size(), names.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_NEAR(bands[i].second - bands[i].first, bands[0].second - bands[0].first, 1.0f) << names[i];
      EXPECT_LE(bands[i].first, texts[i].Min.y) << names[i];
      EXPECT_GE(bands[i].second + 1.0f, texts[i].Max.y) << names[i];
    }
    rig.click(ImVec2(texts.back().GetCenter().x, bands.back().second));
    EXPECT_EQ(rig.img.plate_view, 3);
    EXPECT_FALSE(rig.changed);  // what the canvas shows is no edit
  }
}

TEST(PlateViewList, PlatesGoByTheirInksNamesAsTyped) {
  PlateListRig rig(1.0f, {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Rose##2", "#F2C9D0", 15.0f}});
  ASSERT_NE(rig.list, nullptr);
  const ImRect shown = rig.list->InnerClipRect;
  for (const char* name : {"Fluorescent Pink", "Rose##2", "Blanc"}) {
    const auto text = testing::find_text(name, true);
    ASSERT_TRUE(text.has_value()) << name;
    EXPECT_TRUE(shown.Contains(*text)) << name;
  }
  EXPECT_FALSE(testing::find_text("Fluorescent_Pink").has_value());
  // The plate-pattern rows name the plates the same way; the files keep their safe names.
  PatParams main_pattern;
  Rig plates([&] { plate_pattern_section("", rig.img, main_pattern, kTexts, kPalette, rig.changed); });
  use_program_fonts(plates);
  plates.step();
  EXPECT_TRUE(testing::find_text("Fluorescent Pink").has_value());
  EXPECT_FALSE(testing::find_text("Fluorescent_Pink").has_value());
  EXPECT_EQ(plate_names(rig.img)[1], "Rose__2");
}

TEST(ReferenceWidth, ALabelTheFieldsWouldCoverGetsItsOwnRow) {
  // The panel's width: the 82-point field and the 94-point button leave the label too little room.
  for (UiLang lang : {UiLang::En, UiLang::Fr}) {
    const UiTexts texts = UiTexts::create(lang);
    Doc doc(State{}, "picture");
    doc.state.img.scale_mode = "rel";
    bool changed = false;
    Rig rig([&] { halftone_section("", kPalette, doc, texts, changed, 16384); });
    rig.ui.use_window({0, 0}, {280, 1200});
    use_program_fonts(rig);
    rig.step();
    // Right-hand items: press, the four slider rows' label and track, dpi, scale mode, then the
    // reference-width button, now a label row under the scale-mode combo.
    const auto items = rig.items_along(270.0f, 0.0f, 400.0f);
    ASSERT_GE(items.size(), 8u);
    EXPECT_GE(items[7].first - items[6].second, 18.0f) << int(lang);
    // The dpi row's short label stays beside its field: no gap beyond the spacing.
    EXPECT_LT(items[5].first - items[4].second, 18.0f) << int(lang);
  }
}

// A section drawn at the panel's width with the program's fonts: the space between the first
// two items along a column (a button and the row under it).
float gap_under_first_item(std::function<void()> draw, float x, float y1) {
  Rig rig(std::move(draw));
  rig.ui.use_window({0, 0}, {280, 1200});
  use_program_fonts(rig);
  rig.step();
  const auto items = rig.items_along(x, 0.0f, y1);
  EXPECT_GE(items.size(), 2u);
  return items.size() < 2 ? 0.0f : items[1].first - items[0].second;
}

TEST(BatchSection, TheFileCountStandsBesideTheButtonOrUnderItWhenItCannotFit) {
  // English fits beside the button; the French text goes under it, pushing the angle-increment
  // row down.
  std::vector<float> gaps;
  for (UiLang lang : {UiLang::En, UiLang::Fr}) {
    const UiTexts texts = UiTexts::create(lang);
    std::vector<Action> actions;
    ExportState exports;
    ImgParams img;
    BatchParams batch;
    gaps.push_back(gap_under_first_item([&] { batch_section("", kPalette, texts, actions, exports, img, batch); },
                                        100.0f, 120.0f));
  }
  EXPECT_LT(gaps[0], 10.0f);
  EXPECT_GE(gaps[1], 10.0f);

  // The video source's name: a short one beside the button, a long one under it (wrapped whole),
  // pushing the frame-rate field down.
  gaps.clear();
  for (const char* name : {"/clips/a.mp4", "/clips/the harbour at dawn, second take.mp4"}) {
    std::vector<Action> actions;
    ExportState exports;
    BatchParams batch;
    const VideoSource source{std::filesystem::path(name), VideoInfo{640, 360, 12.5f, 25.0f}};
    gaps.push_back(gap_under_first_item(
        [&] { video_section("", kPalette, kTexts, actions, source, batch, exports, true); }, 60.0f, 160.0f));
  }
  EXPECT_GE(gaps[1] - gaps[0], 10.0f);
}

// The output-size section over a source picture; field rows found along the left column.
struct OutputRig : Rig {
  ImgParams img;
  std::optional<PixelSize> source;
  bool changed = false;
  std::vector<std::pair<float, float>> fields;
  explicit OutputRig(std::optional<PixelSize> picture)
      : Rig([this] { output_size_section("", kPalette, img, source, kTexts, changed); }), source(picture) {
    step();
    // The slider's label row and track, then three rows of fields.
    const auto items = items_along(70.0f, 0.0f, 260.0f);
    fields.assign(items.begin() + 2, items.end());
  }
  void type(std::size_t row, bool right_column, const std::string& text) {
    const float y = (fields.at(row).first + fields.at(row).second) * 0.5f;
    click(ImVec2(right_column ? 230.0f : 70.0f, y), true);
    replace_text(text);
    click(ImVec2(10.0f, 600.0f));
  }
};

TEST(OutputSizeFields, EachFieldWritesTheScaleThatGivesItsValue) {
  const PixelSize picture{3000, 2000};
  const struct {
    std::size_t row;
    bool right;
    const char* typed;
    PixelSize output;
  } cases[] = {
      {0, false, "1500", {1500, 1000}},  // width in pixels
      {0, true, "500", {750, 500}},      // height in pixels
      {1, false, "12.7", {1500, 1000}},  // width in centimetres at 300 dpi
      {1, true, "33.9", {6006, 4004}},   // height in centimetres: 200.2 %
  };
  for (const auto& c : cases) {
    OutputRig rig(picture);
    ASSERT_EQ(rig.fields.size(), 3u);
    rig.type(c.row, c.right, c.typed);
    EXPECT_TRUE(rig.changed) << c.typed;
    EXPECT_EQ(output_size(rig.img, picture, 16384), c.output) << c.typed << " scale " << rig.img.scale;
  }
  // The resolution is typed: the press becomes custom and the centimetres follow.
  OutputRig dpi(picture);
  dpi.img.press = "riso";
  dpi.type(2, false, "600");
  EXPECT_FLOAT_EQ(dpi.img.dpi, 600.0f);
  EXPECT_EQ(dpi.img.press, "custom");
  EXPECT_EQ(print_info_note(dpi.img, picture, kTexts), "Print 12.7 × 8.5 cm · 6.0 Mpx");
  // The pixel budget shrinks the output, not the scaled size the fields show.
  OutputRig budget(picture);
  budget.type(2, true, "2");
  EXPECT_FLOAT_EQ(budget.img.max_mpx, 2.0f);
  const PixelSize limited = output_size(budget.img, picture, 16384);
  EXPECT_LE(static_cast<double>(limited.width) * limited.height, 2e6);
  EXPECT_EQ(print_info_note(budget.img, picture, kTexts), "Print 25.4 × 16.9 cm · 6.0 Mpx");
}

TEST(OutputSizeFields, WithoutAPictureTheFieldsWorkOnOnePixel) {
  OutputRig rig(std::nullopt);
  rig.type(0, false, "200");
  EXPECT_FLOAT_EQ(rig.img.scale, 400.0f);  // clamped, not 20000
  OutputRig small(PixelSize{3000, 2000});
  small.type(0, false, "10");
  EXPECT_FLOAT_EQ(small.img.scale, 1.0f);
}

TEST(ExportSection, EveryExportButtonNeedsARenderedResult) {
  for (const bool rendered : {false, true}) {
    Doc doc(State{}, "demo.png");
    std::vector<Action> actions;
    Rig rig([&] { export_section("", kPalette, rendered, actions, kTexts, doc, MonotonicClock::now()); });
    rig.step();
    // Button rows: PNG, PDF, SVG; then copy and composite PNG; then the composite SVG.
    const auto left = rig.items_along(40.0f, 0.0f, 140.0f);
    const auto middle = [](std::pair<float, float> run) { return (run.first + run.second) * 0.5f; };
    ASSERT_EQ(left.size(), 4u);  // PNG, the marks switch, copy, composite SVG
    if (rendered) {
      for (const auto& run : left) rig.click(ImVec2(40.0f, middle(run)));
      rig.click(ImVec2(260.0f, middle(left[0])));
      rig.click(ImVec2(260.0f, middle(left[2])));
      std::vector<ActionKind> kinds;
      for (const Action& action : actions) kinds.push_back(action.kind);
      EXPECT_EQ(kinds, (std::vector<ActionKind>{ActionKind::ExportPng, ActionKind::CopyImage,
                                                ActionKind::ExportSvgComposite, ActionKind::ExportSvg,
                                                ActionKind::ExportCompositePng}));
      // The marks switch made an undo step due, and no render.
      EXPECT_TRUE(doc.state.img.marks);
      EXPECT_TRUE(doc.history_pending);
    } else {
      for (float x : {40.0f, 150.0f, 260.0f}) {
        for (const auto& run : left) rig.click(ImVec2(x, middle(run)));
      }
      EXPECT_TRUE(actions.empty());
    }
  }
}

TEST(ToolLookup, TheDiskIsSearchedOncePerPeriod) {
  int searches = 0;
  CachedToolLookup lookup(
      [&]() -> std::optional<std::filesystem::path> {
        ++searches;
        return std::filesystem::path("/opt/ffmpeg");
      },
      std::chrono::seconds(5));
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  for (int frame = 0; frame < 120; ++frame) lookup.get(t0 + std::chrono::milliseconds(16 * frame));
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(lookup.get(t0 + std::chrono::seconds(6)), std::filesystem::path("/opt/ffmpeg"));
  EXPECT_EQ(searches, 2);
}

TEST(VideoSource, TheLabelGivesTheDurationOnlyForAProbedFile) {
  EXPECT_EQ(video_source_label("/clips/clip.mp4", VideoInfo{640, 360, 12.5f, 25.0f}), "clip.mp4 · 12.5 s");
  EXPECT_EQ(video_source_label("/clips/clip.mp4", std::nullopt), "clip.mp4");
}

}  // namespace
}  // namespace ondarine
