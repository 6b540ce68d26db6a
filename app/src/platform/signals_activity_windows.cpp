// Windows tells no thread's progress here: the signal's waits are bounded by the clock alone.
#include "platform/signals_state.hpp"

namespace ondarine::platform::signal_state {

std::optional<Activity> look_at_activity() { return std::nullopt; }

}  // namespace ondarine::platform::signal_state
