// What the signal handlers of every system keep beside the registry: the first signal taken, the
// answer to give, and the window's wake. For the platform layer's own files.
#pragma once

#include <functional>

#include "platform/signals.hpp"

namespace ondarine::platform::signal_state {

// Takes `number` as the program's signal unless one was taken before; whether it is the first.
// Lock-free, for a handler.
bool take(int number) noexcept;
// The signal taken, 0 while none. Lock-free.
int taken() noexcept;
SignalResponse response() noexcept;

// Calls the window's wake when one is set. It takes a lock: never from a signal's handler.
void wake();
void set_wake(std::function<void()> wake);

}  // namespace ondarine::platform::signal_state
