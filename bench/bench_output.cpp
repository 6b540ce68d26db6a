// Output files of a large plate: tracing, SVG text and the PDF of four plates; and the SVG
// plates of every pattern mode, with large ink areas cut into tiles against one path of all,
// with the memory the writer takes. Run a group "svg-XX" alone (ondarine_bench svg-ln) for the
// process's peak to be that mode's.
#include "bench.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dither/error_diffusion.hpp"
#include "output/pdf_writer.hpp"
#include "output/svg_writer.hpp"
#include "platform/memory.hpp"
#include "screened_plates.hpp"
#include "vector/contours.hpp"
#include "vector/path_data.hpp"
#include "params/img_params.hpp"

namespace {

using namespace ondarine;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

// An amplitude-modulated screen: round dots on a grid turned by `angle`, 10 pixels apart,
// growing from left to right and top to bottom from 2 % to 90 % coverage.
std::vector<std::uint8_t> am_plate(float angle_degrees) {
  // One byte a pixel: 255 is bare paper and 0 is ink. The plate starts as paper and the loop only
  // ever sets ink.
  std::vector<std::uint8_t> plate(std::size_t{kWidth} * kHeight, 255);
  const float period = 10.0f;
  const float a = angle_degrees * 3.14159265f / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // u and v are the pixel's place on the turned grid, counted in cells; du and dv are its
      // offset from the centre of its own cell, from -0.5 to 0.5. At angle 0 the pixel x = 13, y =
      // 0 has u = 1.3 and du = -0.2, v = 0 and dv = -0.5.
      const float u = (c * x + s * y) / period;
      const float v = (-s * x + c * y) / period;
      const float du = u - std::floor(u) - 0.5f, dv = v - std::floor(v) - 0.5f;
      // The mean of the two fractions across and down: 0.02 in the first corner, 0.46 at the
      // middle of the plate, just under 0.90 in the last corner.
      const float tone = 0.02f + 0.88f * (0.5f * x / kWidth + 0.5f * y / kHeight);
      // A cell has area 1, so a disc covering `tone` of it has this radius in cells: 0.08 (0.8
      // pixel) at 2 %, 0.535 at 90 %. Above 0.5, from a tone of about 0.785, neighbouring dots
      // join, and since their discs then overlap the ink falls a little short of `tone`.
      const float radius = std::sqrt(tone / 3.14159265f);
      if (du * du + dv * dv <= radius * radius) plate[std::size_t{y} * kWidth + x] = 0;
    }
  }
  return plate;
}

// The first call builds all four plates, whichever index is asked, and they stay for the rest of
// the run, 12 MB each. The index must be 0 to 3; it is not checked.
const std::vector<std::uint8_t>& plate_at(int index) {
  static const std::vector<std::vector<std::uint8_t>> plates = {am_plate(15.0f), am_plate(75.0f), am_plate(0.0f),
                                                                am_plate(45.0f)};
  return plates[static_cast<std::size_t>(index)];
}

// Decimal megabytes, for file sizes; memory is given by mib() in units of 2^20 bytes. 12,000,000
// bytes read 12.0 here and 11.4 there.
std::string megabytes(std::size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1.0e6);
  return text;
}

// Tracing by itself. The SVG cases that follow call trace_plate_outlines instead, because
// write_plain_svg needs the areas along with the contours.
const bench::Register trace("output", "trace 4000x3000 AM plate", [] {
  const Contours contours = trace_contours(plate_at(0), kWidth, kHeight);
  return std::to_string(contours.size()) + " polygons";
}, 3);

const bench::Register svg_smooth("output", "trace + plain SVG, eps 0.6 smooth", [] {
  SvgOptions options;
  options.eps = 0.6f;
  options.smooth = true;
  const PlateOutlines outlines = trace_plate_outlines(plate_at(0), kWidth, kHeight);
  const std::string svg = write_plain_svg(outlines.contours, outlines.areas, kWidth, kHeight, 300.0f, options);
  return megabytes(svg.size());
}, 3);

// The options stay as SvgOptions makes them, so the title's "eps 0 straight" holds only while
// those are its defaults.
const bench::Register svg_straight("output", "trace + plain SVG, eps 0 straight", [] {
  SvgOptions options;
  const PlateOutlines outlines = trace_plate_outlines(plate_at(0), kWidth, kHeight);
  const std::string svg = write_plain_svg(outlines.contours, outlines.areas, kWidth, kHeight, 300.0f, options);
  return megabytes(svg.size());
}, 3);

// An error-diffused plate of a tone swelling from light to dark and back: separate dots, and
// dots merged into large ink areas full of holes.
const std::vector<std::uint8_t>& diffused_plate() {
  static const std::vector<std::uint8_t> plate = [] {
    // Only red is written below; green, blue and alpha keep 255.
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 255);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        // The tone runs between 0.05 and 0.95, so red lies between 13 and 242. One swell is about
        // 1571 pixels wide and 1257 high, which puts some two and a half of them across the plate
        // each way.
        const double tone = 0.5 + 0.45 * std::sin(x * 0.004) * std::cos(y * 0.005);
        rgba[(std::size_t{y} * kWidth + x) * 4] = static_cast<std::uint8_t>(std::lround(tone * 255.0));
      }
    }
    const std::vector<std::uint8_t> dithered = error_diffuse(rgba, kWidth, kHeight, 1, DitherParams{}, 1);
    std::vector<std::uint8_t> bytes(std::size_t{kWidth} * kHeight);
    // Back to one byte a pixel, read from red alone. The sense is turned over: a nonzero sample
    // becomes ink (0) and a zero one paper (255), the values am_plate uses too.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = dithered[i * 4] != 0 ? 0 : 255;
    return bytes;
  }();
  return plate;
}

const bench::Register svg_diffused("output", "trace + plain SVG 4000x3000 ED, defaults", [] {
  SvgOptions options;
  options.eps = 0.6f;
  options.smooth = true;
  const PlateOutlines outlines = trace_plate_outlines(diffused_plate(), kWidth, kHeight);
  const std::string svg = write_plain_svg(outlines.contours, outlines.areas, kWidth, kHeight, 300.0f, options);
  std::size_t paths = 0, largest = 0;
  // The space in the searched text keeps attributes that merely end in d, such as id, from being
  // counted. The match is 4 characters long, so the data starts at at + 4 and runs to the next
  // quote: in <path d="M0 0"/> the match is at 5, the data starts at 9, the quote is at 13, and
  // the length is 4.
  for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
    ++paths;
    largest = std::max(largest, svg.find('"', at + 4) - (at + 4));
  }
  return megabytes(svg.size()) + ", " + std::to_string(paths) + " paths, largest d " + megabytes(largest);
}, 3);

// The same plate's path data as one path in the long form, as the files held it before.
const bench::Register svg_diffused_long("output", "trace + one long path 4000x3000 ED, defaults", [] {
  const Contours contours = trace_contours(diffused_plate(), kWidth, kHeight);
  // The size is that of the path data alone, with no SVG text around it.
  return megabytes(contours_path_data(contours, {kWidth, kHeight}, 0.6f, true).size());
}, 3);

const bench::Register pdf("output", "PDF of 4 plates 4000x3000", [] {
  std::vector<PdfPage> pages;
  for (int i = 0; i < 4; ++i) pages.push_back({"plate", plate_at(i), kWidth, kHeight});
  const auto bytes = write_pdf(pages, 300.0f, false, "bench");
  // If write_pdf fails, its error text becomes the note in place of the size.
  return bytes ? megabytes(bytes->size()) : bytes.error();
}, 3);

const bench::Register pdf_marks("output", "PDF of 4 plates 4000x3000 with marks", [] {
  std::vector<PdfPage> pages;
  // Besides the marks flag, the page title differs from the case above: it is longer and holds a
  // degree sign, which is not ASCII.
  for (int i = 0; i < 4; ++i) pages.push_back({"photo - C - 15\u00B0 - 10 lpi - 300 dpi", plate_at(i), kWidth, kHeight});
  const auto bytes = write_pdf(pages, 300.0f, true, "bench");
  return bytes ? megabytes(bytes->size()) : bytes.error();
}, 3);

// 4000 x 3500 plates at the default settings (simplified, smooth), written as the plain file
// does (tiles of about path_data_budget) and as one path element with every area whole.
constexpr std::uint32_t kPlateWidth = 4000, kPlateHeight = 3500;

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Nothing is kept between calls: each one screens and traces its plate again, and the note's own
// writing time leaves both out.
std::string svg_sizes(const std::string& mode) {
  const std::vector<std::uint8_t> plate = screened_plate(mode, kPlateWidth, kPlateHeight);
  const PlateOutlines outlines = trace_plate_outlines(plate, kPlateWidth, kPlateHeight);
  // Read once the plate and its outlines exist, so the figure already includes them and the rise
  // to the peak is not charged with their final size. A system that cannot tell gives 0.
  const std::uint64_t before = platform::resident_bytes().value_or(0);
  SvgOptions options;
  // Taken from a fresh ImgParams, so the case follows the program's defaults when they change.
  options.eps = ImgParams{}.svg_eps;
  options.smooth = ImgParams{}.svg_smooth;
  const auto start = std::chrono::steady_clock::now();
  std::size_t tiled = 0, paths = 0, largest = 0;
  {
    // The inner block frees this text before the single path is built, so the two large strings
    // are never held together. The time taken below covers the writing and also the count of
    // paths.
    const std::string svg = write_plain_svg(outlines.contours, outlines.areas, kPlateWidth, kPlateHeight, 300.0f, options);
    tiled = svg.size();
    for (std::size_t at = svg.find(" d=\""); at != std::string::npos; at = svg.find(" d=\"", at + 1)) {
      ++paths;
      largest = std::max(largest, svg.find('"', at + 4) - (at + 4));
    }
  }
  const double write_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // This must be read before `whole` is filled, or the single long path would count towards the
  // peak. It is the highest point of the process so far, screening and tracing included.
  const std::uint64_t peak = platform::peak_resident_bytes().value_or(0);
  std::string whole;
  // With the largest possible budget no area is ever cut into tiles.
  append_path_elements(whole, outlines.contours, outlines.areas, {kPlateWidth, kPlateHeight}, options.eps,
                       options.smooth, "<path fill=\"#000000\" fill-rule=\"evenodd\" d=\"", "\"/>\n",
                       std::numeric_limits<std::size_t>::max());
  char note[256];
  // The percentage is what tiling adds: 10.3 MB against 10.0 MB gives +3.00 %. The tiled size is
  // that of the complete SVG text, the other that of the path elements alone.
  std::snprintf(note, sizeof note,
                "tiled %s in %zu paths (largest d %.1f KB), one path %s: %+.2f %%; writing %.0f ms; "
                "resident before %.0f MiB, peak %.0f MiB",
                megabytes(tiled).c_str(), paths, static_cast<double>(largest) / 1000.0, megabytes(whole.size()).c_str(),
                100.0 * (static_cast<double>(tiled) / static_cast<double>(whole.size()) - 1.0), write_ms,
                mib(before), mib(peak));
  return note;
}

// The mode code appears twice in each of these lines, in the group's name and in the call. Keep
// them equal, since the group is how a mode is run by itself.
const bench::Register svg_ln("svg-ln", "SVG 4000x3500 lines (fine), defaults", [] { return svg_sizes("ln"); }, 1);
const bench::Register svg_bc("svg-bc", "SVG 4000x3500 rocker, defaults", [] { return svg_sizes("bc"); }, 1);
const bench::Register svg_sp("svg-sp", "SVG 4000x3500 spirals, defaults", [] { return svg_sizes("sp"); }, 1);
const bench::Register svg_am("svg-am", "SVG 4000x3500 AM dots, defaults", [] { return svg_sizes("am"); }, 1);
const bench::Register svg_bn("svg-bn", "SVG 4000x3500 blue noise, defaults", [] { return svg_sizes("bn"); }, 1);
const bench::Register svg_ed("svg-ed", "SVG 4000x3500 error diffusion, defaults", [] { return svg_sizes("ed"); }, 1);
const bench::Register svg_fl("svg-fl", "SVG 4000x3500 flow lines, defaults", [] { return svg_sizes("fl"); }, 1);
const bench::Register svg_rd("svg-rd", "SVG 4000x3500 rd-like field, defaults", [] { return svg_sizes("rd"); }, 1);

}  // namespace
