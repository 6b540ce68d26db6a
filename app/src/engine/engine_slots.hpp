// What a document keeps of the render engine's work: its current threshold tile, the pattern,
// tile and flow jobs running for it, the flow key of the installed flow tile, and the five plate
// pattern slots (ink plates 0..3, then the zones' second pattern). Plain data; the engine fills
// it on the UI thread when it starts jobs and applies their results, the render driver reads it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "field/tile.hpp"
#include "gpu/gpu_context.hpp"

namespace ondarine {

// The document's current threshold tile with its GPU texture.
struct MotifSlot {
  std::string mode;   // the pattern mode the tile was prepared for
  std::string label;  // copy of the tile's label, for display
  RenderTarget texture;
  std::shared_ptr<const ThresholdTile> tile;
  // The raw pattern, kept so that a tile job can prepare it again at another cell scale;
  // null for blue-noise tiles.
  std::shared_ptr<const PatternTile> raw;
  bool from_flow = false;  // made by a flow job
};

// Cancel flag and progress cell, shared with the job's thread; plain atomic stores and loads.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using ProgressCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// The document's running pattern or tile job; at most one per document.
struct PatternJob {
  std::string status;  // UI text key: "computing" for a pattern job, "building" for a tile job
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  ProgressCell progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::uint64_t job_id = 0;
};

// The document's running flow job and the flow key it was started for.
struct FlowJob {
  std::string key;
  std::uint64_t job_id = 0;
};

// One plate pattern slot.
struct PlateSlot {
  std::string key;                     // plate key of the tile in the slot; empty when none
  std::uint64_t job_id = 0;            // id of the last plate job started for the slot
  std::optional<std::string> pending;  // plate key of the job running for the slot
  std::optional<RenderTarget> texture;
  std::shared_ptr<const ThresholdTile> tile;

  // The slot can screen: it holds both a texture and a tile.
  bool holds_tile() const { return texture.has_value() && texture->valid() && tile != nullptr; }
};

// Slots 0..3 belong to the ink plates in plate order, slot 4 to the zones' second pattern.
inline constexpr std::size_t plate_slot_count = 5;
inline constexpr std::size_t zone_slot = 4;
using PlateSlots = std::array<PlateSlot, plate_slot_count>;

}  // namespace ondarine
