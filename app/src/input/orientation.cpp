#include "input/orientation.hpp"

#include "input/jpeg_header.hpp"

#include "base/parallel.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ondarine::decoders {

namespace {

Orientation known(Orientation orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }

// Whether a stored row or column runs backwards in the picture as seen: rows are seen from the
// bottom up in 3, 4, 6 and 7 (where stored rows are seen as columns, from the right), columns from
// the right in 2, 3, 7 and 8 (where stored columns are seen as rows, from the bottom).
bool rows_backwards(Orientation o) { return o == 3 || o == 4 || o == 6 || o == 7; }
bool columns_backwards(Orientation o) { return o == 2 || o == 3 || o == 7 || o == 8; }

}  // namespace

bool seen_as_stored(Orientation orientation) { return known(orientation) == 1; }

bool swaps_sides(Orientation orientation) { return known(orientation) >= 5; }

PictureSides seen_sides(Orientation orientation, std::uint64_t stored_width, std::uint64_t stored_height) {
  if (swaps_sides(orientation)) return {stored_height, stored_width};
  return {stored_width, stored_height};
}

void place_stored_rows(Orientation orientation, std::uint32_t stored_width, std::uint32_t stored_height,
                       std::uint32_t first, std::uint32_t count, const std::uint8_t* rows, RgbaImage& seen) {
  const Orientation o = known(orientation);
  const bool backwards_rows = rows_backwards(o), backwards_columns = columns_backwards(o);
  const std::size_t stored_stride = std::size_t{stored_width} * 4, seen_stride = std::size_t{seen.width} * 4;
  std::uint8_t* out = seen.pixels.data();
  if (!swaps_sides(o)) {
    parallel_rows(count, std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(stored_stride, 1)),
                  [&](std::size_t begin, std::size_t end) {
                    for (std::size_t i = begin; i < end; ++i) {
                      const std::size_t y = first + i;
                      const std::uint8_t* from = rows + i * stored_stride;
                      std::uint8_t* to = out + (backwards_rows ? stored_height - 1 - y : y) * seen_stride;
                      if (!backwards_columns) {
                        std::memcpy(to, from, stored_stride);
                        continue;
                      }
                      for (std::size_t x = 0; x < stored_width; ++x) {
                        std::memcpy(to + (stored_width - 1 - x) * 4, from + x * 4, 4);
                      }
                    }
                  });
    return;
  }
  // Each stored row is a seen column: the picture goes in squares of 64 x 64 pixels, whose 64
  // stored rows stay in the cache while each of their 64 columns is written as part of a seen row.
  constexpr std::size_t block = 64;
  parallel_rows(stored_width, block, [&](std::size_t begin, std::size_t end) {
    for (std::size_t rows_begin = 0; rows_begin < count; rows_begin += block) {
      const std::size_t rows_end = std::min<std::size_t>(count, rows_begin + block);
      for (std::size_t x = begin; x < end; ++x) {
        const std::size_t seen_y = backwards_columns ? stored_width - 1 - x : x;
        std::uint8_t* seen_row = out + seen_y * seen_stride;
        for (std::size_t i = rows_begin; i < rows_end; ++i) {
          const std::size_t y = first + i;
          const std::size_t seen_x = backwards_rows ? stored_height - 1 - y : y;
          std::memcpy(seen_row + seen_x * 4, rows + i * stored_stride + x * 4, 4);
        }
      }
    }
  });
}

RgbaImage seen_picture(RgbaImage stored, Orientation orientation) {
  const Orientation o = known(orientation);
  if (seen_as_stored(o)) return stored;
  const std::size_t stride = std::size_t{stored.width} * 4;
  if (o == 4) {
    for (std::size_t top = 0, bottom = stored.height; top + 1 < bottom; ++top, --bottom) {
      std::swap_ranges(stored.pixels.begin() + static_cast<std::ptrdiff_t>(top * stride),
                       stored.pixels.begin() + static_cast<std::ptrdiff_t>((top + 1) * stride),
                       stored.pixels.begin() + static_cast<std::ptrdiff_t>((bottom - 1) * stride));
    }
    return stored;
  }
  if (o == 2 || o == 3) {
    // Each pixel reversed whole: the rows' pixels for 2, the picture's for 3.
    auto reverse_pixels = [](std::uint8_t* first, std::size_t count) {
      for (std::size_t i = 0, j = count; i + 1 < j; ++i, --j) {
        std::uint8_t kept[4];
        std::memcpy(kept, first + i * 4, 4);
        std::memcpy(first + i * 4, first + (j - 1) * 4, 4);
        std::memcpy(first + (j - 1) * 4, kept, 4);
      }
    };
    if (o == 3) {
      reverse_pixels(stored.pixels.data(), std::size_t{stored.width} * stored.height);
    } else {
      parallel_rows(stored.height, std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(stride, 1)),
                    [&](std::size_t begin, std::size_t end) {
                      for (std::size_t y = begin; y < end; ++y) reverse_pixels(stored.pixels.data() + y * stride, stored.width);
                    });
    }
    return stored;
  }
  RgbaImage seen;
  seen.width = stored.height;
  seen.height = stored.width;
  seen.pixels.resize(stored.pixels.size());
  place_stored_rows(o, stored.width, stored.height, 0, stored.height, stored.pixels.data(), seen);
  return seen;
}

Orientation jpeg_exif_orientation(std::span<const std::uint8_t> jpeg) {
  Orientation orientation = 1;
  for_each_jpeg_segment(jpeg, [&orientation](std::uint8_t marker, std::span<const std::uint8_t> payload) {
    if (marker != 0xE1) return true;
    const auto block = exif_block_of(payload);
    if (!block) return true;
    const ExifBlock exif(*block);
    if (const auto entries = exif.first_directory()) {
      for (const TiffEntry& entry : *entries) {
        // A SHORT, its value in the first two of the entry's four bytes.
        if (entry.tag == 0x112 && entry.type == 3) orientation = known(exif.u16(entry.value_at).value_or(1));
      }
    }
    // Only the first Exif block counts, as in the readers of cameras' files.
    return false;
  });
  return orientation;
}

}  // namespace ondarine::decoders
