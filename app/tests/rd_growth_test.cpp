// The reaction-diffusion growth on a real Vulkan device with the validation layer watching:
// its steps against a CPU Gray-Scott reference, the ping-pong read-back, cancel and progress,
// and the grid and step plan a record asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/mulberry32.hpp"
#include "engine/rd_growth.hpp"
#include "gpu/sim_kernel.hpp"
#include "gpu_test_support.hpp"
#include "rd/rd_start.hpp"

namespace ondarine {
namespace {

// Checks that growing a Gray-Scott pattern on the GPU gives the right numbers, by running the same
// start state and rates through independent routes and comparing the resulting floats. A state is
// a flat array of interleaved u and v, which passes with a SimBlock of rates into grow_gray_scott
// and comes back in the same layout. One route is a CPU step loop with a tolerance, another is the
// one-pass-per-step growth, compared bit for bit. Further tests use threads or a closed queue gate
// to pin down cancelling, concurrent growths and the release of a grid still in use. The RdPlan
// tests need no device, as they check plain arithmetic and memory layout.
class RdGrowth : public GpuTest {};

// One Gray-Scott step on a wrapping grid, written from the model's definition.
std::vector<float> reference_step(const std::vector<float>& state, int w, int h, const SimBlock& b) {
  auto at = [&](int x, int y, int channel) {
    // The remainder of a negative number is negative in C++, hence the added w: for x = -1 and w =
    // 16, -1 becomes 15, the last column.
    const int xx = ((x % w) + w) % w;
    const int yy = ((y % h) + h) % h;
    return state[2 * (static_cast<std::size_t>(yy) * w + xx) + channel];
  };
  std::vector<float> next(state.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float lap[2];
      for (int c = 0; c < 2; ++c) {
        const float orthogonal = at(x + 1, y, c) + at(x - 1, y, c) + at(x, y + 1, c) + at(x, y - 1, c);
        const float diagonal = at(x + 1, y + 1, c) + at(x - 1, y - 1, c) + at(x + 1, y - 1, c) + at(x - 1, y + 1, c);
        // The weights sum to 4 x 0.2 + 4 x 0.05 - 1 = 0, so a uniform field does not diffuse, up
        // to rounding.
        lap[c] = 0.2f * orthogonal + 0.05f * diagonal - at(x, y, c);
      }
      const float u = at(x, y, 0);
      const float v = at(x, y, 1);
      // The same r leaves u and enters v, and both new values are computed from the old u and v
      // before either is clamped.
      const float r = u * v * v;
      const float nu = u + b.du * lap[0] - r + b.f * (1.0f - u);
      const float nv = v + b.dv * lap[1] + r - (b.f + b.k) * v;
      const std::size_t i = 2 * (static_cast<std::size_t>(y) * w + x);
      next[i] = std::clamp(nu, 0.0f, 1.0f);
      next[i + 1] = std::clamp(nv, 0.0f, 1.0f);
    }
  }
  return next;
}

// Fills u and v alternately from one seeded sequence, so a given size and seed repeat the same
// state on each run.
std::vector<float> random_state(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Mulberry32 random(seed);
  std::vector<float> state(2 * static_cast<std::size_t>(w) * h);
  for (float& value : state) value = static_cast<float>(random.next());
  return state;
}

// Sets just the two rates and the v diffusion. The other pattern settings keep their defaults, and
// du is whatever sim_block supplies.
SimBlock block_for(std::uint32_t w, std::uint32_t h, float f, float k, float dv) {
  PatParams pat;
  pat.f = f;
  pat.k = k;
  pat.dv = dv;
  return sim_block(w, h, pat);
}

TEST_F(RdGrowth, StepsMatchTheCpuReferenceAndReadTheLastWrittenTexture) {
  // Odd counts end in the second texture, even ones in the first; 101 crosses a batch boundary.
  struct Case {
    std::uint32_t w, h;
    std::uint64_t steps;
    bool random_start;
    // Largest absolute difference allowed on one float. Rounding differences build up over the
    // steps, so the runs of 101 and 200 steps get 2e-4 where those of 1 to 3 get 1e-5.
    float tolerance;
  };
  const Case cases[] = {{16, 16, 1, true, 1e-5f},  {19, 17, 2, true, 1e-5f},   {16, 24, 3, true, 1e-5f},
                        {32, 20, 101, false, 2e-4f}, {20, 32, 200, false, 2e-4f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.steps << " steps");
    const std::vector<float> start = c.random_start ? random_state(c.w, c.h, 99) : rd_seed_state(c.w, c.h, 5, 8.0f, 0.1f);
    const SimBlock block = block_for(c.w, c.h, 0.037f, 0.06f, 0.5f);
    std::vector<float> expected = start;
    for (std::uint64_t s = 0; s < c.steps; ++s) expected = reference_step(expected, c.w, c.h, block);

    std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto grown = grow_gray_scott(gpu(), c.w, c.h, start, block, c.steps, cancel, progress);
    ASSERT_TRUE(grown.has_value()) << grown.error();
    ASSERT_EQ(grown->size(), expected.size());
    float worst = 0.0f;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const float d = std::fabs((*grown)[i] - expected[i]);
      if (d > worst) worst = d, worst_at = i;
    }
    // An even index is a u and an odd one a v. On a 16-wide grid, float 37 is the v of cell 18, at
    // x = 2, y = 1.
    EXPECT_LE(worst, c.tolerance) << "at float " << worst_at;
    EXPECT_EQ(progress.load(), 100u);
  }
}

TEST_F(RdGrowth, ManyStepsPerDispatchEqualOnePassPerStepBitForBit) {
  // Grids smaller than, equal to and not a multiple of a kernel tile; step counts that end inside
  // a dispatch and cross batches; a long growth lets v fade towards zero in places.
  struct Case {
    std::uint32_t w, h;
    std::uint64_t steps;
    float f, k, dv;
  };
  const Case cases[] = {{16, 16, 13, 0.037f, 0.06f, 0.5f},
                        {48, 48, 100, 0.046f, 0.065f, 0.35f},
                        {61, 97, 237, 0.029f, 0.057f, 0.5f},
                        {130, 70, 1600, 0.022f, 0.051f, 0.5f},
                        {200, 180, 408, 0.0367f, 0.0649f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.steps << " steps");
    const std::vector<float> start = rd_seed_state(c.w, c.h, 11, 8.0f, 0.2f);
    const SimBlock block = block_for(c.w, c.h, c.f, c.k, c.dv);
    std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto by_passes = grow_gray_scott_by_passes(gpu(), c.w, c.h, start, block, c.steps, cancel, progress);
    auto by_kernel = grow_gray_scott(gpu(), c.w, c.h, start, block, c.steps, cancel, progress);
    ASSERT_TRUE(by_passes.has_value()) << by_passes.error();
    ASSERT_TRUE(by_kernel.has_value()) << by_kernel.error();
    ASSERT_EQ(by_kernel->size(), by_passes->size());
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < by_passes->size(); ++i) {
      // Comparing the bits tells 0.0 from -0.0, which == would call equal, and accepts identical
      // NaN patterns, which == would reject.
      if (std::bit_cast<std::uint32_t>((*by_kernel)[i]) == std::bit_cast<std::uint32_t>((*by_passes)[i])) continue;
      // The post-increment makes this true for the first mismatch only. Without a mismatch, first
      // stays 0, still a valid index for the message below.
      if (differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at float " << first << ": " << (*by_kernel)[first] << " against "
                          << (*by_passes)[first];
  }
}

TEST_F(RdGrowth, StepWrapsAtEveryEdge) {
  // A single spot of v in the corner cell feeds its neighbours across both edges.
  const std::uint32_t w = 16, h = 16;
  // Value-initialised to zero, so v starts empty everywhere; the next lines set u to 1 in each
  // cell and v to 1 in cell 0.
  std::vector<float> start(2 * w * h);
  for (std::size_t i = 0; i < w * h; ++i) start[2 * i] = 1.0f;
  start[1] = 1.0f;
  // With f and k at 0, feeding and removal vanish. A neighbour with v = 0 has no reaction either,
  // so its new v is the bare Laplacian weight: 0.2 beside the spot, 0.05 diagonally.
  const SimBlock block = block_for(w, h, 0.0f, 0.0f, 1.0f);
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  auto grown = grow_gray_scott(gpu(), w, h, start, block, 1, cancel, progress);
  ASSERT_TRUE(grown.has_value()) << grown.error();
  auto v = [&](std::uint32_t x, std::uint32_t y) { return (*grown)[2 * (y * w + x) + 1]; };
  EXPECT_NEAR(v(w - 1, 0), 0.2f, 1e-6f);      // left neighbour across the edge
  EXPECT_NEAR(v(0, h - 1), 0.2f, 1e-6f);      // upper neighbour across the edge
  EXPECT_NEAR(v(w - 1, h - 1), 0.05f, 1e-6f);  // diagonal across both
  // Two cells from the spot is beyond the reach of a single step.
  EXPECT_NEAR(v(2, 0), 0.0f, 1e-6f);
}

TEST_F(RdGrowth, ACancelledGrowthAnswersAnnule) {
  const std::uint32_t w = 16, h = 16;
  const std::vector<float> start = rd_seed_state(w, h, 1, 1.0f, 0.0f);
  const SimBlock block = block_for(w, h, 0.046f, 0.065f, 0.5f);

  // Set before the first batch: no step runs and the progress cell keeps its value.
  std::atomic<bool> cancel{true};
  // Starts at 7, neither 0 nor 100, so that a reset or a final report would show.
  std::atomic<std::uint32_t> progress{7};
  auto before = grow_gray_scott(gpu(), w, h, start, block, 1000, cancel, progress);
  ASSERT_FALSE(before.has_value());
  EXPECT_EQ(before.error(), "annulé");
  EXPECT_EQ(progress.load(), 7u);

  // Set once the growth reports 1 %: it stops between batches, long before its end.
  std::atomic<bool> running_cancel{false};
  std::atomic<std::uint32_t> running_progress{0};
  // Polls for at least 60 seconds (600000 x 100 µs) and then cancels regardless, so a growth that
  // never reports progress is still asked to stop.
  std::thread canceller([&] {
    for (int i = 0; i < 600000 && running_progress.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    running_cancel.store(true);
  });
  auto during = grow_gray_scott(gpu(), w, h, start, block, 100'000, running_cancel, running_progress);
  // Joined before the assertions: a fatal one returns from the test, and destroying a joinable
  // std::thread terminates the program.
  canceller.join();
  ASSERT_FALSE(during.has_value());
  EXPECT_EQ(during.error(), "annulé");
  EXPECT_GE(running_progress.load(), 1u);
  EXPECT_LT(running_progress.load(), 100u);
}

TEST_F(RdGrowth, ConcurrentGrowthsKeepTheirOwnRates) {
  // Two growths with different grids and rates at once give what each gives alone.
  struct Run {
    std::uint32_t w, h;
    SimBlock block;
    std::vector<float> start;
    std::vector<float> alone;
    std::vector<float> together;
  };
  Run runs[2] = {{16, 16, block_for(16, 16, 0.03f, 0.055f, 0.5f), rd_seed_state(16, 16, 3, 6.0f, 0.0f), {}, {}},
                 {24, 20, block_for(24, 20, 0.06f, 0.062f, 0.3f), rd_seed_state(24, 20, 4, 6.0f, 0.2f), {}, {}}};
  // Each call has its own cancel flag and progress cell. A failed growth leaves out empty, which
  // the checks after the join turn into a test failure.
  auto grow = [](Run& run, std::vector<float>& out) {
    std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto grown = grow_gray_scott(gpu(), run.w, run.h, run.start, run.block, 450, cancel, progress);
    if (grown) out = std::move(*grown);
  };
  for (Run& run : runs) grow(run, run.alone);
  // Each thread touches a different Run, so the result vectors need no lock.
  std::thread other([&] { grow(runs[1], runs[1].together); });
  grow(runs[0], runs[0].together);
  other.join();
  for (const Run& run : runs) {
    // Rules out two failed growths passing as equal empty vectors.
    ASSERT_EQ(run.alone.size(), 2u * run.w * run.h);
    EXPECT_EQ(run.together, run.alone);
  }
}

TEST_F(RdGrowth, AGridDroppedWhileItsStepsAreQueuedGoesOnlyAfterThem) {
  if (!sim_kernel_supported(gpu())) GTEST_SKIP() << "the device has no step kernel";
  QueueGate gate(gpu());
  ASSERT_TRUE(gate.close().has_value());
  // A drop that blocks on the steps would wait for ever behind the gate: a time limit opens it.
  std::jthread limit([&](std::stop_token stop) {
    for (int i = 0; i < 300 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stop.stop_requested()) gate.open();
  });
  // Earlier work may still have releases pending, so the later check counts from this baseline.
  const std::size_t waiting = gpu().waiting_releases();
  const std::vector<float> start = rd_seed_state(64, 48, 5, 4.0f, 0.1f);
  // The optional lets reset() destroy the grid at a chosen moment, while the submission stays
  // available to query.
  auto grid = std::make_optional(SimGrid::create(gpu(), 64, 48, start, uniform_bytes(block_for(64, 48, 0.04f, 0.06f, 0.5f))));
  ASSERT_TRUE(grid->has_value()) << grid->error();
  auto submitted = (*grid)->submit(40);
  ASSERT_TRUE(submitted.has_value()) << submitted.error();

  grid.reset();
  // The time limit must be gone before the check below, or it could open the gate itself. Had the
  // drop blocked until the limit opened the gate, the steps would already be finished and the
  // check would fail.
  limit.request_stop();
  limit.join();
  EXPECT_FALSE(gpu().finished(*submitted)) << "dropping the grid waited for its steps";
  EXPECT_EQ(gpu().waiting_releases(), waiting + 1) << "the grid's buffers and descriptors are not on the release list";

  gate.open();
  ASSERT_TRUE(gpu().wait(*submitted).has_value());
  EXPECT_EQ(gpu().waiting_releases(), 0u);
}

TEST_F(RdGrowth, ABadStartStateIsAnError) {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  // One float short: a 16 x 16 grid needs 512 and this holds 511.
  const std::vector<float> short_start(2 * 16 * 16 - 1, 0.0f);
  EXPECT_FALSE(grow_gray_scott(gpu(), 16, 16, short_start, block_for(16, 16, 0.04f, 0.06f, 0.5f), 100, cancel, progress));
}

TEST(RdPlan, GridAndStepsFollowTheRecord) {
  struct Case {
    std::uint32_t w, h;
    float size, time;
    // Expected as the record's size divided by the pattern size, held between 16 and 1024: 100 /
    // 2.0 gives 50, 8 / 2.0 is raised to 16, and 1000 / 0.25 is cut to 1024.
    std::uint32_t grid_w, grid_h;
    // Expected as 1000 steps per unit of time, held between 100 and 30000: 0.15 gives 150, while
    // 0, negative and NaN times give 100.
    std::uint64_t steps;
    // Record width over the grid width actually used, after the limits: 8 / 16 = 0.5 although the
    // size asked for was 2.0.
    float tile_scale;
  };
  const Case cases[] = {
      {256, 256, 0.5f, 0.0f, 512, 512, 100, 0.5f},
      {256, 256, 0.5f, 0.1f, 512, 512, 100, 0.5f},
      {256, 256, 0.5f, 0.15f, 512, 512, 150, 0.5f},
      {256, 256, 0.5f, 2.5f, 512, 512, 2500, 0.5f},
      {256, 100, 2.0f, 8.0f, 128, 50, 8000, 2.0f},
      {8, 8, 2.0f, 1.0f, 16, 16, 1000, 0.5f},
      {256, 256, 0.1f, 1.0f, 1024, 1024, 1000, 0.25f},  // size 0.1 computes as 0.25
      {1000, 30, 0.25f, -3.0f, 1024, 120, 100, 1000.0f / 1024.0f},
      {256, 256, std::nanf(""), std::nanf(""), 16, 16, 100, 16.0f},
      // The panel's longest growth runs whole; anything longer stops at the same bound.
      {256, 256, 0.5f, 30.0f, 512, 512, 30000, 0.5f},
      {256, 256, 0.5f, 1e9f, 512, 512, 30000, 0.5f},
      {256, 256, 0.5f, std::numeric_limits<float>::infinity(), 512, 512, 30000, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.size << " time " << c.time);
    PatParams pat;
    pat.w = c.w;
    pat.h = c.h;
    pat.size = c.size;
    pat.time = c.time;
    const RdPlan plan = rd_plan(pat);
    EXPECT_EQ(plan.grid_width, c.grid_w);
    EXPECT_EQ(plan.grid_height, c.grid_h);
    EXPECT_EQ(plan.steps, c.steps);
    EXPECT_FLOAT_EQ(plan.tile_scale, c.tile_scale);
  }
}

TEST(RdPlan, ProgressIsTheWholePercentageOfRecordedSteps) {
  // 2050 steps: 21 batches, the last of 50.
  std::vector<std::uint32_t> seen;
  // Yields 20 values, for 100 to 2000 steps. Percentages round down: 100 of 2050 is 4.87, so 4,
  // and 2000 of 2050 is 97.56, so 97.
  for (std::uint64_t done = 100; done < 2050; done += 100) seen.push_back(rd_progress_percent(done, 2050));
  seen.push_back(rd_progress_percent(2050, 2050));
  ASSERT_EQ(seen.size(), 21u);
  EXPECT_EQ(seen.front(), 4u);
  EXPECT_EQ(seen[1], 9u);
  EXPECT_EQ(seen[19], 97u);
  EXPECT_EQ(seen.back(), 100u);
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  // Counts too large for done x 100 still give a percentage: 2^63 - 1 of 2^64 - 1 is 49.99...
  EXPECT_EQ(rd_progress_percent(huge / 2, huge), 49u);
  EXPECT_EQ(rd_progress_percent(huge, huge), 100u);
}

TEST(RdPlan, UniformBlockCarriesTheRatesAndGrid) {
  PatParams pat;
  pat.f = 0.03f;
  pat.k = 0.062f;
  pat.dv = 0.41f;
  const SimBlock block = sim_block(130, 70, pat);
  const float expected[8] = {130.0f, 70.0f, 0.03f, 0.062f, 1.0f, 0.41f, 0.0f, 0.0f};
  float words[8];
  // Copies the raw bytes, so reordering the block's fields or adding padding between them fails
  // here even if each named field is right.
  std::memcpy(words, &block, sizeof words);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], expected[i]) << "offset " << 4 * i;
}

}  // namespace
}  // namespace ondarine
