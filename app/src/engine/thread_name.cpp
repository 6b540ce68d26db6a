/*
 * Starts detached threads that name themselves before running their job, and cuts names to the
 * length Linux keeps.
 */
#include "engine/thread_name.hpp"

#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

namespace ondarine {

std::string_view linux_thread_name(std::string_view name) {
  // "reaction-diffusion" becomes "reaction-diffus"; a shorter name passes whole. The result is a
  // view into the caller's text, which must outlive it.
  return name.substr(0, std::min(name.size(), linux_thread_name_limit));
}

void name_current_thread(std::string_view name) { platform::set_current_thread_name(name); }

void spawn_named_thread(std::string name, std::function<void()> work) {
  try {
    // The thread owns its name and work, because once detached it can outlive this call.
    std::thread thread([name, work = std::move(work)]() mutable {
      name_current_thread(name);
      work();
    });
    thread.detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "thread : %s\n", error.what());
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace ondarine
