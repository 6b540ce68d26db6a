// Texts made from the UTC wall clock: user preset ids and creation dates. The clock reading comes
// in as milliseconds since 1970-01-01 00:00:00 UTC; the caller reads the clock.
#pragma once

#include <cstdint>
#include <string>

namespace ondarine {

// The milliseconds in decimal directly followed by the counter in decimal (5 ms and counter 12
// give "512"). A clock before 1970 counts as 0 ms.
std::string new_preset_id(std::int64_t unix_millis, std::uint32_t counter);

// The UTC date as "YYYY-MM-DD" in the proleptic Gregorian calendar. A clock before 1970 gives
// "1970-01-01".
std::string today_string(std::int64_t unix_millis);

}  // namespace ondarine
