// The last few grown reaction-diffusion patterns and their prepared tiles, so that a return to one
// (undo, redo, Generate with the same seed, a project loaded again) shows it without growing or
// preparing it again, and an edit that leaves the growth's inputs alone never regrows. Shared by
// every thread that builds tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/rd_growth.hpp"
#include "engine/tile_builder.hpp"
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

// Every input of a grown pattern's prepared tile: the whole pattern record (the growth's inputs
// among it) and the cell scale, by its bits.
std::string prepared_motif_key(const PatParams& pat, float scale);

// At most `capacity` values of at most `max_bytes` together, the least recently used leaving
// first; a value larger than `max_bytes` alone is not kept. Safe to use from several threads.
template <typename Key, typename Value>
class LruCache {
 public:
  LruCache(std::size_t capacity, std::size_t max_bytes) : capacity_(capacity), max_bytes_(max_bytes) {}

  // The value kept for the key, now the most recently used; null when none is kept.
  std::shared_ptr<const Value> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return entries_.front().value;
      }
    }
    return nullptr;
  }

  // Keeps the value, of `bytes` bytes, as the most recently used, replacing one kept for the key.
  void keep(const Key& key, std::shared_ptr<const Value> value, std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        bytes_ -= it->bytes;
        entries_.erase(it);
        break;
      }
    }
    if (bytes > max_bytes_) return;
    entries_.push_front({key, std::move(value), bytes});
    bytes_ += bytes;
    while (entries_.size() > capacity_ || bytes_ > max_bytes_) {
      bytes_ -= entries_.back().bytes;
      entries_.pop_back();
    }
  }

  std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Value> value;
    std::size_t bytes = 0;
  };
  std::size_t capacity_;
  std::size_t max_bytes_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::size_t bytes_ = 0;
};

using GrownPatternCache = LruCache<RdGrowthKey, PatternTile>;
using PreparedMotifCache = LruCache<std::string, Motif>;

// One budget: the grown patterns and the prepared tiles that one kind of work keeps.
struct PatternCaches {
  GrownPatternCache grown;
  PreparedMotifCache prepared;
};

// The documents' budget: eight grown patterns (at most 1024 x 1024 cells, 4 MiB each) and four
// prepared tiles, each cache within 32 MiB.
inline constexpr std::size_t grown_pattern_capacity = 8;
inline constexpr std::size_t prepared_motif_capacity = 4;
inline constexpr std::size_t pattern_cache_bytes = std::size_t{32} << 20;
// The preset thumbnails' own budget, so that a visit to the presets never pushes out what the
// documents keep: their patterns are small (tiles of at most 160 cells a side, at most 640 x 640
// growth cells), and a few of them serve the presets that share a growth.
inline constexpr std::size_t thumb_pattern_capacity = 4;
inline constexpr std::size_t thumb_pattern_cache_bytes = std::size_t{8} << 20;

// The bytes a cached value holds: a prepared tile counts its raw pattern too, which it keeps
// alive however long the grown pattern stays.
std::size_t cached_bytes(const PatternTile& pattern);
std::size_t cached_bytes(const Motif& motif);

// The documents' caches, used by the jobs, exports and console modes.
PatternCaches& document_pattern_caches();
GrownPatternCache& grown_pattern_cache();
PreparedMotifCache& prepared_motif_cache();
// The preset thumbnails' caches.
PatternCaches& thumb_pattern_caches();

}  // namespace ondarine
