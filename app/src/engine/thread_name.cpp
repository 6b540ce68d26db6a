#include "engine/thread_name.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace ondarine {

std::string_view linux_thread_name(std::string_view name) {
  return name.substr(0, std::min(name.size(), linux_thread_name_limit));
}

void name_current_thread(std::string_view name) {
#ifdef __linux__
  const std::string cut(linux_thread_name(name));
  pthread_setname_np(pthread_self(), cut.c_str());
#elif defined(_WIN32)
  // The names are ASCII, so a byte-wise widening is exact.
  const std::wstring wide(name.begin(), name.end());
  SetThreadDescription(GetCurrentThread(), wide.c_str());
#else
  (void)name;
#endif
}

void spawn_named_thread(std::string name, std::function<void()> work) {
  try {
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
