/*
 * Feeds a frame's dropped files and key events into the App. Files are handled first, then Escape
 * on an open pop-up, then the shortcuts, which are translated to actions and appended to the App's
 * action list. Each stage marks the key events it uses as consumed, so a later one does not react
 * to the same press.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/intake.hpp"
#include "app/intake_rules.hpp"
#include "app/shortcuts.hpp"

namespace ondarine {

namespace {

Action action_of(Shortcut shortcut) {
  switch (shortcut) {
    case Shortcut::ExportSvg: return Action::plain(ActionKind::ExportSvg);
    case Shortcut::ExportPng: return Action::plain(ActionKind::ExportPng);
    case Shortcut::ExportPdf: return Action::plain(ActionKind::ExportPdf);
    case Shortcut::Redo: return Action::plain(ActionKind::Redo);
    case Shortcut::Undo: return Action::plain(ActionKind::Undo);
    case Shortcut::OpenImages: return Action::plain(ActionKind::OpenImages);
    case Shortcut::Paste: return Action::plain(ActionKind::Paste);
    case Shortcut::CopyImage: return Action::plain(ActionKind::CopyImage);
    case Shortcut::Regenerate: return Action::plain(ActionKind::Regenerate);
    case Shortcut::ShowPresets: return Action::plain(ActionKind::ShowPresets);
    case Shortcut::FitView: return Action::plain(ActionKind::FitView);
    case Shortcut::ZoomActual: return Action::plain(ActionKind::ZoomActual);
    // The two zoom factors are inverses (1.25 x 0.8 = 1), so a step in and a step out return to
    // the same zoom, short of the bounds.
    case Shortcut::ZoomIn: return Action::zoom(1.25f);
    case Shortcut::ZoomOut: return Action::zoom(0.8f);
    case Shortcut::ViewPlates: return Action::with_param(ActionKind::SetView, view_plates);
    case Shortcut::ViewTone: return Action::with_param(ActionKind::SetView, view_tone);
    case Shortcut::ViewSource: return Action::with_param(ActionKind::SetView, view_source);
    case Shortcut::SpaceDown: return Action::with_param(ActionKind::SetView, view_source);
    case Shortcut::SpaceUp: return Action::with_param(ActionKind::SetView, view_plates);
    // There is no separate closing action: it is OpenDialog with parameter 0.
    case Shortcut::CloseDialog: return Action::with_param(ActionKind::OpenDialog, 0);
  }
  // The switch covers every enumerator, so this is reached just for a value outside the enum.
  return Action::plain(ActionKind::OpenDialog);
}

// A text field being edited, or a control reached with the Tab key.
bool widget_has_keyboard_focus() {
  // ImGui::GetIO needs a current context; without one no widget can hold the focus.
  if (ImGui::GetCurrentContext() == nullptr) return false;
  return ImGui::GetIO().WantTextInput || ImGui::IsAnyItemFocused();
}

KeyModifiers held_modifiers(const std::vector<KeyEvent>& events) {
  if (ImGui::GetCurrentContext() != nullptr) {
    const ImGuiIO& io = ImGui::GetIO();
    return {.ctrl = io.KeyCtrl, .shift = io.KeyShift, .alt = io.KeyAlt, .super = io.KeySuper};
  }
  // Without a toolkit context the newest event tells which modifiers are held; an empty list
  // counts as none.
  return events.empty() ? KeyModifiers{} : events.back().modifiers;
}

}  // namespace

bool close_popup_on_escape(std::vector<KeyEvent>& events) {
  if (ImGui::GetCurrentContext() == nullptr) return false;
  if (ImGui::GetCurrentContext()->OpenPopupStack.Size == 0) return false;
  const auto escape = std::ranges::find_if(events, [](const KeyEvent& e) {
    return e.pressed && !e.consumed && e.key == Key::Escape;
  });
  if (escape == events.end()) return false;
  // Consumed before take_shortcuts runs, or the same press would also give CloseDialog.
  escape->consumed = true;
  // Every level at once: a submenu under the pointer would open again on hover if only it went.
  ImGui::ClosePopupToLevel(0, true);
  return true;
}

void handle_input(App& app, ShellFrame& frame) {
  InputEvents& input = frame.input;
  app.files_hovering = input.files_hovering;

  bool picture_opened = false;
  for (const std::filesystem::path& path : input.dropped) {
    if (path.empty()) continue;
    if (is_project_path(path)) {
      app.actions.push_back(Action::plain(ActionKind::OpenProject));
    } else if (!picture_opened) {
      // Set before the call and whatever its outcome, so the following pictures go to the batch
      // list even if this one does not open.
      picture_opened = true;
      open_image_file(app, path, true);
    } else {
      app.export_state.batch_files.push_back(path);
    }
  }

  // Stands before the focus test, so Escape closes a pop-up even while a widget has the keyboard
  // focus.
  close_popup_on_escape(input.keys);
  if (widget_has_keyboard_focus()) return;
  // The focus was tested just above, hence the false.
  const std::vector<Shortcut> shortcuts = take_shortcuts(input.keys, held_modifiers(input.keys), false);
  bool paste = false;
  std::vector<Action> taken;
  for (Shortcut shortcut : shortcuts) {
    if (shortcut == Shortcut::Paste) {
      paste = true;
    } else {
      taken.push_back(action_of(shortcut));
    }
  }
  // Paste is called directly and ahead of the other shortcuts, whatever its place in the list:
  // with Ctrl+S and Ctrl+V in one frame, the paste runs before the export action is queued.
  if (paste) paste_clipboard_image(app);
  for (Action& action : taken) app.actions.push_back(std::move(action));
}

}  // namespace ondarine
