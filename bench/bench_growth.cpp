// The reaction-diffusion growth of every factory preset of mode "rd" on the GPU, next to a plain
// multi-threaded CPU loop of the same Gray-Scott steps on the same grid (threads over rows, the
// same float operations in the same order), with the ratio GPU / CPU. Both run in the same case,
// one after the other, so a busy machine slows both alike.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "engine/rd_growth.hpp"
#include "gpu/sim_kernel.hpp"
#include "presets/factory_presets.hpp"
#include "rd/rd_start.hpp"

namespace {

using namespace ondarine;

// Steps the wrapping grid on `threads` threads, each taking a band of rows; all threads meet
// after every step.
std::vector<float> cpu_growth(std::vector<float> state, std::uint32_t w, std::uint32_t h, const SimBlock& b,
                              std::uint64_t steps, unsigned threads) {
  std::vector<float> next(state.size());
  float* read = state.data();
  float* write = next.data();
  std::barrier sync(static_cast<std::ptrdiff_t>(threads), [&]() noexcept { std::swap(read, write); });
  auto band = [&](std::uint32_t y0, std::uint32_t y1) {
    for (std::uint64_t s = 0; s < steps; ++s) {
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint32_t yu = y == 0 ? h - 1 : y - 1, yd = y + 1 == h ? 0 : y + 1;
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t xl = x == 0 ? w - 1 : x - 1, xr = x + 1 == w ? 0 : x + 1;
          auto at = [&](std::uint32_t cx, std::uint32_t cy, int c) { return read[2 * (std::size_t{cy} * w + cx) + c]; };
          float lap[2];
          for (int c = 0; c < 2; ++c) {
            const float orthogonal = at(xr, y, c) + at(xl, y, c) + at(x, yd, c) + at(x, yu, c);
            const float diagonal = at(xr, yd, c) + at(xl, yu, c) + at(xr, yu, c) + at(xl, yd, c);
            lap[c] = 0.2f * orthogonal + 0.05f * diagonal - at(x, y, c);
          }
          const float u = at(x, y, 0), v = at(x, y, 1);
          const float r = u * v * v;
          const float nu = u + b.du * lap[0] - r + b.f * (1.0f - u);
          const float nv = v + b.dv * lap[1] + r - (b.f + b.k) * v;
          write[2 * (std::size_t{y} * w + x)] = std::clamp(nu, 0.0f, 1.0f);
          write[2 * (std::size_t{y} * w + x) + 1] = std::clamp(nv, 0.0f, 1.0f);
        }
      }
      sync.arrive_and_wait();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(band, static_cast<std::uint32_t>(std::uint64_t{h} * t / threads),
                         static_cast<std::uint32_t>(std::uint64_t{h} * (t + 1) / threads));
  }
  for (std::thread& worker : workers) worker.join();
  return read == state.data() ? state : next;
}

struct Growth {
  std::string key;
  PatParams pat;
};

std::vector<Growth> rd_presets() {
  std::vector<Growth> growths;
  for (const FactoryPreset& preset : load_factory_presets()) {
    const State state = apply_factory_preset(State{}, preset, true);
    if (state.pat.mode == "rd") growths.push_back({preset.key, state.pat});
  }
  return growths;
}

std::shared_ptr<GpuContext>& context() {
  static std::shared_ptr<GpuContext> made = [] {
    auto gpu = GpuContext::create_headless();
    return gpu ? *gpu : nullptr;
  }();
  return made;
}

// The growth as it was, one draw per step, for the same-run before and after of one preset.
std::string by_passes(const PatParams& pat) {
  if (!context()) return "no GPU";
  const RdPlan plan = rd_plan(pat);
  const std::vector<float> start = rd_seed_state(plan.grid_width, plan.grid_height, pat.seed, pat.seeds, pat.noise);
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  auto grown = grow_gray_scott_by_passes(*context(), plan.grid_width, plan.grid_height, start,
                                         sim_block(plan.grid_width, plan.grid_height, pat), plan.steps, cancel,
                                         progress);
  return grown ? "one Sim pass per step" : grown.error();
}

std::string compare(const PatParams& pat) {
  if (!context()) return "no GPU";
  const RdPlan plan = rd_plan(pat);
  const std::vector<float> start = rd_seed_state(plan.grid_width, plan.grid_height, pat.seed, pat.seeds, pat.noise);
  const SimBlock block = sim_block(plan.grid_width, plan.grid_height, pat);
  std::string error;
  const double gpu_ms = bench::time_ms([&] {
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto grown = grow_gray_scott(*context(), plan.grid_width, plan.grid_height, start, block, plan.steps, cancel,
                                 progress);
    if (!grown) error = grown.error();
  });
  if (!error.empty()) return error;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  const double cpu_ms = bench::time_ms([&] {
    (void)cpu_growth(start, plan.grid_width, plan.grid_height, block, plan.steps, threads);
  });
  char note[160];
  std::snprintf(note, sizeof note, "%ux%u, %llu steps: GPU %.0f ms, CPU loop (%u threads) %.0f ms, ratio %.2f",
                plan.grid_width, plan.grid_height, static_cast<unsigned long long>(plan.steps), gpu_ms, threads,
                cpu_ms, gpu_ms / cpu_ms);
  return std::string(note);
}

const int registered = [] {
  for (const Growth& growth : rd_presets()) {
    bench::Register("growth", "rd growth " + growth.key, [pat = growth.pat] { return compare(pat); }, 1);
    if (growth.key == "mazes")
      bench::Register("growth", "rd growth mazes by passes", [pat = growth.pat] { return by_passes(pat); }, 1);
  }
  return 0;
}();

}  // namespace

namespace {

// A short growth for trying kernel shapes: 256 x 256 cells, 400 steps, each way.
const bench::Register probe("growth-probe", "rd 256x256 400 steps: kernel, passes, CPU", [] {
  if (!context()) return std::string("no GPU");
  PatParams pat;
  pat.f = 0.037f;
  pat.k = 0.06f;
  pat.dv = 0.5f;
  const char* side_text = std::getenv("PROBE_SIDE");
  const char* steps_text = std::getenv("PROBE_STEPS");
  const std::uint32_t w = side_text ? static_cast<std::uint32_t>(std::atoi(side_text)) : 256, h = w;
  const std::uint64_t steps = steps_text ? static_cast<std::uint64_t>(std::atoi(steps_text)) : 400;
  const std::vector<float> start = rd_seed_state(w, h, 7, pat.seeds, pat.noise);
  const SimBlock block = sim_block(w, h, pat);
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  const double kernel = bench::time_ms([&] { (void)grow_gray_scott(*context(), w, h, start, block, steps, cancel, progress); });
  const double passes =
      bench::time_ms([&] { (void)grow_gray_scott_by_passes(*context(), w, h, start, block, steps, cancel, progress); });
  const double cpu = bench::time_ms([&] { (void)cpu_growth(start, w, h, block, steps, 8); });
  char note[120];
  std::snprintf(note, sizeof note, "kernel %.0f ms, passes %.0f ms, CPU %.0f ms", kernel, passes, cpu);
  return std::string(note);
}, 3);

}  // namespace

namespace {

// What a cancelled growth costs its job's thread: the grid dropped right after a batch of steps
// was submitted. Its buffers go with the release list, so the drop does not wait for the batch.
const bench::Register dropped("growth-drop", "rd 1024x1024 grid dropped behind 100 queued steps", [] {
  if (!context()) return std::string("no GPU");
  if (!sim_kernel_supported(*context())) return std::string("no step kernel");
  PatParams pat;
  const std::vector<float> start = rd_seed_state(1024, 1024, 7, pat.seeds, pat.noise);
  const SimBlock block = sim_block(1024, 1024, pat);
  auto grid = std::make_optional(SimGrid::create(*context(), 1024, 1024, start, uniform_bytes(block)));
  if (!*grid) return (*grid).error();
  auto submitted = (**grid).submit(100);
  if (!submitted) return submitted.error();
  const double drop = bench::time_ms([&] { grid.reset(); });
  const double rest = bench::time_ms([&] { (void)context()->wait(*submitted, std::chrono::minutes(5)); });
  char note[120];
  std::snprintf(note, sizeof note, "drop %.1f ms, the steps ran on %.0f ms after it", drop, rest);
  return std::string(note);
}, 3);

}  // namespace
