/*
 * Turns floating-point values into decimal text and narrows doubles to floats. Both text routes
 * first set apart zero and non-finite values, then split the number into its shortest round-trip
 * digits and a decimal exponent, which decides between plain and exponent notation. They differ in
 * limits and spelling: a non-finite float becomes null, while a double keeps NaN, inf or -inf.
 */
#include "json/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace ondarine {

namespace {

// Shortest round-trip digits of a finite non-zero value and the decimal exponent of the first.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Works in the value's own type: 0.1f gives the single digit 1, whereas widened to double first it
// would need many more digits to round-trip.
template <typename Float>
Decimal shortest_decimal(Float value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Decimal decimal;
  std::size_t i = 0;
  if (text[i] == '-') {
    decimal.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') decimal.digits.push_back(text[i]);
  }
  // to_chars writes the exponent as e+XX or e-XX.
  int exponent = 0;
  // Skips the e and its sign, since from_chars rejects a leading plus; the sign is applied below.
  std::from_chars(text.data() + i + 2, text.data() + text.size(), exponent);
  decimal.exponent = text[i + 1] == '-' ? -exponent : exponent;
  return decimal;
}

// Plain notation of digits d1..dn times ten to the power `exponent` (of d1).
void append_plain(std::string& out, const Decimal& d) {
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent >= 0) {
    const int before = d.exponent + 1;
    // Digits 15 with exponent 3 are padded to 1500.0; digits 12345 with exponent 2 split into
    // 123.45.
    if (n <= before) {
      out += d.digits;
      out.append(static_cast<std::size_t>(before - n), '0');
      out += ".0";
    } else {
      out.append(d.digits, 0, static_cast<std::size_t>(before));
      out += '.';
      out.append(d.digits, static_cast<std::size_t>(before), std::string::npos);
    }
  } else {
    out += "0.";
    // Digits 15 with exponent -3 need two zeros after the point: 0.0015.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
  }
}

void append_mantissa(std::string& out, const Decimal& d) {
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
}

}  // namespace

void append_f32_text(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0f) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const Decimal d = shortest_decimal(value);
  if (d.negative) out += '-';
  if (d.exponent >= -6 && d.exponent <= 12) {
    append_plain(out, d);
    return;
  }
  append_mantissa(out, d);
  out += d.exponent < 0 ? "e-" : "e+";
  out += std::to_string(std::abs(d.exponent));
}

std::string f32_text(float value) {
  std::string out;
  append_f32_text(out, value);
  return out;
}

std::string f64_found_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  const Decimal d = shortest_decimal(value);
  std::string out = d.negative ? "-" : "";
  // Limits differ from the f32 ones: 1e-6 gives 1e-6 here but 0.000001 there; 1e15 is still plain,
  // 1e16 is not.
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d);
  } else {
    append_mantissa(out, d);
    out += 'e';
    out += std::to_string(d.exponent);
  }
  return out;
}

float narrow_to_f32(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  // Casting a finite double beyond the float range is undefined in C++, so such values are rounded
  // by hand; NaN and infinities take the plain cast.
  if (std::isfinite(value) && std::fabs(value) > largest) {
    // Halfway between the largest float and 2^128 rounds (to even) up to infinity.
    const double halfway = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const float magnitude =
        std::fabs(value) >= halfway ? std::numeric_limits<float>::infinity()
                                    : std::numeric_limits<float>::max();
    return value < 0 ? -magnitude : magnitude;
  }
  return static_cast<float>(value);
}

}  // namespace ondarine
