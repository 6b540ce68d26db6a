// The last few grown reaction-diffusion patterns, so that a return to one (undo, redo, Generate
// with the same seed, a project loaded again) shows it without growing it again, and an edit
// that leaves the growth's inputs alone never regrows. Shared by every thread that builds tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "engine/rd_growth.hpp"
#include "field/tile.hpp"

namespace ondarine {

// Every input of one growth: the grid and step count, the start state's seed, disc density and
// noise, and the Gray-Scott constants. Floats compare by their bits, so two keys are equal only
// when the growths would be the same.
struct RdGrowthKey {
  std::uint32_t grid_width = 0;
  std::uint32_t grid_height = 0;
  std::uint64_t steps = 0;
  float tile_scale = 0.0f;
  std::int64_t seed = 0;
  float seeds = 0.0f;
  float noise = 0.0f;
  SimBlock block;

  bool operator==(const RdGrowthKey& other) const;
};

RdGrowthKey rd_growth_key(const RdPlan& plan, const PatParams& pat);

// At most `capacity` patterns, the least recently used leaving first. Safe to use from several
// threads at once.
class GrownPatternCache {
 public:
  explicit GrownPatternCache(std::size_t capacity) : capacity_(capacity) {}

  // The pattern grown for the key, now the most recently used; null when none is kept.
  std::shared_ptr<const PatternTile> find(const RdGrowthKey& key);
  // Keeps the pattern as the most recently used, replacing one kept for the same key.
  void keep(const RdGrowthKey& key, std::shared_ptr<const PatternTile> pattern);
  std::size_t size() const;

 private:
  struct Entry {
    RdGrowthKey key;
    std::shared_ptr<const PatternTile> pattern;
  };
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

// Eight patterns of at most 1024 x 1024 cells: no more than 32 MiB.
inline constexpr std::size_t grown_pattern_capacity = 8;

// The process's cache, used by the tile builder.
GrownPatternCache& grown_pattern_cache();

}  // namespace ondarine
