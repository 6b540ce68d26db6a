// Linux: SIGINT, SIGTERM, SIGHUP and SIGQUIT. A handler writes each one, with the moment it came,
// into a pipe; a thread of the program's own reads them and does the signal's work in ordinary
// code while it holds the registry. No signal is blocked anywhere and none the program takes is
// ignored: whatever the program or its libraries start (GLib's dbus-launch, say) gets the start's
// mask and every default back as it starts, since exec resets a handled signal.
#include "platform/signals.hpp"
#include "platform/platform.hpp"
#include "platform/signals_state.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace ondarine::platform {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler passes on; smaller than PIPE_BUF, so that it is written whole or not at all.
struct Arrival {
  int number = 0;
  std::int64_t at_ns = 0;
};

// The mask the program was started with, which the programs it starts get back.
sigset_t start_mask;
bool catching = false;
int arrivals_in = -1;

std::chrono::nanoseconds monotonic_now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Only what is safe in a handler: the moment taken, and one write that never waits (a full pipe,
// thousands of signals unread, loses a repeat, nothing else).
void pass_on(int number) {
  const int saved = errno;
  const Arrival arrival{number, monotonic_now().count()};
  (void)!::write(arrivals_in, &arrival, sizeof arrival);
  errno = saved;
}

void kill_children() {
  signal_registry().visit_children([](std::intptr_t group) { ::kill(-static_cast<pid_t>(group), SIGKILL); });
}

// A killed child may still be in the call that creates its file (ffmpeg opens its output as it
// starts), which a removal before its end would not undo: the files go once each child has ended,
// or after a bound for one that the system is slow to end. The children are looked at, never
// reaped: only their owners reap them, after taking them out of the registry.
void await_children() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  signal_registry().visit_children([&](std::intptr_t group) {
    for (;;) {
      siginfo_t ended{};
      const int r = ::waitid(P_PID, static_cast<id_t>(group), &ended, WEXITED | WNOHANG | WNOWAIT);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || ended.si_pid != 0) return;  // ended, or not ours to wait for
      if (std::chrono::steady_clock::now() >= give_up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

void remove_files() {
  signal_registry().visit_files([](const char* path) { ::unlink(path); });
}

void stop_work() {
  kill_children();
  await_children();
  remove_files();
}

// Holding the registry (`held`, when it could be had) until the process has ended: no child
// starts, and no file is made, after the kills.
[[noreturn]] void end_at_once([[maybe_unused]] SignalRegistry::Hold held) {
  stop_work();
  ::_exit(signal_exit_code(signal_state::taken()));
}

// Ctrl+\ asks for an end at once and the system's own account of it: the work a second signal
// does, then the default action (the process ends by SIGQUIT, with a core where they are kept).
[[noreturn]] void quit_at_once() {
  const auto held = signal_state::hold_for_signal();
  stop_work();
  ::signal(SIGQUIT, SIG_DFL);
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGQUIT);
  ::pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
  ::raise(SIGQUIT);
  ::_exit(signal_exit_code(SIGQUIT));
}

void answer(int number, std::chrono::nanoseconds at) {
  if (number == SIGQUIT) quit_at_once();
  switch (signal_state::answer_to(number, at)) {
    case signal_state::Answer::SameRequest:
      return;  // the window's close the first one asked for goes on, and saves
    case signal_state::Answer::EndAtOnce:
      end_at_once(signal_state::hold_for_signal());
    case signal_state::Answer::CloseWindow:
      signal_state::close_window(kill_children, end_at_once);
      return;
  }
}

void take_signals(int arrivals_out) {
  set_current_thread_name("ondarine-signal");
  for (;;) {
    Arrival arrival;
    const ssize_t n = ::read(arrivals_out, &arrival, sizeof arrival);
    if (n == static_cast<ssize_t>(sizeof arrival)) answer(arrival.number, std::chrono::nanoseconds(arrival.at_ns));
    if (n == 0 || (n < 0 && errno != EINTR)) return;  // nothing will come any more
  }
}

}  // namespace

void catch_termination_signals() {
  if (catching) return;
  // Every child is reaped by its owner, who learns how it ended: a SIGCHLD left ignored by the
  // program's starter would have the system reap them unseen.
  struct sigaction child_default {};
  child_default.sa_handler = SIG_DFL;
  sigemptyset(&child_default.sa_mask);
  ::sigaction(SIGCHLD, &child_default, nullptr);

  int arrivals[2];
  if (::pipe2(arrivals, O_CLOEXEC) != 0) return;  // nobody to take them: the defaults stand
  ::fcntl(arrivals[1], F_SETFL, O_NONBLOCK);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &start_mask);
  try {
    std::thread(take_signals, arrivals[0]).detach();
  } catch (const std::system_error&) {
    ::close(arrivals[0]);
    ::close(arrivals[1]);
    return;
  }
  arrivals_in = arrivals[1];
  catching = true;
  for (const int number : caught_signals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction taken {};
    taken.sa_handler = pass_on;
    sigemptyset(&taken.sa_mask);
    // Whatever call a thread is in goes on: the work is the signal thread's.
    taken.sa_flags = SA_RESTART;
    ::sigaction(number, &taken, nullptr);
  }
}

SignalWake::SignalWake(std::function<void()> wake) { signal_state::set_wake(std::move(wake)); }

SignalWake::~SignalWake() { signal_state::set_wake({}); }

void stop_registered_work() {
  const auto held = signal_state::hold_for_signal();
  stop_work();
}

namespace signal_state {

std::optional<sigset_t> mask_for_children() {
  if (!catching) return std::nullopt;
  return start_mask;
}

}  // namespace signal_state

}  // namespace ondarine::platform
