#include "engine/rd_growth.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>

#include "base/numeric.hpp"
#include "field/bounds.hpp"
#include "gpu/sim_kernel.hpp"
#include "gpu/textures.hpp"

namespace ondarine {

namespace {

// A batch waits behind every other thread's work on the one queue; only a device that stopped
// answering should take this long.
constexpr std::chrono::minutes batch_wait_limit{5};

std::uint32_t grid_side(std::uint32_t side, float size) {
  const std::uint32_t cells = round_to<std::uint32_t>(static_cast<float>(side) / size);
  return std::clamp(cells, rd_min_grid_side, rd_max_grid_side);
}

std::vector<float> floats_from_le_bytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t* b = bytes.data() + 4 * i;
    const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    values[i] = std::bit_cast<float>(word);
  }
  return values;
}

std::vector<std::uint8_t> le_bytes_from_floats(std::span<const float> values) {
  std::vector<std::uint8_t> bytes(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t word = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return bytes;
}

// Records the steps in batches of at most rd_steps_per_batch through `submit_batch` (first step
// number, count), with the cancel flag read before each batch and the progress after each, and
// at most rd_batches_in_flight batches unfinished on the GPU.
template <typename SubmitBatch>
std::expected<void, std::string> run_batches(GpuContext& context, std::uint64_t steps,
                                             const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                                             SubmitBatch&& submit_batch) {
  std::deque<Submission> in_flight;
  std::uint64_t done = 0;
  while (done < steps) {
    while (in_flight.size() >= rd_batches_in_flight) {
      if (auto waited = context.wait(in_flight.front(), batch_wait_limit); !waited)
        return std::unexpected(waited.error());
      in_flight.pop_front();
    }
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("annulé"));
    const std::uint64_t n = std::min(steps - done, rd_steps_per_batch);
    std::expected<Submission, std::string> submitted = submit_batch(done, n);
    if (!submitted) return std::unexpected(submitted.error());
    in_flight.push_back(*submitted);
    done += n;
    progress.store(rd_progress_percent(done, steps), std::memory_order_relaxed);
  }
  return {};
}

}  // namespace

std::uint32_t rd_progress_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 100;
  // done x 100 overflows only for step counts no one waits for; those get a close value.
  if (done <= std::numeric_limits<std::uint64_t>::max() / 100)
    return static_cast<std::uint32_t>(done * 100 / total);
  return static_cast<std::uint32_t>(static_cast<long double>(done) * 100.0L / static_cast<long double>(total));
}

RdPlan rd_plan(const PatParams& pat) {
  const float size = std::clamp(pat.size, 0.25f, 2.0f);
  RdPlan plan;
  plan.grid_width = grid_side(pat.w, size);
  plan.grid_height = grid_side(pat.h, size);
  plan.steps = std::clamp(round_to<std::uint64_t>(pat.time * 1000.0f), rd_min_steps, bounds::max_rd_steps);
  plan.tile_scale = static_cast<float>(pat.w) / static_cast<float>(plan.grid_width);
  return plan;
}

SimBlock sim_block(std::uint32_t grid_width, std::uint32_t grid_height, const PatParams& pat) {
  SimBlock block;
  block.size[0] = static_cast<float>(grid_width);
  block.size[1] = static_cast<float>(grid_height);
  block.f = pat.f;
  block.k = pat.k;
  block.du = 1.0f;
  block.dv = pat.dv;
  return block;
}

std::expected<std::vector<float>, std::string> grow_gray_scott(GpuContext& context, std::uint32_t grid_width,
                                                               std::uint32_t grid_height,
                                                               std::span<const float> start, const SimBlock& block,
                                                               std::uint64_t steps,
                                                               const std::atomic<bool>& cancel,
                                                               std::atomic<std::uint32_t>& progress) {
  const std::size_t cells = static_cast<std::size_t>(grid_width) * grid_height;
  if (cells == 0 || start.size() != 2 * cells) return std::unexpected(std::string("croissance : état de départ invalide"));

  if (!sim_kernel_supported(context))
    return grow_gray_scott_by_passes(context, grid_width, grid_height, start, block, steps, cancel, progress);
  // The grid keeps its own copy of the block for its whole life, so no other growth's block is
  // ever seen by these steps.
  auto grid = SimGrid::create(context, grid_width, grid_height, start, uniform_bytes(block));
  if (!grid) return std::unexpected(grid.error());

  auto ran = run_batches(context, steps, cancel, progress,
                         [&](std::uint64_t, std::uint64_t n) { return grid->submit(n); });
  if (!ran) return std::unexpected(ran.error());

  auto state = grid->read();
  if (!state) return std::unexpected(state.error());
  if (state->size() != 2 * cells) return std::unexpected(std::string("croissance : lecture incomplète"));
  return state;
}

std::expected<std::vector<float>, std::string> grow_gray_scott_by_passes(GpuContext& context, std::uint32_t grid_width,
                                                                         std::uint32_t grid_height,
                                                                         std::span<const float> start,
                                                                         const SimBlock& block, std::uint64_t steps,
                                                                         const std::atomic<bool>& cancel,
                                                                         std::atomic<std::uint32_t>& progress) {
  const std::size_t cells = static_cast<std::size_t>(grid_width) * grid_height;
  if (cells == 0 || start.size() != 2 * cells) return std::unexpected(std::string("croissance : état de départ invalide"));

  // The growth's own copy of its block; each recorded step copies it again into a slice that
  // lives until its submission has finished.
  const SimBlock own_block = block;

  auto a = create_target(context, grid_width, grid_height, TextureFormat::Rg32Float);
  if (!a) return std::unexpected(a.error());
  auto b = create_target(context, grid_width, grid_height, TextureFormat::Rg32Float);
  if (!b) return std::unexpected(b.error());
  if (auto written = write_texture(context, *a, le_bytes_from_floats(start)); !written)
    return std::unexpected(written.error());

  const RenderTarget* states[2] = {&*a, &*b};
  PassBatch batch(context);
  auto ran = run_batches(context, steps, cancel, progress,
                         [&](std::uint64_t done, std::uint64_t n) -> std::expected<Submission, std::string> {
                           for (std::uint64_t i = 0; i < n; ++i) {
                             // Step number done + i reads A when even and writes B, and the
                             // reverse when odd.
                             const std::size_t read = static_cast<std::size_t>((done + i) & 1u);
                             auto added = batch.add(PassId::Sim, uniform_bytes(own_block), {states[read]}, {},
                                                    *states[1 - read]);
                             if (!added) return std::unexpected(added.error());
                           }
                           return batch.submit();
                         });
  if (!ran) return std::unexpected(ran.error());

  // The last step wrote B when the count is odd, A when it is even.
  const RenderTarget& last = *states[steps & 1u];
  auto bytes = read_back_texture(context, last);
  if (!bytes) return std::unexpected(bytes.error());
  std::vector<float> state = floats_from_le_bytes(*bytes);
  if (state.size() != 2 * cells) return std::unexpected(std::string("croissance : lecture incomplète"));
  return state;
}

}  // namespace ondarine
