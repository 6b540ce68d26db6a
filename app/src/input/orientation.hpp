// The eight ways a picture file may store its rows and columns, as TIFF's Orientation tag and the
// Exif tag of the same number name them, and the stored picture turned or mirrored into the one
// meant to be seen. Both the TIFF and the JPEG reader apply it before the picture's size is used.
#pragma once

#include "codec/rgba_image.hpp"

#include <cstdint>
#include <span>

namespace ondarine::decoders {

// Where the first stored row and column lie in the picture as it is seen: 1, top and left (stored
// as seen); 2, top and right (mirrored left to right); 3, bottom and right (half a turn); 4,
// bottom and left (mirrored top to bottom); 5, left and top (mirrored about the diagonal from the
// top left); 6, right and top (to be turned a quarter clockwise); 7, right and bottom (mirrored
// about the other diagonal); 8, left and bottom (to be turned a quarter anticlockwise). Any other
// value is taken as 1, as libtiff takes it.
using Orientation = std::uint32_t;

// Whether the picture is seen as it is stored.
bool seen_as_stored(Orientation orientation);

// Whether the picture as seen is as wide as the stored one is high.
bool swaps_sides(Orientation orientation);

// The size of the picture as seen, width then height, of a stored width x height picture.
struct PictureSides {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
PictureSides seen_sides(Orientation orientation, std::uint64_t stored_width, std::uint64_t stored_height);

// The picture as seen, of the stored one: mirrored in place, or turned into a picture of its own.
RgbaImage seen_picture(RgbaImage stored, Orientation orientation);

// Stored rows first .. first + count - 1 of a stored_width x stored_height picture, 4 bytes a
// pixel, put where they are seen in `seen`, which has the size seen_sides gives.
void place_stored_rows(Orientation orientation, std::uint32_t stored_width, std::uint32_t stored_height,
                       std::uint32_t first, std::uint32_t count, const std::uint8_t* rows, RgbaImage& seen);

// The orientation that the first Exif block in a JPEG file's header declares (the first
// directory's tag 0x112); 1 when there is none or it would be read past its segment.
Orientation jpeg_exif_orientation(std::span<const std::uint8_t> jpeg);

}  // namespace ondarine::decoders
