/*
 * Runs the application's own rendering, export and video code on a built-in picture and judges the
 * results by simple pixel and frame counts. run_selftest creates the GPU context and one document,
 * then passes both in a Run through the mode loop, the spot composite and the video check. These
 * steps share the document, so settings made by one are still there in the next and end up in the
 * saved project. A doubtful result raises the failure count, while a returned error stops
 * everything. The functions after the unnamed namespace only measure, judge or format values.
 */
#include "selftest/selftest.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "app/blocking_render.hpp"
#include "base/numeric.hpp"
#include "codec/png_encode.hpp"
#include "doc/doc.hpp"
#include "engine/tile_builder.hpp"
#include "export/export_plates.hpp"
#include "export/view_export.hpp"
#include "export/write_file.hpp"
#include "gpu/gpu_context.hpp"
#include "input/demo_image.hpp"
#include "output/number_text.hpp"
#include "platform/platform.hpp"
#include "platform/signals.hpp"
#include "store/project_text.hpp"
#include "video/find_tool.hpp"
#include "video/frame_reader.hpp"
#include "video/video_probe.hpp"

namespace ondarine {

namespace {

namespace fs = std::filesystem;
using Fault = std::unexpected<std::string>;

// Each line is flushed at once, so that ffmpeg's own messages land in order and a run that
// hangs still shows how far it came.
void print_line(const std::string& line) {
  // Written by length rather than through a format string, so a percent sign in the text is
  // printed as it is.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The name is UTF-8 and goes through path_from_utf8, so that accents survive where paths are not
// UTF-8.
std::expected<void, std::string> write_named(const fs::path& folder, const std::string& name,
                                             std::span<const std::uint8_t> bytes) {
  return write_file(folder / platform::path_from_utf8(name), bytes);
}

// Writes each file as prefix + its own name; the count of files written.
std::expected<std::size_t, std::string> write_prefixed(const fs::path& folder, const std::string& prefix,
                                                       std::span<const ExportFile> files) {
  // The first write that fails ends the loop, and files written before it stay in the folder. The
  // full count is therefore right whenever it is returned.
  for (const ExportFile& file : files) {
    if (auto written = write_named(folder, prefix + file.name, file.bytes); !written) return Fault(written.error());
  }
  return files.size();
}

// Uses the steady clock, so a change of the system time cannot distort a duration; fractions of a
// millisecond are cut off.
std::int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The prepared pattern of modes that have one, built on the calling thread and installed as an
// applied pattern job would.
std::expected<void, std::string> install_motif(GpuContext& gpu, Doc& doc) {
  const ScreenScale scale = doc.screen_scale(gpu.max_texture_side());
  // build_motif expects a cancel flag and a progress counter. Here the caller simply waits, so the
  // flag stays false and the progress is not read.
  const std::atomic<bool> never_cancelled{false};
  std::atomic<std::uint32_t> progress{0};
  auto motif = build_motif(gpu, doc.state.pat, std::nullopt, scale.scale, never_cancelled, progress);
  if (!motif) return Fault(motif.error());
  // The parts are moved out of the motif, which must not be used after this call.
  return set_render_result(gpu, doc, std::move(motif->raw), std::move(motif->tile), false, std::move(motif->mode));
}

// Drops the installed pattern, the stored keys and the dither plates together, so that a mode
// cannot be judged on what the mode before it left in the document.
void forget_pattern(Doc& doc) {
  doc.motif.reset();
  doc.flow_tile_key.reset();
  doc.render.dither_key.reset();
  doc.render.dither_plates.clear();
}

// Gives "-" when no motif is installed, as for "ed" and "fl" after forget_pattern, and also when
// the motif has no tile.
std::string tile_text(const Doc& doc) {
  if (!doc.motif || !doc.motif->tile) return "-";
  const ThresholdTile& tile = *doc.motif->tile;
  return std::to_string(tile.width) + "×" + std::to_string(tile.height) + " " + tile.label;
}

// What the steps share. The failure count adds up over all of them and is looked at once, at the
// end of run_selftest.
struct Run {
  std::shared_ptr<GpuContext> gpu;
  fs::path folder;
  Doc doc;
  std::int32_t failures = 0;
};

// Takes each mode through pattern, render, read-back, export and report. A failed render is
// counted and the loop moves on; a pattern, read-back, export or write that fails returns at once.
std::expected<void, std::string> screen_modes(Run& run) {
  Doc& doc = run.doc;
  for (const char* mode : selftest_modes) {
    const auto start = std::chrono::steady_clock::now();
    // Size and time are set again for every mode, so that the modes differ only in their pattern.
    doc.state.pat.mode = mode;
    doc.state.pat.w = 128;
    doc.state.pat.h = 128;
    doc.state.pat.time = 2.0f;
    forget_pattern(doc);
    doc.mark_render_dirty();

    // Error diffusion and flow lines are made from the tone image during the render.
    const std::string_view name(mode);
    // For the other modes the pattern has to be installed before the render that uses it.
    if (name != "fl" && name != "ed") {
      if (auto installed = install_motif(*run.gpu, doc); !installed) return installed;
    }
    if (auto rendered = render_blocking(*run.gpu, doc); !rendered) {
      print_line("  " + std::string(mode) + ": ECHEC " + rendered.error());
      ++run.failures;
      // No plates exist to measure or export, so this mode gets no report line besides the
      // failure.
      continue;
    }
    auto plates = read_doc_plates(*run.gpu, doc);
    // Three cases end here: the read failed, it gave no result, or the result holds no plate. Past
    // this line front() is valid.
    if (!plates || !*plates || (*plates)->plates.empty()) return Fault("plaques illisibles");
    const PlateBitmaps& bitmaps = **plates;
    // Only the first plate is judged, even when the document yields several.
    const float ink = ink_share(bitmaps.plates.front(), bitmaps.width, bitmaps.height);

    const ExportDocument document = export_document_of(doc, bitmaps);
    // With the prefix, plates of the same name from two modes become separate files, such as "rd_"
    // and "am_" plus the name.
    const std::string prefix = std::string(mode) + "_";
    auto pngs = export_png_plates(bitmaps, doc.state.img, document);
    if (!pngs) return Fault(pngs.error());
    auto png_count = write_prefixed(run.folder, prefix, *pngs);
    if (!png_count) return Fault(png_count.error());
    const std::vector<ExportFile> svgs = export_svg_plates(bitmaps, doc.state.img, document);
    auto svg_count = write_prefixed(run.folder, prefix, svgs);
    if (!svg_count) return Fault(svg_count.error());

    ModeReport report;
    report.mode = mode;
    report.width = bitmaps.width;
    report.height = bitmaps.height;
    report.ink = ink;
    report.tile = tile_text(doc);
    report.files = *png_count + *svg_count;
    // The verdict comes after the exports, so a suspect mode still leaves its files for
    // inspection.
    report.passed = ink_share_plausible(ink);
    // The time covers the whole pass, with encoding and writing the files, not just the render.
    report.milliseconds = milliseconds_since(start);
    if (!report.passed) ++run.failures;
    print_line(mode_line(report));
  }
  return {};
}

// Checks several inks at once, with the underbase, the paper colour and the marks switched on.
// Nothing is left to try after a failed render here, so it returns an error instead of counting
// one.
std::expected<void, std::string> screen_spot_composite(Run& run) {
  Doc& doc = run.doc;
  doc.state.pat.mode = "bc";
  // A reference into the document: the settings below take effect in doc itself and are the ones
  // the exports read later.
  ImgParams& img = doc.state.img;
  img.mode = "spot";
  img.under = true;
  img.paper = "#141414";
  img.marks = true;
  img.svg_out = "layersInk";
  // The old motif goes first and the render is marked dirty, so install_motif and render_blocking
  // work from the settings just made.
  doc.motif.reset();
  doc.mark_render_dirty();

  if (auto installed = install_motif(*run.gpu, doc); !installed) return installed;
  if (auto rendered = render_blocking(*run.gpu, doc); !rendered) return Fault(rendered.error());
  auto plates = read_doc_plates(*run.gpu, doc);
  if (!plates || !*plates || (*plates)->plates.empty()) return Fault("plaques");
  const PlateBitmaps& bitmaps = **plates;

  // One figure for each plate, in plate order, so the printed list can be matched to the plates.
  std::vector<float> coverages;
  for (const auto& plate : bitmaps.plates) {
    coverages.push_back(whole_percent_coverage(plate, bitmaps.width, bitmaps.height));
  }
  print_line(spot_line(bitmaps.plates.size(), coverages));

  auto png = render_view_png(*run.gpu, doc);
  if (!png || !*png) return Fault("composite");
  if (auto written = write_named(run.folder, "spot_composite.png", **png); !written) return written;

  const ExportDocument document = export_document_of(doc, bitmaps);
  const std::vector<ExportFile> svgs = export_svg_plates(bitmaps, img, document);
  if (auto written = write_prefixed(run.folder, "spot_", svgs); !written) return Fault(written.error());
  // The composite is optional: when the exporter returns none, the run goes on without that file.
  if (auto composite = export_svg_composite(bitmaps, img, document)) {
    if (auto written = write_named(run.folder, "spot_" + composite->name, composite->bytes); !written)
      return written;
  }
  auto pdf = export_pdf(bitmaps, img, document);
  if (!pdf || !*pdf) return Fault("pdf");
  if (auto written = write_named(run.folder, (*pdf)->name, (*pdf)->bytes); !written) return written;

  // The view is fetched again as raw pixels, because the PNG written above is already encoded and
  // cannot be counted.
  auto view = render_view_rgba(*run.gpu, doc);
  if (!view || !*view) return Fault("composite");
  const float coloured = coloured_share((*view)->rgba, (*view)->width, (*view)->height);
  print_line(composite_line((*view)->width, (*view)->height, coloured));
  // At least 5 % of the pixels must be coloured: a view of 600 by 400 needs 12000 of its 240000.
  // Less is counted as a failure, with all files already written.
  if (coloured < 0.05f) ++run.failures;
  return {};
}

// Runs ffmpeg to its end and passes its messages on; its exit code, or the system's message
// when it cannot start.
std::expected<int, std::string> run_tool(const fs::path& program, const std::vector<std::string>& args) {
  // An error means that the program did not start. A program that ran and failed is reported by
  // its exit code, which the caller must test.
  auto child = platform::ChildProcess::spawn(program, args);
  if (!child) return Fault(child.error());
  // Both pipes at once: a chatty ffmpeg must never wait on the one not being read.
  const platform::ChildProcess::Outputs outputs = child->read_all_outputs().value_or(platform::ChildProcess::Outputs{});
  // Waiting comes after reading: a child blocked on a full pipe would never exit.
  const int code = child->wait();
  std::fwrite(outputs.out.data(), 1, outputs.out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(outputs.err.data(), 1, outputs.err.size(), stderr);
  std::fflush(stderr);
  return code;
}

// Makes a clip with ffmpeg and reads it back through the application's own probe and frame reader.
// A missing ffmpeg, or one that exits with an error, skips the check without counting a failure.
std::expected<void, std::string> check_video(Run& run) {
  const std::optional<fs::path> ffmpeg = ffmpeg_available() ? find_tool("ffmpeg") : std::nullopt;
  if (!ffmpeg) {
    print_line("  vidéo: ffmpeg absent (ignoré)");
    return {};
  }
  const RgbaImage demo = demo_image();
  std::vector<std::uint8_t> rgb;
  // Three of every four bytes are kept, since alpha is dropped: 8 bytes of RGBA become 6 of RGB.
  rgb.reserve(demo.pixels.size() / 4 * 3);
  // The bound i + 3 stops before an incomplete last pixel.
  for (std::size_t i = 0; i + 3 < demo.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), {demo.pixels[i], demo.pixels[i + 1], demo.pixels[i + 2]});
  }
  const fs::path still = run.folder / "demo_src.png";
  const fs::path clip = run.folder / "clip.mp4";
  if (auto written = write_file(still, encode_png(demo.width, demo.height, PngColor::Rgb, 8, rgb, std::nullopt));
      !written)
    return written;

  // Declared outside the block because the guard must end as soon as ffmpeg is done, while the
  // code is still needed after it.
  std::expected<int, std::string> code;
  {
    // A signal while ffmpeg writes the clip ends both and leaves no cut clip behind.
    const platform::RemovedOnSignal unfinished_clip(clip);
    code = run_tool(*ffmpeg, clip_arguments(still, clip));
  }
  if (!code) return Fault(code.error());
  if (*code != 0) {
    print_line("  vidéo: ffmpeg n'a pas produit le clip (ignoré)");
    return {};
  }
  auto info = probe_video(clip);
  if (!info) return Fault(info.error());
  // Asks for 6 frames per second at the clip's own size; over 2 s that makes about 12 frames.
  auto reader = open_video_frames(clip, 0.0f, 0.0f, 6.0f, info->width, info->height);
  if (!reader) return Fault(reader.error());
  std::uint64_t frames = 0;
  while (read_video_frame(*reader)) ++frames;
  // The reader is released before the verdict, once the last frame has been counted.
  reader->release();
  print_line(video_line(*info, frames));
  if (!clip_frame_count_plausible(frames)) ++run.failures;
  return {};
}

}  // namespace

// The product is formed in size_t, so large sides do not overflow 32 bits. The divisor stays width
// x height even if the plate is shorter, so missing bytes count as blank: two zero bytes on a 4 x
// 2 plate give 0.25.
float ink_share(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  if (pixels == 0) return 0.0f;
  std::size_t ink = 0;
  for (std::size_t i = 0; i < std::min(pixels, plate.size()); ++i) ink += plate[i] == 0 ? 1 : 0;
  return static_cast<float>(ink) / static_cast<float>(pixels);
}

// Compares neighbouring channels only: (200, 150, 150) counts with a difference of 50, while (100,
// 130, 160) does not, as both steps are 30. Small colour shifts in grey areas thus stay out of the
// count.
float coloured_share(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  if (pixels == 0) return 0.0f;
  std::size_t coloured = 0;
  // Stops at the shorter of the picture and the buffer; alpha is not read.
  for (std::size_t i = 0; i < pixels && 4 * i + 2 < rgba.size(); ++i) {
    const int r = rgba[4 * i];
    const int g = rgba[4 * i + 1];
    const int b = rgba[4 * i + 2];
    if (std::abs(r - g) > 40 || std::abs(g - b) > 40) ++coloured;
  }
  return static_cast<float>(coloured) / static_cast<float>(pixels);
}

float whole_percent_coverage(std::span<const std::uint8_t> plate, std::uint32_t width, std::uint32_t height) {
  // A share of 0.314 becomes 31.4 and then 31.
  return static_cast<float>(round_to<std::int32_t>(ink_share(plate, width, height) * 100.0f));
}

// No coverages give "[]", as the separator is written only before the second and later values.
std::string coverage_list_text(std::span<const float> coverages) {
  std::string text = "[";
  for (std::size_t i = 0; i < coverages.size(); ++i) {
    if (i > 0) text += ", ";
    append_fixed_float(text, coverages[i], 1);
  }
  return text + "]";
}

// A plate that came out blank or solid fails this test, whatever the mode.
bool ink_share_plausible(float ink) { return ink > 0.15f && ink < 0.85f; }

// Two frames either way are allowed around the expected 12, since the clip's ends may round
// differently.
bool clip_frame_count_plausible(std::uint64_t frames) { return frames >= 10 && frames <= 14; }

// A share of 0.314 is printed as 31.4 %. The last word is the verdict: OK, or SUSPECT for a mode
// counted as failed.
std::string mode_line(const ModeReport& report) {
  return "  " + report.mode + ": " + std::to_string(report.width) + "×" + std::to_string(report.height) +
         " px, encre " + fixed_float_text(report.ink * 100.0f, 1) + " %, tuile " + report.tile + ", " +
         std::to_string(report.files) + " fichiers, " + std::to_string(report.milliseconds) + " ms " +
         (report.passed ? "OK" : "SUSPECT");
}

// The coverages are already percentages here, unlike the shares that mode_line and composite_line
// multiply by 100.
std::string spot_line(std::size_t plate_count, std::span<const float> coverages) {
  return "  spot+blanc: " + std::to_string(plate_count) + " plaques, encre " + coverage_list_text(coverages) + " %";
}

std::string composite_line(std::uint32_t width, std::uint32_t height, float coloured) {
  return "  composite " + std::to_string(width) + "×" + std::to_string(height) + ", pixels colorés " +
         fixed_float_text(coloured * 100.0f, 1) + " %";
}

// The closing "6 i/s" is fixed text and has to agree with the rate check_video asks the reader
// for.
std::string video_line(const VideoInfo& info, std::uint64_t frames) {
  return "  vidéo: " + std::to_string(info.width) + "×" + std::to_string(info.height) + " " +
         fixed_float_text(info.duration, 1) + " s " + fixed_float_text(info.fps, 0) + " i/s → " +
         std::to_string(frames) + " images à 6 i/s";
}

// "-loop 1" repeats the still without end, so "-t 2" is what stops ffmpeg. "-y" overwrites a clip
// from an earlier run instead of asking. The yuv420p format needs even sides, which 600 by 400
// gives.
std::vector<std::string> clip_arguments(const fs::path& still, const fs::path& clip) {
  // The still is read as a plain file name: ffmpeg would otherwise take a "%d" anywhere in the
  // folder's path for a frame-number field and find no picture.
  return {"-y",      "-v",   "error",   "-f", "image2",  "-pattern_type", "none",
          "-loop",   "1",    "-i",      ffmpeg_input_arg(still),
          "-t",      "2",    "-r",      "12", "-pix_fmt", "yuv420p",       "-vf",
          "scale=600:400",   ffmpeg_input_arg(clip)};
}

std::expected<void, std::string> run_selftest(const fs::path& folder) {
  std::error_code error;
  // A folder that already exists is no error; files of the same names are replaced by the steps
  // below.
  fs::create_directories(folder, error);
  if (error) return Fault(error.message());

  // Works without a window, so the test can run from a console.
  auto gpu = GpuContext::create_headless();
  if (!gpu) return Fault("aucun GPU compatible");
  print_line("GPU ok, texture max " + std::to_string((*gpu)->max_texture_side()) + " px");

  Run run{*gpu, folder, Doc::create(State{}, "demo.png"), 0};
  RgbaImage demo = demo_image();
  // Only the pixel buffer is moved out of the picture; its width and height remain readable in the
  // same call.
  run.doc.image = SourceImage::create(std::move(demo.pixels), demo.width, demo.height, "demo.png");
  run.doc.state.img.scale = 50.0f;
  run.doc.state.img.lpi = 20.0f;
  run.doc.state.img.dpi = 150.0f;

  // The order matters for the project file: it records the settings that the spot composite made
  // last.
  if (auto done = screen_modes(run); !done) return done;
  if (auto done = screen_spot_composite(run); !done) return done;
  if (auto done = check_video(run); !done) return done;

  const std::string project = write_project_json(run.doc.state, run.doc.custom_tile);
  if (auto written = write_file(folder / "projet.json",
                                std::span(reinterpret_cast<const std::uint8_t*>(project.data()), project.size()));
      !written)
    return written;
  print_line("fichiers dans " + platform::path_to_utf8(folder));

  // Counted failures become an error only now, after every file has been written.
  if (run.failures != 0) return Fault(std::to_string(run.failures) + " vérification(s) en échec");
  print_line("autotest OK");
  return {};
}

}  // namespace ondarine
