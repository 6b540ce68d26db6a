/*
 * Changes the current document's pattern and image settings and keeps the list of user presets.
 * The preset handlers and the pattern and image resets build a new State and hand it to
 * apply_doc_settings; cmd_reset_filters edits the document in place and marks it dirty itself.
 * Each handler that changes user_presets also sets presets_dirty and raises presets_revision, and
 * a new one must do both.
 */
#include "app/commands_pattern.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/commands_intake.hpp"
#include "app/intake.hpp"
#include "base/unicode.hpp"
#include "platform/desktop.hpp"
#include "presets/factory_presets.hpp"
#include "store/preset_ids.hpp"
#include "store/presets_file.hpp"

namespace ondarine {
namespace {

// Returns a pointer into user_presets itself, or null when the id is unknown. Use it before
// anything is inserted or erased, which can move the elements.
UserPreset* find_user_preset(App& app, const std::string& id) {
  const auto found = std::ranges::find(app.user_presets, id, &UserPreset::id);
  return found == app.user_presets.end() ? nullptr : &*found;
}

}  // namespace

// Seed 42, an id of 10 characters and 250 ns give 250 + 79190 + 1302 + 17 = 80759.
std::int64_t next_seed(std::int64_t seed, std::uint64_t id_length, std::uint64_t elapsed_ns) {
  // Unsigned arithmetic wraps where signed overflow would be undefined; the bits are the same.
  const std::uint64_t sum = elapsed_ns % 100000 + id_length * 7919u + static_cast<std::uint64_t>(seed) * 31u + 17u;
  // The signed remainder takes the sign of the sum, so the result lies between -999999 and 999999
  // and can be negative.
  return static_cast<std::int64_t>(sum) % 1000000;
}

void cmd_regenerate(App& app, const Action&) { app.current_doc().request_pattern_now(app.now()); }

void cmd_new_seed(App& app, const Action&) {
  Doc& doc = app.current_doc();
  // This id is made only for its length and is not kept.
  const std::uint64_t length = count_scalars(new_preset_id());
  const auto first = std::chrono::steady_clock::now();
  const auto second = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(second - first).count();
  // The time between the two clock readings is the varying part; next_seed uses it modulo 100000,
  // and a zero is acceptable.
  doc.state.pat.seed = next_seed(doc.state.pat.seed, length, elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0);
  doc.request_pattern_now(app.now());
}

void cmd_apply_factory_preset(App& app, const Action& action) {
  const std::string* key = action.text();
  if (key == nullptr) return;
  const std::vector<FactoryPreset>& presets = load_factory_presets();
  const auto preset = std::ranges::find(presets, *key, &FactoryPreset::key);
  // An unknown key leaves the document, the recent list and the active preset as they were.
  if (preset == presets.end()) return;
  apply_doc_settings(app, apply_factory_preset(app.current_doc().state, *preset, action.param == 1), true);
  push_recent_preset(app, *key);
  app.active_preset = *key;
  app.quick_menu_open = false;
}

void cmd_apply_user_preset(App& app, const Action& action) {
  const std::string* id = action.text();
  if (id == nullptr) return;
  const UserPreset* preset = find_user_preset(app, *id);
  if (preset == nullptr) return;
  State state = app.current_doc().state;
  // The seed belongs to the document: it is saved before the preset's pattern replaces it and put
  // back afterwards.
  const std::int64_t seed = state.pat.seed;
  state.pat = preset->pat;
  state.pat.seed = seed;
  // Bit 0 of param limits the preset to its pattern; a preset saved without image settings has the
  // same effect.
  if ((action.param & 1) == 0 && preset->img) {
    // Output scale and megapixel limit also stay with the document, whatever the preset stored.
    const float scale = state.img.scale;
    const float max_mpx = state.img.max_mpx;
    state.img = *preset->img;
    state.img.scale = scale;
    state.img.max_mpx = max_mpx;
  }
  apply_doc_settings(app, std::move(state), true);
  push_recent_preset(app, *id);
  app.active_preset = *id;
  app.quick_menu_open = false;
}

void cmd_save_user_preset(App& app, const Action&) {
  const Doc& doc = app.current_doc();
  UserPreset preset;
  preset.id = new_preset_id();
  preset.name = trim_white_space(app.save_name);
  preset.scope = app.save_scope_all ? "all" : "pat";
  preset.pat = doc.state.pat;
  // `img` stays empty for the "pat" scope, which is what cmd_apply_user_preset tests before
  // touching image settings.
  if (app.save_scope_all) preset.img = doc.state.img;
  preset.created = today_string();
  // The id is copied before the next line moves the preset into the list.
  app.active_preset = preset.id;
  app.user_presets.insert(app.user_presets.begin(), std::move(preset));
  app.presets_dirty = true;
  ++app.presets_revision;
  app.dialog = DialogKind::None;
  app.show_toast(std::string(app.texts.get("saved")), false);
}

void cmd_delete_user_preset(App& app, const Action& action) {
  const std::string* id = action.text();
  if (id == nullptr) return;
  std::erase_if(app.user_presets, [&](const UserPreset& preset) { return preset.id == *id; });
  app.presets_dirty = true;
  ++app.presets_revision;
  // An empty selection compares unequal to any id, so only a selection of the deleted preset is
  // cleared.
  if (app.library_selection == *id) app.library_selection.reset();
}

void cmd_update_user_preset(App& app, const Action& action) {
  const std::string* id = action.text();
  if (id == nullptr) return;
  UserPreset* preset = find_user_preset(app, *id);
  if (preset == nullptr) return;
  const Doc& doc = app.current_doc();
  preset->pat = doc.state.pat;
  // The scope chosen at saving decides this: a "pat" preset takes the new pattern and its `img` is
  // not touched.
  if (preset->scope == "all") preset->img = doc.state.img;
  app.presets_dirty = true;
  ++app.presets_revision;
  app.active_preset = *id;
}

void cmd_import_collection(App& app, const Action&) {
  const auto path = platform::pick_json_file();
  if (!path) return;
  auto added = import_collection_file(*path, app.user_presets);
  // A failed import returns before the flags are raised, so the list is not marked as changed.
  if (!added) {
    app.show_toast(std::string(app.texts.get("errProject")), true);
    return;
  }
  app.presets_dirty = true;
  ++app.presets_revision;
  const std::array args{std::to_string(*added)};
  app.show_toast(app.texts.format("importedN", args), false);
}

void cmd_export_collection(App& app, const Action&) {
  const auto path = platform::save_file_dialog("ondarine_collection.json", "json", "JSON");
  if (!path) return;
  toast_write_result(app, export_collection_file(*path, app.user_presets));
}

void cmd_reset_pattern(App& app, const Action&) {
  State state = app.current_doc().state;
  const std::int64_t seed = state.pat.seed;
  // PatParams{} brings its own default seed, hence the save and restore around it.
  state.pat = PatParams{};
  state.pat.seed = seed;
  apply_doc_settings(app, std::move(state), true);
  app.active_preset.reset();
}

void cmd_reset_image(App& app, const Action&) {
  State state = app.current_doc().state;
  const float scale = state.img.scale;
  const float max_mpx = state.img.max_mpx;
  state.img = ImgParams{};
  state.img.scale = scale;
  state.img.max_mpx = max_mpx;
  // The flag is false here, unlike in the handlers above that pass a new pattern.
  apply_doc_settings(app, std::move(state), false);
  app.active_preset.reset();
}

void cmd_reset_filters(App& app, const Action&) {
  // Only the fields named below go back to neutral; other image settings and the active preset
  // stay. The edit bypasses apply_doc_settings, so without mark_render_dirty the old render would
  // not be flagged as stale.
  Doc& doc = app.current_doc();
  ImgParams& img = doc.state.img;
  img.bright = 0.0f;
  img.contrast = 0.0f;
  img.gamma = 1.0f;
  img.sharpen = 0.0f;
  img.sharp_r = 1.5f;
  img.shadows = 0.0f;
  img.highlights = 0.0f;
  img.invert = false;
  img.curve_on = false;
  doc.mark_render_dirty(app.now());
}

}  // namespace ondarine
