// Values derived from a document's image settings and its picture size: the output pixel size,
// the pattern cell scale, the relative scale factor, the title of an exported plate and the base
// name of every output file.
#pragma once

#include "params/img_params.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace ondarine {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Output size of a picture of `picture` pixels: scaled by `scale` percent, then shrunk to stay
// within `maxMpx` (2..120) megapixels and within `max_side`. (0, 0) for an empty picture.
PixelSize output_size(const ImgParams& img, PixelSize picture, std::uint32_t max_side);

struct ScreenScale {
  float scale = 1.0f;  // pattern cell scale in output pixels
  float lpi = 10.0f;   // effective lineature, max(lpi, 0.01)
};

// `output_width` is 0 when the document has no picture.
ScreenScale screen_scale(const ImgParams& img, std::uint32_t output_width);
float rel_scale_factor(const ImgParams& img, std::uint32_t output_width);

// The picture's name (or the document's) without its last extension; a name whose only full
// stop is its first character stays whole.
std::string base_name_of(std::string_view name);

// "{base} - {plate} - {angle}° - {lpi} lpi - {dpi} dpi - {w}x{h} cm - Ondarine".
std::string export_title(const ImgParams& img, std::string_view base_name, std::uint32_t plate_index,
                         std::uint32_t width_px, std::uint32_t height_px);

// Shortest decimal text of a 32-bit float without trailing ".0" (45, 7.5, 300).
std::string plain_number_text(float value);

}  // namespace ondarine
