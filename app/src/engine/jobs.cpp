/*
 * Runs the slow builds of threshold tiles on worker threads and brings their outcome back into the
 * documents. Each spawner packs its inputs into a closure for start_job, which returns an id at
 * once and later sends one JobResult; apply_drained_results finds the document, and
 * apply_job_result installs the tile only if the id still matches. Plate slots keep more state in
 * the engine, beside the document: the running job's cancel flag and the last key that failed. A
 * caller has to store the returned id before the next drain, or the result is dropped as
 * superseded.
 */
#include "engine/jobs.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <limits>
#include <utility>

#include <spdlog/spdlog.h>

#include "engine/thread_name.hpp"
#include "field/threshold_tile.hpp"
#include "flow/flow_lines.hpp"
#include "gpu/textures.hpp"
#include "params/record_key.hpp"
#include "presets/plates.hpp"

namespace ondarine {

namespace {

// The name is looked up first because spdlog throws when a second logger is registered under a
// name already taken. The static runs this once, even if several threads log first at the same
// moment.
spdlog::logger& engine_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get("ondarine::engine")) return existing;
    auto made = spdlog::default_logger()->clone("ondarine::engine");
    // Takes the level configured for this name, else the global one, and registers it.
    spdlog::initialize_logger(made);
    return made;
  }();
  return *logger;
}

// Starts a job of `kind` whose work fills in the result. Whatever happens in the work, exactly
// one result is sent: a worker that died silently would leave its document waiting for ever.
// The job counts as a GPU worker from its start (the window may close before the thread runs)
// until the work and its copies, the GPU context among them, are gone.
template <typename Work>
std::uint64_t start_job(Engine& engine, JobKind kind, std::uint64_t doc_id, Work work) {
  const std::uint64_t job_id = engine.take_job_id();
  JobSender sender = engine.sender;
  spawn_named_thread(job_thread_name(kind), [sender = std::move(sender), work = std::move(work), kind, doc_id,
                                             job_id, running = GpuWorkerScope()]() mutable {
    const GpuWorkerScope counted = std::move(running);  // released last
    JobResult result;
    result.kind = kind;
    result.doc_id = doc_id;
    result.job_id = job_id;
    {
      // The work moves into this inner block so that its captures are destroyed at the closing
      // brace, before the answer is sent. Whoever receives the result can then rely on the job's
      // own references being gone.
      Work job = std::move(work);
      try {
        job(result);
      } catch (const std::exception& error) {
        // Drops whatever the work had filled in before it threw, so a failed result never carries
        // a tile. The plate index and key stay: apply_job_result needs them to remember which key
        // failed.
        result.tile.reset();
        result.raw.reset();
        result.mode.clear();
        result.error = error.what();
      } catch (...) {
        result.tile.reset();
        result.raw.reset();
        result.mode.clear();
        result.error = "erreur inconnue";
      }
    }
    JobSender answer = std::move(sender);
    answer.send(std::move(result));
  });
  return job_id;
}

void take_motif(JobResult& result, std::expected<Motif, std::string> built) {
  if (!built) {
    result.error = std::move(built.error());
    return;
  }
  result.mode = std::move(built->mode);
  result.tile = std::move(built->tile);
  result.raw = std::move(built->raw);
}

// std::to_chars ignores the locale, so the decimal separator is a point everywhere and keys
// compare alike: 1.5 gives "1.5000". The buffer holds the longest finite float: a sign, 39 digits,
// the point and 4 decimals make 45 characters.
std::string fixed4(float value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::array<PlateJobMemory, plate_slot_count>& plate_memory(Engine& engine, std::uint64_t doc_id) {
  return engine.plate_jobs[doc_id];
}

// Raises the flag the worker shares, then lets go of this side's reference; the worker's own copy
// keeps the flag alive. Relaxed order is enough because the flag publishes no other data. A
// cancelled job still sends its result, so callers also clear or replace the slot's pending key.
void cancel_running(PlateJobMemory& memory) {
  if (memory.cancel) memory.cancel->store(true, std::memory_order_relaxed);
  memory.cancel.reset();
}

// Empties a slot; a job still running for it is no longer wanted.
void empty_slot(Doc& doc, PlateSlot& slot, PlateJobMemory& memory) {
  cancel_running(memory);
  memory.failed_key.reset();
  slot.key.clear();
  slot.pending.reset();
  slot.texture.reset();
  slot.tile.reset();
  doc.image_dirty = true;
}

// Slots 0 to 3 belong to the ink plates and any later slot to the zone pattern. With 3 ink plates,
// slot 3 yields nothing even if plate_pat[3] is set, so a pattern left from a setting with more
// plates starts no job.
std::optional<PatParams> slot_pattern(const ImgParams& img, std::size_t slot, std::uint32_t ink_plates) {
  if (slot < 4) {
    if (slot < ink_plates && slot < img.plate_pat.size() && img.plate_pat[slot]) return img.plate_pat[slot];
    return std::nullopt;
  }
  if (img.zone_mode != "off" && img.zone_pat) return img.zone_pat;
  return std::nullopt;
}

// A slot whose pattern has one of these modes is emptied by spawn_plate_jobs instead of getting a
// job.
bool mode_without_plate_job(const std::string& mode) { return mode == "fl" || mode == "ed" || mode == "cu"; }

}  // namespace

std::uint64_t spawn_pattern_job(Engine& engine, std::uint64_t doc_id, PatParams pat,
                                std::optional<CustomTileInput> custom, float cell_scale, CancelFlag cancel,
                                ProgressCell progress) {
  // The work dereferences both cells, so a null one is replaced here. A caller that passes null
  // gets a job it can neither cancel nor follow.
  if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
  if (!progress) progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  return start_job(engine, JobKind::Pattern, doc_id,
                   [gpu = engine.gpu, pat = std::move(pat), custom = std::move(custom), cell_scale,
                    cancel = std::move(cancel), progress = std::move(progress)](JobResult& result) mutable {
                     take_motif(result, build_motif(*gpu, pat, std::move(custom), cell_scale, *cancel, *progress));
                   });
}

std::uint64_t spawn_tile_job(Engine& engine, std::uint64_t doc_id, PatParams pat,
                             std::shared_ptr<const PatternTile> raw, float cell_scale, std::string mode) {
  return start_job(engine, JobKind::Tile, doc_id,
                   [pat = std::move(pat), raw = std::move(raw), cell_scale,
                    mode = std::move(mode)](JobResult& result) mutable {
                     if (!raw) {
                       result.error = "aucun motif à préparer";
                       return;
                     }
                     // The tile has to be prepared first: it reads the raw pattern and the mode,
                     // which the next two lines move into the result. Handing the raw pattern back
                     // lets the new motif serve a later change of scale too.
                     result.tile = prepare_threshold_tile(*raw, pat, cell_scale, false, mode);
                     result.mode = std::move(mode);
                     result.raw = std::move(raw);
                   });
}

std::uint64_t spawn_flow_job(Engine& engine, std::uint64_t doc_id, PatParams pat, std::vector<float> luminance,
                             std::uint64_t width, std::uint64_t height, float scale, float angle,
                             std::string flow_key) {
  return start_job(engine, JobKind::Flow, doc_id,
                   [pat = std::move(pat), luminance = std::move(luminance), width, height, scale, angle,
                    flow_key = std::move(flow_key)](JobResult& result) mutable {
                     // Sides arrive as 64-bit values and are clamped before narrowing. A plain
                     // cast would wrap: 4294967301 would become 5, whereas here it becomes
                     // 4294967295.
                     constexpr std::uint64_t side_limit = std::numeric_limits<std::uint32_t>::max();
                     const auto w = static_cast<std::uint32_t>(std::min(width, side_limit));
                     const auto h = static_cast<std::uint32_t>(std::min(height, side_limit));
                     FlowLines lines = flow_tile(luminance, w, h, pat.fl, scale, angle);
                     luminance = {};
                     auto raw = std::make_shared<const PatternTile>(flow_pattern_tile(std::move(lines), w, h));
                     result.tile = prepare_threshold_tile(*raw, pat, 1.0f, true, "fl");
                     result.mode = "fl";
                     result.key = std::move(flow_key);
                     result.raw = std::move(raw);
                   });
}

// Scales that agree to four decimals share a key, so 1.00001 and 1.00002 both end in "|1.0000" and
// moving between them starts no job.
std::string plate_key(const PatParams& slot_pattern, float cell_scale) {
  std::string key;
  append_exact_key(slot_pattern, key);
  key += '|';
  key += fixed4(cell_scale);
  return key;
}

void spawn_plate_jobs(Engine& engine, Doc& doc, std::uint32_t max_texture_side) {
  const ImgParams& img = doc.state.img;
  const std::uint32_t ink_plates = ink_plate_count(img);
  const float cell_scale = doc.screen_scale(max_texture_side).scale;
  auto& memories = plate_memory(engine, doc.id);
  for (std::size_t i = 0; i < plate_slot_count; ++i) {
    PlateSlot& slot = doc.plate_slots[i];
    PlateJobMemory& memory = memories[i];
    std::optional<PatParams> pattern = slot_pattern(img, i, ink_plates);
    if (!pattern) {
      // The test matters because this runs every frame: emptying a slot that is already empty
      // would mark the image dirty each time and force endless redraws.
      if (slot.texture || slot.pending) empty_slot(doc, slot, memory);
      continue;
    }
    // The document's seed replaces the pattern's own before the key is made, so a new seed changes
    // the key of each slot that gets a job and rebuilds it.
    pattern->seed = doc.state.pat.seed;
    if (mode_without_plate_job(pattern->mode)) {
      // A job still running for an earlier pattern of the slot would install a tile the slot
      // must no longer show.
      if (slot.texture || slot.pending) empty_slot(doc, slot, memory);
      continue;
    }
    std::string key = plate_key(*pattern, cell_scale);
    if (slot.key == key && slot.texture) {
      // Back to the tile the slot shows: a job for another key would replace it.
      if (slot.pending) {
        // Example: the slot shows A, B is being built, and the user returns to A. B's job is told
        // to stop, and with pending empty its late result is refused by apply_job_result.
        cancel_running(memory);
        slot.pending.reset();
      }
      continue;
    }
    // The wanted tile is already being built; without this line each frame would cancel that job
    // and start it afresh.
    if (slot.pending && *slot.pending == key) continue;
    if (memory.failed_key && *memory.failed_key == key) continue;

    // The job for the previous key is superseded: stop its growth.
    cancel_running(memory);
    memory.failed_key.reset();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    memory.cancel = cancel;
    // The closure takes its own copy of the key, since the original is moved into slot.pending
    // below. The id and the pending key are set together because apply_job_result checks both.
    slot.job_id = start_job(engine, JobKind::Plate, doc.id,
                            [gpu = engine.gpu, pat = std::move(*pattern), key, slot_index = i, cell_scale,
                             cancel](JobResult& result) mutable {
                              result.plate = slot_index;
                              // Set before the build, so that a build that fails or throws still
                              // reports the key to be remembered as failed.
                              result.key = std::move(key);
                              std::atomic<std::uint32_t> progress{0};
                              take_motif(result, build_motif(*gpu, pat, std::nullopt, cell_scale, *cancel, progress));
                            });
    slot.pending = std::move(key);
  }
}

namespace {

// The tile with its rows in reverse order.
std::vector<float> rows_reversed(const ThresholdTile& tile) {
  // Row y lands at row rows - 1 - y: with 6 values and a width of 2 there are 3 rows, and row 0 is
  // copied to offset 4. A zero width returns before the division.
  std::vector<float> flipped(tile.thresholds.size());
  const std::size_t w = tile.width;
  if (w == 0) return flipped;
  const std::size_t rows = tile.thresholds.size() / w;
  for (std::size_t y = 0; y < rows; ++y) {
    std::copy_n(tile.thresholds.begin() + static_cast<std::ptrdiff_t>(y * w), w,
                flipped.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * w));
  }
  return flipped;
}

}  // namespace

std::expected<void, std::string> install_motif(GpuContext& context, Doc& doc, ThresholdTile tile,
                                               std::shared_ptr<const PatternTile> raw, std::string mode,
                                               bool from_flow) {
  // Only the texture is flipped; the tile kept in the slot below stays in its original row order.
  // The upload comes before any change to the document, so on failure the former motif stays
  // whole.
  auto texture = from_flow ? upload_tile_texture(context, tile.width, tile.height, rows_reversed(tile))
                           : upload_tile_texture(context, tile);
  if (!texture) return std::unexpected(texture.error());
  MotifSlot slot;
  slot.mode = std::move(mode);
  // Must be read before the tile is moved away two lines below.
  slot.label = tile.label;
  slot.texture = std::move(*texture);
  slot.tile = std::make_shared<const ThresholdTile>(std::move(tile));
  slot.raw = std::move(raw);
  slot.from_flow = from_flow;
  doc.motif = std::move(slot);
  doc.image_dirty = true;
  return {};
}

bool apply_job_result(Engine& engine, Doc& doc, JobResult result) {
  if (!engine.gpu) return false;
  GpuContext& gpu = *engine.gpu;
  switch (result.kind) {
    case JobKind::Pattern:
    case JobKind::Tile: {
      if (!doc.pattern_job || doc.pattern_job->job_id != result.job_id) return false;
      // Cleared before the outcome is looked at, so a failed job also ends the document's wait.
      doc.pattern_job.reset();
      if (result.error) {
        engine_log().warn("motif : {}", *result.error);
        return false;
      }
      if (!result.tile) return false;
      auto installed = install_motif(gpu, doc, std::move(*result.tile), std::move(result.raw),
                                     std::move(result.mode), false);
      if (!installed) {
        engine_log().warn("motif : {}", installed.error());
        return false;
      }
      return true;
    }
    case JobKind::Flow: {
      if (!doc.flow_job || doc.flow_job->job_id != result.job_id) return false;
      doc.flow_job.reset();
      if (!result.tile) return false;
      auto installed = install_motif(gpu, doc, std::move(*result.tile), std::move(result.raw), "fl", true);
      if (!installed) {
        engine_log().warn("motif : {}", installed.error());
        return false;
      }
      // Recorded only once the tile is installed, so after a failure the key still names the last
      // flow tile that was.
      doc.flow_tile_key = std::move(result.key);
      return true;
    }
    case JobKind::Plate: {
      if (result.plate >= plate_slot_count) return false;
      PlateSlot& slot = doc.plate_slots[result.plate];
      // The id alone is not enough: emptying a slot clears pending but leaves job_id, so a late
      // result would still match it.
      if (!slot.pending || slot.job_id != result.job_id) return false;
      slot.pending.reset();
      PlateJobMemory& memory = plate_memory(engine, doc.id)[result.plate];
      memory.cancel.reset();
      std::optional<RenderTarget> texture;
      if (result.tile) {
        // A failed upload leaves the texture empty and is then handled just like a failed build.
        if (auto uploaded = upload_tile_texture(gpu, *result.tile)) texture = std::move(*uploaded);
      }
      if (!texture) {
        // The slot keeps what it showed; the same key starts no new job until it changes.
        memory.failed_key = std::move(result.key);
        return false;
      }
      memory.failed_key.reset();
      slot.texture = std::move(texture);
      slot.tile = std::make_shared<const ThresholdTile>(std::move(*result.tile));
      // Texture, tile and key change together, so the key always describes the tile on show, which
      // spawn_plate_jobs relies on when it skips a slot.
      slot.key = std::move(result.key);
      doc.image_dirty = true;
      return true;
    }
  }
  return false;
}

std::vector<AppliedResult> apply_drained_results(Engine& engine, std::span<Doc> docs) {
  std::vector<AppliedResult> applied;
  for (JobResult& result : engine.drain()) {
    auto doc = std::find_if(docs.begin(), docs.end(), [&](const Doc& d) { return d.id == result.doc_id; });
    if (doc == docs.end()) continue;
    // Read now because the result is moved into the next call. An entry is added even when that
    // call refuses the result, with installed false.
    const JobKind kind = result.kind;
    const bool installed = apply_job_result(engine, *doc, std::move(result));
    applied.push_back({doc->id, kind, installed});
  }
  return applied;
}

std::optional<CustomTileInput> custom_tile_input(const Doc& doc) {
  if (!doc.custom_tile) return std::nullopt;
  CustomTileInput input;
  input.width = doc.custom_tile->width;
  input.height = doc.custom_tile->height;
  // Copies the values into a vector of their own, so the worker never reads memory the document
  // may change meanwhile.
  input.values = std::make_shared<const std::vector<float>>(doc.custom_tile->values);
  return input;
}

}  // namespace ondarine
