// The Paeth predictor of PNG's row filter 4: of the left, upper and upper-left bytes, the one
// nearest to left + upper - upper-left, ties going left, then upper. The encoder filters with it
// and the decoder undoes it, so both share this one definition.
#pragma once

#include <cstdlib>

namespace ondarine {

inline int png_paeth(int left, int above, int above_left) {
  const int to_left = std::abs(above - above_left);
  const int to_above = std::abs(left - above_left);
  const int to_corner = std::abs(left + above - 2 * above_left);
  // One expression, so that loops over whole rows can become vector code.
  return to_left <= to_above && to_left <= to_corner ? left : (to_above <= to_corner ? above : above_left);
}

}  // namespace ondarine
