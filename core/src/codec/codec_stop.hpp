// Ends the program on an impossible encoder state: the callers build every buffer for its size,
// so reaching this is a programming error, reported with a short message.
#pragma once

namespace ondarine::codec_detail {

[[noreturn]] void stop(const char* message);

}  // namespace ondarine::codec_detail
