// Prints the median of several runs of every registered case. An argument filters by group.
#include "bench.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ondarine::bench {
// Built on the first call, so a caller that runs during static initialisation finds the list
// already constructed.
std::vector<Case>& registry() {
  static std::vector<Case> cases;
  return cases;
}

// The label is passed without its colon, which the + 1 skips; atof then passes the blanks and
// stops at the unit. A missing file or label gives 0.
double resident_mb(const char* field) {
  double kb = 0;
  if (FILE* file = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, file)) {
      if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n + 1);
    }
    std::fclose(file);
  }
  return kb / 1024.0;
}

// On Linux, writing 5 here resets the process's peak resident size.
void reset_peak() {
  if (FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}
}  // namespace ondarine::bench

int main(int argc, char** argv) {
  using namespace ondarine::bench;
  const std::string filter = argc > 1 ? argv[1] : "";
  std::printf("%-12s %-44s %10s %10s  %s\n", "group", "case", "median ms", "min ms", "note");
  for (const Case& c : registry()) {
    if (!filter.empty() && c.group != filter) continue;
    std::vector<double> times;
    std::string note;
    // At least one run, so times is never empty below; 20 runs give times[10] as the median, the
    // upper of the middle two.
    for (int i = 0; i < std::max(1, c.repeats); ++i) times.push_back(time_ms([&] { note = c.run(); }));
    std::sort(times.begin(), times.end());
    std::printf("%-12s %-44s %10.2f %10.2f  %s\n", c.group.c_str(), c.name.c_str(),
                times[times.size() / 2], times.front(), note.c_str());
    std::fflush(stdout);
  }
  return 0;
}
