// What the process holds in memory, and what the allocator keeps of it: the benchmarks read the
// figures, the program sets the allocator's policy once and hands free memory back after a job.
#pragma once

#include <cstdint>
#include <optional>

namespace ondarine::platform {

// The process's resident memory in bytes (the working set on Windows); nothing when the system
// does not say.
std::optional<std::uint64_t> resident_bytes();

// The most resident memory the process has held since it started.
std::optional<std::uint64_t> peak_resident_bytes();

// Bytes the C allocator has handed out and not yet had back (free blocks it keeps aside), or
// nothing where the allocator does not say. Exact, unlike the resident memory.
std::optional<std::uint64_t> allocated_bytes();

// Sets the allocator's policy for a program whose large buffers (pictures, plates, a software
// GPU's textures) come and go: a large buffer gets memory of its own, given back to the system
// as soon as it is freed, instead of a place in the heap that stays with the process. Once per
// process; later calls do nothing.
void configure_allocator();

// Hands the free memory the allocator keeps back to the system, after a job that used large
// buffers has ended.
void release_free_memory();

}  // namespace ondarine::platform
