#include "app/commands_pattern.hpp"

namespace ondarine {

std::int64_t next_seed(std::int64_t seed, std::uint64_t id_length, std::uint64_t elapsed_ns) {
  // Unsigned arithmetic wraps where signed overflow would be undefined; the bits are the same.
  const std::uint64_t sum = elapsed_ns % 100000 + id_length * 7919u + static_cast<std::uint64_t>(seed) * 31u + 17u;
  return static_cast<std::int64_t>(sum) % 1000000;
}

}  // namespace ondarine
