// Pattern generators and threshold ranking at their default tile size and at 1024 x 1024.
#include <cstdint>
#include <string>
#include <vector>

#include "lines/lines_tile.hpp"
#include "bench.hpp"
#include "field/pattern_tile.hpp"
#include "field/ranking.hpp"
#include "field/threshold_tile.hpp"

namespace {

using ondarine::PatParams;

PatParams record(const char* mode, std::uint32_t side) {
  PatParams p;
  p.mode = mode;
  p.w = side;
  p.h = side;
  // At 256 the default cell is kept, so the small AM case repeats many dots while the large ones
  // compute a single dot over the whole tile.
  if (side > 256) p.am.cell = static_cast<float>(side);  // one AM cell as large as the tile
  return p;
}

// `p` must hold settings that pattern_tile can build, because its result is used without a test.
std::string generate(const PatParams& p) {
  const auto tile = ondarine::pattern_tile(p);
  return std::to_string(tile->width) + "x" + std::to_string(tile->height) + " " + tile->info;
}

// The burin preset gives the values to be ranked; prepare() below works on the default lines
// instead.
std::vector<float> field(std::uint32_t side) {
  PatParams p = record("ln", side);
  p.ln = *ondarine::lines_preset("burin");
  return ondarine::pattern_tile(p)->values;
}

std::string rank(std::uint32_t side) {
  // Both fields are generated in the first call, whichever side is asked, and kept. Later calls
  // therefore spend their time on ranking alone. `side` only chooses between the two.
  static const std::vector<float> small = field(256);
  static const std::vector<float> large = field(1024);
  const auto t = ondarine::rank_to_threshold(side > 256 ? large : small);
  return std::to_string(t.size()) + " cells";
}

std::string prepare(std::uint32_t side) {
  // These are the settings the kept tile was made with, as long as `side` is 256 or 1024. Another
  // side would pair them with a tile of a different size.
  const PatParams p = record("ln", side);
  static const ondarine::PatternTile small = *ondarine::pattern_tile(record("ln", 256));
  static const ondarine::PatternTile large = *ondarine::pattern_tile(record("ln", 1024));
  const auto t = ondarine::prepare_threshold_tile(side > 256 ? large : small, p, 1.0f, false, "ln");
  return std::to_string(t.width) + "x" + std::to_string(t.height) + " " + t.label;
}

using ondarine::bench::Register;
const Register lines_default("patterns", "lines 256 (default)", [] { return generate(record("ln", 256)); });
const Register lines_large("patterns", "lines 1024", [] { return generate(record("ln", 1024)); });
// The same settings as field(1024), so this is the cost of making the values that the large
// ranking case starts from.
const Register wavy_large("patterns", "lines 1024 burin preset", [] {
  PatParams p = record("ln", 1024);
  p.ln = *ondarine::lines_preset("burin");
  return generate(p);
});
const Register rocker_default("patterns", "rocker 256 (default)", [] { return generate(record("bc", 256)); });
const Register rocker_large("patterns", "rocker 1024", [] { return generate(record("bc", 1024)); }, 3);
// The slowest settings the panel allows: most passes, widest and longest pits, shortest advance.
const Register rocker_heaviest("patterns", "rocker 1024 heaviest panel settings", [] {
  PatParams p = record("bc", 1024);
  p.bc.passes = 64;
  p.bc.width = 0.6f;
  p.bc.elong = 3;
  p.bc.bite = 0.5f;
  return generate(p);
}, 1);
const Register spirals_default("patterns", "spirals 256 (default)", [] { return generate(record("sp", 256)); });
const Register spirals_large("patterns", "spirals 1024", [] { return generate(record("sp", 1024)); });
const Register am_default("patterns", "am round cell 8 (default)", [] { return generate(record("am", 256)); });
const Register am_large("patterns", "am round cell 1024", [] { return generate(record("am", 1024)); });
// Only the shape differs from the case above; record() has already made the cell 1024 wide.
const Register bayer_large("patterns", "am bayer16 cell 1024", [] {
  PatParams p = record("am", 1024);
  p.am.shape = "bayer16";
  return generate(p);
});
const Register rank_default("patterns", "rank_to_threshold 256", [] { return rank(256); });
const Register rank_large("patterns", "rank_to_threshold 1024", [] { return rank(1024); });
// The pattern itself is generated in the first call to prepare() and reused, so later calls show
// the preparation without it.
const Register prepare_default("patterns", "prepare_threshold_tile 256 (dots)", [] { return prepare(256); });
const Register prepare_large("patterns", "prepare_threshold_tile 1024 (dots)", [] { return prepare(1024); }, 3);

}  // namespace
