/*
 * Prints the message to stderr, then aborts without unwinding.
 */
#include "codec/codec_stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace ondarine::codec_detail {

void stop(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  // Abort need not flush buffered output.
  std::fflush(stderr);
  std::abort();
}

}  // namespace ondarine::codec_detail
