// The thumbnail folder's budget, as the thumbnail pool holds it once per run: the time to list
// and weigh a folder of 5000 disk copies (6 KiB each, within the budget, so nothing goes), and the
// time to bring a folder of 5000 copies of 4 KiB plus 1000 old ones of 16 KiB back within a
// budget of 16 MiB (the old ones go first, then the oldest of the others). And the cache's end
// while its workers draw the twenty factory presets, as when the window closes over the presets
// tab: the release itself (the "close: application" phase) and the time until no worker is left
// on the GPU (what the close then waits for within its budget, or leaves the device to).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "gpu/gpu_context.hpp"
#include "platform/platform.hpp"
#include "presets/factory_presets.hpp"
#include "presets/record_merge.hpp"
#include "thumbs/thumb_cache.hpp"
#include "thumbs/thumb_pictures.hpp"

namespace {

using namespace ondarine;
namespace fs = std::filesystem;

fs::path bench_folder(const char* name) {
  return fs::temp_directory_path() / ("ondarine-bench-thumbs-" + std::to_string(platform::process_id()) + "-" + name);
}

// `count` copies of `size` bytes named like disk copies, the i-th written i seconds before `newest`.
void fill(const fs::path& folder, int first, int count, std::uintmax_t size, fs::file_time_type newest) {
  for (int i = first; i < first + count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%016x.png", i);
    const fs::path path = folder / name;
    (void)platform::write_file_atomic(path, std::string("png"));
    fs::resize_file(path, size);
    fs::last_write_time(path, newest - std::chrono::seconds(i));
  }
}

const bench::Register scan("thumbs", "weigh 5000 copies within the budget", [] {
  static const fs::path folder = [] {
    const fs::path made = bench_folder("scan");
    fs::remove_all(made);
    fs::create_directories(made);
    fill(made, 0, 5000, 6 * 1024, fs::file_time_type::clock::now());
    return made;
  }();
  const std::size_t removed = trim_thumb_folder(folder, thumb_folder_budget);
  return "removed " + std::to_string(removed);
});

const bench::Register trim("thumbs", "trim 5000 + 1000 old copies to 16 MiB", [] {
  const fs::path folder = bench_folder("trim");
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::file_time_type now = fs::file_time_type::clock::now();
  fill(folder, 0, 5000, 4 * 1024, now);
  fill(folder, 5000, 1000, 16 * 1024, now - std::chrono::hours(24 * 90));
  double ms = 0.0;
  std::size_t removed = 0;
  ms = bench::time_ms([&] { removed = trim_thumb_folder(folder, thumb_folder_budget); });
  fs::remove_all(folder);
  char note[96];
  std::snprintf(note, sizeof note, "trim alone %.2f ms, removed %zu", ms, removed);
  return std::string(note);
}, 3);

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string release_while_drawing() {
  auto gpu = GpuContext::create_headless();
  if (!gpu) return "error: " + gpu.error();
  std::vector<double> release_ms;
  std::vector<double> workers_ms;
  const std::vector<FactoryPreset>& presets = load_factory_presets();
  // Each round ends a cache whose workers have drawn for a while longer.
  for (int round = 0; round < 12; ++round) {
    auto cache = std::make_unique<ThumbCache>(*gpu);
    cache->use_disk_copies(false);
    for (const FactoryPreset& preset : presets) {
      PatParams pat = merge_pat_params(PatParams{}, preset.pat);
      pat.f += 0.0001f * static_cast<float>(round);  // a growth of its own each round: none is kept
      (void)cache->request_thumb(pat);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    const Clock::time_point start = Clock::now();
    cache.reset();
    release_ms.push_back(ms_since(start));
    while (running_gpu_workers() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    workers_ms.push_back(ms_since(start));
  }
  std::ranges::sort(release_ms);
  std::ranges::sort(workers_ms);
  char note[200];
  std::snprintf(note, sizeof note, "release median %.1f ms, slowest %.1f ms; workers gone median %.1f ms, slowest %.1f ms",
                release_ms[release_ms.size() / 2], release_ms.back(), workers_ms[workers_ms.size() / 2],
                workers_ms.back());
  return note;
}

const bench::Register release("thumbs", "cache released while 20 presets draw (12 rounds)", release_while_drawing, 1);

}  // namespace
