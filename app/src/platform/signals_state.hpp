// What the signal taking of every system keeps beside the registry: the first signal taken, the
// answer to give, and the window's wake. For the platform layer's own files.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <csignal>
#endif

#include "platform/signals.hpp"

namespace ondarine::platform::signal_state {

// Takes `number`, which came at `at` (on the system's monotonic clock), as the program's signal
// unless one was taken before; whether it is the first.
bool take(int number, std::chrono::nanoseconds at) noexcept;
// The signal taken, 0 while none. Lock-free.
int taken() noexcept;
// Whether `number`, come at `at`, is part of the request the signal taken made
// (repeats_first_request).
bool repeats_taken(int number, std::chrono::nanoseconds at) noexcept;
SignalResponse response() noexcept;

// Calls the window's wake when one is set.
void wake();
void set_wake(std::function<void()> wake);

#ifndef _WIN32
// The signal mask a started program gets: the one the program was started with, once the
// signals are taken (none before: the caller's own stands).
std::optional<sigset_t> mask_for_children();
#endif

}  // namespace ondarine::platform::signal_state
