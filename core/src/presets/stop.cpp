/*
 * Writes the message and a newline to stderr, flushing before the abort so neither is lost.
 */
#include "presets/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace ondarine::presets_detail {

void stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ondarine::presets_detail
