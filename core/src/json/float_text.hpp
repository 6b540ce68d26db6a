// Number texts of the JSON forms, built with std::to_chars only so that no locale can turn a
// decimal point into a comma.
#pragma once

#include <string>

namespace ondarine {

// Appends the text of a 32-bit float: shortest digits that read back to the same float, plain
// notation for decimal exponents -6..12 (integral values end in ".0"), otherwise d.ddde+E or
// d.ddde-E. A value that is not finite is written as null.
void append_f32_text(std::string& out, float value);
std::string f32_text(float value);

// Text of a 64-bit number as the reader's error messages show it ("floating point `256.0`"):
// shortest digits, plain for decimal exponents -5..15, otherwise d.dddeE.
std::string f64_found_text(double value);

// Nearest 32-bit float of a 64-bit value; magnitudes beyond the 32-bit range become infinite.
float narrow_to_f32(double value);

}  // namespace ondarine
