// Compile-time checks of the shared numeric rules, so a change to them fails the build at once.
#include "base/mulberry32.hpp"
#include "base/numeric.hpp"

namespace ondarine {

static_assert(sat_cast<std::uint32_t>(-1.0f) == 0u);
static_assert(sat_cast<std::uint8_t>(300.0) == 255u);
static_assert(sat_cast<std::int32_t>(-2.9) == -2);
static_assert(wrap_index(-1, 5) == 4);
static_assert(stream_start(0, 1, 0) == 1u);

}  // namespace ondarine
