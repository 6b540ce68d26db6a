// Windows tells no thread's progress here: the signal's waits are bounded by the clock alone.
#include "platform/signals_state.hpp"

#include <windows.h>

namespace ondarine::platform::signal_state {

std::int64_t current_thread() noexcept { return static_cast<std::int64_t>(GetCurrentThreadId()); }

std::optional<Activity> look_at_thread(std::int64_t) { return std::nullopt; }

std::optional<Activity> look_at_child(std::intptr_t) { return std::nullopt; }

std::optional<Activity> look_at_close() { return std::nullopt; }

void set_close_thread(std::int64_t) {}

}  // namespace ondarine::platform::signal_state
