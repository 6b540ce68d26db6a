#include "engine/pattern_cache.hpp"

#include <bit>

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

std::shared_ptr<const PatternTile> GrownPatternCache::find(const RdGrowthKey& key) {
  const std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().pattern;
    }
  }
  return nullptr;
}

void GrownPatternCache::keep(const RdGrowthKey& key, std::shared_ptr<const PatternTile> pattern) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
  entries_.push_front({key, std::move(pattern)});
  while (entries_.size() > capacity_) entries_.pop_back();
}

std::size_t GrownPatternCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

GrownPatternCache& grown_pattern_cache() {
  static GrownPatternCache cache(grown_pattern_capacity);
  return cache;
}

}  // namespace ondarine
