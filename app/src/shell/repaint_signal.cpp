/*
 * Keeps only the earliest requested deadline, under a mutex, and calls the wake function after
 * releasing the lock, so a wake that reads the deadline cannot deadlock.
 */
#include "shell/shell_frame.hpp"

namespace ondarine {

void RepaintSignal::request_at(RepaintClock::time_point when) {
  {
    std::lock_guard lock(mutex_);
    if (!deadline_ || when < *deadline_) deadline_ = when;
  }
  if (wake_) wake_();
}

std::optional<RepaintClock::time_point> RepaintSignal::deadline() const {
  std::lock_guard lock(mutex_);
  return deadline_;
}

bool RepaintSignal::take_due(RepaintClock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!deadline_ || *deadline_ > now) return false;
  deadline_.reset();
  return true;
}

}  // namespace ondarine
