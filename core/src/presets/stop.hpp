// Ends the program on an impossible state of the built-in preset tables, which always parse
// and convert; reaching this is a programming error, reported with a short message.
#pragma once

#include <string_view>

namespace ondarine::presets_detail {

[[noreturn]] void stop(std::string_view message);

}  // namespace ondarine::presets_detail
