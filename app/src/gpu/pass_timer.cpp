/*
 * Adds up wall and CPU time per pass through two static hooks that find the thread's timer, where
 * pass_started must come first because pass_submitted subtracts the readings it stored and then
 * moves the mark from which the next gap between passes is measured.
 */
#include "gpu/pass_timer.hpp"

namespace ondarine {

namespace {

thread_local PassTimer* current_timer = nullptr;

double ms_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double process_cpu_ms() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

PassTimer::PassTimer(GpuContext& context) : context_(&context), outer_(current_timer), mark_(Clock::now()) {
  // Whatever was submitted before is not this timer's to count.
  context_->wait_idle();
  // Read again after the wait, so that draining older work does not count as time between passes.
  mark_ = Clock::now();
  current_timer = this;
}

// Nested timers must end in reverse order, as each one puts back the timer it found.
PassTimer::~PassTimer() { current_timer = outer_; }

void PassTimer::pass_started() {
  PassTimer* timer = current_timer;
  if (!timer) return;
  timer->pass_start_ = Clock::now();
  timer->pass_cpu_start_ = process_cpu_ms();
  timer->between_ms_ += ms_between(timer->mark_, timer->pass_start_);
}

void PassTimer::pass_submitted(PassId pass, Submission submission) {
  PassTimer* timer = current_timer;
  if (!timer) return;
  (void)timer->context_->wait(submission, std::chrono::minutes(5));
  timer->mark_ = Clock::now();
  const auto p = static_cast<std::size_t>(pass);
  timer->pass_ms_[p] += ms_between(timer->pass_start_, timer->mark_);
  timer->pass_cpu_ms_[p] += process_cpu_ms() - timer->pass_cpu_start_;
  ++timer->runs_[p];
}

}  // namespace ondarine
