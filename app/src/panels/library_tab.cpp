/*
 * Draws the preset library in immediate mode and turns clicks into changes of caller-owned strings
 * and flags or into entries in `actions`; no state is kept here between frames. The tab, search
 * text and scope edited at the top are the inputs LibraryCardSource lists for the card list.
 * preset_cards lays out such a list and returns the picked id; library_panel resolves a selection
 * with preset_details, whose result decides between user and factory commands. Blocks that paint
 * straight into the draw list also reserve their space, since ImGui places what follows by its
 * cursor.
 */
#include "ui/kit/buttons.hpp"  // first: it enables the toolkit's vector arithmetic

#include "panels/library_tab.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/unicode.hpp"
#include "output/number_text.hpp"
#include "panels/pattern_section.hpp"
#include "presets/record_merge.hpp"
#include "thumbs/thumb_cache.hpp"
#include "ui/kit/text_case.hpp"
#include "ui/texts.hpp"

namespace ondarine {
namespace {

constexpr float kCardHeight = 104.0f;
constexpr float kCardGap = 6.0f;
constexpr float kThumbHeight = 62.0f;
constexpr const char* kNoThumb = "\xE2\x80\x94";  // —

// Holds the spacing for as long as the object lives. ImGui's style stack is last in, first out,
// and a copy would pop twice, hence no copying.
struct ItemSpacing {
  explicit ItemSpacing(ImVec2 spacing) { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing); }
  ~ItemSpacing() { ImGui::PopStyleVar(); }
  ItemSpacing(const ItemSpacing&) = delete;
  ItemSpacing& operator=(const ItemSpacing&) = delete;
};

std::string text_of(const UiTexts& texts, std::string_view key) { return std::string(texts.get(key)); }

std::string scope_text(const UiTexts& texts, bool full) { return text_of(texts, full ? "scopeAll" : "scopePat"); }

// A JSON number in its shortest decimal form (300, 22.5).
std::string number_text(const JsonValue& number) {
  return shortest_float_text(static_cast<float>(number.get<double>()));
}

// Null covers both a value that is no object and a missing name. The pointer reaches into
// `object`, so it is good only while that lives unchanged; callers still test the member's type
// before get.
const JsonValue* member(const JsonValue& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// A row of buttons that share the width: like button_row when every label fits its equal cell;
// otherwise the buttons go on the fewest lines of equal counts on which their labels fit (6
// points apart both ways), each line's spare width shared equally, so no label runs over its
// neighbour.
std::optional<std::size_t> fitted_button_rows(const UiPalette& p, std::span<const ButtonEntry> entries,
                                              float height) {
  const float available = ImGui::GetContentRegionAvail().x;
  const float cell = button_row_cell_width(available, entries.size());
  // The labels' own widths, kept for the wrapped layout. One label wider than the equal cell is
  // enough to leave button_row.
  std::vector<float> natural;
  bool fits = true;
  for (const ButtonEntry& entry : entries) {
    natural.push_back(ui_button_size(entry.label, entry.primary, ImVec2(0.0f, height)).x);
    fits = fits && natural.back() <= cell;
  }
  if (fits) return button_row(p, entries, height);

  // The fewest lines of equal counts whose labels fit; one button a line at worst.
  const auto line_width = [&](std::size_t first, std::size_t last) {
    float used = 0.0f;
    for (std::size_t i = first; i < last; ++i) used += natural[i] + (i > first ? 6.0f : 0.0f);
    return used;
  };
  std::size_t per_line = 1;
  for (std::size_t lines = 2; lines < entries.size(); ++lines) {
    // Rounded up so that no entry is left over: 5 entries on 2 lines give (5 + 2 - 1) / 2 = 3, a
    // line of 3 and one of 2. Two entries skip the loop and go one a line.
    const std::size_t count = (entries.size() + lines - 1) / lines;
    bool all_fit = true;
    for (std::size_t first = 0; first < entries.size(); first += count) {
      all_fit = all_fit && line_width(first, std::min(first + count, entries.size())) <= available;
    }
    if (all_fit) {
      per_line = count;
      break;
    }
  }
  std::optional<std::size_t> clicked;
  for (std::size_t first = 0; first < entries.size(); first += per_line) {
    const std::size_t last = std::min(first + per_line, entries.size());
    // Divided by the buttons really on this line, so a short last line also spans the width. With
    // 300 points and labels of 80 and 100, the line uses 186 and each button gains 57: 137 + 6 +
    // 157 = 300.
    const float extra = std::max((available - line_width(first, last)) / static_cast<float>(last - first), 0.0f);
    // ItemSpacing.y already separates the lines, so only the rest of the 6 points is added: 2 with
    // library_panel's spacing of 4.
    if (first > 0) add_space(6.0f - ImGui::GetStyle().ItemSpacing.y);
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) ImGui::SameLine(0.0f, 6.0f);
      ScopedId id(static_cast<int>(i));
      const ButtonEntry& entry = entries[i];
      if (ui_button(p, entry.label, entry.primary, entry.enabled, ImVec2(natural[i] + extra, height)).clicked) {
        clicked = i;
      }
    }
  }
  return clicked;
}

// Paints over the area `hit` sensed and adds no layout item. The thumbnail comes after the border
// but starts 1 point inside, which leaves the outer line visible.
void paint_card(const UiPalette& p, const LibraryCard& card, const Hit& hit, bool selected,
                std::optional<ImTextureID> thumb, const std::string& subtitle) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImRect& r = hit.rect;
  fill_rect(list, r, p.surface_alt);
  inside_border(list, r, selected || hit.hovered ? p.accent : p.border_strong);
  if (selected) inside_border(list, ImRect(r.Min + ImVec2(1, 1), r.Max - ImVec2(1, 1)), p.accent);
  const ImRect thumb_rect(r.Min + ImVec2(1, 1), ImVec2(r.Max.x - 1.0f, r.Min.y + 1.0f + kThumbHeight));
  fill_rect(list, thumb_rect, kWhite);
  if (thumb) {
    list->AddImage(*thumb, thumb_rect.Min, thumb_rect.Max);
  } else {
    paint_text_anchored(list, thumb_rect.GetCenter(), Anchor::CenterCenter,
                        {kNoThumb, TextFamily::Monospace, 10.0f, p.text_faint});
  }
  // Long titles stop at the card's edge rather than run into the next card.
  list->PushClipRect(r.Min, r.Max - ImVec2(4.0f, 0.0f), true);
  paint_text_anchored(list, ImVec2(r.Min.x + 7.0f, thumb_rect.Max.y + 12.0f), Anchor::LeftCenter,
                      {card.title, TextFamily::Proportional, 11.0f, p.text});
  const TextBlock block = ui_layout_text(to_upper(subtitle), TextFamily::Monospace, 8.5f, p.text_faint, 0.8f);
  paint_block(list, ImVec2(r.Min.x + 7.0f, thumb_rect.Max.y + 28.0f - block.size.y * 0.5f), block);
  list->PopClipRect();
}

}  // namespace

std::optional<std::string> ink_summary(const JsonValue& ink) {
  const JsonValue* name = member(ink, "name");
  const JsonValue* angle = member(ink, "angle");
  if (name == nullptr || angle == nullptr || !name->is_string() || !angle->is_number()) return std::nullopt;
  return name->get<std::string>() + " " + number_text(*angle) + "\xC2\xB0";
}

std::string mode_text_key(std::string_view mode) { return "mode" + std::string(mode_display_name(mode)); }

// User presets are searched first, so an id found in both lists reads as the user's, and is_user
// then steers library_panel to the user commands.
PresetDetails preset_details(std::string_view selection, std::span<const UserPreset> users,
                             std::span<const FactoryPreset> factory, const UiTexts& texts) {
  PresetDetails details;
  const auto user = std::find_if(users.begin(), users.end(), [&](const UserPreset& u) { return u.id == selection; });
  if (user != users.end()) {
    details.title = user->name;
    // Here "all" is the preset's stored scope, meaning pattern and image, unlike the filter's
    // "all", which takes any category.
    details.info = text_of(texts, mode_text_key(user->pat.mode)) + " \xC2\xB7 " + scope_text(texts, user->scope == "all");
    details.kind_label = text_of(texts, "libUser");
    details.is_user = true;
    return details;
  }
  const auto preset =
      std::find_if(factory.begin(), factory.end(), [&](const FactoryPreset& f) { return f.key == selection; });
  // Serves an unknown key: member finds nothing in it, so the defaults below apply. Both
  // references may bind to it, so it has to outlive them.
  const JsonValue empty = JsonValue::object();
  const JsonValue& pat = preset != factory.end() ? preset->pat : empty;
  const JsonValue& img = preset != factory.end() ? preset->img : empty;
  const JsonValue* mode = member(pat, "mode");
  const JsonValue* dpi = member(img, "dpi");
  const JsonValue* lpi = member(img, "lpi");
  const std::string mode_code = mode != nullptr && mode->is_string() ? mode->get<std::string>() : std::string();
  const std::string dpi_text = dpi != nullptr && dpi->is_number() ? number_text(*dpi) : std::string("72");
  const float lpi_value = lpi != nullptr && lpi->is_number() ? static_cast<float>(lpi->get<double>()) : 10.0f;
  // The default ruling of 10 gives 10 × 7.2 × 0.125 = 9, shown as "≈ 9 lpi".
  const float screen = std::round(lpi_value * 7.2f * 0.125f);
  details.title = factory_title(texts, selection);
  details.info = text_of(texts, mode_text_key(mode_code)) + " \xC2\xB7 " + dpi_text + " dpi \xC2\xB7 \xE2\x89\x88 " +
                 fixed_float_text(screen, 0) + " lpi";
  // Elements that ink_summary rejects leave no stray separator, and with no usable ink the text
  // ends at the ruling.
  if (const JsonValue* inks = member(img, "inks"); inks != nullptr && inks->is_array()) {
    std::string summary;
    for (const JsonValue& ink : *inks) {
      if (const auto text = ink_summary(ink)) summary += (summary.empty() ? "" : " \xC2\xB7 ") + *text;
    }
    if (!summary.empty()) details.info += " \xC2\xB7 " + summary;
  }
  details.kind_label = text_of(texts, "libFactory");
  return details;
}

void library_tabs(const UiPalette& p, std::string& lib_tab, std::string& lib_scope, bool& settings_dirty,
                  std::string& search, const UiTexts& texts, std::size_t factory_count,
                  std::size_t user_count) {
  ItemSpacing spacing(ImVec2(6.0f, 4.0f));
  // Any text other than "recent" and "user" lights the first segment. This number, the order of
  // `labels` and the order of kTabs must stay in step.
  const std::size_t selected = lib_tab == "recent" ? 2 : lib_tab == "user" ? 1 : 0;
  const std::vector<std::string> labels{text_of(texts, "libFactory") + " " + std::to_string(factory_count),
                                        text_of(texts, "libUser") + " " + std::to_string(user_count),
                                        text_of(texts, "libRecent")};
  const float width = (ImGui::GetContentRegionAvail().x - 2.0f) / 3.0f;
  if (const auto clicked = ui_segmented(p, labels, selected, 26.0f, width)) {
    static constexpr std::array<const char*, 3> kTabs{"factory", "user", "recent"};
    lib_tab = kTabs[*clicked];
    settings_dirty = true;
  }
  add_space(6.0f);
  library_search_row(p, search, lib_scope, settings_dirty, texts);
}

void library_search_row(const UiPalette& p, std::string& search, std::string& lib_scope, bool& settings_dirty,
                        const UiTexts& texts) {
  ItemSpacing spacing(ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  // The 98 points left free are the 6-point gap and the 92 that scope_combo takes, so the two
  // numbers change together.
  ui_text_field(p, search, texts.get("search"), ImGui::GetContentRegionAvail().x - 98.0f);
  ImGui::SameLine(0.0f, 6.0f);
  scope_combo(p, lib_scope, settings_dirty, texts);
}

void scope_combo(const UiPalette& p, std::string& lib_scope, bool& settings_dirty, const UiTexts& texts) {
  // The codes are what filter_preset_list compares with a card's category. "all" is no category
  // but matches every one, hence "scopeAny"; "full" is the one shown as "scopeAll".
  const std::vector<CodeLabel> options{{"all", text_of(texts, "scopeAny")},
                                       {"pat", text_of(texts, "scopePat")},
                                       {"full", text_of(texts, "scopeAll")}};
  // The combo takes 92 points, whatever room the row leaves.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // ImGui works out the available width from this field of the window. The old right edge has to
  // be put back after the row, or later items would be laid out in the narrowed region.
  const float content = window->ContentRegionRect.Max.x;
  window->ContentRegionRect.Max.x = ImGui::GetCursorScreenPos().x + 92.0f;
  if (ui_row(p, "", lib_scope, options)) settings_dirty = true;
  window->ContentRegionRect.Max.x = content;
}

std::optional<std::string> preset_cards(const UiPalette& p, std::span<const LibraryCard> cards,
                                        const UiTexts& texts, ThumbCache& thumbs,
                                        const std::optional<std::string>& selection,
                                        std::vector<Action>& actions) {
  if (cards.empty()) {
    ui_caption(p, texts.get("libEmpty"));
    return std::nullopt;
  }
  const float width = (ImGui::GetContentRegionAvail().x - kCardGap) * 0.5f;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  std::optional<std::string> picked;
  // Only the rows in view are drawn and ask for thumbnails: the list may hold many thousands.
  const float pitch = kCardHeight + kCardGap;
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const std::size_t lines_total = (cards.size() + 1) / 2;
  // Turns a screen height into a line number from 0 to lines_total. The cap of 1e9 comes before
  // the cast because converting a float too large for the integer type is undefined.
  const auto line_at = [&](float y) {
    const float line = std::floor((y - origin.y) / pitch);
    return line <= 0.0f ? std::size_t{0} : std::min(static_cast<std::size_t>(std::min(line, 1e9f)), lines_total);
  };
  const std::size_t first = line_at(clip.Min.y) * 2;
  const std::size_t end = std::min((line_at(clip.Max.y) + 1) * 2, cards.size());
  ImGui::PushID("cards");
  for (std::size_t i = first; i < end; ++i) {
    const LibraryCard& card = cards[i];
    const float column = static_cast<float>(i % 2);
    const float line = static_cast<float>(i / 2);
    ImGui::SetCursorScreenPos(origin + ImVec2(column * (width + kCardGap), line * (kCardHeight + kCardGap)));
    const std::optional<ImTextureID> thumb = thumbs.request_thumb(card.pat);
    const std::string subtitle = scope_text(texts, card.category == "full");
    const bool selected = selection == card.id;
    // The index tells apart cards that share an id; the card's id keeps widget state from passing
    // to another card that filtering moves to this index.
    ScopedId index(static_cast<int>(i));
    ScopedId id(card.id);
    const Hit hit = sense("##card", ImVec2(width, kCardHeight));
    paint_card(p, card, hit, selected, thumb, subtitle);
    // Tested before the single click, so a frame that reports both applies and does not pick. The
    // 0 is the value library_panel sends for its first button.
    if (hit.double_clicked) {
      actions.push_back(Action::with_text(card.is_user ? ActionKind::ApplyUserPreset : ActionKind::ApplyFactoryPreset,
                                          card.id, 0));
    } else if (hit.clicked) {
      picked = card.id;
    }
  }
  ImGui::PopID();
  const float lines = static_cast<float>((cards.size() + 1) / 2);
  // Reserving the height of all lines from the origin gives the scroll area its full range,
  // undrawn cards included: 5 cards make 3 lines, 3 × 104 + 2 × 6 = 324 points.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(0.0f, lines * kCardHeight + (lines - 1.0f) * kCardGap));
  return picked;
}

void preset_kind_pill(const UiPalette& p, std::string_view kind_label, bool is_user) {
  const TextBlock block =
      ui_layout_text(to_upper(kind_label), TextFamily::Monospace, 9.0f, is_user ? p.text_muted : p.accent, 0.8f);
  // Leaves 6 points on either side of the text. preset_title_row computes the same width, so font
  // size, letter spacing and padding must change in both.
  const ImVec2 size(block.size.x + 12.0f, 17.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, pos + size);
  // The space is claimed before the clip test, so the layout is the same whether or not the pill
  // is visible.
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(rect, 0)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  inside_border(list, rect, is_user ? p.accent_dim : p.accent);
  paint_block(list, rect.GetCenter() - block.size * 0.5f, block);
}

void preset_title_row(const UiPalette& p, std::string_view title, std::string_view kind_label, bool is_user) {
  const float pill_width =
      ui_layout_text(to_upper(kind_label), TextFamily::Monospace, 9.0f, p.text, 0.8f).size.x + 12.0f;
  const float available = ImGui::GetContentRegionAvail().x;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The title wraps in what the pill and a 6-point gap leave: with 300 points and a pill of 60 it
  // gets 234. The wrap width never drops below 40.
  const TextBlock block = layout_text({std::string(title), TextFamily::Proportional, 12.0f, p.text},
                                      std::max(available - pill_width - 6.0f, 40.0f));
  paint_block(ImGui::GetWindowDrawList(), top, block);
  ImGui::SetCursorScreenPos(ImVec2(top.x + available - pill_width, top.y));
  preset_kind_pill(p, kind_label, is_user);
  // The title was only painted and the pill moved the cursor, so the row is reserved here as one
  // item with the height of the taller.
  ImGui::SetCursorScreenPos(top);
  ImGui::Dummy(ImVec2(available, std::max(block.size.y, 17.0f)));
}

void save_preset_row(const UiPalette& p, const UiTexts& texts, const std::string& lib_scope,
                     std::string& save_name, bool& save_scope_all, std::vector<Action>& actions) {
  ItemSpacing spacing(ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const std::string hint = text_of(texts, "savePreset") + "\xE2\x80\xA6";
  const FieldResponse field = ui_text_field(p, save_name, hint, ImGui::GetContentRegionAvail().x - 36.0f);
  // Enter ends the edit: the field lets go of the keyboard in the same frame.
  bool request = field.deactivated && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
                                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter)));
  // A name of nothing but white space counts as none and blocks both Enter and the button.
  const bool named = !trim_white_space(save_name).empty();
  ImGui::SameLine(0.0f, 6.0f);
  const Hit add = ui_icon_button(p, "+", named);
  hover_text(add, texts.get("savePreset"));
  request = request || add.clicked;
  if (request && named) {
    // Set before the action is pushed, since the action carries neither name nor scope. Both "all"
    // and "full" give true; only "pat" gives false.
    save_scope_all = lib_scope != "pat";
    actions.push_back(Action::plain(ActionKind::SaveUserPreset));
  }
}

void library_panel(const UiPalette& p, const UiTexts& texts, const LibraryPanelInputs& in,
                   std::vector<Action>& actions) {
  ItemSpacing spacing(ImVec2(6.0f, 4.0f));
  if (!in.selection) {
    ui_caption(p, texts.get("libPick"));
  } else {
    const std::string& id = *in.selection;
    const PresetDetails details = preset_details(id, in.users, in.factory, texts);
    const ActionKind apply = details.is_user ? ActionKind::ApplyUserPreset : ActionKind::ApplyFactoryPreset;
    preset_title_row(p, details.title, details.kind_label, details.is_user);
    text_label({details.info, TextFamily::Monospace, 10.0f, p.text_faint}, true);
    add_space(6.0f);
    const std::array<ButtonEntry, 2> applying{ButtonEntry{text_of(texts, "factoryApply"), true, true},
                                              ButtonEntry{text_of(texts, "scopePat"), false, true}};
    if (const auto clicked = button_row(p, applying, 28.0f)) {
      // 0 goes with the factoryApply button and 1 with scopePat, for user and factory presets
      // alike.
      actions.push_back(Action::with_text(apply, id, *clicked == 0 ? 0 : 1));
    }
    if (details.is_user) {
      add_space(6.0f);
      // fitted_button_rows numbers its buttons from 0, so this scope keeps their ids apart from
      // those of the collection row below.
      ScopedId scope("user");
      const std::array<ButtonEntry, 2> editing{ButtonEntry{text_of(texts, "presetUpdate"), false, true},
                                               ButtonEntry{text_of(texts, "deletePreset"), false, true}};
      if (const auto clicked = fitted_button_rows(p, editing, 24.0f)) {
        actions.push_back(
            Action::with_text(*clicked == 0 ? ActionKind::UpdateUserPreset : ActionKind::DeleteUserPreset, id));
      }
    }
  }
  add_space(8.0f);
  save_preset_row(p, texts, in.lib_scope, in.save_name, in.save_scope_all, actions);
  add_space(6.0f);
  ScopedId scope("collection");
  const std::array<ButtonEntry, 4> collection{
      ButtonEntry{text_of(texts, "importColl"), false, true}, ButtonEntry{text_of(texts, "exportColl"), false, true},
      ButtonEntry{"\xE2\x86\xBA " + text_of(texts, "pattern"), false, true},
      ButtonEntry{"\xE2\x86\xBA " + text_of(texts, "image"), false, true}};
  // Indexed by the clicked button, so its order must follow `collection`.
  static constexpr std::array<ActionKind, 4> kCollectionActions{ActionKind::ImportCollection,
                                                                ActionKind::ExportCollection,
                                                                ActionKind::ResetPattern, ActionKind::ResetImage};
  if (const auto clicked = fitted_button_rows(p, collection, 24.0f)) {
    actions.push_back(Action::plain(kCollectionActions[*clicked]));
  }
}

}  // namespace ondarine
