/*
 * Renders a document's simulated print on the GPU and turns it into RGB, PNG bytes or RGBA, and
 * reads back its plates. The PNG and RGBA paths both start from render_print_rgb, so they carry
 * the same pixels. Results have two levels: the expected holds an error text on failure, and an
 * empty optional inside it means there was nothing to render. For plate exports, the bitmaps from
 * read_doc_plates are then passed to export_document_of, which adds the names.
 */
#include "export/view_export.hpp"

#include <utility>

#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"
#include "engine/view_pass.hpp"
#include "presets/plates.hpp"

namespace ondarine {

std::expected<std::optional<ViewRgb>, std::string> render_print_rgb(GpuContext& context, const ImgParams& img,
                                                                    const ViewSources& sources) {
  // The plate shown alone is a way of looking at the canvas, not part of the print.
  ImgParams all_plates = img;
  all_plates.plate_view = -1;
  return render_view_rgb(context, all_plates, sources);
}

std::expected<std::optional<ViewRgb>, std::string> render_print_rgb(GpuContext& context, const Doc& doc) {
  return render_print_rgb(context, doc.state.img, view_sources(doc));
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> render_view_png(GpuContext& context,
                                                                                      const Doc& doc) {
  auto view = render_print_rgb(context, doc);
  if (!view) return std::unexpected(view.error());
  // *view is the optional inside the expected; testing view alone would let an empty result reach
  // the dereferences below.
  if (!*view) return std::optional<std::vector<std::uint8_t>>{};
  return std::optional<std::vector<std::uint8_t>>{
      encode_view_png((*view)->width, (*view)->height, (*view)->rgb, doc.state.img.dpi)};
}

std::expected<std::optional<ViewRgba>, std::string> render_view_rgba(GpuContext& context, const Doc& doc) {
  auto view = render_print_rgb(context, doc);
  if (!view) return std::unexpected(view.error());
  if (!*view) return std::optional<ViewRgba>{};
  return std::optional<ViewRgba>{ViewRgba{(*view)->width, (*view)->height, view_rgb_to_rgba((*view)->rgb)}};
}

std::expected<std::optional<PlateBitmaps>, std::string> read_doc_plates(GpuContext& context, const Doc& doc) {
  return read_back_plates(context, doc.render.current_plates(), plate_count(doc.state.img));
}

ExportDocument export_document_of(const Doc& doc, const PlateBitmaps& plates) {
  ExportDocument document;
  document.base_name = doc.doc_base_name();
  document.titles.reserve(plates.plates.size());
  // Title i belongs to plates.plates[i], so the two lists must keep the same order.
  for (std::size_t i = 0; i < plates.plates.size(); ++i) {
    document.titles.push_back(doc.export_title(static_cast<std::uint32_t>(i), plates.width, plates.height));
  }
  return document;
}

}  // namespace ondarine
