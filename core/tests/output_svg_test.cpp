#include "output/svg_writer.hpp"

#include <gtest/gtest.h>

#include "outside_tools.hpp"
#include "params/img_params.hpp"
#include "screened_plates.hpp"
#include "vector/contours.hpp"
#include "vector/path_data.hpp"
#include "base/mulberry32.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

Contours single_pixel() { return {{{3, 2}, {4, 2}, {4, 3}, {3, 3}}}; }

std::pair<int, std::string> xmllint(const std::string& text, const std::string&) { return ondarine::xmllint(text); }

TEST(PlainSvg, ExactDocument) {
  SvgOptions options;
  const std::string svg = write_plain_svg(single_pixel(), {}, 6, 5, 300.0f, options);
  EXPECT_EQ(svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0.0200in\" height=\"0.0167in\" "
            "viewBox=\"0 0 6 5\" shape-rendering=\"crispEdges\">\n"
            "<path fill=\"#000000\" fill-rule=\"evenodd\" d=\"M3 2h1v1h-1z\"/>\n"
            "\n</svg>\n");
  options.smooth = true;
  options.fill = "#112233";
  const std::string smooth = write_plain_svg(single_pixel(), {}, 6, 5, 300.0f, options);
  EXPECT_NE(smooth.find("shape-rendering=\"geometricPrecision\""), std::string::npos);
  EXPECT_NE(smooth.find("<path fill=\"#112233\" fill-rule=\"evenodd\" d=\"M3 2.5q0-0.5 0.5-0.5t"), std::string::npos);
}

// Fills the path data of a plain document (every path element) at pixel centres with the
// even-odd rule: the quadratic curves are cut into short segments, each row's crossings are
// sorted and paired. Ink is 0, paper 255, like a plate bitmap. Reads the commands the writer
// uses: M, then relative l h v q t z with repeated letters left out.
std::vector<std::uint8_t> rasterise_plain_svg(const std::string& svg, std::uint32_t width, std::uint32_t height) {
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Segment> segments;
  for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    const std::size_t start = at + 4;
    const std::string d = svg.substr(start, svg.find('"', start) - start);
    double x = 0, y = 0, first_x = 0, first_y = 0, control_x = 0, control_y = 0;
    char command = 0, previous = 0;
    std::size_t pos = 0;
    const auto number = [&] {
      std::size_t used = 0;
      const double v = std::stod(d.substr(pos, 32), &used);
      pos += used;
      while (pos < d.size() && d[pos] == ' ') ++pos;
      return v;
    };
    const auto line_to = [&](double nx, double ny) {
      segments.push_back({x, y, nx, ny});
      x = nx, y = ny;
    };
    while (pos < d.size()) {
      if (std::isalpha(static_cast<unsigned char>(d[pos]))) command = d[pos++];
      if (command == 'M' || command == 'm') {
        const double ox = command == 'm' ? x : 0, oy = command == 'm' ? y : 0;
        first_x = x = ox + number();
        first_y = y = oy + number();
        command = command == 'm' ? 'l' : 'L';
      } else if (command == 'l') {
        const double dx = number(), dy = number();
        line_to(x + dx, y + dy);
      } else if (command == 'h') {
        line_to(x + number(), y);
      } else if (command == 'v') {
        line_to(x, y + number());
      } else if (command == 'q' || command == 't') {
        double cx = 2 * x - control_x, cy = 2 * y - control_y;
        if (command == 't' && previous != 'q' && previous != 't') cx = x, cy = y;
        if (command == 'q') {
          cx = x + number();
          cy = y + number();
        }
        const double ex = x + number(), ey = y + number();
        double px = x, py = y;
        for (int i = 1; i <= 64; ++i) {
          const double t = i / 64.0, u = 1.0 - t;
          const double qx = u * u * x + 2 * u * t * cx + t * t * ex;
          const double qy = u * u * y + 2 * u * t * cy + t * t * ey;
          segments.push_back({px, py, qx, qy});
          px = qx, py = qy;
        }
        control_x = cx, control_y = cy, x = ex, y = ey;
      } else {
        EXPECT_EQ(command, 'z') << d.substr(pos, 20);
        if (command != 'z') break;
        line_to(first_x, first_y);
        command = 0;
      }
      previous = command == 0 ? 'z' : command;
    }
  }
  std::vector<std::uint8_t> image(std::size_t{width} * height, 255);
  std::vector<double> crossings;
  for (std::uint32_t row = 0; row < height; ++row) {
    const double cy = row + 0.5;
    crossings.clear();
    for (const Segment& s : segments) {
      if ((s.y0 <= cy) != (s.y1 <= cy)) crossings.push_back(s.x0 + (cy - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      for (std::uint32_t column = 0; column < width; ++column) {
        const double cx = column + 0.5;
        if (cx > crossings[i] && cx < crossings[i + 1]) image[std::size_t{row} * width + column] = 0;
      }
    }
  }
  return image;
}

// Whether a pixel touches (8-neighbourhood) a pixel of the other colour, or the plate's border
// runs through a differently coloured neighbour: the band where outlines may round.
bool on_boundary(const std::vector<std::uint8_t>& plate, std::uint32_t width, std::uint32_t height,
                 std::uint32_t x, std::uint32_t y) {
  const std::uint8_t own = plate[std::size_t{y} * width + x];
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const auto nx = static_cast<std::int64_t>(x) + dx, ny = static_cast<std::int64_t>(y) + dy;
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      if (plate[static_cast<std::size_t>(ny * width + nx)] != own) return true;
    }
  }
  return false;
}

TEST(PlainSvg, SmoothOutlinesMatchThePlateUpToAThinBandOfEdgePixels) {
  // Ink filling the picture's top-left corner in a long-sided block, a disc (a staircase all
  // round), a slope of two-to-one steps running into the bottom-right corner, and small dots.
  constexpr std::uint32_t width = 160, height = 120;
  std::vector<std::uint8_t> plate(std::size_t{width} * height, 255);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double dx = x + 0.5 - 125.0, dy = y + 0.5 - 90.0;
      const bool block = x < 100 && y < 70;
      const bool disc = dx * dx + dy * dy < 22.0 * 22.0;
      const bool slope = x + 2 * y > 380;
      const bool dot = (x == 20 && y == 100) || (x >= 40 && x < 42 && y >= 100 && y < 102);
      if (block || disc || slope || dot) plate[std::size_t{y} * width + x] = 0;
    }
  }
  const Contours contours = trace_contours(plate, width, height);
  for (const bool smooth : {true, false}) {
    // No tolerance, and the default one (a larger one lets the straight outline stray further).
    for (const float eps : {0.0f, 0.6f}) {
      SvgOptions options;
      options.smooth = smooth;
      options.eps = eps;
      const std::vector<std::uint8_t> drawn =
          rasterise_plain_svg(write_plain_svg(contours, {}, width, height, 300.0f, options), width, height);
      std::size_t differing = 0, off_band = 0;
      for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
          if (drawn[std::size_t{y} * width + x] == plate[std::size_t{y} * width + x]) continue;
          ++differing;
          if (!on_boundary(plate, width, height, x, y)) ++off_band;
        }
      }
      EXPECT_EQ(off_band, 0u) << "smooth " << smooth << " eps " << eps;
      // The plate's corners stay inked, and the solid block keeps its inner corner.
      for (const auto& [cx, cy] : {std::pair{0u, 0u}, {99u, 0u}, {0u, 69u}, {99u, 69u}, {159u, 119u}}) {
        EXPECT_EQ(drawn[std::size_t{cy} * width + cx], 0) << cx << "," << cy << " smooth " << smooth << " eps " << eps;
      }
      if (!smooth && eps == 0.0f) {
        EXPECT_EQ(differing, 0u);
      }
    }
  }
}

TEST(PlainSvg, MarksPageSizesAndOffset) {
  SvgOptions options;
  options.marks = marks_geometry(1000, 800, 300.0f, "photo - trame");
  const std::string svg = write_plain_svg(single_pixel(), {}, 1000, 800, 300.0f, options);
  EXPECT_NE(svg.find("width=\"4.1333in\" height=\"3.4667in\" viewBox=\"0 0 1240 1040\""), std::string::npos);
  EXPECT_NE(svg.find("<path fill=\"#000000\" fill-rule=\"evenodd\" transform=\"translate(120 120)\" d=\"M3 2"),
            std::string::npos);
  EXPECT_NE(svg.find("\"/>\n<g fill=\"none\""), std::string::npos);
  EXPECT_TRUE(svg.ends_with("photo - trame</text>\n</svg>\n"));
}

TEST(LayeredSvg, ExactDocumentWithPaperAndLayers) {
  std::vector<SvgLayer> layers = {{"Blanc", "#ffffff", single_pixel(), false, {}},
                                  {"Rouge vif", "#FF0000", {}, true, {}}};
  SvgOptions options;
  options.paper = "#FFFFFF";
  const std::string svg = write_layered_svg(layers, 6, 5, 300.0f, options);
  EXPECT_EQ(svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" "
            "width=\"0.0200in\" height=\"0.0167in\" viewBox=\"0 0 6 5\" shape-rendering=\"crispEdges\">\n"
            "<rect id=\"papier\" x=\"0\" y=\"0\" width=\"6\" height=\"5\" fill=\"#FFFFFF\"/>\n"
            "<g id=\"Blanc\" inkscape:groupmode=\"layer\" inkscape:label=\"Blanc\">"
            "<path fill=\"#ffffff\" fill-rule=\"evenodd\" d=\"M3 2h1v1h-1z\"/></g>\n"
            "<g id=\"Rouge_vif\" inkscape:groupmode=\"layer\" inkscape:label=\"Rouge vif\" "
            "style=\"mix-blend-mode:multiply\"><path fill=\"#FF0000\" fill-rule=\"evenodd\" d=\"\"/></g>\n"
            "\n</svg>\n");
}

TEST(LayeredSvg, MarksLayerAndTransforms) {
  std::vector<SvgLayer> layers = {{"C", "#00A0E9", single_pixel(), true, {}},
                                  {"M", "#E4007F", single_pixel(), true, {}}};
  SvgOptions options;
  options.marks = marks_geometry(1000, 800, 300.0f, "t");
  const std::string svg = write_layered_svg(layers, 1000, 800, 300.0f, options);
  EXPECT_NE(svg.find("width=\"4.1333in\" height=\"3.4667in\" viewBox=\"0 0 1240 1040\""), std::string::npos);
  EXPECT_NE(svg.find("style=\"mix-blend-mode:multiply\" transform=\"translate(120 120)\"><path"), std::string::npos);
  std::size_t transforms = 0;
  for (std::size_t at = svg.find("translate(120 120)"); at != std::string::npos;
       at = svg.find("translate(120 120)", at + 1)) {
    ++transforms;
  }
  EXPECT_EQ(transforms, 2u);
  EXPECT_NE(svg.find("<g id=\"reperes\" inkscape:groupmode=\"layer\" inkscape:label=\"Rep\u00E8res\"><g fill=\"none\""),
            std::string::npos);
  EXPECT_TRUE(svg.ends_with("</text></g>\n</svg>\n"));
  EXPECT_EQ(svg.find("<rect"), std::string::npos);
}

TEST(LayerNames, IdsAndLabels) {
  const struct {
    const char* name;
    const char* id;
    const char* label;
  } cases[] = {
      {"Rouge vif", "Rouge_vif", "Rouge vif"},
      {"A & B", "A___B", "A  B"},
      {"\u00C9lan-2", "\u00C9lan-2", "\u00C9lan-2"},
      {"\u65E5\u672C", "\u65E5\u672C", "\u65E5\u672C"},
      {"\"<x>\"", "__x__", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layer_id(c.name), c.id) << c.name;
    EXPECT_EQ(layer_label(c.name), c.label) << c.name;
  }
}

TEST(InkColorText, ChannelsClampAndRound) {
  EXPECT_EQ(ink_color_text(0.0f, 160.0f / 255.0f, 233.0f / 255.0f), "#00A0E9");
  EXPECT_EQ(ink_color_text(-0.5f, 2.0f, 0.5f), "#00FF80");  // 127.5 rounds away from zero
  EXPECT_EQ(retitle_for_all_plates("p - C - 15\u00B0 - C - x", "C", "composite"), "p - composite - 15\u00B0 - C - x");
  EXPECT_EQ(retitle_for_all_plates("no match", "C", "couches"), "no match");
}

TEST(SvgText, OutsideTextCannotBreakTheDocument) {
  std::vector<SvgLayer> layers = {{"x\" onload=\"y", "#000\"/>", single_pixel(), false, {}},
                                  {"x\" onload=\"y", "#000000", single_pixel(), false, {}}};
  SvgOptions options;
  options.paper = "\"/><script>alert(1)</script>";
  options.marks = marks_geometry(100, 80, 300.0f, "a</text><x>\x01");
  const std::string svg = write_layered_svg(layers, 100, 80, 300.0f, options);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find("fill=\"&quot;/&gt;&lt;script&gt;"), std::string::npos);
  // Two layers of one name get distinct ids.
  EXPECT_NE(svg.find("id=\"x__onload__y\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"x__onload__y-2\""), std::string::npos);
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  const auto [status, messages] = xmllint(svg, "hostile");
  EXPECT_EQ(status, 0) << messages;
}

TEST(SvgText, XmllintAcceptsEveryVariant) {
  if (!tool_available("xmllint")) GTEST_SKIP() << "xmllint not installed";
  const Contours ring = {{{1, 1}, {5, 1}, {5, 5}, {1, 5}}, {{2, 2}, {2, 4}, {4, 4}, {4, 2}}};
  std::vector<SvgLayer> layers = {{"Blanc", "#ffffff", ring, false, {}},
                                  {"Fluorescent_Pink", "#FF48B0", ring, true, {}}};
  int variant = 0;
  for (const bool smooth : {false, true}) {
    for (const bool marks : {false, true}) {
      for (const bool paper : {false, true}) {
        SvgOptions options;
        options.smooth = smooth;
        options.eps = smooth ? 0.6f : 0.0f;
        if (marks) options.marks = marks_geometry(7, 6, 300.0f, "photo - C - 15\u00B0 - 10 lpi & <co>");
        if (paper) options.paper = "";
        const std::string plain = write_plain_svg(ring, {}, 7, 6, 300.0f, options);
        const std::string layered = write_layered_svg(layers, 7, 6, 300.0f, options);
        for (const std::string* svg : {&plain, &layered}) {
          const auto [status, messages] = xmllint(*svg, "variant" + std::to_string(variant++));
          EXPECT_EQ(status, 0) << messages << *svg;
        }
      }
    }
  }
}

struct Plate {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
};

// Ink '#', paper '.'.
Plate plate_from_rows(const std::vector<std::string>& rows) {
  Plate plate{static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), {}};
  for (const std::string& row : rows) {
    for (const char c : row) plate.bytes.push_back(c == '#' ? 0 : 255);
  }
  return plate;
}

// A ring, in its hole a ring, in that one's hole a ring holding a single pixel.
Plate nested_rings() {
  return plate_from_rows({
      "#############",
      "#...........#",
      "#.#########.#",
      "#.#.......#.#",
      "#.#.#####.#.#",
      "#.#.#...#.#.#",
      "#.#.#.#.#.#.#",
      "#.#.#...#.#.#",
      "#.#.#####.#.#",
      "#.#.......#.#",
      "#.#########.#",
      "#...........#",
      "#############",
  });
}

// A bare document around path elements, at one unit a pixel.
std::string document_of(const std::string& body, const Plate& plate, bool smooth) {
  const std::string w = std::to_string(plate.width), h = std::to_string(plate.height);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
         " " + h + "\" shape-rendering=\"" + (smooth ? "geometricPrecision" : "crispEdges") + "\">" + body + "</svg>";
}

// The document as the writers made it before: every polygon in one path of the long form.
std::string one_long_path(const Plate& plate, float eps, bool smooth) {
  const Contours contours = trace_contours(plate.bytes, plate.width, plate.height);
  return document_of("<path fill-rule=\"evenodd\" d=\"" +
                         contours_path_data(contours, {plate.width, plate.height}, eps, smooth) + "\"/>",
                     plate, smooth);
}

std::string path_elements(const Plate& plate, float eps, bool smooth, std::size_t budget, std::size_t* count) {
  const PlateOutlines outlines = trace_plate_outlines(plate.bytes, plate.width, plate.height);
  std::string body;
  append_path_elements(body, outlines.contours, outlines.areas, {plate.width, plate.height}, eps, smooth,
                       "<path fill-rule=\"evenodd\" d=\"", "\"/>", budget);
  *count = 0;
  for (std::size_t at = body.find("<path"); at != std::string::npos; at = body.find("<path", at + 1)) ++*count;
  return document_of(body, plate, smooth);
}

TEST(PlateOutlines, EachRingIsOneAreaWithItsHole) {
  const Plate plate = nested_rings();
  const PlateOutlines outlines = trace_plate_outlines(plate.bytes, plate.width, plate.height);
  EXPECT_EQ(outlines.contours, trace_contours(plate.bytes, plate.width, plate.height));
  // Outline and hole of the outer ring, of the middle ring, of the inner ring, then the pixel.
  EXPECT_EQ(outlines.areas, (std::vector<std::uint32_t>{0, 0, 1, 1, 2, 2, 3}));
  // Two arms that meet only further down are one area; ink touching at a corner is not.
  const Plate arms = plate_from_rows({"#.#.", "#.#.", "###.", "...#"});
  EXPECT_EQ(trace_plate_outlines(arms.bytes, arms.width, arms.height).areas, (std::vector<std::uint32_t>{0, 1}));
}

std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int tolerance) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += std::abs(int{a[i]} - int{b[i]}) > tolerance;
  return count;
}

TEST(PathElements, SplitPathsDrawWhatOnePathDraws) {
  if (!tool_available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  std::vector<Plate> plates = {nested_rings()};
  // Random plates, dark enough that one area holds many holes with islands in them.
  Mulberry32 rng(3);
  for (const double density : {0.35, 0.6, 0.75}) {
    Plate plate{90, 70, {}};
    for (std::uint32_t i = 0; i < plate.width * plate.height; ++i) plate.bytes.push_back(rng.next() < density ? 0 : 255);
    plates.push_back(plate);
  }
  for (const Plate& plate : plates) {
    const std::vector<std::uint8_t> one = rsvg_render_gray(one_long_path(plate, 0.0f, false), plate.width, plate.height);
    ASSERT_EQ(one.size(), plate.bytes.size());
    EXPECT_EQ(one, plate.bytes);
    // A budget of one byte gives every area its own element and cuts every area into tiles
    // down to single pixels; larger ones pack several areas, or tiles of other areas, into each
    // element.
    for (const std::size_t budget : {std::size_t{1}, std::size_t{200}, std::size_t{1500}, std::size_t{4000},
                                     path_data_budget}) {
      std::size_t count = 0;
      const std::vector<std::uint8_t> split =
          rsvg_render_gray(path_elements(plate, 0.0f, false, budget, &count), plate.width, plate.height);
      EXPECT_EQ(split, one) << "budget " << budget << ", " << count << " elements";
      if (budget == path_data_budget) {
        EXPECT_EQ(count, 1u);
      }
      if (budget == 1) {
        EXPECT_GT(count, 3u);
      }
    }
    // Smooth outlines: areas kept whole draw the same. Cut into a few tiles, which meet on pixel
    // edges, with the points where curves cross a cut rounded to a hundredth of a pixel: at most
    // a renderer's sample row (17/255) changes here and there.
    const std::string smooth_text = one_long_path(plate, 0.6f, true);
    const std::vector<std::uint8_t> smooth = rsvg_render_gray(smooth_text, plate.width, plate.height);
    std::size_t count = 0;
    const std::vector<std::uint8_t> whole =
        rsvg_render_gray(path_elements(plate, 0.6f, true, smooth_text.size(), &count), plate.width, plate.height);
    EXPECT_EQ(differing(whole, smooth, 2), 0u);
    const std::vector<std::uint8_t> banded =
        rsvg_render_gray(path_elements(plate, 0.6f, true, smooth_text.size() / 8, &count), plate.width, plate.height);
    EXPECT_LT(differing(banded, smooth, 64), plate.bytes.size() / 100 + 8) << count << " elements";
    EXPECT_EQ(differing(banded, smooth, 160), 0u) << count << " elements";
    EXPECT_EQ(differing(banded, smooth, 20), 0u) << count << " elements";
  }
}

// The path elements a plate's outlines make, as the plain writer opens and closes them.
std::string plate_paths(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height,
                        float eps, bool smooth, std::size_t budget) {
  const PlateOutlines outlines = trace_plate_outlines(bytes, width, height);
  std::string body;
  append_path_elements(body, outlines.contours, outlines.areas, {width, height}, eps, smooth,
                       "<path fill=\"#000000\" fill-rule=\"evenodd\" d=\"", "\"/>\n", budget);
  return body;
}

std::vector<std::size_t> data_sizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  for (std::size_t at = text.find(" d=\""); at != std::string::npos; at = text.find(" d=\"", at + 1)) {
    sizes.push_back(text.find('"', at + 4) - (at + 4));
  }
  return sizes;
}

// A quarter of an hour unoptimised under the sanitizers: only the optimised build runs it
// (ONDARINE_OPTIMISED_ONLY_TESTS).
TEST(PathElements, CutAreasTakeAboutTheTextOfTheWholeArea) {
  // Large plates of every pattern mode at the default settings: their large ink areas (long
  // lines, dark grounds full of holes) are cut into many tiles.
  constexpr std::uint32_t width = 2400, height = 2000;
  const float eps = ImgParams{}.svg_eps;
  const bool smooth = ImgParams{}.svg_smooth;
  for (const std::string& mode : screened_modes()) {
    const std::vector<std::uint8_t> plate = screened_plate(mode, width, height);
    const std::string whole = plate_paths(plate, width, height, eps, smooth, std::numeric_limits<std::size_t>::max());
    ASSERT_EQ(data_sizes(whole).size(), 1u) << mode;
    // The default budget, and a smaller one that cuts smaller areas into smaller tiles.
    for (const std::size_t budget : {path_data_budget, std::size_t{4096}}) {
      const std::string cut = plate_paths(plate, width, height, eps, smooth, budget);
      const std::vector<std::size_t> sizes = data_sizes(cut);
      EXPECT_GT(sizes.size(), whole.size() / budget / 2) << mode << " budget " << budget;
      EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), 3 * budget) << mode << " budget " << budget;
      // Every element's own tags included; smaller tiles cost a little more.
      EXPECT_LT(static_cast<double>(cut.size()), (budget == path_data_budget ? 1.03 : 1.06) * static_cast<double>(whole.size()))
          << mode << " budget " << budget << ": " << cut.size() << " bytes in " << sizes.size()
          << " elements against " << whole.size();
    }
  }
}

// The largest difference between two drawings, and the largest mean difference along a row or
// a column (where a seam would show as a line).
struct DrawingDifference {
  int largest = 0;
  double line = 0.0;
};
DrawingDifference drawing_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                     std::uint32_t width, std::uint32_t height) {
  DrawingDifference d;
  std::vector<double> rows(height, 0.0), columns(width, 0.0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const int diff = std::abs(int{a[std::size_t{y} * width + x]} - int{b[std::size_t{y} * width + x]});
      d.largest = std::max(d.largest, diff);
      rows[y] += diff;
      columns[x] += diff;
    }
  }
  for (const double r : rows) d.line = std::max(d.line, r / width);
  for (const double c : columns) d.line = std::max(d.line, c / height);
  return d;
}

TEST(PathElements, CutAreasDrawWithoutSeams) {
  if (!tool_available("rsvg-convert")) GTEST_SKIP() << "rsvg-convert not installed";
  // Noise dark enough to join into one area full of holes, and an error-diffused and a lines
  // plate, all at the default settings: rounded outlines whose soft edges cross the cuts.
  // librsvg's rasteriser covers a pixel row exactly, or in 15 sample rows when some edge of the
  // same path element ends inside that row; so wherever a nearly level edge runs, any split into
  // elements (whole areas too) may shade a pixel one sample row (17/255) apart, and rounding the
  // points where cuts cross slanted outlines adds a little. The noise plate has no such edges.
  constexpr std::uint32_t width = 1001, height = 777;
  const struct {
    const char* name;
    std::vector<std::uint8_t> plate;
    int largest;
    double line;
  } plates[] = {{"noise 72 %", noise_plate(width, height, 0.72, 5), 16, 0.5},
                {"ed", screened_plate("ed", width, height), 20, 0.5},
                {"ln", screened_plate("ln", width, height), 20, 6.0}};
  const float eps = ImgParams{}.svg_eps;
  const bool smooth = ImgParams{}.svg_smooth;
  const Plate frame{width, height, {}};
  for (const auto& [name, plate, largest, line] : plates) {
    const std::string whole = plate_paths(plate, width, height, eps, smooth, std::numeric_limits<std::size_t>::max());
    const std::string cut = plate_paths(plate, width, height, eps, smooth, path_data_budget);
    ASSERT_GT(data_sizes(cut).size(), 8u) << name;
    const std::vector<std::uint8_t> one = rsvg_render_gray(document_of(whole, frame, smooth), width, height);
    const std::vector<std::uint8_t> tiles = rsvg_render_gray(document_of(cut, frame, smooth), width, height);
    ASSERT_EQ(one.size(), plate.size()) << name;
    ASSERT_EQ(tiles.size(), plate.size()) << name;
    const DrawingDifference d = drawing_difference(one, tiles, width, height);
    EXPECT_LE(d.largest, largest) << name;
    EXPECT_LT(d.line, line) << name;
    // Straight outlines without simplification draw the plate itself, tiles or not.
    const std::string exact = plate_paths(plate, width, height, 0.0f, false, path_data_budget);
    EXPECT_EQ(rsvg_render_gray(document_of(exact, frame, false), width, height), plate) << name;
  }
}

}  // namespace
}  // namespace ondarine
