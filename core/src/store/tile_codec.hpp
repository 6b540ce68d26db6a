// A document's custom threshold tile and its stored form: one gray byte per cell in padded
// Base64 inside the project file's `customTile`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "params/records.hpp"

namespace ondarine {

// The custom tile as a document holds it: width x height levels from 0 (dark) to 1, row after
// row from the top left, and its name (the file it was loaded from, or empty).
struct CustomTileValues {
  std::vector<float> values;
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const CustomTileValues&, const CustomTileValues&) = default;
};

// Each value becomes the byte round(v x 255) clamped to 0..255 (NaN gives 0), so a value
// survives only to the nearest 1/255.
CustomTile encode_custom_tile(const CustomTileValues& tile);

// Values byte / 255. Fails when the Base64 text is not canonical, when w or h is 0, or when the
// byte count is not w x h: the screening core takes a tile as exactly w x h values.
std::expected<CustomTileValues, std::string> decode_custom_tile(const CustomTile& stored);

}  // namespace ondarine
