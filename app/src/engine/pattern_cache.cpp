/*
 * Turns the inputs of a growth or a prepared tile into exact cache keys, counts the bytes a value
 * holds, and owns the caches shared by the whole process. One changed bit in a keyed float gives
 * another key and so a miss. Documents and thumbnails have separate caches, each pair made on
 * first use.
 */
#include "engine/pattern_cache.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>

#include "params/record_key.hpp"

namespace ondarine {

namespace {

// Unlike ==, this tells 0.0 from -0.0 and finds a NaN equal to itself, so a key holding one can
// still be found again.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The block is what the GPU reads, byte for byte, so it is compared as the bytes it is: a field
// added to it is part of the comparison without a word here.
bool same_bytes(const SimBlock& a, const SimBlock& b) {
  using Bytes = std::array<std::byte, sizeof(SimBlock)>;
  return std::bit_cast<Bytes>(a) == std::bit_cast<Bytes>(b);
}

}  // namespace

bool RdGrowthKey::operator==(const RdGrowthKey& other) const {
  return grid_width == other.grid_width && grid_height == other.grid_height && steps == other.steps &&
         same_bits(tile_scale, other.tile_scale) && seed == other.seed && same_bits(seeds, other.seeds) &&
         same_bits(noise, other.noise) && same_bytes(block, other.block);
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
  append_exact_key(pat, key);
  char bits[16];
  // Writes the scale's bits as eight hex digits, so 1.0 gives "|3f800000". Unlike plate_key,
  // nothing is rounded. With the terminator this takes 10 of the 16 bytes.
  std::snprintf(bits, sizeof bits, "|%08x", static_cast<unsigned>(std::bit_cast<std::uint32_t>(scale)));
  key += bits;
  return key;
}

std::size_t cached_bytes(const PatternTile& pattern) { return pattern.values.size() * sizeof(float); }

std::size_t cached_bytes(const Motif& motif) {
  std::size_t bytes = motif.tile.thresholds.size() * sizeof(float);
  if (motif.raw) bytes += cached_bytes(*motif.raw);
  return bytes;
}

PatternCaches& document_pattern_caches() {
  // The caches hold mutexes and cannot be moved, so the braces build them in place.
  static PatternCaches caches{{grown_pattern_capacity, pattern_cache_bytes},
                              {prepared_motif_capacity, pattern_cache_bytes}};
  return caches;
}

GrownPatternCache& grown_pattern_cache() { return document_pattern_caches().grown; }

PreparedMotifCache& prepared_motif_cache() { return document_pattern_caches().prepared; }

PatternCaches& thumb_pattern_caches() {
  static PatternCaches caches{{thumb_pattern_capacity, thumb_pattern_cache_bytes},
                              {thumb_pattern_capacity, thumb_pattern_cache_bytes}};
  return caches;
}

}  // namespace ondarine
