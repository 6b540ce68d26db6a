// The presets tab: the library tabs and search, the card grid of the chosen tab filtered by the
// search and the scope, and the library panel with the picked preset. It edits no parameter
// record and marks no document: applying, saving and the rest are actions.
#include "ui/kit/buttons.hpp"  // first: it enables the toolkit's vector arithmetic

#include "app/app.hpp"
#include "panels/left_tabs.hpp"
#include "panels/library_cards.hpp"
#include "panels/library_tab.hpp"
#include "presets/factory_presets.hpp"
#include "ui/kit/text_case.hpp"

namespace ondarine {
namespace {

void rule(ImU32 colour) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  hline(window->DrawList, window->WorkRect.Min.x, window->WorkRect.Max.x, ImGui::GetCursorScreenPos().y + 0.5f,
        colour);
}

}  // namespace

void presets_tab(App& app, const UiPalette& p) {
  const std::vector<FactoryPreset>& factory = load_factory_presets();
  Settings& settings = app.settings;

  ui_section_frame(p, "", [&](std::string_view) {
    library_tabs(p, settings.lib_tab, settings.lib_scope, app.settings_dirty, app.library_search, app.texts,
                 factory.size(), app.user_presets.size());
  });

  const LibraryCardSource source{settings.lib_tab, to_lower(app.library_search), settings.lib_scope,
                                 app.presets_revision};
  const std::vector<LibraryCard>& cards =
      app.library_card_cache.cards(source, factory, app.user_presets, settings.recent_presets, app.texts);

  add_space(8.0f);
  std::optional<std::string> picked;
  {
    ScopedInset inset(14.0f, 14.0f);
    picked = preset_cards(p, cards, app.texts, app.thumbs, app.library_selection, app.actions);
  }
  add_space(8.0f);
  rule(p.border);
  if (picked) app.library_selection = std::move(picked);

  ui_section_frame(p, "", [&](std::string_view) {
    library_panel(p, app.texts,
                  {settings.lib_scope, app.user_presets, app.save_name, app.save_scope_all, app.library_selection,
                   factory},
                  app.actions);
  });
}

}  // namespace ondarine
