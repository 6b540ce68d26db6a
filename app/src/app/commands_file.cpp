// Document, file and export commands: open, new, close and select documents, quit, the PNG,
// composite, SVG and PDF exports, copy and paste, and projects.
#include <array>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/commands_intake.hpp"
#include "app/export_jobs.hpp"
#include "app/intake.hpp"
#include "app/project_load.hpp"
#include "codec/png_encode.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "export/export_plates.hpp"
#include "export/view_export.hpp"
#include "export/write_file.hpp"
#include "input/demo_image.hpp"
#include "platform/desktop.hpp"
#include "store/project_text.hpp"

namespace ondarine {
namespace {

// The render guard: exports need a finished screened result of the current document.
bool rendered(const Doc& doc) { return doc.render.rendered; }

}  // namespace

void cmd_open_images(App& app, const Action&) {
  const std::vector<std::filesystem::path> paths = platform::pick_image_files(true);
  if (paths.empty()) return;
  open_image_file(app, paths.front(), true);
  // The first file is opened and the others are appended to the batch list, behind those already
  // there: picking a, b and c opens a and queues b and c. begin() + 1 is valid because an empty
  // pick has already returned.
  app.export_state.batch_files.insert(app.export_state.batch_files.end(), paths.begin() + 1, paths.end());
}

void cmd_open_path(App& app, const Action& action) {
  const std::string* entry = action.text();
  // The entry is a text from the action, not yet a path; recent_file_path resolves it through
  // recent_real_paths.
  if (entry != nullptr) open_image_file(app, recent_file_path(app.recent_real_paths, *entry), true);
}

void cmd_open_demo(App& app, const Action&) {
  RgbaImage demo = demo_image();
  place_source_image(app, SourceImage::create(std::move(demo.pixels), demo.width, demo.height, "demo.png"), false);
}

void cmd_new_doc(App& app, const Action&) {
  // The state is copied out first, so the new tab starts with the settings of the document it was
  // opened from and no reference into docs is held while docs grows.
  const State copy = app.current_doc().state;
  app.docs.emplace_back(copy, std::string(app.texts.get("docUntitled")), app.now());
  app.current = app.docs.size() - 1;
  // Queued, not run here; `current` already names the new tab by then.
  app.actions.push_back(Action::plain(ActionKind::OpenDemo));
}

void cmd_close_doc(App& app, const Action& action) {
  const std::size_t* index = action.index();
  // At least two documents must be open, so docs never becomes empty and current_doc() below has
  // something to return.
  if (index == nullptr || app.docs.size() < 2 || *index >= app.docs.size()) return;
  app.docs.erase(app.docs.begin() + static_cast<std::ptrdiff_t>(*index));
  // Closing a tab before the current one keeps the user on the same document.
  if (*index < app.current) --app.current;
  // Needed when the last tab is closed while current: with three tabs and index and current both
  // 2, the size drops to 2 and current becomes 1.
  if (app.current >= app.docs.size()) app.current = app.docs.size() - 1;
  app.current_doc().mark_render_dirty(app.now());
}

void cmd_select_doc(App& app, const Action& action) {
  const std::size_t* index = action.index();
  if (index == nullptr || *index >= app.docs.size()) return;
  app.current = *index;
  app.current_doc().mark_render_dirty(app.now());
}

// Raises a flag only; nothing is closed or saved here.
void cmd_quit(App& app, const Action&) { app.close_requested = true; }

void cmd_export_png(App& app, const Action&) {
  Doc& doc = app.current_doc();
  const auto plates = plates_for_export(app, doc);
  // A failed read-back has already been shown as a toast by plates_for_export, so nothing is
  // reported again.
  if (!plates) return;
  auto files = export_png_plates(*plates, doc.state.img, export_document_of(doc, *plates));
  if (!files) return app.show_toast(files.error(), true);
  save_export_files(app, std::move(*files), "png", "PNG");
}

void cmd_export_composite_png(App& app, const Action&) {
  Doc& doc = app.current_doc();
  if (!rendered(doc)) return;
  auto png = render_view_png(*app.gpu, doc);
  if (!png) return app.show_toast(png.error(), true);
  // The result has two layers: an error was shown above, while an empty optional means there is no
  // picture and ends quietly. Rendering comes before the dialog, so the user is not asked for a
  // path when there is nothing to write.
  if (!*png) return;
  const auto path = platform::save_file_dialog(composite_file_name(doc.doc_base_name()), "png", "PNG");
  if (!path) return;
  toast_write_result(app, write_file(*path, **png));
}

void cmd_export_svg(App& app, const Action&) { export_svg(app, false); }
void cmd_export_svg_composite(App& app, const Action&) { export_svg(app, true); }

void cmd_export_pdf(App& app, const Action&) {
  Doc& doc = app.current_doc();
  const auto plates = plates_for_export(app, doc);
  if (!plates) return;
  auto pdf = export_pdf(*plates, doc.state.img, export_document_of(doc, *plates));
  if (!pdf) return app.show_toast(pdf.error(), true);
  if (!*pdf) return;
  // The single file is wrapped in a list so that it takes the same save path as the PNG plates.
  std::vector<ExportFile> files;
  files.push_back(std::move(**pdf));
  save_export_files(app, std::move(files), "pdf", "PDF");
}

void cmd_copy_image(App& app, const Action&) {
  Doc& doc = app.current_doc();
  if (!rendered(doc)) return;
  auto view = render_view_rgba(*app.gpu, doc);
  if (!view || !*view) return;
  // Braced initialisers run from left to right, and only the pixels are moved out, so the width
  // and height are read intact.
  const RgbaImage image{(*view)->width, (*view)->height, std::move((*view)->rgba)};
  if (platform::set_clipboard_image(image)) {
    app.show_toast(std::string(app.texts.get("copied")), false);
  } else {
    app.show_toast(std::string(app.texts.get("copyFail")), true);
  }
}

void cmd_save_project(App& app, const Action&) {
  // No render guard is needed: the project text is made from the state and the custom tile, not
  // from a rendered result.
  const Doc& doc = app.current_doc();
  const auto path = platform::save_file_dialog(project_file_name(doc.doc_base_name()), "json", "JSON");
  if (!path) return;
  const std::string text = write_project_json(doc.state, doc.custom_tile);
  // The span only borrows the bytes of `text`, which therefore has to outlive the call.
  toast_write_result(app, write_file(*path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

void cmd_open_project(App& app, const Action&) {
  if (const auto path = platform::pick_json_file()) load_project_file(app, *path);
}

void cmd_paste(App& app, const Action&) { paste_clipboard_image(app); }

}  // namespace ondarine
