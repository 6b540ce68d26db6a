/*
 * Routes an action to its handler by kind and tells the caller whether the kind belongs here. The
 * handlers return nothing, so true means the action was taken, not that it succeeded: a cancelled
 * file dialog or a missing payload still gives true.
 */
#include "app/commands.hpp"

namespace ondarine {

bool perform_command(App& app, const Action& action) {
  switch (action.kind) {
    // The whole action is passed on, since the handlers differ in what they read from it: a text,
    // an index, the param or nothing. Those that need a text or an index check for null
    // themselves.
    case ActionKind::OpenImages: cmd_open_images(app, action); return true;
    case ActionKind::OpenPath: cmd_open_path(app, action); return true;
    case ActionKind::OpenDemo: cmd_open_demo(app, action); return true;
    // This handler queues an OpenDemo action instead of calling cmd_open_demo, so the new tab's
    // picture arrives through a later dispatch.
    case ActionKind::NewDoc: cmd_new_doc(app, action); return true;
    case ActionKind::CloseDoc: cmd_close_doc(app, action); return true;
    case ActionKind::SelectDoc: cmd_select_doc(app, action); return true;
    // Only a flag is set here, so the call returns normally.
    case ActionKind::Quit: cmd_quit(app, action); return true;
    case ActionKind::ExportPng: cmd_export_png(app, action); return true;
    case ActionKind::ExportCompositePng: cmd_export_composite_png(app, action); return true;
    case ActionKind::ExportSvg: cmd_export_svg(app, action); return true;
    case ActionKind::ExportSvgComposite: cmd_export_svg_composite(app, action); return true;
    case ActionKind::ExportPdf: cmd_export_pdf(app, action); return true;
    case ActionKind::CopyImage: cmd_copy_image(app, action); return true;
    case ActionKind::SaveProject: cmd_save_project(app, action); return true;
    case ActionKind::OpenProject: cmd_open_project(app, action); return true;
    case ActionKind::Paste: cmd_paste(app, action); return true;
    case ActionKind::Regenerate: cmd_regenerate(app, action); return true;
    case ActionKind::NewSeed: cmd_new_seed(app, action); return true;
    case ActionKind::ApplyFactoryPreset: cmd_apply_factory_preset(app, action); return true;
    case ActionKind::ApplyUserPreset: cmd_apply_user_preset(app, action); return true;
    case ActionKind::SaveUserPreset: cmd_save_user_preset(app, action); return true;
    case ActionKind::DeleteUserPreset: cmd_delete_user_preset(app, action); return true;
    case ActionKind::UpdateUserPreset: cmd_update_user_preset(app, action); return true;
    case ActionKind::ImportCollection: cmd_import_collection(app, action); return true;
    case ActionKind::ExportCollection: cmd_export_collection(app, action); return true;
    case ActionKind::ResetPattern: cmd_reset_pattern(app, action); return true;
    case ActionKind::ResetImage: cmd_reset_image(app, action); return true;
    case ActionKind::ResetFilters: cmd_reset_filters(app, action); return true;
    case ActionKind::LoadTile: cmd_load_tile(app, action); return true;
    case ActionKind::SaveTile: cmd_save_tile(app, action); return true;
    case ActionKind::PickBatchFiles: cmd_pick_batch_files(app, action); return true;
    case ActionKind::RunBatch: cmd_run_batch(app, action); return true;
    case ActionKind::ExportAnimation: cmd_export_animation(app, action); return true;
    case ActionKind::PickVideo: cmd_pick_video(app, action); return true;
    case ActionKind::ImportVideo: cmd_import_video(app, action); return true;
    // The default also catches kinds added later: one without a case above returns false, and the
    // compiler's usual warning about unhandled enumerators stays silent because a default exists.
    default: return false;
  }
}

}  // namespace ondarine
