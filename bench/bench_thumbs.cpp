// The thumbnail folder's budget, as the thumbnail pool holds it once per run: the time to list
// and weigh a folder of 5000 disk copies (6 KiB each, within the budget, so nothing goes), and the
// time to bring a folder of 5000 copies of 4 KiB plus 1000 old ones of 16 KiB back within a
// budget of 16 MiB (the old ones go first, then the oldest of the others).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench.hpp"
#include "platform/platform.hpp"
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

}  // namespace
