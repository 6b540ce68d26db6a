// Linux: SIGINT, SIGTERM and SIGHUP. They are blocked in every thread and taken by one thread of
// the program's own (sigwait), which does the signal's work in ordinary code while it holds the
// registry: no thread is ever interrupted by them, and no start or creation is ever half done
// under the work.
#include "platform/signals.hpp"
#include "platform/platform.hpp"
#include "platform/signals_state.hpp"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace ondarine::platform {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The mask the program was started with, which the programs it starts get back.
sigset_t start_mask;
bool catching = false;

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

// Holding the registry until the process has ended: no child starts, and no file is made, after
// the kills.
[[noreturn]] void end_at_once() {
  const auto held = signal_registry().hold();
  stop_registered_work();
  ::_exit(signal_exit_code(signal_state::taken()));
}

void take_signals(sigset_t caught) {
  set_current_thread_name("ondarine-signal");
  for (;;) {
    int number = 0;
    if (::sigwait(&caught, &number) != 0) continue;
    auto held = signal_registry().hold();
    const bool first = signal_state::take(number);
    // A terminal's close sends its hangup twice (the shell passes one on to its job, and the
    // system sends one as the shell ends): the same event, which the window's close already
    // answers, saving. Any other second signal is someone's insistence and ends at once.
    if (!first && number == SIGHUP && signal_state::taken() == SIGHUP) continue;
    if (!first || signal_state::response() == SignalResponse::EndAtOnce) end_at_once();
    kill_children();
    held.unlock();
    signal_state::wake();
  }
}

}  // namespace

void catch_termination_signals() {
  if (catching) return;
  sigset_t caught;
  sigemptyset(&caught);
  for (const int number : caught_signals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&caught, number);
  }
  if (::pthread_sigmask(SIG_BLOCK, &caught, &start_mask) != 0) return;
  try {
    std::thread(take_signals, caught).detach();
    catching = true;
  } catch (const std::system_error&) {
    // Nobody to take them: they keep the system's default.
    ::pthread_sigmask(SIG_SETMASK, &start_mask, nullptr);
  }
}

SignalWake::SignalWake(std::function<void()> wake) { signal_state::set_wake(std::move(wake)); }

SignalWake::~SignalWake() { signal_state::set_wake({}); }

void stop_registered_work() {
  const auto held = signal_registry().hold();
  kill_children();
  await_children();
  remove_files();
}

namespace signal_state {

std::optional<sigset_t> mask_for_children() {
  if (!catching) return std::nullopt;
  return start_mask;
}

}  // namespace signal_state

}  // namespace ondarine::platform
