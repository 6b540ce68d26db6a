/*
 * Lays out the toolbar and turns its clicks into actions. One row runs from the left through
 * opening, exports, undo and redo, the preset dropdown, the view switch and zoom; a second runs
 * from the right edge inwards. Each widget first claims a slot of its own size from its row and is
 * then drawn there, so the two calls must stay paired and in order. Clicks are queued and handed
 * over at the end, except for the preset menu's open flag, which flips at once.
 */
#include "chrome/toolbar.hpp"

#include <algorithm>
#include <string>

#include "chrome/chrome_common.hpp"
#include "chrome/regions.hpp"
#include "output/number_text.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

constexpr float kRowSpacing = 8.0f;

}  // namespace

// A window exactly 1320 wide still gets the full layout.
bool toolbar_compact(float window_width) { return window_width < 1320.0f; }

std::string zoom_label(float zoom, float pixels_per_point) {
  // Zoom is divided by the display scale, so a zoom of 2 at 2 pixels per point reads "100 %". A
  // scale that is zero or negative counts as 1 and cannot break the division.
  const float ppp = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  return fixed_float_text(zoom / ppp * 100.0f, 0) + " %";
}

ImVec2 dropdown_button_size(std::string_view label) {
  // The 56 points hold what surrounds the text: 30 on its left for the marker square and its gaps,
  // 26 on its right for the arrow. The offsets in dropdown_button rely on this sum.
  return ImVec2(text_width(label, TextFamily::Monospace, 11.0f, 0.8f) + 56.0f, 30.0f);
}

Hit dropdown_button(const UiPalette& p, std::string_view label, bool selected, bool open) {
  // The id is constant rather than taken from the label, so the button stays the same widget when
  // the preset name changes. Two of these in one ImGui id scope would clash.
  const Hit hit = sense("##presets", dropdown_button_size(label));
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect& r = hit.rect;
  fill_rect(list, r, p.bg);
  inside_border(list, r, hit.hovered || open ? p.accent : p.accent_dim);
  const float cy = r.GetCenter().y;
  fill_rect(list, ImRect(ImVec2(r.Min.x + 12.0f, cy - 4.0f), ImVec2(r.Min.x + 20.0f, cy + 4.0f)),
            selected ? p.accent : p.track);
  paint_text_anchored(list, ImVec2(r.Min.x + 30.0f, cy), Anchor::LeftCenter,
                      {std::string(label), TextFamily::Monospace, 11.0f, selected ? p.text : p.text_muted, 0.8f});
  // The arrow points up while the menu is open and down while it is closed.
  paint_text_anchored(list, ImVec2(r.Max.x - 12.0f, cy), Anchor::RightCenter,
                      {open ? "\xE2\x96\xB2" : "\xE2\x96\xBC", TextFamily::Monospace, 9.0f, p.text_muted});
  return hit;
}

std::optional<ScreenRect> draw_toolbar(App& app, UiPalette p) {
  // The document is read throughout the drawing, so actions wait here and the whole row shows one
  // state.
  std::vector<Action> local;
  const Doc& doc = app.current_doc();
  const UiTexts& t = app.texts;
  const ImGuiIO& io = ImGui::GetIO();
  const bool compact = toolbar_compact(io.DisplaySize.x);
  const bool rendered = has_rendered_result(doc);
  const ImRect area = region_rect();
  const float height = area.GetHeight();
  std::optional<ScreenRect> anchor;

  ImGui::SetCursorScreenPos(area.Min);
  CenteredRow row(height, kRowSpacing);
  // The slot is measured with the same label and `primary` flag as the button drawn into it; a
  // mismatch would misplace its neighbours. `enabled` plays no part in the size.
  const auto button = [&](std::string_view label, bool primary, bool enabled) {
    row.next(ui_button_size(label, primary));
    return ui_button(p, label, primary, enabled);
  };
  const auto small = [&](std::string_view text, bool enabled) {
    row.next(ui_icon_button_size(text));
    return ui_small_text_button(p, text, enabled);
  };
  const auto separator = [&] {
    row.next(ImVec2(9.0f, 22.0f));
    ui_vsep(p);
  };

  if (button(t.get("open"), true, true).clicked) local.push_back(Action::plain(ActionKind::OpenImages));
  // The table's order is the order on screen. All four exports need a rendered result, and MP4 is
  // also disabled while an export is running.
  const struct {
    const char* label;
    const char* hover_key;
    ActionKind kind;
    bool enabled;
  } exports[] = {{"PNG", "savePng", ActionKind::ExportPng, rendered},
                 {"SVG", "saveSvg", ActionKind::ExportSvg, rendered},
                 {"PDF", "savePdf", ActionKind::ExportPdf, rendered},
                 {"MP4", "animRun", ActionKind::ExportAnimation, rendered && !app.export_state.running()}};
  for (const auto& entry : exports) {
    const Hit hit = button(entry.label, false, entry.enabled);
    hover_text(hit, t.get(entry.hover_key));
    if (hit.clicked) local.push_back(Action::plain(entry.kind));
  }
  separator();
  {
    row.next(ui_icon_button_size("\xE2\x86\xB6", TextFamily::Monospace));
    // The undo and redo conditions repeat those of menu_context in the title bar; change them
    // together, or the menu and the toolbar will disagree.
    const Hit undo = ui_icon_text_button(p, "\xE2\x86\xB6", doc.cursor() > 0);
    hover_text(undo, std::string(t.get("undo")) + " (Ctrl Z)");
    if (undo.clicked) local.push_back(Action::plain(ActionKind::Undo));
    row.next(ui_icon_button_size("\xE2\x86\xB7", TextFamily::Monospace));
    const Hit redo = ui_icon_text_button(p, "\xE2\x86\xB7", doc.cursor() + 1 < doc.history.size());
    hover_text(redo, std::string(t.get("redo")) + " (Ctrl Maj Z)");
    if (redo.clicked) local.push_back(Action::plain(ActionKind::Redo));
  }
  separator();
  {
    // A preset that is gone (deleted after it was applied) shows as no preset at all.
    const std::optional<std::string> applied = applied_preset_name(app);
    // The fallback text only fills the label; `applied` itself decides whether the button looks
    // selected.
    const std::string label = applied.value_or(std::string(t.get("libNone")));
    const ImRect rect = row.next(dropdown_button_size(label));
    const Hit hit = dropdown_button(p, label, applied.has_value(), app.quick_menu_open);
    if (hit.clicked) app.quick_menu_open = !app.quick_menu_open;
    // Tested after the toggle, so the click that opens the menu already returns an anchor in this
    // frame and the one that closes it returns none. The button was drawn before the toggle, so
    // its arrow follows a frame later.
    if (app.quick_menu_open) anchor = ScreenRect{rect.Min, rect.Max};
  }
  separator();
  {
    // The order of these labels carries meaning: `doc.view` selects by index and the chosen index
    // is sent back as the view, so 0 is the bitmap, 1 the tone and 2 the original.
    const std::vector<std::string> views{std::string(t.get("viewBitmap")), std::string(t.get("viewTone")),
                                         std::string(t.get("viewOrig"))};
    // The row needs the whole width before the switch is drawn, so the segments are summed first:
    // widths of 50, 50 and 60 would claim 162 points.
    float width = 2.0f;
    for (float w : segment_widths(views, 11.0f, std::nullopt)) width += w;
    row.next(ImVec2(width, 28.0f));
    if (const auto chosen = ui_segmented(p, views, doc.view, 28.0f)) {
      local.push_back(Action::with_param(ActionKind::SetView, static_cast<std::uint8_t>(*chosen)));
    }
  }
  // This factor and the plus button's are reciprocals: 0.8 x 1.25 = 1.
  if (small("\xE2\x88\x92", true).clicked) local.push_back(Action::zoom(0.8f));
  {
    // The slot's width depends on the layout alone, not on the text, so the buttons after it don't
    // shift as the percentage gains or loses digits.
    const ImRect box = row.next(ImVec2(compact ? 44.0f : 52.0f, 30.0f));
    // Painting through the draw list adds no item, so the Dummy makes the label's box known to
    // ImGui's layout.
    ImGui::Dummy(box.GetSize());
    paint_text_anchored(ImGui::GetWindowDrawList(), box.GetCenter(), Anchor::CenterCenter,
                        {zoom_label(doc.zoom, io.DisplayFramebufferScale.x), TextFamily::Proportional, 11.0f,
                         p.text_muted});
  }
  if (small("+", true).clicked) local.push_back(Action::zoom(1.25f));
  // Both branches queue the same two actions; the compact one shows symbols in place of words and
  // explains them in hover texts.
  if (compact) {
    row.next(ui_icon_button_size(""));
    const Hit fit = ui_fit_icon_button(p, true);
    hover_text(fit, t.get("fit"));
    if (fit.clicked) local.push_back(Action::plain(ActionKind::FitView));
    const Hit actual = small("1:1", true);
    hover_text(actual, t.get("oneToOne"));
    if (actual.clicked) local.push_back(Action::plain(ActionKind::ZoomActual));
  } else {
    if (button(t.get("fit"), false, true).clicked) local.push_back(Action::plain(ActionKind::FitView));
    if (button(t.get("oneToOne"), false, true).clicked) local.push_back(Action::plain(ActionKind::ZoomActual));
  }
  row.finish();

  // The right-hand group, from the right edge leftwards.
  CenteredRow right = CenteredRow::from_right(area.Max.x, area.Min.y, height, kRowSpacing);
  const std::string generate = compact ? std::string(t.get("generate")) : std::string(t.get("generate")) + "   G";
  // Slots are claimed from the right, so the calls run opposite to the reading order: generate
  // ends up outermost, then help, language and, furthest left, the theme button.
  right.next(ui_button_size(generate, true));
  if (ui_button(p, generate, true, true).clicked) local.push_back(Action::plain(ActionKind::Regenerate));
  right.next(ui_icon_button_size("?"));
  const Hit help = ui_small_text_button(p, "?", true);
  hover_text(help, t.get("shortcutsTitle"));
  if (help.clicked) local.push_back(Action::with_param(ActionKind::OpenDialog, 2));
  right.next(ui_button_size(t.get("lang"), false));
  if (ui_button(p, t.get("lang"), false, true).clicked) local.push_back(Action::plain(ActionKind::ToggleLanguage));
  // Declared ahead of the branches because each draws a different button, while the hover text and
  // click handling below serve both.
  Hit theme;
  if (app.settings.theme == UiTheme::Light) {
    right.next(ui_icon_button_size(""));
    theme = ui_theme_icon_button(p, true);
  } else {
    right.next(ui_icon_button_size("\xE2\x98\x80"));
    theme = ui_small_text_button(p, "\xE2\x98\x80", true);
  }
  hover_text(theme, t.get("theme"));
  if (theme.clicked) local.push_back(Action::plain(ActionKind::ToggleTheme));

  ImDrawList* list = ImGui::GetWindowDrawList();
  // Lifts the clipping for the line, which extends 12 points beyond the region at each end; the
  // pop must follow so that later drawing is clipped as before.
  list->PushClipRectFullScreen();
  hline(list, area.Min.x - 12.0f, area.Max.x + 12.0f, area.Max.y - 0.5f, p.border);
  list->PopClipRect();
  // Comes after the last read of the document and texts, so handling the actions cannot change
  // what this pass has drawn.
  append_actions(app, local);
  return anchor;
}

}  // namespace ondarine
