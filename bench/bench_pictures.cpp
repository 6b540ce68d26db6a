// The picture reader and the PNG writer on 16-megapixel pictures: the time of one decode or
// encode, and for a decode the peak resident memory it added (Linux only) next to the size of the
// decoded RGBA. Then hostile files: headers that declare 11585 x 11585 over a few hundred bytes,
// a progressive JPEG that repeats one scan 500 times, an animation whose canvas dwarfs its frame.
// The note gives the machine's load average, which the figures depend on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ctime>

#include "bench.hpp"
#include "codec/png_encode.hpp"
#include "input/decode.hpp"
#include "../tests/support/lying_pictures.hpp"

namespace {

using namespace ondarine;

constexpr std::uint32_t side = 4000;

// A diagonal gradient with grain, as a photograph compresses: RGB or gray samples.
std::vector<std::uint8_t> grain_samples(std::size_t channels) {
  std::vector<std::uint8_t> samples(std::size_t{side} * side * channels);
  std::uint32_t grain = 2463534242u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    grain ^= grain << 13, grain ^= grain >> 17, grain ^= grain << 5;
    const std::size_t pixel = i / channels, x = pixel % side, y = pixel / side;
    const int base = static_cast<int>((x + y + 700 * (i % channels)) * 255 / (2 * side + 1400));
    samples[i] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(grain % 25) - 12, 0, 255));
  }
  return samples;
}

const std::vector<std::uint8_t>& rgb_samples() {
  static const std::vector<std::uint8_t> samples = grain_samples(3);
  return samples;
}

const std::vector<std::uint8_t>& png_file(bool gray) {
  static const std::vector<std::uint8_t> rgb = encode_png(side, side, PngColor::Rgb, 8, rgb_samples(), std::nullopt);
  static const std::vector<std::uint8_t> mono = encode_png(side, side, PngColor::Gray, 8, grain_samples(1), std::nullopt);
  return gray ? mono : rgb;
}

std::string load_note() {
  double load = 0;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  char text[32];
  std::snprintf(text, sizeof text, "load %.1f", load);
  return text;
}

// Resident memory in MB: the peak since the last reset, or now.
double resident_mb(const char* field) {
  double kb = 0;
  if (FILE* file = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
      if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n + 1);
    }
    std::fclose(file);
  }
  return kb / 1024.0;
}

// Starts the peak of resident memory again from what is resident now (Linux 4.0 and later).
void reset_peak() {
  if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

// CPU time of the whole process, every thread, in milliseconds.
double cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

std::string decode_case(bool gray) {
  const std::vector<std::uint8_t>& file = png_file(gray);
  reset_peak();
  const double before = resident_mb("VmRSS:");
  const double cpu = cpu_ms();
  const auto image = decode_image_memory(file);
  if (!image) return image.error();
  char note[200];
  std::snprintf(note, sizeof note, "file %.1f MB, RGBA %.1f MB, peak added %.1f MB, CPU %.0f ms, %s",
                static_cast<double>(file.size()) / 1e6, static_cast<double>(image->pixels.size()) / (1 << 20),
                resident_mb("VmHWM:") - before, cpu_ms() - cpu, load_note().c_str());
  return note;
}

const bench::Register decode_rgb("pictures", "decode PNG 4000x4000 RGB", [] { return decode_case(false); });
const bench::Register decode_gray("pictures", "decode PNG 4000x4000 gray", [] { return decode_case(true); });
const bench::Register encode_rgb("pictures", "encode PNG 4000x4000 RGB", [] {
  const std::vector<std::uint8_t>& samples = rgb_samples();
  const double cpu = cpu_ms();
  const auto file = encode_png(side, side, PngColor::Rgb, 8, samples, std::nullopt);
  char note[120];
  std::snprintf(note, sizeof note, "file %zu kB, CPU %.0f ms, %s", file.size() / 1000, cpu_ms() - cpu,
                load_note().c_str());
  return std::string(note);
});

// One decode of a hostile file: how it ended, the CPU time and the peak resident memory it added.
std::string hostile_case(const std::vector<std::uint8_t>& file) {
  reset_peak();
  const double before = resident_mb("VmRSS:");
  const double cpu = cpu_ms();
  const auto image = decode_image_memory(file);
  const std::string outcome = image ? std::to_string(image->width) + " x " + std::to_string(image->height) : image.error();
  char note[240];
  std::snprintf(note, sizeof note, "file %zu bytes: %s, peak added %.1f MB, CPU %.0f ms, %s", file.size(), outcome.c_str(),
                resident_mb("VmHWM:") - before, cpu_ms() - cpu, load_note().c_str());
  return note;
}

using namespace lying_pictures;

const bench::Register lying_jpeg("pictures", "refuse baseline JPEG claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = jpeg_claiming(3, false);
  return hostile_case(file);
});
const bench::Register lying_lossy("pictures", "refuse lossy WebP claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = webp_claiming(false);
  return hostile_case(file);
});
const bench::Register lying_lossless("pictures", "refuse lossless WebP claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = webp_claiming(true);
  return hostile_case(file);
});
const bench::Register lying_gif("pictures", "refuse GIF frame claiming 11585x11585", [] {
  static const std::vector<std::uint8_t> file = gif_claiming();
  return hostile_case(file);
});
// Noise makes every scan large: the file of 500 copies of one scan holds 45 MB.
const bench::Register scans_plain("pictures", "decode progressive JPEG 1600x1200", [] {
  static const std::vector<std::uint8_t> file = jpeg_repeating_a_scan(1600, 1200, 0);
  return hostile_case(file);
});
const bench::Register scans_bomb("pictures", "refuse progressive JPEG 1600x1200 repeating a scan 500 times", [] {
  static const std::vector<std::uint8_t> file = jpeg_repeating_a_scan(1600, 1200, 500);
  return hostile_case(file);
});
const bench::Register animation("pictures", "decode animated WebP, 11585x11585 canvas, 4x4 frame", [] {
  static const std::vector<std::uint8_t> file = animated_webp(lie, lie);
  return hostile_case(file);
});

}  // namespace
