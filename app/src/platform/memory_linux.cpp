// Linux implementation of the memory functions (built only on Linux).
#include "platform/memory.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace ondarine::platform {

namespace {

// Buffers from this size on get pages of their own. glibc would otherwise raise its own limit up
// to 32 MiB once such a buffer is freed, after which pictures and plates of a few megapixels are
// cut from the heaps of the threads that made them, where freed memory stays with the process.
constexpr int own_pages_from = 1 << 20;

}  // namespace

std::optional<std::uint64_t> resident_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  if (read != 2) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(page);
}

std::optional<std::uint64_t> peak_resident_bytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // the system counts KiB
}

std::optional<std::uint64_t> allocated_bytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
}

void configure_allocator() {
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, own_pages_from); });
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace ondarine::platform
