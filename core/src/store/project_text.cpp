/*
 * Converts between a document's state and its project text. Reading fails on two levels: a bad
 * record or foreign app rejects the file, while a bad tile only sets tile_error and keeps the
 * settings.
 */
#include "store/project_text.hpp"

#include "json/message_excerpt.hpp"
#include "params/record_json.hpp"

namespace ondarine {

bool is_accepted_project_app(std::string_view app) {
  return app == "ondarine" || app == "gisbelt" || app == "vantorelo";
}

std::string write_project_json(const State& state, const std::optional<CustomTileValues>& custom_tile) {
  // The app and version are not set here, so the text carries the values Project starts with.
  Project project;
  project.pat = state.pat;
  project.img = state.img;
  project.batch = state.batch;
  if (custom_tile) project.custom_tile = encode_custom_tile(*custom_tile);
  return serialize_pretty(project);
}

std::expected<ProjectLoad, std::string> parse_project(std::string_view text) {
  auto project = from_json_text<Project>(text);
  if (!project) return std::unexpected(project.error());
  if (!is_accepted_project_app(project->app))
    return std::unexpected("projet d'une autre application : " + message_excerpt(project->app));
  ProjectLoad load;
  // Moves out three members only; custom_tile is still needed below.
  load.state = State{std::move(project->pat), std::move(project->img), std::move(project->batch)};
  if (project->custom_tile) {
    auto tile = decode_custom_tile(*project->custom_tile);
    if (tile) {
      load.custom_tile = std::move(*tile);
    } else {
      load.tile_error = tile.error();
    }
  }
  return load;
}

}  // namespace ondarine
