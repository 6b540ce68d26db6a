// Pattern and preset commands: regenerate, new seed, factory and user presets, collections and
// the three resets.
#pragma once

#include <cstdint>

namespace ondarine {

// The next seed: (elapsed mod 100000 + id_length x 7919 + seed x 31 + 17) mod 1000000, with
// wrapping products and sums and a remainder whose sign follows the dividend. `id_length` is the
// length of a fresh preset id, `elapsed_ns` the nanoseconds between two clock readings.
std::int64_t next_seed(std::int64_t seed, std::uint64_t id_length, std::uint64_t elapsed_ns);

}  // namespace ondarine
