/*
 * Builds the initial two-substance grid by filling it with the plain state, stamping random discs
 * and then optionally marking scattered cells. One random stream feeds all of it in a fixed order,
 * so adding, removing or moving a draw changes the result for a given seed.
 */
#include "rd/rd_start.hpp"

#include <algorithm>
#include <cmath>

#include "base/mulberry32.hpp"
#include "base/numeric.hpp"

namespace ondarine {

std::uint64_t rd_disc_count(std::uint64_t cells, float seeds) {
  // Without this return the clamp below would get a lower bound above its upper one, which is
  // undefined.
  if (cells == 0) return 0;
  const float per_cell = static_cast<float>(cells) / 1500.0f;
  // A 256 x 256 grid at density 1 gives 65536 / 1500 = 43.7, so 44 discs.
  const std::uint64_t count = round_to<std::uint64_t>(seeds * per_cell);
  // More discs than cells only repaints the same cells, and a huge density would run for ever.
  return std::clamp<std::uint64_t>(count, 1, cells);
}

std::vector<float> rd_seed_state(std::uint32_t grid_width, std::uint32_t grid_height, std::int64_t seed,
                                 float seeds, float noise) {
  const std::size_t cells = static_cast<std::size_t>(grid_width) * grid_height;
  if (cells == 0) return {};
  std::vector<float> state(2 * cells);
  for (std::size_t i = 0; i < cells; ++i) {
    state[2 * i] = 1.0f;
    state[2 * i + 1] = 0.0f;
  }

  Mulberry32 random(stream_start(static_cast<std::uint64_t>(seed), streams::reaction_diffusion_k,
                                 streams::reaction_diffusion_c));
  // Draws once per call, even for a cell already marked, so overlapping discs overwrite v with a
  // new value between 0.25 and 0.5.
  const auto mark = [&](std::size_t cell) {
    state[2 * cell] = 0.5f;
    state[2 * cell + 1] = 0.25f + 0.25f * static_cast<float>(random.next());
  };

  const std::uint64_t discs = rd_disc_count(cells, seeds);
  for (std::uint64_t d = 0; d < discs; ++d) {
    const auto cx = static_cast<std::int64_t>(std::floor(random.next() * grid_width));
    const auto cy = static_cast<std::int64_t>(std::floor(random.next() * grid_height));
    const auto r = static_cast<std::int64_t>(std::floor(random.next() * 3.0)) + 1;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
      for (std::int64_t dx = -r; dx <= r; ++dx) {
        if (dx * dx + dy * dy > r * r) continue;
        // Discs crossing an edge continue on the opposite side, which keeps the grid periodic.
        const auto x = static_cast<std::size_t>(wrap_index(cx + dx, grid_width));
        const auto y = static_cast<std::size_t>(wrap_index(cy + dy, grid_height));
        mark(y * grid_width + x);
      }
    }
  }

  if (noise > 0.0f) {
    // Noise 0.5 gives threshold 0.05, marking about one cell in twenty.
    const float threshold = noise * 0.1f;
    for (std::size_t cell = 0; cell < cells; ++cell) {
      if (threshold > static_cast<float>(random.next())) mark(cell);
    }
  }
  return state;
}

}  // namespace ondarine
