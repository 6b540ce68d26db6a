// The export steps of a document's plates: they take the plates already read back from the GPU,
// the document's image settings, its base name and the title of each plate, and assemble the
// output files in memory (one-bit PNG plates, SVG composite, per-plate or layered SVG, PDF).
// File names are made safe and unique within each export; writing them is write_file's job.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/export_file.hpp"
#include "output/plate_bitmaps.hpp"
#include "params/img_params.hpp"

namespace ondarine {

// What an export needs of its document besides the plates and image settings.
struct ExportDocument {
  std::string base_name;            // the document's base name, the start of every file name
  std::vector<std::string> titles;  // the export title of each plate, in plate order
};

// Name of plate `index`: its entry of plate_names, else "plaque" and the 1-based number.
std::string export_plate_name(const std::vector<std::string>& names, std::size_t index);

// One 1-bit PNG per plate, "{base}_{plate}.png", carrying the dpi; with `marks` on, each plate
// sits on its page with printer's marks. Empty without plates; an error text when a marks page
// cannot be built.
std::expected<std::vector<ExportFile>, std::string> export_png_plates(const PlateBitmaps& plates,
                                                                      const ImgParams& img,
                                                                      const ExportDocument& document);

// Every plate as a coloured layer over the paper, "{base}_composite.svg"; none without plates.
std::optional<ExportFile> export_svg_composite(const PlateBitmaps& plates, const ImgParams& img,
                                               const ExportDocument& document);

// One plain SVG per plate ("{base}_{plate}.svg") for a single plate or `svgOut` "files", else
// one layered file "{base}_couches.svg"; empty without plates.
std::vector<ExportFile> export_svg_plates(const PlateBitmaps& plates, const ImgParams& img,
                                          const ExportDocument& document);

// All plates in one PDF, one page each, "{base}_plaques.pdf"; none without plates; an error
// text when a page cannot be built.
std::expected<std::optional<ExportFile>, std::string> export_pdf(const PlateBitmaps& plates,
                                                                 const ImgParams& img,
                                                                 const ExportDocument& document);

// The simulated print (RGB, 3 bytes a pixel) as an 8-bit RGB PNG carrying the dpi.
std::vector<std::uint8_t> encode_view_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgb, float dpi);

// The simulated print as RGBA with alpha 255, for the clipboard.
std::vector<std::uint8_t> view_rgb_to_rgba(std::span<const std::uint8_t> rgb);

}  // namespace ondarine
