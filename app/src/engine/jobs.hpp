// The four kinds of render jobs and how their results reach a document. Each spawner takes
// copies of what its job reads, starts a detached named thread and returns the job id; the
// worker answers with one JobResult on the engine's channel. Results are applied on the UI
// thread, matched by document id and by the job id the document remembers for the slot; a
// result for a closed document or a superseded job is dropped without any other effect.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/doc.hpp"
#include "engine/engine.hpp"
#include "engine/tile_builder.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

// Builds the document's threshold tile. The caller has set the previous PatternJob's cancel
// flag, made `cancel` (false) and `progress` (0), and stores {"computing", cancel, progress,
// id} as the document's `pattern_job`.
std::uint64_t spawn_pattern_job(Engine& engine, std::uint64_t doc_id, PatParams pat,
                                std::optional<CustomTileInput> custom, float cell_scale, CancelFlag cancel,
                                ProgressCell progress);

// Prepares the motif's raw pattern again for a new cell scale; the caller stores {"building",
// new cells, id} as `pattern_job`.
std::uint64_t spawn_tile_job(Engine& engine, std::uint64_t doc_id, PatParams pat,
                             std::shared_ptr<const PatternTile> raw, float cell_scale, std::string mode);

// Traces flow lines over the luminance the render driver handed back and ranks them at the
// image's size; `angle` in radians. The caller stores {flow_key, id} as `flow_job`.
std::uint64_t spawn_flow_job(Engine& engine, std::uint64_t doc_id, PatParams pat, std::vector<float> luminance,
                             std::uint64_t width, std::uint64_t height, float scale, float angle,
                             std::string flow_key);

// Brings the document's five plate slots up to date with its plate patterns and zone pattern:
// a slot whose plate key changed gets a job (a job still running for the slot is cancelled), a
// slot without a pattern is emptied. A key whose job failed is not started again until the
// key changes. Called every frame; unchanged slots cost one key text each.
void spawn_plate_jobs(Engine& engine, Doc& doc, std::uint32_t max_texture_side);

// The key of a plate slot: compact JSON of the slot's pattern (with the document's seed), "|",
// and the cell scale with four decimals.
std::string plate_key(const PatParams& slot_pattern, float cell_scale);

// Uploads the tile, makes it the document's motif (the previous one is released) and marks the
// image dirty. A flow tile covers the whole picture and the screening pass reads it bottom row
// first, so it is uploaded upside down: each line then lies over the feature it was traced from.
std::expected<void, std::string> install_motif(GpuContext& context, Doc& doc, ThresholdTile tile,
                                               std::shared_ptr<const PatternTile> raw, std::string mode,
                                               bool from_flow);

// Applies a result to the document whose id it carries (the caller found it). True when a tile
// was installed. A failed pattern or tile job logs "motif : <error>" as a warning on the logger
// "ondarine::engine"; a failed plate job is remembered by its key and logs nothing.
bool apply_job_result(Engine& engine, Doc& doc, JobResult result);

// What the tick learns from one applied result.
struct AppliedResult {
  std::uint64_t doc_id = 0;
  JobKind kind = JobKind::Pattern;
  bool installed = false;
};

// Drains the engine and applies every result, in arrival order, to the open document with its
// id; results for documents no longer open are dropped. One entry per result applied.
std::vector<AppliedResult> apply_drained_results(Engine& engine, std::span<Doc> docs);

// The document's custom tile as a job takes it, or nothing when it has none.
std::optional<CustomTileInput> custom_tile_input(const Doc& doc);

}  // namespace ondarine
