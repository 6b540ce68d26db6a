// A small benchmark registry: each bench_*.cpp registers its cases; main prints one table.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ondarine::bench {

struct Case {
  std::string group;
  std::string name;
  // Runs the measured work once; returns an optional note (sizes, counts) for the table.
  std::function<std::string()> run;
  int repeats = 5;
};

std::vector<Case>& registry();

struct Register {
  Register(std::string group, std::string name, std::function<std::string()> run, int repeats = 5) {
    registry().push_back({std::move(group), std::move(name), std::move(run), repeats});
  }
};

// Resident memory in MB from /proc/self/status (Linux only): "VmRSS:" now, or "VmHWM:" the peak
// since the last reset_peak.
double resident_mb(const char* field);

// Starts the peak of resident memory again from what is resident now (Linux 4.0 and later).
void reset_peak();

// Milliseconds of one call.
template <typename F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ondarine::bench
