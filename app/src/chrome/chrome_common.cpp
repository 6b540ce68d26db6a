/*
 * Small helpers for the chrome regions, reading the App and its documents or handing actions over
 * to the App. The name helpers build on each other: preset_display_name adds a fallback to
 * applied_preset_name.
 */
#include "chrome/chrome_common.hpp"

#include <algorithm>
#include <iterator>

#include "presets/factory_presets.hpp"

namespace ondarine {

bool has_rendered_result(const Doc& doc) { return doc.render.current_plates() != nullptr; }

std::optional<std::string> applied_preset_name(const App& app) {
  if (!app.active_preset) return std::nullopt;
  // User presets are searched first, so one whose id equals a factory key hides the factory name.
  for (const UserPreset& preset : app.user_presets) {
    if (preset.id == *app.active_preset) return preset.name;
  }
  const std::vector<FactoryPreset>& factory = load_factory_presets();
  if (std::ranges::find(factory, *app.active_preset, &FactoryPreset::key) == factory.end()) return std::nullopt;
  // The lookup may answer the key itself, so the key outlives the copy.
  const std::string key = "factoryNames." + *app.active_preset;
  return std::string(app.texts.get(key));
}

std::string preset_display_name(const App& app, std::string_view none) {
  return applied_preset_name(app).value_or(std::string(none));
}

ImRect region_rect() {
  // Must be called while a window is being drawn, between its Begin and End.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  return ImRect(window->Pos, window->Pos + window->Size);
}

void append_actions(App& app, std::vector<Action>& local) {
  app.actions.insert(app.actions.end(), std::make_move_iterator(local.begin()),
                     std::make_move_iterator(local.end()));
  // The moved-from actions are removed, so the region can reuse its list without queueing them
  // twice.
  local.clear();
}

}  // namespace ondarine
