// The command handlers the dispatcher calls, one per action kind of the document and file,
// pattern and preset, and tile, batch and video groups. Each acts on the App as its action
// asks, reports through a toast, and never stops the dispatch.
#pragma once

#include "app/actions.hpp"

namespace ondarine {

struct App;

// Documents, files, exports, clipboard and projects.
void cmd_open_images(App& app, const Action& action);
void cmd_open_path(App& app, const Action& action);
void cmd_open_demo(App& app, const Action& action);
void cmd_new_doc(App& app, const Action& action);
void cmd_close_doc(App& app, const Action& action);
void cmd_select_doc(App& app, const Action& action);
void cmd_quit(App& app, const Action& action);
void cmd_export_png(App& app, const Action& action);
void cmd_export_composite_png(App& app, const Action& action);
void cmd_export_svg(App& app, const Action& action);
void cmd_export_svg_composite(App& app, const Action& action);
void cmd_export_pdf(App& app, const Action& action);
void cmd_copy_image(App& app, const Action& action);
void cmd_save_project(App& app, const Action& action);
void cmd_open_project(App& app, const Action& action);
void cmd_paste(App& app, const Action& action);

// Pattern regeneration, seeds, presets, collections and resets.
void cmd_regenerate(App& app, const Action& action);
void cmd_new_seed(App& app, const Action& action);
void cmd_apply_factory_preset(App& app, const Action& action);
void cmd_apply_user_preset(App& app, const Action& action);
void cmd_save_user_preset(App& app, const Action& action);
void cmd_delete_user_preset(App& app, const Action& action);
void cmd_update_user_preset(App& app, const Action& action);
void cmd_import_collection(App& app, const Action& action);
void cmd_export_collection(App& app, const Action& action);
void cmd_reset_pattern(App& app, const Action& action);
void cmd_reset_image(App& app, const Action& action);
void cmd_reset_filters(App& app, const Action& action);

// Custom tiles, batch runs, the animation export and video sources.
void cmd_load_tile(App& app, const Action& action);
void cmd_save_tile(App& app, const Action& action);
void cmd_pick_batch_files(App& app, const Action& action);
void cmd_run_batch(App& app, const Action& action);
void cmd_export_animation(App& app, const Action& action);
void cmd_pick_video(App& app, const Action& action);
void cmd_import_video(App& app, const Action& action);

// Performs one action of these groups; false for a kind that belongs elsewhere.
bool perform_command(App& app, const Action& action);

}  // namespace ondarine
