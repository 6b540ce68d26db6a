// A PNG file's layout, read once from its chunks for both PNG readers: the header's fields, how
// much image data the file holds, and whether the fast reader can take it.
#pragma once

#include "input/decoder_common.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondarine::decoders {

struct PngLayout {
  bool header = false;  // an IHDR as the first chunk; the fields below come from it
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t colour = 0;
  std::uint8_t interlace = 0;
  std::uint32_t samples = 0;  // per pixel: 1 gray or palette, 2 gray and alpha, 3 RGB, 4 RGBA; 0 for another type
  // The image data present, a cut last chunk counted as far as it goes; chunks are walked up to
  // IEND or the end of the file, their CRCs unchecked.
  std::uint64_t image_data_bytes = 0;
  std::vector<Bytes> image_data;  // the whole IDAT chunks' data, in order
  // For the fast reader: 8-bit gray, gray and alpha, RGB or RGBA, not interlaced, no palette and
  // no transparency chunk, every chunk whole with a right CRC, the image data in one run of
  // chunks, rows within its bound, IEND last.
  bool plain = false;
};

// Samples per pixel of a PNG colour type; 0 for a type that does not exist.
std::uint32_t png_samples(std::uint8_t colour);

PngLayout read_png_layout(Bytes bytes);

// The fast reader's ring of inflated bands: rows in a band and bands held at once, for rows of
// `stride` bytes (the filter byte included). Its bytes are bounded, however long a row is.
struct PngRing {
  std::size_t band_rows = 0;
  std::size_t slots = 0;
  std::size_t bytes(std::size_t stride) const { return band_rows * slots * stride; }
};
PngRing png_ring(std::size_t stride, std::size_t height);

// The fast reader, for a layout it takes: nothing for a fault, which libpng then reports.
std::optional<RgbaImage> decode_plain_png(const PngLayout& layout);

}  // namespace ondarine::decoders
