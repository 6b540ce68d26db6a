// Small files that would cost far more than their size, each beside an honest file of its format:
// a 1 x 1 palette PNG after 300 zTXt or iTXt chunks (2.3 MB) and 999 zTXt chunks (7.7 MB) that
// each inflate to 7.9 MB; GIF frames of 65535 x 40000 and 65535 x 65535 pixels in one LZW run on a
// 1 x 1 screen (0.97 and 1.58 MB), refused for their size, and one of the largest picture's size on
// a 640 x 480 screen, read cropped; GIFs of the largest screen cut after 51 KB, straight and
// interlaced; a lossy 11585 x 11585 WebP cut in its coefficients, and a frame cut so on an
// animation's canvas of that size; and the honest neighbours: the largest GIF picture in one run
// and a lossy WebP of the largest size, flat with a noisy foot, read through once before their
// memory is taken. The time of one read and the peak resident memory it added. Each file is made
// in its case's first run, which the median of three leaves out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench.hpp"
#include "costly_files.hpp"
#include "input/decode.hpp"

namespace {

using namespace ondarine;
using costly_files::Bytes;


std::string read_case(const Bytes& file) {
  bench::reset_peak();
  const double before = bench::resident_mb("VmRSS:");
  const auto image = decode_image_memory(file);
  char note[240];
  std::snprintf(note, sizeof note, "file %.2f MB, %s, peak added %.1f MB", static_cast<double>(file.size()) / 1e6,
                image ? (std::to_string(image->width) + " x " + std::to_string(image->height)).c_str() : image.error().c_str(),
                bench::resident_mb("VmHWM:") - before);
  return note;
}

// Each file is made once, outside the timed reads.
template <typename Make>
const Bytes& made(Make make) {
  static const Bytes file = make();
  return file;
}

constexpr std::uint32_t largest = 11585;

Bytes cut_gif(bool interlaced) {
  Bytes file = costly_files::gif_run(largest, largest, largest, largest, interlaced, true);
  file.resize(51 * 1024);
  return file;
}

// A flat lossy WebP of the largest size, and the same with a noisy foot cut after its first
// 64 KB of coefficients.
const Bytes& noisy_webp() {
  static const Bytes file = costly_files::lossy_webp_with_noisy_foot(largest);
  return file;
}

const bench::Register ztxt("small files", "PNG 1x1 palette after 300 zTXt of 7.9 MB", [] {
  return read_case(made([] { return costly_files::png_with_texts(300, false, true); }));
}, 3);
const bench::Register itxt("small files", "PNG 1x1 palette after 300 iTXt of 7.9 MB", [] {
  return read_case(made([] { return costly_files::png_with_texts(300, true, true); }));
}, 3);
const bench::Register ztxt999("small files", "PNG 1x1 palette after 999 zTXt of 7.9 MB", [] {
  return read_case(made([] { return costly_files::png_with_texts(999, false, true); }));
}, 3);
const bench::Register honest_png("small files", "honest PNG 1x1 palette", [] {
  return read_case(made([] { return costly_files::png_with_texts(0, false, true); }));
}, 3);
const bench::Register gif_wide("small files", "GIF 1x1 screen, frame 65535x40000 in one run", [] {
  return read_case(made([] { return costly_files::gif_run(1, 1, 65535, 40000); }));
}, 3);
const bench::Register gif_square("small files", "GIF 1x1 screen, frame 65535x65535 in one run", [] {
  return read_case(made([] { return costly_files::gif_run(1, 1, 65535, 65535); }));
}, 3);
const bench::Register gif_past_screen("small files", "GIF 640x480 screen, frame 11585x11585 in one run", [] {
  return read_case(made([] { return costly_files::gif_run(640, 480, largest, largest); }));
}, 3);
const bench::Register gif_cut("small files", "GIF 11585x11585 cut after 51 KB", [] {
  return read_case(made([] { return cut_gif(false); }));
}, 3);
const bench::Register gif_cut_interlaced("small files", "GIF 11585x11585 interlaced cut after 51 KB", [] {
  return read_case(made([] { return cut_gif(true); }));
}, 3);
const bench::Register gif_honest("small files", "honest GIF 11585x11585 in one run", [] {
  return read_case(made([] { return costly_files::gif_run(largest, largest, largest, largest); }));
}, 3);
const bench::Register webp_cut("small files", "lossy WebP 11585x11585 cut in its coefficients", [] {
  return read_case(made([] {
    return costly_files::webp_cut(noisy_webp(), costly_files::first_partition_end(noisy_webp()) + 65536);
  }));
}, 3);
const bench::Register webp_animation_cut("small files", "animated WebP 11585x11585, its 512x512 frame cut", [] {
  return read_case(made([] {
    const Bytes still = costly_files::lossy_webp_with_noisy_foot(512);
    return costly_files::animated_webp_of(costly_files::webp_cut(still, costly_files::first_partition_end(still) + 1024), 512,
                                          512, largest, largest);
  }));
}, 3);
const bench::Register webp_honest("small files", "honest lossy WebP 11585x11585, flat with a noisy foot", [] {
  return read_case(noisy_webp());
}, 3);

}  // namespace
