// The screenshot step of every frame: options applied on the first frame, then the count of
// settled frames, the capture request and the written capture.
#include <cstdio>

#include "app/app.hpp"
#include "app/export_jobs.hpp"
#include "app/commands_intake.hpp"
#include "app/intake.hpp"
#include "app/project_load.hpp"
#include "app/screenshot.hpp"
#include "app/tick_steps.hpp"
#include "app/view_commands.hpp"

namespace ondarine {
namespace {

void print_line(std::FILE* stream, const std::string& line) {
  std::fputs((line + "\n").c_str(), stream);
  // Flushed at once, so the line reaches a pipe or log before the process goes on to close.
  std::fflush(stream);
}

void apply_shot_options(App& app, const ShotOptions& shot) {
  if (shot.theme_light) {
    // The action toggles, so starting from dark makes the result light whatever theme the settings
    // held.
    app.settings.theme = UiTheme::Dark;
    app.actions.push_back(Action::plain(ActionKind::ToggleTheme));
  }
  if (shot.lang) {
    const UiLang wanted = *shot.lang == "en" ? UiLang::En : UiLang::Fr;
    // At once, not as an action: the project and preset messages below are worded now.
    if (app.settings.lang != wanted) toggle_language(app);
  }
  // Opening a picture can change the output density, so the project comes later and its state
  // replaces that. The preset is only queued here: it is applied when the actions are dispatched,
  // after the project has been loaded.
  if (shot.open) open_image_file(app, *shot.open, false);
  if (shot.preset) app.actions.push_back(Action::with_text(ActionKind::ApplyFactoryPreset, *shot.preset, 0));
  if (shot.project) load_project_file(app, *shot.project);
  if (shot.anim_out) start_anim_export(app, *shot.anim_out);
  if (shot.left) app.settings.left_tab = *shot.left;
  if (shot.right) app.settings.right_tab = *shot.right;
  if (shot.view == "tone") app.actions.push_back(Action::with_param(ActionKind::SetView, 1));
  if (shot.view == "orig") app.actions.push_back(Action::with_param(ActionKind::SetView, 2));
  if (shot.zoom) app.actions.push_back(Action::plain(ActionKind::ZoomActual));
  if (shot.dialog == "about") app.actions.push_back(Action::with_param(ActionKind::OpenDialog, 1));
  if (shot.dialog == "shortcuts") app.actions.push_back(Action::with_param(ActionKind::OpenDialog, 2));
  if (shot.dialog == "guide") app.actions.push_back(Action::with_param(ActionKind::OpenDialog, 3));
  app.quick_menu_open = shot.quick;
}

bool settled(const App& app) {
  // A running export or a shown status text holds the count back, so a capture normally waits for
  // the export to end and can take its failure into account.
  return !app.export_state.running() && !app.status && render_settled(app.current_doc());
}

}  // namespace

void run_screenshot_mode(App& app, ShellFrame& frame) {
  if (!app.shot) return;
  ShotOptions& shot = *app.shot;
  // The counters advance once per frame, so the run must keep frames coming; in a sleeping window
  // neither the settled count nor the wait limit would move.
  frame.request_repaint();
  switch (next_shot_step(shot, settled(app), frame.input.capture.has_value())) {
    case ShotStep::Nothing:
      return;
    case ShotStep::ApplyOptions:
      apply_shot_options(app, shot);
      return;
    case ShotStep::RequestCapture:
      frame.request_capture();
      return;
    case ShotStep::WriteCapture: {
      // This step is returned only when the input holds a capture, so the optional has a value
      // here.
      const CapturedImage& capture = *frame.input.capture;
      if (auto written = write_capture(shot.path, capture.width, capture.height, capture.rgba); written) {
        print_line(stdout, capture_line(shot.path, capture.width, capture.height));
        // A failed export has printed its line already: the run fails with the capture written.
        set_screenshot_outcome(shot.export_failed ? ShotOutcome::Failed : ShotOutcome::Written);
      } else {
        print_line(stderr, capture_error_line(written.error()));
        // Recorded before the window closes, because an outcome still pending at the end would be
        // reported as a capture not taken.
        set_screenshot_outcome(ShotOutcome::Failed);
      }
      frame.close();
      return;
    }
    case ShotStep::GiveUp:
      print_line(stderr, capture_error_line("aucune image reçue de la fenêtre"));
      // Failed rather than pending, so the process ends with status 1 and does not print a second
      // line.
      set_screenshot_outcome(ShotOutcome::Failed);
      frame.close();
      return;
  }
}

void report_failed_export(App& app, const std::string& error) {
  if (!app.shot) return;
  print_line(stderr, export_error_line(error));
  // Only remembered here: the run goes on to its capture, and the flag turns the outcome into
  // Failed when the picture is written.
  app.shot->export_failed = true;
}

void report_export_warning(App& app, const std::string& warning) {
  // Leaves both the flag and the outcome alone, so a warning does not change the exit status.
  if (app.shot) print_line(stderr, export_warning_line(warning));
}

}  // namespace ondarine
