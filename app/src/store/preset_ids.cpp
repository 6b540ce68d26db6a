/*
 * Builds preset ids and dates by reading the system clock and passing the milliseconds to the
 * overloads that format them.
 */
#include "store/preset_ids.hpp"

#include <atomic>
#include <chrono>

#include "store/clock_texts.hpp"

namespace ondarine {

namespace {

// Atomic, so ids made in the same millisecond, even on different threads, still get different
// counters.
std::atomic<std::uint32_t> preset_counter{0};

std::int64_t unix_millis_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace

std::uint32_t take_preset_counter() { return preset_counter.fetch_add(1); }

std::string new_preset_id() { return new_preset_id(unix_millis_now(), take_preset_counter()); }

std::string today_string() { return today_string(unix_millis_now()); }

}  // namespace ondarine
