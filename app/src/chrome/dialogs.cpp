/*
 * Paints the modal dialogs' content, the toast and the empty canvas with immediate-mode calls that
 * run again on each frame. For a dialog, draw_dialog goes through draw_dialog_frame, which draws
 * the header and lets dialog_body pick the body from app.dialog. Nothing is closed or carried out
 * here: dialogs set the caller's close flag, and buttons with a further effect append an Action to
 * the caller's list. One function lays out the toast for both measuring and painting, so the size
 * set for its window and the painted text agree.
 */
#include "chrome/dialogs.hpp"

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>

#include "chrome/chrome_common.hpp"
#include "chrome/regions.hpp"
#include "ui/kit/buttons.hpp"

namespace ondarine {
namespace {

ImU32 default_text() { return ImGui::GetColorU32(ImGuiCol_Text); }

bool close_button(const UiPalette& p, const UiTexts& texts) {
  return ui_button(p, texts.get("close"), false, true).clicked;
}

// Takes no close flag, unlike the other bodies: this one has no Close button and is left through
// the header's cross or Escape, both handled in draw_dialog_frame.
void about_body(const UiPalette& p, const UiTexts& texts) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  CenteredRow row(40.0f, 12.0f);
  const ImRect logo = row.next(ImVec2(40.0f, 40.0f));
  ui_logo(list, logo, p.accent_dim);
  const TextRun name{"Ondarine", TextFamily::Serif, 26.0f, p.text};
  const ImRect name_rect = row.next(ImVec2(text_width(name), line_height(name.family, name.size)));
  paint_text(list, name_rect.Min, name);
  const TextRun version{std::string(texts.get("version")) + " " + ONDARINE_VERSION, TextFamily::Monospace, 9.0f,
                        p.text_muted};
  const ImRect version_rect = row.next(ImVec2(text_width(version), line_height(version.family, version.size)));
  paint_text(list, version_rect.Min, version);
  row.finish();

  text_label({"/ ", TextFamily::Monospace, 11.0f, p.accent});
  // Zero spacing keeps the tagline on the slash's line; the gap between them is the space inside
  // the first string.
  ImGui::SameLine(0.0f, 0.0f);
  text_label({std::string(texts.get("tagline")), TextFamily::SerifItalic, 15.0f, p.text_muted});
  text_label({std::string(texts.get("about")), TextFamily::Proportional, 12.5f, default_text()}, true);
}

void shortcuts_body(const UiPalette& p, const UiTexts& texts, bool& close) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  ImGui::PushStyleColor(ImGuiCol_TableRowBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_TableRowBgAlt, p.surface_alt);
  // EndTable may only be called when BeginTable returned true. The style pushes came before it, so
  // their pops stay outside the branch.
  if (ImGui::BeginTable("kbd", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    for (const auto& [keys, meaning] : shortcut_rows(texts.get("shortcuts"))) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      text_label({keys, TextFamily::Monospace, 10.5f, p.text});
      ImGui::TableNextColumn();
      if (!meaning.empty()) text_label({meaning, TextFamily::Proportional, 12.0f, default_text()});
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar();
  if (close_button(p, texts)) close = true;
}

void guide_body(const UiPalette& p, const UiTexts& texts, bool& close) {
  text_label({std::string(texts.get("guide")), TextFamily::Proportional, 12.5f, default_text()}, true);
  if (close_button(p, texts)) close = true;
}

// Edits app.save_name and app.save_scope_all in place, so the typed name and the chosen scope
// outlive the frame; the queued action is built from its kind alone.
void save_preset_body(const UiPalette& p, App& app, bool& close, std::vector<Action>& actions) {
  const UiTexts& texts = app.texts;
  text_label({std::string(texts.get("presetName")), TextFamily::Monospace, 9.5f, p.text_muted, 1.0f});
  ui_text_field(p, app.save_name, "", ImGui::GetContentRegionAvail().x);
  const std::vector<std::string> scopes{std::string(texts.get("scopeAll")), std::string(texts.get("scopePat"))};
  // An empty result leaves the scope as it was. Index 0 has to stay the "all" label, both here and
  // in the index passed in.
  if (const auto chosen = ui_segmented(p, scopes, app.save_scope_all ? 0 : 1, 28.0f)) {
    app.save_scope_all = *chosen == 0;
  }
  // Both values are read before the Close button is drawn, because drawing it moves the cursor on.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorScreenPos().y;
  if (close_button(p, texts)) close = true;
  const std::string_view save = texts.get("savePreset");
  const ImVec2 size = ui_button_size(save, true);
  // Puts the save button on the Close button's row, flush right: with right at 524 and a button 90
  // wide it starts at 434.
  ImGui::SetCursorScreenPos(ImVec2(right - size.x, top));
  if (ui_button(p, save, true, preset_name_usable(app.save_name)).clicked) {
    // Only queues the request. The close flag is left alone, so dismissing the dialog after a save
    // is up to the action's handler.
    actions.push_back(Action::plain(ActionKind::SaveUserPreset));
  }
}

}  // namespace

// "Ctrl O|Open\nNotes" gives {"Ctrl O", "Open"} and {"Notes", ""}. Blank lines are kept as rows
// with two empty cells, so an empty text still yields one row.
std::vector<std::pair<std::string, std::string>> shortcut_rows(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t start = 0;
  // The test includes start == size, which is still valid for substr: a text ending in a newline
  // therefore gets a final blank row.
  while (start <= text.size()) {
    std::size_t stop = text.find('\n', start);
    std::string_view line = text.substr(start, stop == std::string_view::npos ? text.npos : stop - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      rows.emplace_back(std::string(line), std::string());
    } else {
      // Only the first bar splits, so "A|B|C" becomes "A" and "B|C".
      rows.emplace_back(std::string(line.substr(0, bar)), std::string(line.substr(bar + 1)));
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return rows;
}

bool preset_name_usable(std::string_view name) {
  // Only ASCII white space counts as blank; a name made of Unicode spaces passes.
  return name.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos;
}

void draw_dialog_frame(std::string_view title, const UiPalette& p, bool& close, App& app,
                       std::vector<Action>& actions) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  ScopedRightEdge edge(origin.x + kDialogWidth);

  // Header: title at the left, the frameless "×" at the right.
  const TextRun title_run{std::string(title), TextFamily::Monospace, 10.5f, p.accent, 1.0f};
  const TextRun cross{"\xC3\x97", TextFamily::Monospace, 14.0f, p.text_muted};
  // The cross's line, at least 16 high, plus 8 above and 8 below, so the header is never lower
  // than 32.
  const float header_height = std::max(line_height(cross.family, cross.size), 16.0f) + 16.0f;
  paint_text_anchored(list, ImVec2(origin.x + 16.0f, origin.y + header_height * 0.5f), Anchor::LeftCenter, title_run);
  const ImVec2 cross_size(std::max(text_width(cross), 14.0f), header_height - 16.0f);
  const ImRect cross_rect(ImVec2(origin.x + kDialogWidth - 16.0f - cross_size.x, origin.y + 8.0f),
                          ImVec2(origin.x + kDialogWidth - 16.0f, origin.y + 8.0f + cross_size.y));
  const Hit cross_hit = sense_at(ImGui::GetID("dialog-close"), cross_rect);
  // Hovering recolours a copy; the hit box was already measured from the resting run.
  TextRun shown_cross = cross;
  if (cross_hit.hovered) shown_cross.colour = p.text;
  paint_text_anchored(list, cross_rect.GetCenter(), Anchor::CenterCenter, shown_cross);
  if (cross_hit.clicked) close = true;
  hline(list, origin.x, origin.x + kDialogWidth, origin.y + header_height + 0.5f, p.border);

  // Body with 16 points of margin on every side.
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 16.0f, origin.y + header_height + 1.0f + 16.0f));
  // Only the vertical spacing is fixed for the body; the horizontal one stays the theme's.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.0f));
  ImGui::BeginGroup();
  {
    ScopedRightEdge body_edge(origin.x + kDialogWidth - 16.0f);
    dialog_body(p, app, close, actions);
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // The bottom margin, and the dialog's full width for the auto-sized window.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, ImGui::GetCursorScreenPos().y));
  // The clamp keeps the height from going negative when the theme's spacing exceeds 16.
  ImGui::Dummy(ImVec2(kDialogWidth, std::max(16.0f - ImGui::GetStyle().ItemSpacing.y, 0.0f)));

  // Escape closes the dialog unless a pop-up of the dialog (a drop-down) takes it first.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) {
      ImGui::ClosePopupToLevel(0, true);
    } else {
      close = true;
    }
  }
}

// The kind comes from app.dialog while the title is passed separately to the frame, so the caller
// has to keep the two matching. None leaves the body empty.
void dialog_body(const UiPalette& p, App& app, bool& close, std::vector<Action>& actions) {
  switch (app.dialog) {
    case DialogKind::About: about_body(p, app.texts); break;
    case DialogKind::Shortcuts: shortcuts_body(p, app.texts, close); break;
    case DialogKind::Guide: guide_body(p, app.texts, close); break;
    case DialogKind::SavePreset: save_preset_body(p, app, close, actions); break;
    case DialogKind::None: break;
  }
}

void draw_dialog(std::string_view title, UiPalette palette, App& app, bool& close, std::vector<Action>& actions) {
  draw_dialog_frame(title, palette, close, app, actions);
}

namespace {

constexpr float kToastMarginX = 16.0f;
constexpr float kToastMarginY = 9.0f;
// The toast keeps this much of the window's width free on either side; a longer text wraps.
constexpr float kToastSideRoom = 40.0f;

// A line with a word longer than the room (a long path) is cut between characters. The toolkit
// does not kern, so a piece is as wide as its characters together.
std::vector<std::string> cut_to_width(const std::string& line, const TextRun& run, float room) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  float width = 0.0f;
  std::size_t at = 0;
  while (at < line.size()) {
    // Steps over UTF-8 continuation bytes (10xxxxxx), so a cut never falls inside a character.
    std::size_t next = at + 1;
    while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
    const float glyph = text_width(std::string_view(line).substr(at, next - at), run.family, run.size, run.spacing);
    // With room 50 and characters 20 wide, "abcde" becomes "ab", "cd", "e". Requiring at > start
    // gives a character wider than the room a piece of its own instead of an empty piece before
    // it.
    if (width + glyph > room && at > start) {
      pieces.push_back(line.substr(start, at - start));
      start = at;
      width = 0.0f;
    }
    width += glyph;
    at = next;
  }
  // The remainder is pushed even when empty, so a blank line still counts towards the block's
  // height.
  pieces.push_back(line.substr(start));
  return pieces;
}

TextBlock toast_block(const Toast& toast, const UiPalette& p, float display_width) {
  // A display 800 wide leaves 800 - 2 * 56 = 688 for the text. The floor of 120 takes over below a
  // width of 232.
  const float wrap = std::max(display_width - 2.0f * (kToastSideRoom + kToastMarginX), 120.0f);
  TextBlock block = layout_text({toast.text, TextFamily::Monospace, 11.0f, p.text}, wrap);
  // Word wrapping was enough. Past this point at least one line is too wide, and the lines that do
  // fit come back from cut_to_width as a single piece.
  if (block.size.x <= wrap) return block;
  std::vector<std::string> lines;
  block.size.x = 0.0f;
  for (const std::string& line : block.lines) {
    for (std::string& piece : cut_to_width(line, block.run, wrap)) {
      // Has to come before the move on the next line, which gives the piece's text away.
      block.size.x = std::max(block.size.x, text_width(piece, block.run.family, block.run.size, block.run.spacing));
      lines.push_back(std::move(piece));
    }
  }
  block.size.y = line_height(block.run.family, block.run.size) * static_cast<float>(lines.size());
  block.lines = std::move(lines);
  return block;
}

}  // namespace

ImVec2 toast_size(const Toast& toast, float display_width) {
  // Colours do not affect the layout, so a default palette will do for measuring.
  const TextBlock block = toast_block(toast, UiPalette{}, display_width);
  return ImVec2(std::ceil(block.size.x) + 2.0f * kToastMarginX, std::ceil(block.size.y) + 2.0f * kToastMarginY);
}

// Measures with the toolkit's display width. When called through draw_toast_area, the display
// passed there must have that same width, or the frame and its window differ in size.
void draw_toast(const Toast& toast, UiPalette p) {
  const TextBlock block = toast_block(toast, p, ImGui::GetIO().DisplaySize.x);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect frame(pos, pos + toast_size(toast, ImGui::GetIO().DisplaySize.x));
  ImGui::Dummy(frame.GetSize());
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rect(list, frame, p.surface_alt);
  inside_border(list, frame, toast.error ? p.danger : p.accent_dim);
  paint_block(list, pos + ImVec2(kToastMarginX, kToastMarginY), block);
}

void draw_toast_area(const Toast& toast, UiPalette palette, ImVec2 display, float lift) {
  // The area's size is the toast's own, set before it begins: a window that fitted itself to its
  // content would keep the last toast's width for a frame, and that frame may be the only one
  // shown for a while when the next render is long.
  const ImVec2 size = toast_size(toast, display.x);
  // The pivot (0.5, 1) anchors the bottom centre: on an 800 x 600 display with a lift of 40, the
  // toast's lower edge is at 560, centred on 400.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y - lift), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Without this the theme's minimum window size could make the window larger than a short toast.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  // NoInputs lets clicks and the wheel through to whatever lies under the toast.
  ImGui::Begin("toast", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  // Repeated on each frame, so a window raised since then does not cover the toast. It changes the
  // display order without taking the focus.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  draw_toast(toast, palette);
  ImGui::End();
}

void canvas_start_buttons(const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions) {
  const ImVec2 box = ImGui::GetCursorScreenPos();
  const std::string_view open = texts.get("open");
  const std::string_view demo = texts.get("demo");
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 open_size = ui_button_size(open, true);
  const ImVec2 demo_size = ui_button_size(demo, false);
  const float total = open_size.x + spacing + demo_size.x;
  // Buttons 120 and 100 wide with a spacing of 8 make 228, so the row starts 36 into the box. A
  // row wider than 300 sticks out equally on both sides.
  const float x = box.x + (300.0f - total) * 0.5f;
  const float y = box.y + (32.0f - 30.0f) * 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  if (ui_button(p, open, true, true).clicked) actions.push_back(Action::plain(ActionKind::OpenImages));
  ImGui::SetCursorScreenPos(ImVec2(x + open_size.x + spacing, y));
  if (ui_button(p, demo, false, true).clicked) actions.push_back(Action::plain(ActionKind::OpenDemo));
}

void draw_empty_canvas(const UiPalette& p, const UiTexts& texts, const ImRect& canvas,
                       std::vector<Action>& actions) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 c = canvas.GetCenter();
  paint_text_anchored(ImGui::GetWindowDrawList(), ImVec2(c.x, c.y - 22.0f), Anchor::CenterCenter,
                      {std::string(texts.get("dropHint")), TextFamily::SerifItalic, 17.0f, p.text_muted});
  // The box is 300 x 32, so this centres it on c.x and puts its middle 18 below the canvas's
  // centre.
  ImGui::SetCursorScreenPos(ImVec2(c.x - 150.0f, c.y + 18.0f - 16.0f));
  canvas_start_buttons(p, texts, actions);
  // The canvas goes on laying out from where it was.
  ImGui::SetCursorScreenPos(cursor);
}

}  // namespace ondarine
