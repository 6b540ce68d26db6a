#include "codec/png_encode.hpp"

#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "codec/codec_stop.hpp"
#include "codec/png_paeth.hpp"
#include "codec/zlib_feed.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace ondarine {

namespace {

constexpr const char* header_refused = "en-tête PNG";
constexpr const char* data_refused = "données PNG";

constexpr std::array<std::uint8_t, 8> png_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool valid_format(PngColor color, std::uint8_t bit_depth) {
  if (color == PngColor::Gray) return bit_depth == 8 || bit_depth == 1;
  if (color == PngColor::Rgb || color == PngColor::Rgba) return bit_depth == 8;
  return false;
}

std::size_t samples_per_pixel(PngColor color) {
  return color == PngColor::Rgba ? 4 : (color == PngColor::Rgb ? 3 : 1);
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// Appends a chunk: length, type, data, CRC over type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  const std::size_t at = out.size();
  out.resize(at + 12 + data.size());
  put_be32(out.data() + at, static_cast<std::uint32_t>(data.size()));
  std::memcpy(out.data() + at + 4, type, 4);
  if (!data.empty()) std::memcpy(out.data() + at + 8, data.data(), data.size());
  const uLong crc = crc32_z(crc32_z(0, nullptr, 0), out.data() + at + 4, 4 + data.size());
  put_be32(out.data() + at + 8 + data.size(), static_cast<std::uint32_t>(crc));
}

// ---- row filters

// Each row gets the filter whose output has the smallest sum of magnitudes (bytes read as signed),
// the usual heuristic for 8-bit pictures; rows of bits stay unfiltered. A row's choice depends on
// that row and the one above only, so any band of rows filters on its own.
int magnitude(std::uint8_t filtered) { return filtered < 128 ? filtered : 256 - filtered; }

// Writes the filter byte and the filtered row (n bytes) at `out`; `above` is null for the top row.
// The five filters' sums are taken in one pass, then only the chosen one is written.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp, bool adaptive,
                const std::uint8_t* blank, std::uint8_t* out) {
  if (!adaptive) {
    out[0] = 0;
    std::memcpy(out + 1, row, n);
    return;
  }
  if (above == nullptr) above = blank;
  // The first pixel has no left neighbour: its a and c are 0.
  const std::size_t lead = std::min(bpp, n);
  std::uint32_t sums[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < lead; ++i) {
    const int x = row[i], b = above[i];
    sums[0] += magnitude(static_cast<std::uint8_t>(x));
    sums[1] += magnitude(static_cast<std::uint8_t>(x));
    sums[2] += magnitude(static_cast<std::uint8_t>(x - b));
    sums[3] += magnitude(static_cast<std::uint8_t>(x - (b >> 1)));
    sums[4] += magnitude(static_cast<std::uint8_t>(x - b));
  }
  std::uint64_t wide[5] = {sums[0], sums[1], sums[2], sums[3], sums[4]};
  for (std::size_t start = lead; start < n;) {
    // Blocks keep the 32-bit sums from overflowing on very long rows.
    const std::size_t end = std::min(n, start + (std::size_t{1} << 23));
    std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int x = row[i], a = row[i - bpp], b = above[i], c = above[i - bpp];
      s0 += magnitude(static_cast<std::uint8_t>(x));
      s1 += magnitude(static_cast<std::uint8_t>(x - a));
      s2 += magnitude(static_cast<std::uint8_t>(x - b));
      s3 += magnitude(static_cast<std::uint8_t>(x - ((a + b) >> 1)));
      s4 += magnitude(static_cast<std::uint8_t>(x - png_paeth(a, b, c)));
    }
    wide[0] += s0, wide[1] += s1, wide[2] += s2, wide[3] += s3, wide[4] += s4;
    start = end;
  }
  const int best = static_cast<int>(std::min_element(wide, wide + 5) - wide);
  out[0] = static_cast<std::uint8_t>(best);
  std::uint8_t* dst = out + 1;
  auto write = [&](auto predict) {
    for (std::size_t i = 0; i < lead; ++i) dst[i] = static_cast<std::uint8_t>(row[i] - predict(0, above[i], 0));
    for (std::size_t i = lead; i < n; ++i) {
      dst[i] = static_cast<std::uint8_t>(row[i] - predict(row[i - bpp], above[i], above[i - bpp]));
    }
  };
  switch (best) {
    case 0: std::memcpy(dst, row, n); break;
    case 1: write([](int a, int, int) { return a; }); break;
    case 2: write([](int, int b, int) { return b; }); break;
    case 3: write([](int a, int b, int) { return (a + b) >> 1; }); break;
    default: write([](int a, int b, int c) { return png_paeth(a, b, c); }); break;
  }
}

// ---- deflate in bands

// Large pictures are deflated in bands of rows, each on its own thread, and the pieces joined
// into one zlib stream: every band but the last ends on a byte boundary (a sync flush), every band
// but the first starts with the 32 KiB before it as its dictionary, and one Adler-32 covers the
// whole. A band holds a fixed number of bytes of filtered rows, so the bands, and with them the
// file, depend only on the picture, never on the cores or the threads' timing.
constexpr std::size_t band_bytes = 256 * 1024;
constexpr int deflate_level = 6;
constexpr std::size_t window_bytes = 32 * 1024;

struct Band {
  std::size_t begin = 0;  // offsets into the filtered data
  std::size_t end = 0;
  // The whole IDAT chunk of this band: `room` bytes taken by the caller, unfilled, of which the
  // first `size` are written.
  std::unique_ptr<std::uint8_t[]> chunk;
  std::size_t room = 0;
  std::size_t size = 0;
  uLong adler = 1;
};

// Room for a band's chunk: its length and type, the zlib header (first band), the data deflated
// at worst (zlib's bound, plus the end of a sync flush), the Adler-32 (last band) and the CRC.
std::size_t band_room(std::size_t length, bool first) {
  return 8 + (first ? 2 : 0) + compressBound(static_cast<uLong>(std::min<std::size_t>(length, 1u << 30))) +
         (length >> 30) * compressBound(1u << 30) + 16 + 8;
}

// Deflates a band into its chunk, whose room the caller took. Runs on a worker, so it neither
// allocates nor throws: false when zlib could not get its own small state (out of memory).
bool deflate_band(std::span<const std::uint8_t> filtered, Band& band, bool first, bool last, int strategy) {
  z_stream stream{};
  if (deflateInit2(&stream, deflate_level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return false;
  const std::size_t dictionary_begin = band.begin > window_bytes ? band.begin - window_bytes : 0;
  if (!first && deflateSetDictionary(&stream, filtered.data() + dictionary_begin,
                                     static_cast<uInt>(band.begin - dictionary_begin)) != Z_OK) {
    codec_detail::stop("zlib");
  }
  const std::size_t length = band.end - band.begin;
  band.adler = adler32_z(adler32_z(0, nullptr, 0), filtered.data() + band.begin, length);

  const std::size_t head = 8 + (first ? 2 : 0);
  std::uint8_t* chunk = band.chunk.get();
  // The input goes in pieces that fit zlib's 32-bit counters; the band ends with the last one.
  const std::uint8_t* next = filtered.data() + band.begin;
  std::size_t remaining = length;
  std::size_t written = head;
  for (;;) {
    codec_detail::feed_zlib(stream, next, remaining);
    const int flush = remaining > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    // The room is zlib's own bound for the data: running out of it is a fault of the encoder.
    if (written + 12 >= band.room) codec_detail::stop("zlib");
    stream.next_out = chunk + written;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(band.room - 12 - written, 1u << 30));
    const std::size_t room = stream.avail_out;
    const int status = deflate(&stream, flush);
    if (status == Z_STREAM_ERROR) codec_detail::stop("zlib");
    written += room - stream.avail_out;
    if (flush == Z_FINISH && status == Z_STREAM_END) break;
    if (flush == Z_SYNC_FLUSH && stream.avail_in == 0 && stream.avail_out != 0) break;
  }
  deflateEnd(&stream);
  band.size = written + (last ? 4 : 0) + 4;
  if (first) {
    // zlib header: deflate with a 32 KiB window, the level's flag, no dictionary, check bits.
    const unsigned level_flag = deflate_level < 2 ? 0 : deflate_level < 6 ? 1 : deflate_level == 6 ? 2 : 3;
    const unsigned cmf = 0x78, flg = level_flag << 6;
    chunk[8] = static_cast<std::uint8_t>(cmf);
    chunk[9] = static_cast<std::uint8_t>(flg + (31 - (cmf * 256 + flg) % 31) % 31);
  }
  return true;
}

// Puts the length, type and CRC around a band's data, written in place.
void finish_chunk(Band& band) {
  const std::size_t data = band.size - 12;
  if (data > 0x7FFFFFFFu) codec_detail::stop(data_refused);
  std::uint8_t* chunk = band.chunk.get();
  put_be32(chunk, static_cast<std::uint32_t>(data));
  std::memcpy(chunk + 4, "IDAT", 4);
  const uLong crc = crc32_z(crc32_z(0, nullptr, 0), chunk + 4, 4 + data);
  put_be32(chunk + 8 + data, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::uint32_t png_pixels_per_metre(float dpi) {
  return round_to<std::uint32_t>(dpi / 0.0254f);
}

std::size_t png_row_bytes(std::uint32_t width, PngColor color, std::uint8_t bit_depth) {
  const std::size_t samples = samples_per_pixel(color);
  const std::size_t bits = static_cast<std::size_t>(width) * samples * bit_depth;
  return (bits + 7) / 8;
}

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, PngColor color,
                                     std::uint8_t bit_depth, std::span<const std::uint8_t> samples,
                                     std::optional<float> dpi) {
  // PNG dimensions are limited to 2^31 - 1.
  constexpr std::uint32_t max_side = 0x7FFFFFFFu;
  if (width == 0 || height == 0 || width > max_side || height > max_side ||
      !valid_format(color, bit_depth)) {
    codec_detail::stop(header_refused);
  }
  const std::size_t row_bytes = png_row_bytes(width, color, bit_depth);
  if (height > std::numeric_limits<std::size_t>::max() / (row_bytes + 1)) codec_detail::stop(data_refused);
  if (samples.size() != row_bytes * height) codec_detail::stop(data_refused);

  std::vector<std::uint8_t> out(png_signature.begin(), png_signature.end());
  std::array<std::uint8_t, 13> ihdr{};
  put_be32(ihdr.data(), width);
  put_be32(ihdr.data() + 4, height);
  ihdr[8] = bit_depth;
  ihdr[9] = static_cast<std::uint8_t>(color);
  // ihdr[10..12]: deflate, adaptive filtering, no interlace.
  put_chunk(out, "IHDR", ihdr);
  if (dpi) {
    std::array<std::uint8_t, 9> phys{};
    // PNG keeps the density in 31 bits; the plate itself stays as it is.
    const std::uint32_t ppm = std::min<std::uint32_t>(png_pixels_per_metre(*dpi), max_side);
    put_be32(phys.data(), ppm);
    put_be32(phys.data() + 4, ppm);
    phys[8] = 1;  // metre
    put_chunk(out, "pHYs", phys);
  }

  // Filtered rows, then the bands deflated from them.
  const std::size_t stride = row_bytes + 1;
  const bool adaptive = bit_depth == 8;
  const std::size_t bpp = bit_depth == 8 ? samples_per_pixel(color) : 1;
  const std::size_t band_rows = std::max<std::size_t>(1, band_bytes / stride);
  // Every buffer is taken here, before the work is spread over the cores: a piece that ran out
  // of memory on a worker would end the program, here the caller gets std::bad_alloc.
  // Unfilled: the workers write every byte, and touching the memory here would be serial work.
  const std::unique_ptr<std::uint8_t[]> filtered_rows = std::make_unique_for_overwrite<std::uint8_t[]>(stride * height);
  const std::span<std::uint8_t> filtered(filtered_rows.get(), stride * height);
  const std::vector<std::uint8_t> blank(adaptive ? row_bytes : 0);
  const std::size_t band_count = (height + band_rows - 1) / band_rows;
  std::vector<Band> bands(band_count);
  for (std::size_t i = 0; i < band_count; ++i) {
    Band& band = bands[i];
    band.begin = i * band_rows * stride;
    band.end = std::min<std::size_t>(height, (i + 1) * band_rows) * stride;
    band.room = band_room(band.end - band.begin, i == 0);
    band.chunk = std::make_unique_for_overwrite<std::uint8_t[]>(band.room);
  }

  parallel_rows(height, band_rows, [&](std::size_t first, std::size_t end) {
    for (std::size_t y = first; y < end; ++y) {
      const std::uint8_t* row = samples.data() + y * row_bytes;
      filter_row(row, y > 0 ? row - row_bytes : nullptr, row_bytes, bpp, adaptive, blank.data(),
                 filtered.data() + y * stride);
    }
  });

  const int strategy = adaptive ? Z_FILTERED : Z_DEFAULT_STRATEGY;
  std::atomic<bool> deflated{true};
  parallel_for(band_count, [&](std::size_t i) {
    if (!deflate_band(filtered, bands[i], i == 0, i + 1 == band_count, strategy)) deflated = false;
    else if (i + 1 < band_count) finish_chunk(bands[i]);
  });
  if (!deflated) throw std::bad_alloc();

  uLong adler = bands.front().adler;
  for (std::size_t i = 1; i < band_count; ++i) {
    adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].end - bands[i].begin));
  }
  put_be32(bands.back().chunk.get() + bands.back().size - 8, static_cast<std::uint32_t>(adler));
  finish_chunk(bands.back());

  std::size_t total = out.size() + 12;
  for (const Band& band : bands) total += band.size;
  out.reserve(total);
  for (Band& band : bands) {
    out.insert(out.end(), band.chunk.get(), band.chunk.get() + band.size);
    band.chunk.reset();
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> pack_1bit_rows(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                         std::uint32_t height) {
  const std::size_t w = width;
  if (w != 0 && height > std::numeric_limits<std::size_t>::max() / w) {
    codec_detail::stop(data_refused);
  }
  if (pixels.size() < w * height) codec_detail::stop(data_refused);
  const std::size_t row_bytes = (w + 7) / 8;
  std::vector<std::uint8_t> packed(row_bytes * height, 0);
  parallel_rows(height, std::max<std::size_t>(1, band_bytes / std::max<std::size_t>(w, 1)),
                [&](std::size_t first, std::size_t end) {
                  for (std::size_t y = first; y < end; ++y) {
                    const std::uint8_t* src = pixels.data() + y * w;
                    std::uint8_t* dst = packed.data() + y * row_bytes;
                    for (std::size_t x = 0; x < w; ++x) {
                      if (src[x] >= 128) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
                    }
                  }
                });
  return packed;
}

std::vector<std::uint8_t> encode_png_1bit(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::optional<float> dpi) {
  const std::vector<std::uint8_t> packed = pack_1bit_rows(pixels, width, height);
  return encode_png(width, height, PngColor::Gray, 1, packed, dpi);
}

}  // namespace ondarine
