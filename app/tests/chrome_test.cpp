// The window chrome: menu entries and the actions they push, the header and status texts, the
// document tab strip that keeps every document reachable, the toolbar's compact switch, the
// side panels' tab labels, and the dialogs' pure helpers.
#include <algorithm>
#include <gtest/gtest.h>

#include "imgui_harness.hpp"

#include "chrome/dialogs.hpp"
#include "chrome/doc_tabs.hpp"
#include "chrome/menus.hpp"
#include "chrome/regions.hpp"
#include "chrome/status_bar.hpp"
#include "chrome/title_bar.hpp"
#include "chrome/toolbar.hpp"
#include "panels/panel_frames.hpp"
#include "ui/kit/text.hpp"

namespace ondarine {
namespace {

using testing::ImGuiHarness;

const UiPalette kPalette = ui_palette(UiTheme::Dark);

// The picture has a size and a name but no pixels, which is enough for texts built from its
// dimensions; it is not fit for rendering.
Doc doc_with_image(std::uint32_t width, std::uint32_t height, std::string name = "photo.png") {
  Doc doc(State{}, name);
  doc.image = SourceImage::create({}, width, height, name);
  return doc;
}

TEST(Menus, RecentLabelsFollowWindowsPathRules) {
  // Both slashes separate, and a trailing separator or "." is skipped, so "C:\\scans\\" gives
  // "scans". Where no file name remains, as with a drive, a share root or a final "..", the label
  // is the whole path.
  const struct {
    const char* path;
    const char* label;
  } cases[] = {{"C:\\scans\\photo.png", "photo.png"}, {"C:/scans/photo.png", "photo.png"},
               {"C:\\scans\\..", "C:\\scans\\.."},   {"C:\\", "C:\\"},
               {"C:", "C:"},                         {"\\\\server\\share", "\\\\server\\share"},
               {"\\\\server\\share\\a.tif", "a.tif"}, {"C:\\scans\\", "scans"},
               {"C:\\scans\\.", "scans"},            {"photo.png", "photo.png"},
               {"/home/u/b.jpg", "b.jpg"}};
  for (const auto& c : cases) EXPECT_EQ(recent_label(c.path), c.label) << c.path;
}

// The context is built from the two members above it, and members are initialised in the order
// they are declared, so it has to stay last.
struct MenuRig {
  UiTexts texts = UiTexts::create(UiLang::En);
  std::vector<Action> actions;
  MenuContext context{texts, actions};
};

std::vector<ActionKind> kinds(const std::vector<MenuEntry>& entries) {
  std::vector<ActionKind> list;
  for (const MenuEntry& e : entries) list.push_back(e.action.kind);
  return list;
}

TEST(Menus, TheSixExportEntriesNeedARenderedResult) {
  MenuRig rig;
  for (const bool rendered : {false, true}) {
    rig.context.rendered = rendered;
    const auto entries = file_menu_entries(rig.context);
    ASSERT_EQ(entries.size(), 13u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Entries 4 to 9 run from ExportPng to CopyImage in the list below. An entry inserted before
      // them shifts this range.
      const bool export_entry = i >= 4 && i <= 9;
      EXPECT_EQ(entries[i].enabled, export_entry ? rendered : true) << i;
    }
    EXPECT_EQ(entries[0].shortcut, "Ctrl O");
    EXPECT_EQ(entries[6].shortcut, "Ctrl Maj S");
    EXPECT_TRUE(entries[1].recent_submenu);
  }
  // Pins the whole order, which the index checks above depend on.
  EXPECT_EQ(kinds(file_menu_entries(rig.context)),
            (std::vector<ActionKind>{ActionKind::OpenImages, ActionKind::OpenPath, ActionKind::OpenDemo,
                                     ActionKind::NewDoc, ActionKind::ExportPng, ActionKind::ExportCompositePng,
                                     ActionKind::ExportSvg, ActionKind::ExportSvgComposite, ActionKind::ExportPdf,
                                     ActionKind::CopyImage, ActionKind::SaveProject, ActionKind::OpenProject,
                                     ActionKind::Quit}));
}

TEST(Menus, UndoAndRedoFollowTheHistoryAndMarkersTheFlags) {
  MenuRig rig;
  // Only undo is allowed here, so an entry reading the wrong flag shows up at once.
  rig.context.can_undo = true;
  auto edit = edit_menu_entries(rig.context);
  EXPECT_TRUE(edit[0].enabled);
  EXPECT_FALSE(edit[1].enabled);
  EXPECT_TRUE(edit[2].enabled);  // paste, whatever the clipboard holds

  rig.context.rulers = true;
  rig.context.minimap = false;
  const auto view = view_menu_entries(rig.context);
  // The bytes are UTF-8 for a filled circle, and on the next line for a hollow one: filled means
  // the option is on.
  EXPECT_EQ(view[8].label, "\xE2\x97\x8F " + std::string(rig.texts.get("rulers")));
  EXPECT_EQ(view[9].label, "\xE2\x97\x8B " + std::string(rig.texts.get("minimap")));
  for (std::uint8_t v = 0; v < 3; ++v) {
    EXPECT_EQ(view[v].action.kind, ActionKind::SetView);
    EXPECT_EQ(view[v].action.param, v);
  }
  // The two factors are reciprocal (1.25 x 0.8 = 1), so one step in and one step out return to the
  // same zoom.
  EXPECT_FLOAT_EQ(view[6].action.factor, 1.25f);
  EXPECT_FLOAT_EQ(view[7].action.factor, 0.8f);
  // The shortcut shows the true minus sign U+2212, not the ASCII hyphen.
  EXPECT_EQ(view[7].shortcut, "\xE2\x88\x92");

  rig.context.hide_left = true;
  const auto window = window_menu_entries(rig.context);
  // The flag says hidden but the circle says visible, so hide_left gives the hollow one.
  EXPECT_EQ(window[0].label, "\xE2\x97\x8B " + std::string(rig.texts.get("panelPattern")));
  EXPECT_EQ(window[1].label, "\xE2\x97\x8F " + std::string(rig.texts.get("panelImage")));
  EXPECT_EQ(window[0].action.kind, ActionKind::ToggleLeftPanel);

  const auto help = help_menu_entries(rig.context);
  EXPECT_EQ(help[0].action.param, 3);
  EXPECT_EQ(help[1].action.param, 2);
  // This entry carries a text where its neighbours carry a number; the assertion stops the test
  // before a null pointer is read.
  ASSERT_NE(help[2].action.text(), nullptr);
  EXPECT_EQ(*help[2].action.text(), std::string(kProductSite));
  EXPECT_EQ(help[3].action.param, 1);
}

TEST(Menus, RecentEntriesOpenTheWholePathInStoredOrder) {
  MenuRig rig;
  const auto none = recent_menu_entries(rig.texts, {});
  // An empty list still gives one line, disabled, so the submenu says that there is nothing to
  // open.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].enabled);
  EXPECT_EQ(none[0].label, rig.texts.get("recentNone"));
  const auto two = recent_menu_entries(rig.texts, {"C:\\scans\\photo.png", "/tmp/a.png"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].label, "photo.png");
  // The label is shortened but the action keeps the full path; files of the same name in two
  // folders therefore still open correctly.
  EXPECT_EQ(*two[0].action.text(), "C:\\scans\\photo.png");
  EXPECT_EQ(two[1].label, "a.png");
}

// Draws the entries of a menu body in a pop-up, as the menu bar does.
struct PopupRig {
  ImGuiHarness ui;
  std::vector<ImRect> rects;
  void step(const std::vector<MenuEntry>& entries, std::vector<Action>& actions) {
    ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(10, 10));
      // Opened again whenever it is closed, because a step after a click that closed it would
      // otherwise draw nothing.
      if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
      if (ImGui::BeginPopup("menu")) {
        // Cleared only when the pop-up is drawn, so in a frame without it the rectangles of the
        // last drawing remain.
        rects.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
          // The same drawing as draw_menu_entries, one entry at a time so the test sees each rectangle.
          ScopedId id(static_cast<int>(i));
          if (menu_item(entries[i].label, entries[i].shortcut, entries[i].enabled)) actions.push_back(entries[i].action);
          // Must follow the entry directly: Dear ImGui reports the rectangle of the last item
          // submitted.
          rects.emplace_back(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        ImGui::EndPopup();
      }
    });
  }
};

TEST(Menus, ClickingAnEntryPushesItsActionAndADisabledEntryPushesNothing) {
  MenuRig menu;
  menu.context.can_undo = false;
  menu.context.can_redo = true;
  const auto entries = edit_menu_entries(menu.context);
  for (std::size_t target = 0; target < entries.size(); ++target) {
    // A fresh rig for each entry, so that no hover, press or closed pop-up carries over from the
    // one before.
    PopupRig rig;
    std::vector<Action> actions;
    rig.step(entries, actions);
    // The second frame gives the settled rectangles: a pop-up that sizes itself to its content
    // learns that size in its first frame.
    rig.step(entries, actions);
    rig.ui.move_mouse(rig.rects[target].GetCenter());
    rig.step(entries, actions);
    // Press and release each get their own frame, since a button counts as clicked when it sees
    // the mouse go down on it and later come up.
    rig.ui.press();
    rig.step(entries, actions);
    rig.ui.release();
    rig.step(entries, actions);
    if (entries[target].enabled) {
      ASSERT_EQ(actions.size(), 1u) << target;
      EXPECT_EQ(actions[0].kind, entries[target].action.kind);
    } else {
      EXPECT_TRUE(actions.empty()) << target;
    }
  }
}

TEST(Menus, ButtonLabelsUseTheTextColourWhenHoveredPressedOrOpen) {
  for (UiTheme theme : {UiTheme::Dark, UiTheme::Light}) {
    const UiPalette p = ui_palette(theme);
    const struct {
      bool hovered, pressed, open;
      ImU32 colour;
    } cases[] = {{false, false, false, p.text_muted}, {true, false, false, p.text}, {false, true, false, p.text},
                 {false, false, true, p.text},        {true, true, true, p.text}};
    // Any one of the three states is enough for the full text colour; only a button with none of
    // them is muted.
    for (const auto& c : cases) {
      EXPECT_EQ(menu_button_text(p, c.hovered, c.pressed, c.open), c.colour) << c.hovered << c.pressed << c.open;
    }
  }
}

TEST(Menus, EntryLabelsAreMutedAtRestAndFullTextWhenHovered) {
  PopupRig rig;
  const std::vector<MenuEntry> entries{{"Alpha", "", true, Action::plain(ActionKind::Undo)}};
  std::vector<Action> actions;
  // The colours of what was painted inside the entry's rectangle.
  const auto label_colours = [&] {
    // Copied out of the draw data, which stays valid only until the next frame begins. Glyphs
    // carry their colour in their vertices, so a label's colour can be found there.
    std::vector<ImU32> colours;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
        if (rig.rects.at(0).Contains(v.pos)) colours.push_back(v.col);
      }
    }
    return colours;
  };
  const auto painted = [](const std::vector<ImU32>& colours, ImU32 colour) {
    return std::find(colours.begin(), colours.end(), colour) != colours.end();
  };
  // Far from the pop-up at (10, 10), so the entry starts out without hover.
  rig.ui.move_mouse(ImVec2(600, 600));
  rig.step(entries, actions);
  rig.step(entries, actions);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 muted = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  // If both colours were equal, the checks below could not tell the two states apart.
  ASSERT_NE(text, muted);
  const std::vector<ImU32> at_rest = label_colours();
  EXPECT_TRUE(painted(at_rest, muted));
  EXPECT_FALSE(painted(at_rest, text));
  rig.ui.move_mouse(rig.rects.at(0).GetCenter());
  rig.step(entries, actions);
  const std::vector<ImU32> hovered = label_colours();
  EXPECT_TRUE(painted(hovered, text));
  // The muted colour has to be gone as well: the label changes colour instead of being painted
  // twice.
  EXPECT_FALSE(painted(hovered, muted));
}

TEST(Menus, AMenuButtonLabelTakesTheTextColourWhenHovered) {
  MenuRig menu;
  ImGuiHarness ui;
  const UiPalette p = ui_palette(UiTheme::Light);
  const auto bar = [&] {
    ui.frame([&] {
      if (ImGui::BeginMainMenuBar()) {
        draw_menu_bar(menu.context, p);
        ImGui::EndMainMenuBar();
      }
    });
  };
  // Whether a colour was painted in the bar's first 40 points (the File button's label).
  const auto painted = [](ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
        // Only the horizontal position is tested, as nothing but the bar is drawn in these frames.
        if (v.col == colour && v.pos.x < 40.0f) return true;
      }
    }
    return false;
  };
  ui.move_mouse(ImVec2(600, 600));
  bar();
  bar();
  EXPECT_TRUE(painted(p.text_muted));
  EXPECT_FALSE(painted(p.text));
  // A point inside the first button. Two frames follow because Dear ImGui picks the hovered window
  // at the start of a frame, from the windows it already knows.
  ui.move_mouse(ImVec2(12, 8));
  bar();
  bar();
  EXPECT_TRUE(painted(p.text));
  EXPECT_FALSE(painted(p.text_muted));
}

TEST(Header, NameSizeAndRoundedResolution) {
  const UiTexts texts = UiTexts::create(UiLang::En);
  EXPECT_EQ(header_text(Doc(State{}, "empty"), texts), texts.get("noImage"));
  Doc doc = doc_with_image(1200, 800, "demo.png");
  doc.state.img.dpi = 300.0f;
  // The literal is split before 800 because a hex escape takes every hex digit after it: \x97 and
  // 800 in one piece would be read as a single number.
  EXPECT_EQ(header_text(doc, texts), "demo.png \xC2\xB7 1200\xC3\x97" "800 \xC2\xB7 300 dpi");
  doc.state.img.dpi = 299.5f;
  EXPECT_EQ(header_text(doc, texts), "demo.png \xC2\xB7 1200\xC3\x97" "800 \xC2\xB7 299.5 dpi");
  // Densities read from files (23622 px/m, 28 px/cm) show rounded; the stored value stays.
  doc.state.img.dpi = 23622.0f * 0.0254f;
  // 23622 x 0.0254 is 599.9988, shown as 600, while 28 x 2.54 keeps its decimals as 71.12.
  EXPECT_EQ(header_text(doc, texts), "demo.png \xC2\xB7 1200\xC3\x97" "800 \xC2\xB7 600 dpi");
  // Compared exactly: the rounding belongs to the text and must not reach the document.
  EXPECT_EQ(doc.state.img.dpi, 23622.0f * 0.0254f);
  doc.state.img.dpi = 28.0f * 2.54f;
  EXPECT_EQ(header_text(doc, texts), "demo.png \xC2\xB7 1200\xC3\x97" "800 \xC2\xB7 71.12 dpi");
}

TEST(StatusBar, OutputSizeTextAndFooter) {
  Doc doc = doc_with_image(12000, 8000);
  doc.state.img.scale = 100.0f;
  doc.state.img.max_mpx = 24.0f;
  doc.state.img.dpi = 300.0f;
  const auto text = output_text(doc, 16384);
  ASSERT_TRUE(text);
  // 12000 x 8000 is 96 megapixels against a limit of 24, so each side shrinks by the square root
  // of 24 / 96, which is a half.
  EXPECT_EQ(text->substr(0, text->find(" px")), "6000\xC3\x97" "4000");
  // At 300 dpi, 6000 / 300 x 2.54 = 50.8 cm and 4000 / 300 x 2.54 = 33.87, shown as 33.9.
  EXPECT_NE(text->find("50.8\xC3\x97" "33.9 cm"), std::string::npos) << *text;
  EXPECT_FALSE(output_text(Doc(State{}, "empty"), 16384));
  // A picture alone is not enough for this text; no pattern has been built for the document.
  EXPECT_FALSE(pattern_text(doc));
  doc.last_render_ms = 1234.6f;
  EXPECT_EQ(render_time_text(doc), "1235 ms");
  EXPECT_EQ(render_time_text(Doc(State{}, "empty")), "0 ms");
  // The version macro is joined to the text by the preprocessor's literal rules, so it has to be a
  // string literal.
  EXPECT_EQ(footer_text(UiTexts::create(UiLang::En)),
            "P Presets \xC2\xB7 G Generate \xC2\xB7 Ctrl S PNG \xC2\xB7 v" ONDARINE_VERSION);
}

TEST(Toolbar, CompactBelow1320AndZoomInPoints) {
  // The limit itself belongs to the full toolbar: 1319 is compact, 1320 is not.
  EXPECT_TRUE(toolbar_compact(1319.0f));
  EXPECT_FALSE(toolbar_compact(1320.0f));
  EXPECT_TRUE(toolbar_compact(1300.0f));
  // The label divides the zoom by the display scale: one picture pixel per screen pixel, with two
  // pixels to a point, reads 50 %.
  EXPECT_EQ(zoom_label(1.0f, 2.0f), "50 %");
  EXPECT_EQ(zoom_label(1.0f, 1.0f), "100 %");
  EXPECT_EQ(zoom_label(0.8f, 1.0f), "80 %");
}

TEST(DocTabs, NaturalWidthsWhileTheyFit) {
  const TabLayout one = layout_tabs({50.0f}, 1000.0f);
  // A single tab adds 24 points to its name (50 + 24 = 74). From two tabs on each adds 42, so 50
  // and 30 become 92 and 72.
  EXPECT_FLOAT_EQ(one.widths[0], 74.0f);
  const TabLayout two = layout_tabs({50.0f, 30.0f}, 1000.0f);
  EXPECT_EQ(two.widths, (std::vector<float>{92.0f, 72.0f}));
  EXPECT_FLOAT_EQ(two.max_scroll, 0.0f);
}

TEST(DocTabs, ManyDocumentsShrinkThenScrollAndEveryTabCanBeShown) {
  // Tabs that shrink to fit: the widest give way first.
  const TabLayout shrunk = layout_tabs({300.0f, 40.0f, 40.0f}, 36.0f + 400.0f);
  // The natural widths 342, 82 and 82 exceed the 400 points left beside the plus tab. The first
  // alone shrinks, to 400 - 164 = 236, and the short names keep theirs.
  EXPECT_FLOAT_EQ(shrunk.widths[1], 82.0f);
  EXPECT_FLOAT_EQ(shrunk.widths[0] + shrunk.widths[1] + shrunk.widths[2], 400.0f);
  EXPECT_FLOAT_EQ(shrunk.max_scroll, 0.0f);

  // Sixty documents in a 1240-point strip: the strip scrolls, and every tab can be brought
  // fully into view.
  const std::vector<float> names(60, 80.0f);
  const TabLayout many = layout_tabs(names, 1240.0f);
  // A positive scroll range shows that the tabs stop shrinking at some width instead of squeezing
  // all sixty into view.
  EXPECT_GT(many.max_scroll, 0.0f);
  float left = 0.0f;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Starts from scroll 0 for each tab, so the answer does not depend on the tab shown before.
    const float scroll = scroll_to_show(many, i, 0.0f, 1240.0f);
    EXPECT_GE(left - scroll, -0.01f) << i;
    // The right limit is the plus tab, not the strip's end, because the plus tab stays pinned
    // there. The 0.01 allows for rounding in the running sum.
    EXPECT_LE(left + many.widths[i] - scroll, 1240.0f - kPlusTabWidth + 0.01f) << i;
    left += many.widths[i];
  }
}

struct TabsRig {
  ImGuiHarness ui;
  std::vector<Doc> docs;
  std::vector<Action> actions;
  std::size_t current = 0;
  // The window spans the 1240 points that the click positions below are worked out from.
  TabsRig() { ui.use_window({0, 0}, {1240, 32}); }
  // Actions are only collected, not carried out: a close or select leaves docs and current as they
  // were, and tab positions stay valid between clicks.
  void step() { ui.frame_in_window([&] { draw_doc_tabs(docs, current, actions, kPalette); }); }
  void click(ImVec2 pos) {
    ui.move_mouse(pos);
    step();
    ui.press();
    step();
    ui.release();
    step();
  }
};

TEST(DocTabs, TheCloseButtonClosesWithoutSelecting) {
  TabsRig rig;
  rig.docs.emplace_back(State{}, "a.png");
  rig.docs.emplace_back(State{}, "b.png");
  // The ids are set by hand so that they differ from each other and from the positions 0 and 1
  // that the actions report.
  rig.docs[0].id = 101;
  rig.docs[1].id = 102;
  // A new window takes its first frame to appear.
  rig.step();
  rig.step();
  // Measured with the tab's own font and the document count, since the width of a tab depends on
  // both; fixed numbers would break with another font.
  const float first = natural_tab_width(text_width("a.png", TextFamily::Monospace, 11.0f), 2);
  const float second = natural_tab_width(text_width("b.png", TextFamily::Monospace, 11.0f), 2);
  // 14 points left of the second tab's right edge lies on its close button.
  rig.click({first + second - 14.0f, 16.0f});
  // Exactly one action: the click on the button must not select the tab beneath it too.
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::CloseDoc);
  // The action names the position in the list, 1, and not the document's id, 102.
  EXPECT_EQ(*rig.actions[0].index(), 1u);
  rig.actions.clear();
  rig.click({first + 10.0f, 16.0f});
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::SelectDoc);
  rig.actions.clear();
  // 18 points past the last tab lands in the plus tab, which follows the tabs directly while they
  // fit.
  rig.click({first + second + 18.0f, 16.0f});
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::OpenImages);
}

TEST(DocTabs, TheWheelScrollsALongStripToTheLastTab) {
  TabsRig rig;
  for (int i = 0; i < 40; ++i) {
    rig.docs.emplace_back(State{}, "document-" + std::to_string(i) + ".png");
    rig.docs.back().id = static_cast<std::uint64_t>(i + 1);
  }
  rig.step();
  // The wheel goes to the window under the pointer, so the pointer has to rest on the strip first.
  rig.ui.move_mouse({600, 16});
  rig.step();
  // Far more notches than the strip needs; the scroll must stop at its end, or the click below
  // would miss the last tab.
  for (int i = 0; i < 200; ++i) {
    rig.ui.wheel(-1.0f);
    rig.step();
  }
  // Now the last tab sits just left of the pinned plus tab: its close button works.
  rig.click({1240.0f - kPlusTabWidth - 14.0f, 16.0f});
  ASSERT_EQ(rig.actions.size(), 1u);
  EXPECT_EQ(rig.actions[0].kind, ActionKind::CloseDoc);
  EXPECT_EQ(*rig.actions[0].index(), 39u);
}

TEST(PanelTabs, TheEffectsTabCountsTheEffectsInUse) {
  const UiTexts texts = UiTexts::create(UiLang::En);
  ImgParams img;
  EXPECT_EQ(active_effect_count(img), 0);
  // With no effect in use the label is the bare name, without a zero.
  EXPECT_EQ(fx_tab_label(texts, img), texts.get("fxTab"));
  img.cells = true;
  EXPECT_EQ(fx_tab_label(texts, img), std::string(texts.get("fxTab")) + " 1");
  img.zone_mode = "";  // not exactly "off": counts
  img.press_on = true;
  img.misreg = 0.0f;
  img.grain = 0.0f;  // press without misregistration or grain: not counted
  // Cells and the zone mode make two; the press adds nothing while both its amounts are zero.
  EXPECT_EQ(active_effect_count(img), 2);
  img.grain = 0.1f;
  img.mirror_mode = "x";
  // Grain above zero makes the press count, and the mirror mode is the fourth.
  EXPECT_EQ(active_effect_count(img), 4);
}

TEST(Dialogs, ShortcutRowsAndPresetNames) {
  const auto rows = shortcut_rows("Ctrl+Z|undo\r\nG|generate|again\nplain");
  // Rows end at a line feed, with or without a carriage return before it. Only the first bar
  // splits a row, so a later one stays in the description, and a row without a bar has an empty
  // one.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Ctrl+Z", "undo"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"G", "generate|again"}));
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"plain", ""}));
  const auto french = shortcut_rows(UiTexts::create(UiLang::Fr).get("shortcuts"));
  // The key names come from the translated text itself, hence Maj and Espace in the French rows.
  EXPECT_EQ(french[1].first, "Ctrl+Maj+Z");
  EXPECT_EQ(french.back().first, "Espace");
  EXPECT_FALSE(preset_name_usable("   "));
  EXPECT_FALSE(preset_name_usable(""));
  // Spaces around a name do no harm; a name made of nothing else is refused.
  EXPECT_TRUE(preset_name_usable("  grain  "));
}

}  // namespace
}  // namespace ondarine
