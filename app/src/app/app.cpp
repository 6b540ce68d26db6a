#include "app/app.hpp"

#include "app/export_jobs.hpp"
#include "app/tick.hpp"

#include <cstdio>
#include <cstdlib>

#include <imgui.h>

#include "app/tick_steps.hpp"
#include "input/demo_image.hpp"
#include "shell/gui_renderer.hpp"
#include "store/presets_file.hpp"
#include "store/settings_file.hpp"
#include "store/state_files.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace ondarine {

std::string_view dialog_title_key(DialogKind kind) {
  switch (kind) {
    case DialogKind::About: return "aboutTitle";
    case DialogKind::Shortcuts: return "shortcutsTitle";
    case DialogKind::Guide: return "guideTitle";
    case DialogKind::SavePreset: return "savePreset";
    default: return {};
  }
}

std::unique_ptr<App> App::create(ShellCreation& creation, const std::vector<std::string>& args) {
  if (!creation.render.gpu) {
    std::fprintf(stderr, "Ondarine : la fenêtre n'a fourni aucun état de rendu GPU (appareil et file)\n");
    std::abort();
  }
  set_export_step(export_job_step);
  std::optional<ShotOptions> shot = parse_cli_options(args);
  Settings settings = shot ? default_settings() : load_settings();

  if (creation.gui != nullptr) {
    ImGui::SetCurrentContext(creation.gui);
    install_fonts(ImGui::GetIO(), creation.ppp);
    apply_theme(ImGui::GetStyle(), settings.theme);
  }
  std::unique_ptr<App> app(
      new App(ThumbCache::create(creation.render.gpu), UiTexts::create(settings.lang), ui_palette(settings.theme)));
  app->gpu = creation.render.gpu;
  app->renderer = creation.render.renderer;
  app->repaint = creation.repaint ? creation.repaint : std::make_shared<RepaintSignal>();
  if (app->renderer != nullptr) {
    app->thumbs.attach(app->renderer, [repaint = app->repaint] { repaint->request(); });
  }
  app->shot = std::move(shot);
  // A screenshot run writes nothing into the data folder, and reads nothing a later run wrote.
  if (app->shot) app->thumbs.use_disk_copies(false);
  app->settings = std::move(settings);

  std::optional<State> last = app->shot ? std::nullopt : load_last_state();
  const State initial = last ? *last : State{};
  const MonotonicTime now = app->now();
  Doc doc = Doc::create(initial, "demo.png", now);
  RgbaImage demo = demo_image();
  doc.image = SourceImage::create(std::move(demo.pixels), demo.width, demo.height, "demo.png");

  app->engine = Engine::create(app->gpu);
  app->docs.push_back(std::move(doc));
  app->current = 0;
  if (!app->shot) app->user_presets = load_presets();
  app->last_settings_save = now;
  return app;
}

// The shell waits for the GPU workers itself, within the close's one budget: the jobs are only
// told to stop here, and so are the thumbnail workers, by the cache's end.
App::~App() { stop_jobs(engine, docs, std::chrono::milliseconds(0)); }

void App::save() {
  if (shot) return;
  save_settings(settings);
  save_last_state(current_doc().state);
  // At exit nobody is left to read a toast; the tick reported any earlier failure.
  if (presets_dirty) (void)save_presets(user_presets);
}

Doc& App::current_doc() {
  if (docs.empty()) {
    std::fprintf(stderr, "Ondarine : aucun document ouvert\n");
    std::abort();
  }
  return docs[std::min(current, docs.size() - 1)];
}

const Doc& App::current_doc() const { return const_cast<App*>(this)->current_doc(); }

void App::show_toast(std::string text, bool error) {
  toast = error ? Toast::failure(std::move(text), now()) : Toast::info(std::move(text), now());
}

}  // namespace ondarine
