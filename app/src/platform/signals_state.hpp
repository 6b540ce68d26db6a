// What the signal taking of every system keeps beside the registry: the first signal taken, the
// answer to give, and the window's wake. For the platform layer's own files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#ifndef _WIN32
#include <csignal>
#endif

#include "platform/signals.hpp"

namespace ondarine::platform::signal_state {

// The signal taken, 0 while none. Lock-free.
int taken() noexcept;
// How a signal is answered: the first one taken asks for an end at once or for the window's
// close, as the response says; a later one is the same request again (repeats_first_request), or
// someone's insistence, which ends at once. Judged against the first signal that did not come from
// the program itself: a person's first Ctrl+C after the program's own signal is their first request,
// and its number becomes the one taken.
enum class Answer : std::uint8_t { SameRequest, EndAtOnce, CloseWindow };
Answer answer_to(const SignalArrival& arrival) noexcept;

// How long a signal's work waits for a step under way (a start, a file's creation, a removal,
// the window's close) that makes no progress: one stuck in a file system whose server stopped
// answering must not keep the program from ending. A step that is only slow (a busy machine) is
// waited for however long it takes.
inline constexpr std::chrono::milliseconds stuck_step_patience{2000};

// What a wait of the signal's work waits for, as the system tells it: whether it is running or
// waits only for a processor, whether it sleeps in the system itself (a file system's call) rather
// than waiting for another thread, a program, a device or the clock, and a digest that changes
// whenever it has run, started a program or ended one. Nothing where the system does not tell.
struct Activity {
  bool runnable = false;
  bool asleep_in_system = false;
  std::uint64_t digest = 0;
};
using Look = std::function<std::optional<Activity>()>;

// A thread as the system's looks name it (on Linux its id under /proc, which a PID namespace may
// number otherwise than the thread's own id).
std::int64_t current_thread() noexcept;
// One of the program's threads, with the programs it started and theirs: a holder of the registry,
// the thread that removes the files. 0, a thread not yet running, is ready to run.
std::optional<Activity> look_at_thread(std::int64_t thread);
// A program the program started, as the registry names it, with the programs it started.
std::optional<Activity> look_at_child(std::intptr_t child);
// The window's close: the window's thread with the programs it started, and, while that thread
// waits for another of the program's threads, those threads (the signal's own left out).
std::optional<Activity> look_at_close();
// The window's thread is the one that asked for CloseWindow (respond_to_signals).
void set_close_thread(std::int64_t thread);

// Judges a wait of the signal's work by the progress of what it waits for (`look`), not by the
// clock of a machine that may be starved, nor by what the rest of the program does: stuck once
// that has not run, nor been ready to run, for stuck_step_patience. Where the system tells
// nothing, stuck after that time, whatever ran.
class StuckWatch {
 public:
  explicit StuckWatch(Look look);
  bool stuck();
  // The same, and what is waited for sleeps in a file system's call (where the system tells): a
  // wait for another program, a device or a person is never given up.
  bool stuck_in_system();

 private:
  Look look_;
  std::optional<Activity> last_;
  std::chrono::steady_clock::time_point since_;
  std::chrono::steady_clock::time_point looked_;
};

// The registry as a signal's work holds it: whoever holds it is waited for until that thread (and
// what it started) makes no progress (a start or a creation stuck in a file system whose server
// stopped answering).
SignalRegistry::Hold hold_for_signal();

// The close's share of the signal's work: `stop_children` under the registry, then the window's
// wake. When a step held the registry for longer than a signal waits, the window's close would
// wait for it too: nothing of that is done, and `end_at_once` (which does not return) gets the
// hold that was waited for, so that the end does not wait again.
void close_window(const std::function<void()>& stop_children, void (*end_at_once)(SignalRegistry::Hold held));

// Calls the window's wake when one is set.
void wake();
void set_wake(std::function<void()> wake);

#ifndef _WIN32
// For the tests: the handler of signal `number` spins `before_ticket` once the system has handed
// it the signal, before it takes its place in the order of arrival, and `before_write` before it
// passes the signal on, as a busy machine may hold a handler at either moment.
void delay_handler_for_tests(int number, std::chrono::microseconds before_ticket,
                             std::chrono::microseconds before_write);

// The signal mask a started program gets: the one the program was started with, once the
// signals are taken (none before: the caller's own stands).
std::optional<sigset_t> mask_for_children();
#endif

}  // namespace ondarine::platform::signal_state
