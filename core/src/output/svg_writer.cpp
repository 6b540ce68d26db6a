/*
 * Builds SVG text by appending to one string: an open root element, the plates' outlines, the
 * marks if present, then the closing tag. When options.marks is present it sets both the page size
 * and the shift of the plates into the margin, so it must have been computed for the same width
 * and height. Both writers take dpi through export_dpi before anything divides by it. Elements
 * paint in the order written, so the paper comes first and the marks last.
 */
#include "output/svg_writer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/numeric.hpp"
#include "output/number_text.hpp"
#include "output/text_escape.hpp"
#include "vector/path_data.hpp"

namespace ondarine {
namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kInkscapeNamespace = "http://www.inkscape.org/namespaces/inkscape";

// Writes name="value" with the value as given; callers escape outside text first.
void attribute(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(' ');
  out.append(name);
  out.append("=\"");
  out.append(value);
  out.push_back('"');
}

struct PageSize {
  std::uint32_t width;
  std::uint32_t height;
};

PageSize page_size(std::uint32_t width, std::uint32_t height, const SvgOptions& options) {
  if (options.marks) return {options.marks->page_width, options.marks->page_height};
  return {width, height};
}

// The physical size of a pixel count: 1200 pixels at 300 dpi give 4 inches.
std::string inches(std::uint32_t pixels, float dpi) {
  return fixed_float_text(static_cast<float>(pixels) / dpi, 4) + "in";
}

std::string translate_text(const PrintMarks& marks) {
  return "translate(" + std::to_string(marks.offset_x) + " " + std::to_string(marks.offset_y) + ")";
}

// Leaves the svg element open, so the caller must write its closing tag. The layered form has to
// declare the inkscape prefix here because its groups use it, and namespace-aware XML readers
// reject an undeclared prefix.
void open_document(std::string& out, PageSize page, float dpi, bool smooth, bool layered) {
  out += "<?xml";
  attribute(out, "version", "1.0");
  attribute(out, "encoding", "UTF-8");
  out += "?>\n<svg";
  attribute(out, "xmlns", kSvgNamespace);
  if (layered) attribute(out, "xmlns:inkscape", kInkscapeNamespace);
  attribute(out, "width", inches(page.width, dpi));
  attribute(out, "height", inches(page.height, dpi));
  // One user unit is one page pixel, so path coordinates do not depend on dpi, which only sets the
  // width and height above.
  attribute(out, "viewBox", "0 0 " + std::to_string(page.width) + " " + std::to_string(page.height));
  attribute(out, "shape-rendering", smooth ? "geometricPrecision" : "crispEdges");
  out += ">\n";
}

// The plate's outlines as path elements of one fill; a plate of many dots takes several, each
// holding whole ink areas so that their even-odd fills draw what one path would.
void path_elements(std::string& out, std::string_view fill, const std::optional<PrintMarks>& marks,
                   const Contours& contours, std::span<const std::uint32_t> areas, PlateFrame frame,
                   const SvgOptions& options, std::string_view after) {
  // The start tag up to the opening quote of d is kept as text, because append_path_elements needs
  // it again for each further path element; fill and transform must therefore be complete before
  // the call.
  std::string open = "<path";
  attribute(open, "fill", xml_attribute_escape(fill));
  attribute(open, "fill-rule", "evenodd");
  if (marks) attribute(open, "transform", translate_text(*marks));
  open += " d=\"";
  append_path_elements(out, contours, areas, frame, options.eps, options.smooth, open, "\"/>" + std::string(after));
}

}  // namespace

std::string write_plain_svg(const Contours& contours, std::span<const std::uint32_t> areas, std::uint32_t width,
                            std::uint32_t height, float dpi, const SvgOptions& options) {
  dpi = export_dpi(dpi);
  std::string out;
  open_document(out, page_size(width, height, options), dpi, options.smooth, false);
  // The string from value_or is a temporary that lives until this call ends, so path_elements may
  // view it but must not keep the view. The marks go in here because the path itself carries the
  // shift.
  path_elements(out, options.fill.value_or("#000000"), options.marks, contours, areas, {width, height}, options,
                "\n");
  // The marks are already in page coordinates and take no transform.
  if (options.marks) out += marks_svg_group(*options.marks);
  out += "\n</svg>\n";
  return out;
}

std::string write_layered_svg(std::span<const SvgLayer> layers, std::uint32_t width, std::uint32_t height,
                              float dpi, const SvgOptions& options) {
  dpi = export_dpi(dpi);
  const PageSize page = page_size(width, height, options);
  std::string out;
  open_document(out, page, dpi, options.smooth, true);
  // The rectangle has the page's size, not the plate's, so it also covers the margins.
  if (options.paper) {
    out += "<rect";
    attribute(out, "id", "papier");
    attribute(out, "x", "0");
    attribute(out, "y", "0");
    attribute(out, "width", std::to_string(page.width));
    attribute(out, "height", std::to_string(page.height));
    attribute(out, "fill", xml_attribute_escape(*options.paper));
    out += "/>\n";
  }
  std::vector<std::string> used_ids;
  for (const SvgLayer& layer : layers) {
    // Two plates of the same name would give two equal ids; later ones are numbered.
    std::string id = layer_id(layer.name);
    // Different names can meet too, as "A B" and "A_B" both give A_B. Each candidate is checked
    // against all earlier ids: plates named X-2, X and X get X-2, X and X-3.
    for (int n = 2; std::find(used_ids.begin(), used_ids.end(), id) != used_ids.end(); ++n) {
      id = layer_id(layer.name) + "-" + std::to_string(n);
    }
    used_ids.push_back(id);
    out += "<g";
    attribute(out, "id", id);
    attribute(out, "inkscape:groupmode", "layer");
    // The label has lost its markup characters by now, but control characters and malformed UTF-8
    // still need the escape.
    attribute(out, "inkscape:label", xml_attribute_escape(layer_label(layer.name)));
    if (layer.multiply) attribute(out, "style", "mix-blend-mode:multiply");
    if (options.marks) attribute(out, "transform", translate_text(*options.marks));
    out.push_back('>');
    // No marks are passed, since the group already holds the translate and the plate would
    // otherwise be shifted twice.
    path_elements(out, layer.color, std::nullopt, layer.contours, layer.areas, {width, height}, options, "");
    out += "</g>\n";
  }
  if (options.marks) {
    const std::string group = marks_svg_group(*options.marks);
    if (!group.empty()) {
      out += "<g";
      attribute(out, "id", "reperes");
      attribute(out, "inkscape:groupmode", "layer");
      // The document declares UTF-8, so this narrow literal relies on a UTF-8 execution character
      // set.
      attribute(out, "inkscape:label", "Rep\u00E8res");
      out.push_back('>');
      out += group;
      out += "</g>";
    }
  }
  out += "\n</svg>\n";
  return out;
}

// Goes by scalar value, not by byte, so an accented letter stays whole; next_scalar advances pos.
// A malformed sequence reads as the replacement character and turns into "_". The result needs no
// XML escaping.
std::string layer_id(std::string_view name) {
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = next_scalar(name, pos);
    if (c != kReplacementCharacter && (c == U'-' || is_letter_or_digit(c))) {
      append_utf8(out, c);
    } else {
      out.push_back('_');
    }
  }
  return out;
}

// Working by bytes is enough: the dropped characters are ASCII, and their bytes never occur inside
// a multi-byte UTF-8 sequence.
std::string layer_label(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c != '"' && c != '&' && c != '<' && c != '>') out.push_back(c);
  }
  return out;
}

// A channel of 0.5 gives 127.5, rounds to 128 and is written "80". The clamping keeps each value
// within 255, so two hex digits always suffice.
std::string ink_color_text(float red, float green, float blue) {
  const auto channel = [](float v) -> unsigned {
    if (!(v >= 0.0f)) v = 0.0f;  // negatives, and NaN, count as 0
    if (v > 1.0f) return 255;
    return round_to<unsigned>(v * 255.0f);
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  for (const unsigned v : {channel(red), channel(green), channel(blue)}) {
    out.push_back(kHex[v >> 4]);
    out.push_back(kHex[v & 15]);
  }
  return out;
}

std::string retitle_for_all_plates(std::string_view title, std::string_view first_plate,
                                   std::string_view product) {
  // The separators on both sides keep the name from matching inside a longer word. With plate "K"
  // and product "composite", "Poster - K - 1" becomes "Poster - composite - 1"; a title without
  // the needle is returned unchanged.
  const std::string needle = " - " + std::string(first_plate) + " - ";
  std::string out(title);
  const std::size_t at = out.find(needle);
  if (at != std::string::npos) out.replace(at, needle.size(), " - " + std::string(product) + " - ");
  return out;
}

}  // namespace ondarine
