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

// A resolution as the program shows it and prints it in labels: rounded to at most two decimals,
// without trailing zeros ("600" for a file's 599.9988, "71.12", "72.5"). The stored value stays
// exact; this is only its display form. A non-finite value is written as 0.
std::string dpi_display_text(float dpi);
// Decimals that dpi_display_text shows for the value (0, 1 or 2), for fields that format it.
int dpi_display_decimals(float dpi);
void append_fixed_float(std::string& out, float value, int decimals);

}  // namespace ondarine
