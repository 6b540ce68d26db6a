// A document's raster exports that need the GPU: the simulated print as RGB, as a PNG carrying
// the document's dpi and as RGBA pixels for the clipboard, and the plate read-back with the names
// and titles every plate export needs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "doc/doc.hpp"
#include "engine/view_pass.hpp"
#include "export/export_plates.hpp"
#include "gpu/gpu_context.hpp"
#include "output/plate_bitmaps.hpp"

namespace ondarine {

// The simulated print as RGBA bytes, alpha 255, rows from the top.
struct ViewRgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The simulated print carries every plate, whichever one the canvas shows alone. Nothing when
// the document has no finished render; an error text when the GPU work fails.
std::expected<std::optional<ViewRgb>, std::string> render_print_rgb(GpuContext& context, const Doc& doc);
// The same from the image record and what the view pass reads, for a caller that has already
// freed part of the document's render.
std::expected<std::optional<ViewRgb>, std::string> render_print_rgb(GpuContext& context, const ImgParams& img,
                                                                    const ViewSources& sources);
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> render_view_png(GpuContext& context,
                                                                                      const Doc& doc);
std::expected<std::optional<ViewRgba>, std::string> render_view_rgba(GpuContext& context, const Doc& doc);

// The document's current plates, one bitmap per plate of its image settings; nothing when it has
// no finished render.
std::expected<std::optional<PlateBitmaps>, std::string> read_doc_plates(GpuContext& context, const Doc& doc);

// The base name and the title of each of the plates, for the export steps.
ExportDocument export_document_of(const Doc& doc, const PlateBitmaps& plates);

}  // namespace ondarine
