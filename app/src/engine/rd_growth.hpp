// Reaction-diffusion growth on the GPU: a Gray-Scott start state stepped in batches of at most
// 100 steps, with a cancel flag read before each batch and a progress cell written after each.
// The steps run many per dispatch in a compute kernel; the Sim pass, one draw per step between
// two rg32float targets, is the reference the kernel equals bit for bit.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_context.hpp"
#include "params/pat_params.hpp"

namespace ondarine {

inline constexpr std::uint64_t rd_steps_per_batch = 100;
// Batches submitted but not yet finished by the GPU; a third waits for the oldest, so that a
// cancel stops the work soon and the progress cell follows the GPU.
inline constexpr std::size_t rd_batches_in_flight = 2;
inline constexpr std::uint64_t rd_min_steps = 100;
inline constexpr std::uint32_t rd_min_grid_side = 16;
inline constexpr std::uint32_t rd_max_grid_side = 1024;

// The Sim pass's uniform block, byte for byte.
struct SimBlock {
  float size[2] = {0.0f, 0.0f};  // grid width, height
  float f = 0.0f;
  float k = 0.0f;
  float du = 1.0f;
  float dv = 0.0f;
  float p0 = 0.0f;
  float p1 = 0.0f;
};
static_assert(sizeof(SimBlock) == 32);

// Grid and step count a pattern record asks for.
struct RdPlan {
  std::uint32_t grid_width = rd_min_grid_side;
  std::uint32_t grid_height = rd_min_grid_side;
  std::uint64_t steps = rd_min_steps;
  // `w` / grid width: maps the grid onto the requested tile size.
  float tile_scale = 1.0f;
};

// size clamped to 0.25..2; each grid side round(side / size) clamped to 16..1024; steps
// round(time x 1000) clamped to 100..bounds::max_rd_steps.
RdPlan rd_plan(const PatParams& pat);

// Progress after `done` of `total` steps: done x 100 / total in integer division.
std::uint32_t rd_progress_percent(std::uint64_t done, std::uint64_t total);

SimBlock sim_block(std::uint32_t grid_width, std::uint32_t grid_height, const PatParams& pat);

// Runs `steps` Gray-Scott steps from `start` (grid_width x grid_height pairs u, v, row after
// row) and returns the final state in the same form. The growth keeps `block` as its own for its
// whole life: every step of every batch reads a copy made for it, never a buffer that another
// growth writes. Errors: "annulé" when the cancel flag is found set before a batch (the progress
// cell keeps its value), or the GPU layer's text. Progress is done x 100 / steps after each
// submitted batch.
std::expected<std::vector<float>, std::string> grow_gray_scott(GpuContext& context, std::uint32_t grid_width,
                                                               std::uint32_t grid_height,
                                                               std::span<const float> start, const SimBlock& block,
                                                               std::uint64_t steps,
                                                               const std::atomic<bool>& cancel,
                                                               std::atomic<std::uint32_t>& progress);

// The same growth with one Sim pass per step (recorded 100 to a submission): the reference for
// the many-step kernel, and the benchmark's measure of what the kernel saves.
std::expected<std::vector<float>, std::string> grow_gray_scott_by_passes(GpuContext& context, std::uint32_t grid_width,
                                                                         std::uint32_t grid_height,
                                                                         std::span<const float> start,
                                                                         const SimBlock& block, std::uint64_t steps,
                                                                         const std::atomic<bool>& cancel,
                                                                         std::atomic<std::uint32_t>& progress);

}  // namespace ondarine
