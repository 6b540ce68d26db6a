// Project files: one document's pattern, image and batch settings, and its custom tile when it
// has one, as a JSON object with `app` "ondarine" and `version` 2. Files written by the two
// earlier programs ("gisbelt", "vantorelo") are read as well.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "params/records.hpp"
#include "store/tile_codec.hpp"

namespace ondarine {

// "ondarine", "gisbelt" or "vantorelo", byte for byte.
bool is_accepted_project_app(std::string_view app);

// Pretty text of the project: app, version, pat, img, batch, and customTile only with a tile.
std::string write_project_json(const State& state, const std::optional<CustomTileValues>& custom_tile);

// What a project file gives the current document.
struct ProjectLoad {
  State state;
  // The tile to install; nothing when the file carries none or its tile was dropped, and the
  // document then keeps the tile it has.
  std::optional<CustomTileValues> custom_tile;
  // Why a tile in the file was dropped (bad Base64, zero size, byte count other than w x h);
  // empty otherwise.
  std::string tile_error;
};

// Reads a project text (byte order marks already dropped). Fails on any reader error and on an
// `app` that is not accepted; `version` is checked as an unsigned integer, then ignored.
std::expected<ProjectLoad, std::string> parse_project(std::string_view text);

}  // namespace ondarine
