// Windows implementation of the memory functions (built only on Windows).
#include "platform/memory.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

namespace ondarine::platform {

namespace {

std::optional<PROCESS_MEMORY_COUNTERS> counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // The kernel32 entry point, present since Windows 7, needs no psapi library.
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
  return counters;
}

}  // namespace

std::optional<std::uint64_t> resident_bytes() {
  const auto c = counters();
  if (!c) return std::nullopt;
  return static_cast<std::uint64_t>(c->WorkingSetSize);
}

std::optional<std::uint64_t> peak_resident_bytes() {
  const auto c = counters();
  if (!c) return std::nullopt;
  return static_cast<std::uint64_t>(c->PeakWorkingSetSize);
}

// The system heap does not count what it has handed out.
std::optional<std::uint64_t> allocated_bytes() { return std::nullopt; }

// The system heap already gives large blocks memory of their own.
void configure_allocator() {}

void release_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace ondarine::platform
