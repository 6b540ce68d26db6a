// Named detached threads for the render jobs, so that a debugger, a profiler or the system's
// process list shows which job a thread runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ondarine {

// Linux keeps at most 15 bytes of a thread name; longer names are cut there and only there.
inline constexpr std::size_t linux_thread_name_limit = 15;

// The name as Linux stores it: the first 15 bytes.
std::string_view linux_thread_name(std::string_view name);

// Names the calling thread (Linux: cut to 15 bytes; Windows: the whole name; elsewhere nothing).
void name_current_thread(std::string_view name);

// Runs `work` on a new detached thread with that name. A thread the system refuses to start
// stops the program with "thread" and the system's error, as nothing could answer the job.
void spawn_named_thread(std::string name, std::function<void()> work);

}  // namespace ondarine
