// Giving whole pages of a buffer back to the system while the buffer itself lives on: a decoder
// that copies a large picture part by part lets the parts already copied go, so that the two
// copies together hold little more than one.
#pragma once

#include <cstddef>

namespace ondarine::platform {

// Hands back the whole pages within [begin, begin + size); touched again, they read as zero.
// Nothing where the system offers no such call (Windows keeps them until the buffer is freed).
void release_pages(void* begin, std::size_t size);

}  // namespace ondarine::platform
