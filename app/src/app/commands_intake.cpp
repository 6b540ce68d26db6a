/*
 * Gives a document a new picture while dropping results made from the old one, and reads back
 * plates for exports.
 */
#include "app/commands_intake.hpp"

#include "app/app.hpp"
#include "app/intake.hpp"
#include "export/view_export.hpp"

namespace ondarine {

void put_picture_in_doc(App& app, Doc& doc, SourceImage picture) {
  // Copied before the next line moves the picture away, which may leave its name empty.
  doc.name = picture.name;
  doc.image = std::move(picture);
  doc.fit_pending = true;
  doc.flow_tile_key.reset();
  doc.render.dither_key.reset();
  doc.render.dither_plates.clear();
  doc.request_pattern_now(app.now());
  doc.mark_render_dirty(app.now());
}

std::optional<PlateBitmaps> plates_for_export(App& app, const Doc& doc) {
  if (!doc.render.rendered) return std::nullopt;
  auto plates = read_doc_plates(*app.gpu, doc);
  if (!plates) {
    show_error_toast(app, plates.error());
    return std::nullopt;
  }
  return std::move(*plates);
}

}  // namespace ondarine
