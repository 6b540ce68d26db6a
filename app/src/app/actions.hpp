// Commands as records: buttons, menus, shortcuts and panels push an Action onto the App's list
// and go on drawing; handle_actions performs the whole list, in push order, after every region
// of the frame has been drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace ondarine {

struct App;

enum class ActionKind : std::uint8_t {
  OpenImages,
  OpenPath,
  OpenDemo,
  NewDoc,
  CloseDoc,
  SelectDoc,
  Quit,
  ExportPng,
  ExportCompositePng,
  ExportSvg,
  ExportSvgComposite,
  ExportPdf,
  CopyImage,
  SaveProject,
  OpenProject,
  Undo,
  Redo,
  ToggleTheme,
  ToggleLanguage,
  FitView,
  Zoom,
  ZoomActual,
  ZoomPrintSize,
  SetView,
  OpenDialog,
  Regenerate,
  NewSeed,
  ApplyFactoryPreset,
  ApplyUserPreset,
  SaveUserPreset,
  DeleteUserPreset,
  UpdateUserPreset,
  ImportCollection,
  ExportCollection,
  ResetPattern,
  ResetImage,
  LoadTile,
  SaveTile,
  PickBatchFiles,
  RunBatch,
  TogglePlayback,
  ExportAnimation,
  OpenUrl,
  ToggleLeftPanel,
  ToggleRightPanel,
  ResetLayout,
  ToggleRulers,
  ToggleMinimap,
  PickVideo,
  ImportVideo,
  SetTilePreviewMode,
  Paste,
  ShowPresets,
  ResetFilters,
};

inline constexpr std::size_t action_kind_count = 54;

// Text: a path, preset key or id, address or preview mode; index: a position in the documents.
using ActionPayload = std::variant<std::monostate, std::string, std::size_t>;

struct Action {
  ActionKind kind = ActionKind::OpenDemo;
  std::uint8_t param = 0;  // the view of SetView, the DialogKind of OpenDialog, pattern-only flag of presets
  float factor = 1.0f;     // the zoom factor of Zoom
  ActionPayload payload;

  static Action plain(ActionKind kind) { return {kind, 0, 1.0f, {}}; }
  static Action with_param(ActionKind kind, std::uint8_t param) { return {kind, param, 1.0f, {}}; }
  static Action zoom(float factor) { return {ActionKind::Zoom, 0, factor, {}}; }
  static Action with_text(ActionKind kind, std::string text, std::uint8_t param = 0) {
    return {kind, param, 1.0f, std::move(text)};
  }
  static Action with_index(ActionKind kind, std::size_t index) { return {kind, 0, 1.0f, index}; }

  // The payload text, or an empty text when the payload is not one.
  const std::string* text() const { return std::get_if<std::string>(&payload); }
  const std::size_t* index() const { return std::get_if<std::size_t>(&payload); }
};

// Takes the whole list out of the App and performs each action in push order; actions pushed
// meanwhile wait in the App's (new, empty) list for the next frame.
void handle_actions(App& app);

}  // namespace ondarine
