#include "platform/window_events.hpp"

namespace ondarine::platform {

EventTime SystemClockMap::map(std::uint32_t system_ms, EventTime now) {
  using std::chrono::milliseconds;
  const auto now_ms = static_cast<std::uint32_t>(
      std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count());
  const std::uint32_t offset = now_ms - system_ms;
  // A smaller offset is a fresher event; one far beyond the known one means a clock that
  // jumped (or wrapped), and is learnt afresh.
  constexpr std::uint32_t jump = 60u * 60u * 1000u;
  if (!offset_ || static_cast<std::int32_t>(offset - *offset_) < 0 || offset - *offset_ > jump) offset_ = offset;
  return now - milliseconds(offset - *offset_);
}

}  // namespace ondarine::platform
