#include "engine/pattern_cache.hpp"

#include <bit>
#include <cstdio>

#include "params/record_json.hpp"

namespace ondarine {

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

}  // namespace

bool RdGrowthKey::operator==(const RdGrowthKey& other) const {
  return grid_width == other.grid_width && grid_height == other.grid_height && steps == other.steps &&
         same_bits(tile_scale, other.tile_scale) && seed == other.seed && same_bits(seeds, other.seeds) &&
         same_bits(noise, other.noise) && same_bits(block.size[0], other.block.size[0]) &&
         same_bits(block.size[1], other.block.size[1]) && same_bits(block.f, other.block.f) &&
         same_bits(block.k, other.block.k) && same_bits(block.du, other.block.du) &&
         same_bits(block.dv, other.block.dv) && same_bits(block.p0, other.block.p0) &&
         same_bits(block.p1, other.block.p1);
}

RdGrowthKey rd_growth_key(const RdPlan& plan, const PatParams& pat) {
  RdGrowthKey key;
  key.grid_width = plan.grid_width;
  key.grid_height = plan.grid_height;
  key.steps = plan.steps;
  key.tile_scale = plan.tile_scale;
  key.seed = pat.seed;
  key.seeds = pat.seeds;
  key.noise = pat.noise;
  key.block = sim_block(plan.grid_width, plan.grid_height, pat);
  return key;
}

std::string prepared_motif_key(const PatParams& pat, float scale) {
  std::string key;
  serialize_compact(pat, key);
  char bits[16];
  std::snprintf(bits, sizeof bits, "|%08x", static_cast<unsigned>(std::bit_cast<std::uint32_t>(scale)));
  key += bits;
  return key;
}

std::size_t cached_bytes(const PatternTile& pattern) { return pattern.values.size() * sizeof(float); }

std::size_t cached_bytes(const Motif& motif) { return motif.tile.thresholds.size() * sizeof(float); }

GrownPatternCache& grown_pattern_cache() {
  static GrownPatternCache cache(grown_pattern_capacity, pattern_cache_bytes);
  return cache;
}

PreparedMotifCache& prepared_motif_cache() {
  static PreparedMotifCache cache(prepared_motif_capacity, pattern_cache_bytes);
  return cache;
}

}  // namespace ondarine
