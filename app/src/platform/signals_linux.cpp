// Linux: SIGINT, SIGTERM and SIGHUP. The handler does only what a signal's handler may: it reads
// the registry, kills process groups, unlinks files, writes a byte into a pipe and ends the
// process with _exit.
#include "platform/signals.hpp"
#include "platform/platform.hpp"
#include "platform/signals_state.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace ondarine::platform {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler's byte wakes a thread that calls the window's wake, which may take locks.
int wake_pipe[2] = {-1, -1};
std::once_flag waker_started;

void kill_children() {
  signal_registry().visit_children([](std::intptr_t group) { ::kill(-static_cast<pid_t>(group), SIGKILL); });
}

// A killed child may still be in the call that creates its file (ffmpeg opens its output as it
// starts), which a removal before its end would not undo: the files go once each child has ended,
// or after a bound for one that the system is slow to end. Only calls a handler may make.
void await_children() {
  constexpr long bound_ns = 2'000'000'000;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  signal_registry().visit_children([&](std::intptr_t group) {
    for (;;) {
      int status = 0;
      if (::waitpid(static_cast<pid_t>(group), &status, WNOHANG) != 0) return;  // ended, or not to be waited for
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec) > bound_ns) return;
      ::poll(nullptr, 0, 1);
    }
  });
}

void remove_files() {
  signal_registry().visit_files([](const char* path) { ::unlink(path); });
}

extern "C" void on_termination_signal(int number) {
  const int saved_errno = errno;
  (void)signal_state::take(number);
  kill_children();
  if (signal_state::response() == SignalResponse::EndAtOnce) {
    await_children();  // reaps them: the process ends here
    remove_files();
    ::_exit(signal_exit_code(signal_state::taken()));
  }
  const char byte = 1;
  if (wake_pipe[1] >= 0) (void)!::write(wake_pipe[1], &byte, 1);
  errno = saved_errno;
}

void wake_on_signals() {
  set_current_thread_name("ondarine-signal");
  for (;;) {
    pollfd readable{wake_pipe[0], POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
    char bytes[16];
    bool woken = false;
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) woken = true;
    if (woken) signal_state::wake();
  }
}

}  // namespace

void catch_termination_signals() {
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  for (const int number : caught_signals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    for (const int other : caught_signals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(number, &action, nullptr);
  }
}

SignalWake::SignalWake(std::function<void()> wake) {
  signal_state::set_wake(std::move(wake));
  if (wake_pipe[0] < 0) return;
  std::call_once(waker_started, [] {
    // It waits for the process's end; without it a signal still closes the window, at its next
    // frame or auto-save.
    try {
      std::thread(wake_on_signals).detach();
    } catch (const std::system_error&) {
    }
  });
}

SignalWake::~SignalWake() { signal_state::set_wake({}); }

void stop_registered_work() {
  kill_children();
  await_children();  // left to the process's end, they are reaped here
  remove_files();
}

}  // namespace ondarine::platform
