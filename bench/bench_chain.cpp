// The gallery chain on a 16-megapixel picture: decode, tone, screen, read back and write the
// 8-bit PNG of one AM preset in ink mode "k", end to end next to ImageMagick's ordered dither of
// the same picture (median of three, alternating, in the same run): the whole `ondarine --gallery`
// process and the chain inside this process, and the peak resident memory of both processes;
// then broken down step by step and pass by pass. The
// program run is the one beside this benchmark, or ONDARINE_BENCH_PROGRAM. The machine may be
// shared: compare figures of one run only.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/blocking_render.hpp"
#include "app/gallery.hpp"
#include "bench.hpp"
#include "codec/png_encode.hpp"
#include "doc/doc.hpp"
#include "engine/plate_readback.hpp"
#include "engine/render_driver.hpp"
#include "engine/source_image.hpp"
#include "engine/tile_builder.hpp"
#include "engine/view_pass.hpp"
#include "export/export_plates.hpp"
#include "export/write_file.hpp"
#include "gpu/pass_timer.hpp"
#include "input/decode.hpp"
#include "platform/platform.hpp"
#include "presets/factory_presets.hpp"
#include "presets/plates.hpp"
#include "store/user_presets.hpp"

namespace {

using namespace ondarine;
namespace fs = std::filesystem;

// 4000 x 4000 is 16,000,000 pixels, so 48,000,000 bytes of RGB. The picture's file name and the
// case names spell out 4000 by hand and have to follow a change here.
constexpr std::uint32_t side = 4000;
// The same text goes to the preset file for the gallery runs and straight to the parser in the
// breakdown, so both measure one preset.
constexpr const char* preset_json = R"([{"key":"am_k","pat":{"mode":"am"},"img":{"mode":"k","maxMpx":48}}])";

// Shared inputs of the cases below. A non-empty error means an input could not be written, and
// each case returns it before measuring.
struct Files {
  fs::path folder;
  fs::path picture;
  fs::path presets;
  std::string error;
};

// A diagonal colour gradient with strong grain, written once as a PNG.
const Files& files() {
  // A function-local static runs this once, on the first call. The timing helpers call files()
  // before starting their clock, so making the picture is not counted in a figure.
  static const Files made = [] {
    Files f;
    f.folder = fs::temp_directory_path() / "ondarine-bench-chain";
    f.picture = f.folder / "gradient-4000.png";
    f.presets = f.folder / "am_k.json";
    std::error_code error;
    fs::create_directories(f.folder, error);
    // A picture left by an earlier run is reused without looking inside it. After changing the
    // side or the pattern, delete the old file, or the old picture is measured.
    if (!fs::exists(f.picture)) {
      std::vector<std::uint8_t> rgb(3ull * side * side);
      // A fixed seed gives the same grain on each machine. It must not be zero, since the shifts
      // and xors below would then give zero for ever.
      std::uint32_t grain = 2463534242u;
      for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
          grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
          // The remainder is 0 to 48, so the noise runs from -24 to 24. One value serves the three
          // channels of a pixel.
          const int noise = static_cast<int>(grain % 49) - 24;
          // The corner sum runs from 0 to 7998, giving 0 at the top left and 255 at the bottom
          // right; a sum of 3999 gives 127. The ull suffix makes the product 64-bit.
          const int base = static_cast<int>((x + y) * 255ull / (2 * side - 2));
          std::uint8_t* p = &rgb[3ull * (static_cast<std::size_t>(y) * side + x)];
          // Without the clamp, a dark pixel with negative noise would wrap round: 0 - 24 would be
          // stored as 232.
          p[0] = static_cast<std::uint8_t>(std::clamp(base + noise, 0, 255));
          p[1] = static_cast<std::uint8_t>(std::clamp(255 - base + noise, 0, 255));
          p[2] = static_cast<std::uint8_t>(std::clamp(base / 2 + 64 + noise, 0, 255));
        }
      }
      if (auto written = write_file(f.picture, encode_png(side, side, PngColor::Rgb, 8, rgb, std::nullopt)); !written)
        f.error = written.error();
    }
    // Unlike the picture, the preset file is written again in each run, so an edit to preset_json
    // takes effect at once.
    const std::string json(preset_json);
    if (auto written = write_file(f.presets, std::vector<std::uint8_t>(json.begin(), json.end())); !written)
      f.error = written.error();
    return f;
  }();
  return made;
}

std::string path_text(const fs::path& path) { return path.string(); }

// Runs the gallery inside this process. A failed run still returns a time, so the caller must look
// at error before using the figure; a success leaves an earlier error in place.
double gallery_chain_ms(std::string& error) {
  const Files& f = files();
  const std::vector<std::string> items{"--presets", path_text(f.presets), "--image", path_text(f.picture)};
  return bench::time_ms([&] {
    auto ran = run_gallery(f.folder / "gallery", items, [](const std::string&) {});
    if (!ran) error = ran.error();
  });
}

// The status of a shell pipeline is that of its last command, here grep, so a missing convert
// simply reads as absent.
bool magick_present() {
  return std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
}

// The time includes starting the shell and the program, as in process_ms, which keeps those two
// figures comparable.
double magick_ms(std::string& error) {
  const Files& f = files();
  const std::string command = "convert '" + path_text(f.picture) + "' -colorspace gray -ordered-dither h8x8a " +
                              "-type truecolor '" + path_text(f.folder / "magick.png") + "'";
  return bench::time_ms([&] {
    if (std::system(command.c_str()) != 0) error = "convert failed";
  });
}

fs::path program_path() {
  if (auto chosen = platform::env("ONDARINE_BENCH_PROGRAM")) return fs::path(*chosen);
  return platform::executable_dir() / ("ondarine" + platform::executable_suffix());
}

// The whole process, start to exit, as a user runs it.
double process_ms(std::string& error) {
  // Only standard output is discarded; what the program writes to standard error still reaches the
  // terminal.
  const Files& f = files();
  const std::string command = "'" + path_text(program_path()) + "' --gallery '" + path_text(f.folder / "process") +
                              "' --presets '" + path_text(f.presets) + "' --image '" + path_text(f.picture) +
                              "' > /dev/null";
  return bench::time_ms([&] {
    if (std::system(command.c_str()) != 0) error = "the gallery process failed: " + command;
  });
}

// Takes a copy so that sorting leaves the caller's order alone. The list must not be empty. Three
// values give index 1, the middle one; an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Constructing this object at start-up adds the case to the registry. It asks for one repeat
// because the body already makes three rounds.
const bench::Register versus("chain", "gallery am k 4000x4000 vs ImageMagick", [] {
  const Files& f = files();
  if (!f.error.empty()) return f.error;
  std::string error;
  const bool magick = magick_present();
  std::vector<double> process, chain, other;
  // Taking turns within a round spreads a slow spell of the machine over the contenders instead of
  // charging it to one.
  for (int i = 0; i < 3; ++i) {
    process.push_back(process_ms(error));
    chain.push_back(gallery_chain_ms(error));
    if (magick) other.push_back(magick_ms(error));
  }
  // Checked before any median, since a run that failed early would pass for a fast one.
  if (!error.empty()) return error;
  char note[300];
  if (!magick) {
    std::snprintf(note, sizeof note, "process %.0f ms, chain %.0f ms (medians of 3); ImageMagick absent",
                  median(process), median(chain));
  } else {
    // A ratio above 1 means slower than ImageMagick: 600 ms against 400 ms prints 1.50.
    std::snprintf(note, sizeof note,
                  "process %.0f ms, chain in process %.0f ms, ImageMagick %.0f ms (medians of 3): ratios %.2f "
                  "(process), %.2f (chain)",
                  median(process), median(chain), median(other), median(process) / median(other),
                  median(chain) / median(other));
  }
  // The lambda's return type is deduced, so this return must be a std::string like the error
  // returns above.
  return std::string(note);
}, 1);

// The peak resident memory of a command, as the system's time tool reports it, in MiB; nothing
// when the tool is missing or the command failed.
std::optional<double> peak_mib(const std::string& command) {
  const fs::path report = files().folder / "peak.txt";
  // %M is the maximum resident size in KiB. The -o file keeps that figure apart from the command's
  // own output, which the redirection throws away.
  const std::string timed = "/usr/bin/time -f %M -o '" + path_text(report) + "' " + command + " > /dev/null 2>&1";
  if (std::system(timed.c_str()) != 0) return std::nullopt;
  std::FILE* file = std::fopen(path_text(report).c_str(), "r");
  if (file == nullptr) return std::nullopt;
  double kib = 0.0;
  const int read = std::fscanf(file, "%lf", &kib);
  std::fclose(file);
  if (read != 1) return std::nullopt;
  // For example, a report of 524288 becomes 512 MiB.
  return kib / 1024.0;
}

const bench::Register peak("chain", "peak memory gallery am k 4000x4000 vs ImageMagick", [] {
  const Files& f = files();
  if (!f.error.empty()) return f.error;
  // Carries no redirection of its own, because peak_mib appends one.
  const std::string gallery = "'" + path_text(program_path()) + "' --gallery '" + path_text(f.folder / "process") +
                              "' --presets '" + path_text(f.presets) + "' --image '" + path_text(f.picture) + "'";
  const std::string magick = "convert '" + path_text(f.picture) + "' -colorspace gray -ordered-dither h8x8a " +
                             "-type truecolor '" + path_text(f.folder / "magick.png") + "'";
  std::vector<double> ours, theirs;
  for (int i = 0; i < 3; ++i) {
    if (auto mib = peak_mib(gallery)) ours.push_back(*mib);
    if (magick_present())
      if (auto mib = peak_mib(magick)) theirs.push_back(*mib);
  }
  if (ours.empty()) return std::string("no peak figure (/usr/bin/time missing, or the gallery failed)");
  char note[200];
  if (theirs.empty()) {
    std::snprintf(note, sizeof note, "gallery peak %.0f MiB (median of 3); ImageMagick not measured", median(ours));
  } else {
    std::snprintf(note, sizeof note, "gallery peak %.0f MiB, ImageMagick %.0f MiB (medians of 3): ratio %.2f",
                  median(ours), median(theirs), median(ours) / median(theirs));
  }
  return std::string(note);
}, 1);

// One step of the breakdown: its name, wall milliseconds and the process's CPU milliseconds.
struct Step {
  std::string name;
  double ms;
  double cpu_ms;
};

// On POSIX systems std::clock adds up the CPU time of all threads, so a step can show more CPU
// than wall time. Only differences between two readings are used.
double process_cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void print_breakdown(const std::vector<Step>& steps) {
  double total = 0.0, cpu = 0.0;
  // The sums come first because each row's share needs the total.
  for (const Step& s : steps) total += s.ms, cpu += s.cpu_ms;
  std::printf("             %-40s %10s %7s %10s\n", "step", "wall ms", "share", "cpu ms");
  for (const Step& s : steps)
    std::printf("             %-40s %10.1f %6.1f%% %10.1f\n", s.name.c_str(), s.ms,
                total > 0 ? 100.0 * s.ms / total : 0.0, s.cpu_ms);
  std::printf("             %-40s %10.1f %7s %10.1f\n", "total (each step waited for)", total, "", cpu);
}

// The passes a timer saw, one step each, then what the timed work spent besides them.
void add_pass_steps(std::vector<Step>& steps, const PassTimer& timer, const char* prefix, const Step& whole,
                    const char* rest) {
  double passes = 0.0, passes_cpu = 0.0;
  for (std::size_t p = 0; p < pass_count; ++p) {
    const auto pass = static_cast<PassId>(p);
    // A pass that did not run gets no row.
    if (timer.runs(pass) == 0) continue;
    const std::string name =
        std::string(prefix) + "pass " + std::string(pass_layout(pass).name) + " x" + std::to_string(timer.runs(pass));
    steps.push_back({name, timer.pass_ms(pass), timer.pass_cpu_ms(pass)});
    passes += timer.pass_ms(pass);
    passes_cpu += timer.pass_cpu_ms(pass);
  }
  // The remainder makes the rows add up to the whole: 100 ms with passes of 30 and 50 leaves 20
  // here. Adding the whole as its own row would count the passes twice in the total.
  steps.push_back({std::string(prefix) + rest, whole.ms - passes, whole.cpu_ms - passes_cpu});
}

// The chain of the gallery step by step on one context. The render and the view run twice: the
// first time pays for compiling the shaders and for fresh targets, as a gallery run does; the
// second shows what the passes cost on their own.
const bench::Register breakdown("chain", "breakdown am k 4000x4000 (one run)", [] {
  const Files& f = files();
  if (!f.error.empty()) return f.error;
  std::vector<Step> steps;
  // The work returns nothing, so each step leaves its result or its error in a variable declared
  // outside, checked after the row is recorded.
  auto timed = [&](const std::string& name, auto&& work) {
    const double cpu = process_cpu_ms();
    const double ms = bench::time_ms(work);
    steps.push_back({name, ms, process_cpu_ms() - cpu});
  };
  // Starts as an error, so the check below passes only once the step has stored a context.
  std::expected<std::shared_ptr<GpuContext>, std::string> context = std::unexpected(std::string());
  timed("GPU context", [&] { context = GpuContext::create_headless(); });
  if (!context) return context.error();
  GpuContext& gpu = **context;

  std::expected<RgbaImage, std::string> picture = std::unexpected(std::string());
  timed("read + decode PNG", [&] {
    auto bytes = platform::read_file(f.picture, max_picture_file_bytes);
    picture = bytes ? decode_image_memory(*bytes) : std::unexpected(bytes.error());
  });
  if (!picture) return picture.error();
  std::optional<SourceImage> source;
  timed("source image (levels, gray test)", [&] {
    // The pixels are moved out, so picture must not be read for them afterwards.
    source = SourceImage::create(std::move(picture->pixels), picture->width, picture->height, "bench");
  });
  auto presets = parse_factory_preset_list(preset_json);
  if (!presets) return presets.error();
  Doc doc = Doc::create(State{}, "bench");
  doc.image = *source;
  // The image and the preset have to be in the document before the next step, which builds the
  // tile from its pattern and screen scale.
  doc.state = apply_factory_preset(doc.state, presets->front(), false);
  std::string error;
  timed("threshold tile", [&] {
    // The build takes a cancel flag and a progress counter; nothing here sets the one or reads the
    // other.
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto motif = build_motif(gpu, doc.state.pat, std::nullopt, doc.screen_scale(gpu.max_texture_side()).scale,
                             cancel, progress);
    if (!motif) {
      error = motif.error();
      return;
    }
    auto installed = set_render_result(gpu, doc, std::move(motif->raw), std::move(motif->tile), false,
                                       std::move(motif->mode));
    if (!installed) error = installed.error();
  });
  if (!error.empty()) return error;

  // Two layers to check: the outer holds an error, the inner may hold no picture. Both are tested
  // before the pixels are used.
  std::expected<std::optional<ViewRgb>, std::string> view = std::unexpected(std::string());
  std::uint32_t coverage = 0;
  for (const char* prefix : {"", "again: "}) {
    {
      // A new timer in each block keeps the counts of the two rounds, and of render and view,
      // apart.
      PassTimer timer(gpu);
      Step whole{};
      const double cpu = process_cpu_ms();
      whole.ms = bench::time_ms([&] {
        // Clears the mark left by the previous round, so that the second round asks for a render
        // again.
        doc.render.rendered = false;
        auto rendered = render_blocking(gpu, doc);
        if (!rendered) error = rendered.error();
      });
      whole.cpu_ms = process_cpu_ms() - cpu;
      if (!error.empty()) return error;
      add_pass_steps(steps, timer, prefix, whole, "render driver besides passes");
    }
    std::expected<std::optional<PlateBitmaps>, std::string> plates = std::unexpected(std::string());
    timed(std::string(prefix) + "plate readback + coverage", [&] {
      plates = read_back_plates(gpu, doc.render.current_plates(), plate_count(doc.state.img));
      // Coverage is computed inside the timed step, so its cost is part of that row. The value of
      // the last round ends up in the note.
      if (plates && *plates) coverage = ink_coverage_permille((*plates)->plates.front());
    });
    if (!plates || !*plates) return std::string("plates");
    {
      PassTimer timer(gpu);
      Step whole{};
      const double cpu = process_cpu_ms();
      whole.ms = bench::time_ms([&] { view = render_view_rgb(gpu, doc.state.img, view_sources(doc)); });
      whole.cpu_ms = process_cpu_ms() - cpu;
      add_pass_steps(steps, timer, prefix, whole, "view readback and RGB");
    }
    if (!view || !*view) return std::string("view");
  }
  std::vector<std::uint8_t> png;
  // Encodes the view of the second round, which replaced that of the first.
  timed("PNG encode", [&] { png = encode_view_png((*view)->width, (*view)->height, (*view)->rgb, doc.state.img.dpi); });
  timed("PNG write", [&] {
    if (auto written = write_file(f.folder / "breakdown.png", png); !written) error = written.error();
  });
  if (!error.empty()) return error;
  // The table is printed directly, ahead of the returned note, and the line break starts it on a
  // line of its own.
  std::printf("\n");
  print_breakdown(steps);
  return gpu.adapter_name() + ", " + std::to_string((*view)->width) + "x" + std::to_string((*view)->height) +
         ", ink " + std::to_string(coverage) + " permille";
}, 1);

}  // namespace
