// Linux implementation of release_pages (built only on Linux).
#include "platform/pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ondarine::platform {

// Rounds the range inwards to whole pages before dropping them, so bytes outside it that share an
// edge page keep their contents.
void release_pages(void* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + size) / page * page;
  // With 4096-byte pages, begin 5000 and size 100 give first 8192 and end 4096: unsigned, end -
  // first would wrap to a huge length.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace ondarine::platform
