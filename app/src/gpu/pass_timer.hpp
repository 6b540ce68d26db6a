// Time per pass, for the benchmark's breakdown. While a PassTimer lives on a thread, every pass
// that thread runs through run_pass waits for the GPU before returning, and the time from the
// pass's start to its end is added under the pass; time spent between passes is counted apart.
// Without a timer run_pass does not wait, and nothing here costs more than one thread-local read.
// Beside the wall time each pass also gets the process's CPU time over it (the software GPU's
// threads are the process's own), which a shared, busy machine disturbs far less.
#pragma once

#include <array>
#include <chrono>
#include <ctime>

#include "gpu/gpu_context.hpp"

namespace ondarine {

class PassTimer {
 public:
  explicit PassTimer(GpuContext& context);
  ~PassTimer();
  PassTimer(const PassTimer&) = delete;
  PassTimer& operator=(const PassTimer&) = delete;

  double pass_ms(PassId pass) const { return pass_ms_[static_cast<std::size_t>(pass)]; }
  double pass_cpu_ms(PassId pass) const { return pass_cpu_ms_[static_cast<std::size_t>(pass)]; }
  int runs(PassId pass) const { return runs_[static_cast<std::size_t>(pass)]; }
  // Time on this thread between passes (tables, uniform blocks, uploads) since the timer began.
  double between_ms() const { return between_ms_; }

  // Called by run_pass around each pass.
  static void pass_started();
  static void pass_submitted(PassId pass, Submission submission);

 private:
  using Clock = std::chrono::steady_clock;
  GpuContext* context_;
  PassTimer* outer_;
  Clock::time_point mark_;
  Clock::time_point pass_start_;
  double pass_cpu_start_ = 0.0;
  std::array<double, pass_count> pass_ms_{};
  std::array<double, pass_count> pass_cpu_ms_{};
  std::array<int, pass_count> runs_{};
  double between_ms_ = 0.0;
};

}  // namespace ondarine
