// The quick preset menu under the toolbar's preset button: a 340-point column with the search
// field and the Factory / Mine selector, the cards (one click applies), and two ways out, saving
// the current settings and the full presets tab. It shares the search text and the library tab
// with the presets tab.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/kit/buttons.hpp"  // first: it enables the toolkit's vector arithmetic

#include "app/app.hpp"
#include "chrome/quick_menu.hpp"
#include "panels/library_cards.hpp"
#include "presets/factory_presets.hpp"
#include "ui/kit/text_case.hpp"

namespace ondarine {
namespace {

constexpr float kColumnWidth = 340.0f;
constexpr float kMargin = 8.0f;
constexpr float kCardHeight = 36.0f;
constexpr float kNoteMargin = 10.0f;

void column_rule(float left, float y, ImU32 colour) {
  hline(ImGui::GetWindowDrawList(), left, left + kColumnWidth, y + 0.5f, colour);
  ImGui::SetCursorScreenPos(ImVec2(left, y + 1.0f));
}

}  // namespace

void library_column_search_row(const UiPalette& p, std::string& search, std::string& lib_tab,
                               bool& settings_dirty, const UiTexts& texts) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  ui_text_field(p, search, texts.get("search"), ImGui::GetContentRegionAvail().x - 148.0f);
  ImGui::SameLine(0.0f, 6.0f);
  const std::vector<std::string> labels{std::string(texts.get("libFactory")), std::string(texts.get("libUser"))};
  if (const auto clicked = ui_segmented(p, labels, lib_tab == "user" ? 1 : 0, 26.0f, 70.0f)) {
    lib_tab = *clicked == 1 ? "user" : "factory";
    settings_dirty = true;
  }
  ImGui::PopStyleVar();
}

void library_column_buttons(const UiPalette& p, const UiTexts& texts, std::vector<Action>& actions,
                            bool& quick_menu_open) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const float width = ImGui::GetContentRegionAvail().x - 6.0f - 90.0f;
  if (ui_button(p, texts.get("savePreset"), true, true, ImVec2(width, 28.0f)).clicked) {
    actions.push_back(Action::with_param(ActionKind::OpenDialog, static_cast<std::uint8_t>(DialogKind::SavePreset)));
    quick_menu_open = false;
  }
  ImGui::SameLine(0.0f, 6.0f);
  if (ui_button(p, texts.get("libAll"), false, true, ImVec2(90.0f, 28.0f)).clicked) {
    actions.push_back(Action::plain(ActionKind::ShowPresets));
    quick_menu_open = false;
  }
  ImGui::PopStyleVar();
}

void library_column(const UiPalette& p, std::string& lib_tab, bool& settings_dirty, const UiTexts& texts,
                    std::span<const UserPreset> users, LibraryCardCache& card_cache,
                    std::uint64_t presets_revision, std::string& search, bool& quick_menu_open,
                    const std::optional<std::string>& selected, ThumbCache& thumbs, std::vector<Action>& actions) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The column is 340 points wide whatever its content.
  ScopedRightEdge column(origin.x + kColumnWidth);
  // The fill goes under everything drawn in the column; its height is known only at the end.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);

  ImGui::SetCursorScreenPos(origin + ImVec2(kMargin, kMargin));
  {
    ScopedRightEdge inset(origin.x + kColumnWidth - kMargin);
    library_column_search_row(p, search, lib_tab, settings_dirty, texts);
  }
  column_rule(origin.x, origin.y + kMargin + 28.0f + kMargin, p.border);

  const bool mine = lib_tab == "user";
  const LibraryCardSource source{mine ? "user" : "factory", to_lower(search), "all", presets_revision};
  const std::vector<LibraryCard>& cards = card_cache.cards(source, load_factory_presets(), users, {}, texts);

  const ImVec2 area_top = ImGui::GetCursorScreenPos();
  if (mine && users.empty()) {
    // Only when the user has no preset at all, not when the search hides them.
    ImGui::SetCursorScreenPos(area_top + ImVec2(kNoteMargin, kNoteMargin));
    {
      ScopedRightEdge inset(origin.x + kColumnWidth - kNoteMargin);
      ui_caption(p, texts.get("noPresets"));
    }
    ImGui::SetCursorScreenPos(ImVec2(area_top.x, ImGui::GetItemRectMax().y + kNoteMargin));
  } else if (!cards.empty()) {
    const float height = std::min(kCardHeight * static_cast<float>(cards.size()), kColumnWidth);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    if (ImGui::BeginChild("cards", ImVec2(kColumnWidth, height), false, ImGuiWindowFlags_NoBackground)) {
      // Only the rows in view are drawn and ask for thumbnails: the list may hold thousands.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(cards.size()), kCardHeight);
      while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
          const LibraryCard& card = cards[static_cast<std::size_t>(row)];
          ScopedId id(row);
          const std::optional<ImTextureID> thumb = thumbs.request_thumb(card.pat);
          const std::string_view scope = texts.get(card.category == "full" ? "scopeAll" : "scopePat");
          if (ui_library_card(p, thumb, card.title, scope, selected == card.id)) {
            actions.push_back(Action::with_text(
                card.is_user ? ActionKind::ApplyUserPreset : ActionKind::ApplyFactoryPreset, card.id, 0));
          }
        }
      }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::SetCursorScreenPos(ImVec2(area_top.x, area_top.y + height));
  }
  const float buttons_top = ImGui::GetCursorScreenPos().y;
  column_rule(origin.x, buttons_top, p.border);

  ImGui::SetCursorScreenPos(ImVec2(origin.x + kMargin, buttons_top + 1.0f + kMargin));
  {
    ScopedRightEdge inset(origin.x + kColumnWidth - kMargin);
    library_column_buttons(p, texts, actions, quick_menu_open);
  }
  const ImRect frame(origin, ImVec2(origin.x + kColumnWidth, buttons_top + 1.0f + kMargin + 28.0f + kMargin));
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(frame.GetSize());

  list->ChannelsSetCurrent(0);
  fill_rect(list, frame, p.surface);
  list->ChannelsMerge();
  inside_border(list, frame, p.accent_dim);
}

void draw_quick_menu(App& app, UiPalette palette, std::vector<Action>& actions) {
  library_column(palette, app.settings.lib_tab, app.settings_dirty, app.texts, app.user_presets,
                 app.quick_menu_card_cache, app.presets_revision, app.library_search, app.quick_menu_open,
                 app.active_preset, app.thumbs, actions);
}

}  // namespace ondarine
