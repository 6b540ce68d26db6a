// The dispatcher: takes the frame's whole action list out of the App and performs each action
// in push order; actions pushed meanwhile land in the App's new list and wait for the next frame.
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/actions.hpp"
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/view_commands.hpp"

namespace ondarine {

namespace {

float pixels_per_point() {
  if (ImGui::GetCurrentContext() == nullptr) return 1.0f;
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  return scale.x > 0.0f ? scale.x : 1.0f;
}

void perform(App& app, Action& action) {
  if (perform_command(app, action)) return;
  switch (action.kind) {
    case ActionKind::Undo: undo(app); break;
    case ActionKind::Redo: redo(app); break;
    case ActionKind::ToggleTheme: toggle_theme(app); break;
    case ActionKind::ToggleLanguage: toggle_language(app); break;
    case ActionKind::FitView: fit_view(app); break;
    case ActionKind::Zoom: zoom_by(app, action.factor); break;
    case ActionKind::ZoomActual: zoom_actual(app); break;
    case ActionKind::ZoomPrintSize: zoom_print_size(app, pixels_per_point()); break;
    case ActionKind::SetView: set_view(app, action.param); break;
    case ActionKind::OpenDialog: open_dialog(app, action.param); break;
    case ActionKind::TogglePlayback: toggle_playback(app); break;
    case ActionKind::OpenUrl:
      if (const std::string* address = action.text()) open_url(*address);
      break;
    case ActionKind::ToggleLeftPanel: toggle_left_panel(app); break;
    case ActionKind::ToggleRightPanel: toggle_right_panel(app); break;
    case ActionKind::ResetLayout: reset_layout(app); break;
    case ActionKind::ToggleRulers: toggle_rulers(app); break;
    case ActionKind::ToggleMinimap: toggle_minimap(app); break;
    case ActionKind::ShowPresets: show_presets(app); break;
    case ActionKind::SetTilePreviewMode:
      if (std::string* mode = std::get_if<std::string>(&action.payload)) set_tile_preview_mode(app, std::move(*mode));
      break;
    // The document, file, export, pattern, preset, tile, batch and video commands join here.
    default: break;
  }
}

}  // namespace

void handle_actions(App& app) {
  std::vector<Action> list = std::exchange(app.actions, {});
  for (Action& action : list) perform(app, action);
}

}  // namespace ondarine
