// Linux: SIGINT, SIGTERM, SIGHUP and SIGQUIT. A handler writes each one, with the moment it came
// and who sent it, into a pipe; a thread of the program's own reads them and does the signal's
// work in ordinary code while it holds the registry. No signal is blocked in any other thread and
// none the program takes is ignored: whatever the program or its libraries start (GLib's
// dbus-launch, say) gets the start's mask and every default back as it starts, since exec resets
// a handled signal. The signal thread alone blocks them, and reads through a signalfd whatever
// the process was sent and no thread has taken: the system hands a signal to one thread, and a
// thread stuck in a file system that stopped answering never runs its handler.
#include "platform/signals.hpp"
#include "platform/platform.hpp"
#include "platform/signals_state.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ondarine::platform {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the handler passes on; smaller than PIPE_BUF, so that it is written whole or not at all.
struct Arrival {
  int number = 0;
  int code = 0;  // si_code: who or what sent it
  std::int64_t sender = 0;  // si_pid
  std::int64_t at_ns = 0;
};

// The mask the program was started with, which the programs it starts get back.
sigset_t start_mask;
bool catching = false;
int arrivals_in = -1;
// The program's own process: a child that a library forks keeps the handler until its exec.
pid_t program_process = 0;

std::chrono::nanoseconds monotonic_now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Only what is safe in a handler: the moment taken, and one write that never waits (a full pipe,
// thousands of signals unread, loses a repeat, nothing else). In a library's forked child, before
// its exec, the signal is the child's own: it ends the child as it would have without the
// program, once the handler returns and the signal is unblocked.
void pass_on(int number, siginfo_t* info, void*) {
  const int saved = errno;
  if (::getpid() != program_process) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
    errno = saved;
    return;
  }
  const Arrival arrival{number, info != nullptr ? info->si_code : SI_KERNEL, info != nullptr ? info->si_pid : 0,
                        monotonic_now().count()};
  (void)!::write(arrivals_in, &arrival, sizeof arrival);
  errno = saved;
}

SignalSender sender_of(int code, std::int64_t process) {
  if (code == SI_USER || code == SI_TKILL || code == SI_QUEUE) {
    if (process == program_process) return {SignalSender::Kind::Program, process};
    return {SignalSender::Kind::Process, process};
  }
  return {};  // the terminal's keys and hangup, and the rest of what the kernel sends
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

// A removal from a file system whose server stopped answering never returns: the files are removed
// on a thread of their own, waited for a bounded time, so that the end is not held by it (the file
// there is left, as the one being created there is).
void remove_files() {
  std::vector<std::string> paths;
  signal_registry().visit_files([&](const char* path) { paths.emplace_back(path); });
  if (paths.empty()) return;
  struct Removal {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  const auto removal = std::make_shared<Removal>();
  const auto remove = [removal, paths = std::move(paths)] {
    for (const std::string& path : paths) ::unlink(path.c_str());
    const std::lock_guard lock(removal->mutex);
    removal->done = true;
    removal->ended.notify_all();
  };
  try {
    std::thread(remove).detach();
  } catch (const std::system_error&) {
    remove();
  }
  std::unique_lock lock(removal->mutex);
  removal->ended.wait_for(lock, signal_state::stuck_step_patience, [&] { return removal->done; });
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

// Whether the signal asked for the window's close.
bool answer(const Arrival& arrival) {
  if (arrival.number == SIGQUIT) quit_at_once();
  const SignalArrival judged{arrival.number, sender_of(arrival.code, arrival.sender),
                             std::chrono::nanoseconds(arrival.at_ns)};
  switch (signal_state::answer_to(judged)) {
    case signal_state::Answer::SameRequest:
      return false;  // the window's close the first one asked for goes on, and saves
    case signal_state::Answer::EndAtOnce:
      end_at_once(signal_state::hold_for_signal());
    case signal_state::Answer::CloseWindow:
      signal_state::close_window(kill_children, end_at_once);
      return true;
  }
  return false;
}

// Whatever the process was sent that no thread has taken: the system picked a thread that cannot
// run its handler (stuck in a stalled file system), or the handler's thread has yet to run it.
bool take_pending(int pending) {
  bool close = false;
  signalfd_siginfo info{};
  while (::read(pending, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    close |= answer({static_cast<int>(info.ssi_signo), info.ssi_code, static_cast<std::int64_t>(info.ssi_pid),
                     monotonic_now().count()});
  }
  return close;
}

// How far the program's main thread, which runs the window's close, has come: whether it sleeps
// in the system where no signal wakes it (state D), and how often it has run at all.
struct MainThreadLook {
  bool asleep_in_system = false;
  std::uint64_t switches = 0;
  friend bool operator==(const MainThreadLook&, const MainThreadLook&) = default;
};

std::optional<MainThreadLook> look_at_main_thread() {
  const std::string task = "/proc/self/task/" + std::to_string(program_process);
  std::ifstream stat(task + "/stat");
  std::string text;
  if (!std::getline(stat, text) || text.rfind(") ") == std::string::npos) return std::nullopt;
  MainThreadLook look;
  look.asleep_in_system = text.substr(text.rfind(") ") + 2, 1) == "D";
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") == std::string::npos) continue;
    look.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  return look;
}

// Watches the window's close after a signal asked for it: a main thread that stays asleep in the
// system, never running, for stuck_step_patience (a write to a file system whose server stopped
// answering) would hold the close, and the signal, until the server answers; the program then ends
// at once, as when a step holds the registry that long.
class CloseWatch {
 public:
  void begin() {
    watching_ = true;
    last_ = look_at_main_thread();
    since_ = std::chrono::steady_clock::now();
  }
  int poll_timeout_ms() const { return watching_ ? 100 : -1; }
  void look() {
    if (!watching_) return;
    const auto now = std::chrono::steady_clock::now();
    const std::optional<MainThreadLook> look = look_at_main_thread();
    if (!look || !look->asleep_in_system || look != last_) {
      last_ = look;
      since_ = now;
      return;
    }
    if (now - since_ >= signal_state::stuck_step_patience) end_at_once(signal_state::hold_for_signal());
  }

 private:
  bool watching_ = false;
  std::optional<MainThreadLook> last_;
  std::chrono::steady_clock::time_point since_;
};

void take_signals(int arrivals_out, sigset_t caught) {
  set_current_thread_name("ondarine-signal");
  ::pthread_sigmask(SIG_BLOCK, &caught, nullptr);
  const int pending = ::signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC);
  CloseWatch close;
  for (;;) {
    pollfd ready[2] = {{arrivals_out, POLLIN, 0}, {pending, POLLIN, 0}};
    if (::poll(ready, pending >= 0 ? 2 : 1, close.poll_timeout_ms()) < 0 && errno != EINTR) return;
    bool asked_to_close = false;
    if ((ready[1].revents & POLLIN) != 0) asked_to_close |= take_pending(pending);
    if (ready[0].revents != 0) {
      Arrival arrival;
      const ssize_t n = ::read(arrivals_out, &arrival, sizeof arrival);
      if (n == static_cast<ssize_t>(sizeof arrival)) asked_to_close |= answer(arrival);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;  // nothing will come any more
    }
    if (asked_to_close) close.begin();
    close.look();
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
  // A signal the program was started with ignored stays ignored: it is neither caught nor read.
  sigset_t caught;
  sigemptyset(&caught);
  for (const int number : caught_signals) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&caught, number);
  }
  try {
    std::thread(take_signals, arrivals[0], caught).detach();
  } catch (const std::system_error&) {
    ::close(arrivals[0]);
    ::close(arrivals[1]);
    return;
  }
  arrivals_in = arrivals[1];
  program_process = ::getpid();
  catching = true;
  for (const int number : caught_signals) {
    if (sigismember(&caught, number) != 1) continue;
    struct sigaction taken {};
    taken.sa_sigaction = pass_on;
    sigemptyset(&taken.sa_mask);
    // Whatever call a thread is in goes on: the work is the signal thread's.
    taken.sa_flags = SA_RESTART | SA_SIGINFO;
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
