// Preset ids and creation dates from the UTC wall clock, and the process-wide counter that the
// ids share with the new-seed command.
#pragma once

#include <cstdint>
#include <string>

namespace ondarine {

// Current value of the process-wide counter, then increments it (starts at 0).
std::uint32_t take_preset_counter();

// The UTC milliseconds since 1970 followed by the counter taken now.
std::string new_preset_id();

// Today's UTC date, "YYYY-MM-DD".
std::string today_string();

}  // namespace ondarine
