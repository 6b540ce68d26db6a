// Numbers as the file writers print them: locale-free, never "inf" or "nan".
#pragma once

#include <string>

namespace ondarine {

// The resolution an export works with: a dpi below 1, NaN or infinite counts as 1, so no size
// derived from it can become infinite or undefined.
float export_dpi(float dpi);

// Shortest decimal form that reads back as the same 32-bit float, without exponent and without
// a trailing ".0" (27.000002, 120, 0.5). A non-finite value is written as 0.
std::string shortest_float_text(float value);

// The float rounded to exactly `decimals` decimals (the exact binary value, ties to even), as in
// "720.000". A non-finite value is written as 0 with those decimals; negative zero as zero.
std::string fixed_float_text(float value, int decimals);
void append_fixed_float(std::string& out, float value, int decimals);

}  // namespace ondarine
