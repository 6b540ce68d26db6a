// Gray-Scott steps run many at a time: the state lives in two storage buffers and a compute
// kernel steps it up to sim_steps_per_dispatch times per dispatch, strip by strip in registers.
// On a software GPU each draw has a fixed cost, and each texel load or memory access of an
// invocation costs far more than arithmetic, so one draw per step reading nine texels per cell is
// what made a growth slow. The step itself is the Sim pass's, operation for operation.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu_context.hpp"

namespace ondarine {

// Must match sim_steps.comp: a workgroup of 8 invocations with 8 columns each steps a strip of
// 64 columns up to 4 times and writes its middle 56 columns over 64 rows.
inline constexpr std::uint32_t sim_steps_per_dispatch = 4;
inline constexpr std::uint32_t sim_subgroup_size = 8;
inline constexpr std::uint32_t sim_strip_width = 64;
inline constexpr std::uint32_t sim_tile_width = sim_strip_width - 2 * sim_steps_per_dispatch;
inline constexpr std::uint32_t sim_tile_height = 64;

// Whether the device runs the kernel: compute shaders with relative subgroup shuffles and
// subgroups of at least 8 invocations, so that a workgroup is one subgroup.
bool sim_kernel_supported(GpuContext& context);

// The state of one growth on the GPU with its own copy of the uniform block. Dropping it does
// not wait: its buffers go with the context's release list once its submissions have finished.
class SimGrid {
 public:
  // `start` holds width x height pairs (u, v), row after row; `block` is the Sim pass's uniform
  // block (at most 256 bytes), kept for the grid's whole life.
  static std::expected<SimGrid, std::string> create(GpuContext& context, std::uint32_t width, std::uint32_t height,
                                                    std::span<const float> start,
                                                    std::span<const std::uint8_t> block);
  SimGrid(SimGrid&&) noexcept;
  SimGrid& operator=(SimGrid&&) = delete;
  ~SimGrid();

  // Records `steps` more steps into one submission, without waiting for the GPU.
  std::expected<Submission, std::string> submit(std::uint64_t steps);
  // Waits for every step submitted so far and returns the state in the form of `start`.
  std::expected<std::vector<float>, std::string> read();

  struct Parts;

 private:
  explicit SimGrid(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace ondarine
