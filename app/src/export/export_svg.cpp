/*
 * Traces the plates into vector outlines and writes them as SVG files in memory. The composite and
 * the layered file both go through build_layers, which traces the plates and orders them with the
 * underbase at the bottom; separate files trace and write one plate at a time. Paper colour is set
 * for the composite alone, while curve settings and optional marks apply to all three kinds of
 * file.
 */
#include <utility>

#include "export/export_plates.hpp"
#include "output/file_names.hpp"
#include "output/number_text.hpp"
#include "output/svg_writer.hpp"
#include "presets/plates.hpp"
#include "vector/contours.hpp"

namespace ondarine {
namespace {

bool have_plates(const PlateBitmaps& plates) {
  return !plates.plates.empty() && plates.width > 0 && plates.height > 0;
}

PlateOutlines trace_plate(const PlateBitmaps& plates, std::size_t index) {
  return trace_plate_outlines(plates.plates[index], plates.width, plates.height);
}

// Takes its arguments by value and moves them on, so contours and areas are not copied again on
// their way into the layer.
SvgLayer layer_of(std::string name, std::string color, PlateOutlines outlines, bool multiply) {
  return {std::move(name), std::move(color), std::move(outlines.contours), multiply, std::move(outlines.areas)};
}

std::string ink_color_of(const std::vector<Rgb>& colors, std::size_t index) {
  // A plate beyond the end of the colour list is drawn in black instead of reading past the list.
  if (index >= colors.size()) return "#000000";
  return ink_color_text(colors[index].r, colors[index].g, colors[index].b);
}

std::string title_of(const ExportDocument& document, std::size_t index) {
  return index < document.titles.size() ? document.titles[index] : std::string();
}

// The underbase plate's index when the document has one among its plates.
std::optional<std::size_t> underbase_plate(const ImgParams& img, const PlateBitmaps& plates) {
  const std::int32_t index = underbase_index(img);
  // A negative index means there is no underbase. With three plates an index of 3 is turned down
  // as well, so callers may use the result as a subscript without checking it.
  if (index < 0 || static_cast<std::size_t>(index) >= plates.plates.size()) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// Layers in painting order: the underbase first (lowest), then the ink plates.
std::vector<SvgLayer> build_layers(const PlateBitmaps& plates, const ImgParams& img, bool ink_colors_on,
                                   bool multiply) {
  const std::vector<std::string> names = plate_names(img);
  const std::vector<Rgb> colors = ink_colors(img);
  const std::optional<std::size_t> under = underbase_plate(img, plates);
  std::vector<SvgLayer> layers;
  if (under) {
    // The underbase keeps multiply off whatever the caller asks for, since multiplying by white
    // would leave what lies below it unchanged.
    layers.push_back(layer_of("Blanc", ink_colors_on ? "#ffffff" : "#000000", trace_plate(plates, *under), false));
  }
  for (std::size_t i = 0; i < plates.plates.size(); ++i) {
    // Already placed at the bottom. Names and colours still go by the plate's own index i, so the
    // skip does not shift those of the later plates.
    if (under && i == *under) continue;
    layers.push_back(layer_of(export_plate_name(names, i), ink_colors_on ? ink_color_of(colors, i) : "#000000",
                              trace_plate(plates, i), multiply));
  }
  return layers;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

std::optional<ExportFile> export_svg_composite(const PlateBitmaps& plates, const ImgParams& img,
                                               const ExportDocument& document) {
  if (!have_plates(plates)) return std::nullopt;
  const std::vector<std::string> names = plate_names(img);
  const std::vector<SvgLayer> layers = build_layers(plates, img, true, true);
  // One file stands for all plates, so its title is derived from the first plate's title and name.
  const std::string title = retitle_for_all_plates(title_of(document, 0), export_plate_name(names, 0), "composite");
  SvgOptions options;
  options.paper = img.paper;
  if (img.marks) options.marks = marks_geometry(plates.width, plates.height, img.dpi, title);
  options.eps = img.svg_eps;
  options.smooth = img.svg_smooth;
  const std::string svg = write_layered_svg(layers, plates.width, plates.height, img.dpi, options);
  return ExportFile{output_file_name(document.base_name, "composite", ".svg"), bytes_of(svg)};
}

std::vector<ExportFile> export_svg_plates(const PlateBitmaps& plates, const ImgParams& img,
                                          const ExportDocument& document) {
  std::vector<ExportFile> files;
  if (!have_plates(plates)) return files;
  const std::vector<std::string> names = plate_names(img);
  SvgOptions options;
  options.eps = img.svg_eps;
  options.smooth = img.svg_smooth;
  // A single plate takes this branch even when layers are asked for, so the layered file below has
  // at least two plates.
  if (plates.plates.size() < 2 || img.svg_out == "files") {
    for (std::size_t k = 0; k < plates.plates.size(); ++k) {
      // The options are reused from one plate to the next, but the marks carry a title, so they
      // are rebuilt for each plate.
      options.marks.reset();
      if (img.marks) options.marks = marks_geometry(plates.width, plates.height, img.dpi, title_of(document, k));
      const PlateOutlines outlines = trace_plate(plates, k);
      const std::string svg =
          write_plain_svg(outlines.contours, outlines.areas, plates.width, plates.height, img.dpi, options);
      files.push_back({output_file_name(document.base_name, export_plate_name(names, k), ".svg"), bytes_of(svg)});
    }
    // Plates with the same name would otherwise end up with the same file name.
    make_file_names_unique(files);
    return files;
  }
  const bool ink_colors_on = img.svg_out == "layersInk";
  // Ink colours and multiply go together: "layersInk" turns both on, and any other value here
  // gives black layers that do not blend.
  const std::vector<SvgLayer> layers = build_layers(plates, img, ink_colors_on, ink_colors_on);
  const std::string title = retitle_for_all_plates(title_of(document, 0), export_plate_name(names, 0), "couches");
  if (img.marks) options.marks = marks_geometry(plates.width, plates.height, img.dpi, title);
  const std::string svg = write_layered_svg(layers, plates.width, plates.height, img.dpi, options);
  files.push_back({output_file_name(document.base_name, "couches", ".svg"), bytes_of(svg)});
  return files;
}

}  // namespace ondarine
