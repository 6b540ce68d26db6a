/*
 * Reads the whole project before touching the document, so a failed read leaves it as it was.
 */
#include "app/project_load.hpp"

#include "app/app.hpp"
#include "app/commands_intake.hpp"
#include "app/intake.hpp"
#include "store/state_files.hpp"

namespace ondarine {

void load_project_file(App& app, const std::filesystem::path& path) {
  auto project = read_project_file(path);
  if (!project) {
    app.show_toast(std::string(app.texts.get("errProject")), true);
    return;
  }
  // Set before the state, whose pattern is rebuilt at once; without a tile the current one stays.
  if (project->custom_tile) app.current_doc().custom_tile = std::move(project->custom_tile);
  apply_doc_settings(app, std::move(project->state), true);
  app.show_toast(std::string(app.texts.get("loaded")), false);
}

}  // namespace ondarine
