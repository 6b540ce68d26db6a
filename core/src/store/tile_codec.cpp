/*
 * Converts a custom tile between float levels and Base64 bytes; the encoder copies width and
 * height as they are, and the decoder checks them against the byte count before building the
 * result.
 */
#include "store/tile_codec.hpp"

#include <algorithm>

#include "base/numeric.hpp"
#include "store/base64.hpp"

namespace ondarine {

CustomTile encode_custom_tile(const CustomTileValues& tile) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(tile.values.size());
  // A level of 0.2 becomes byte 51, which decodes to 0.2 again.
  for (const float v : tile.values)
    bytes.push_back(static_cast<std::uint8_t>(std::clamp(round_to<int>(v * 255.0f), 0, 255)));
  return CustomTile{tile.width, tile.height, base64_encode(bytes), tile.name};
}

std::expected<CustomTileValues, std::string> decode_custom_tile(const CustomTile& stored) {
  auto bytes = base64_decode(stored.data);
  if (!bytes) return std::unexpected(bytes.error());
  // Needed before the size check, which empty data with a zero side would pass as 0 == 0.
  if (stored.w == 0 || stored.h == 0) return std::unexpected(std::string("motif personnalisé vide"));
  // Widened to 64 bits first: 65536 x 65536 would wrap to 0 in 32 bits.
  if (bytes->size() != std::uint64_t{stored.w} * stored.h)
    return std::unexpected(std::string("motif personnalisé : taille incohérente"));
  CustomTileValues tile;
  tile.values.reserve(bytes->size());
  for (const std::uint8_t b : *bytes) tile.values.push_back(static_cast<float>(b) / 255.0f);
  tile.name = stored.name;
  tile.width = stored.w;
  tile.height = stored.h;
  return tile;
}

}  // namespace ondarine
