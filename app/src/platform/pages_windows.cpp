// Windows implementation of release_pages (built only on Windows): the pages stay with the buffer
// until it is freed.
#include "platform/pages.hpp"

namespace ondarine::platform {

void release_pages(void*, std::size_t) {}

}  // namespace ondarine::platform
