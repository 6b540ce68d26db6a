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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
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
  std::uint64_t ticket = 0;  // its place in the order of arrival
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

using signal_state::Activity;

// What /proc's stat file of a process or thread (`dir`) holds after its command's name, which may
// itself hold spaces and parentheses: its state first, then its parent and the rest. Nothing once
// it has ended.
std::optional<std::string> stat_after_name(const std::string& dir) {
  std::ifstream stat(dir + "/stat");
  std::string text;
  if (!std::getline(stat, text) || text.rfind(") ") == std::string::npos) return std::nullopt;
  std::string after = text.substr(text.rfind(") ") + 2);
  if (after.empty()) return std::nullopt;
  return after;
}

// The order of arrival and the handlers at work, in one word that a handler changes with one
// atomic step as it begins, before anything that could let another thread run first: the high
// half counts the tickets handed out, the low half the handlers between their start and their
// write (a signal they took may have come before one that is read meanwhile). A signal read
// through the signalfd gets its ticket as it is read.
constexpr std::uint64_t one_ticket = std::uint64_t{1} << 32;
constinit std::atomic<std::uint64_t> arrivals_begun{0};

std::uint64_t take_ticket() noexcept { return arrivals_begun.fetch_add(one_ticket) >> 32; }
bool handlers_writing() noexcept { return (arrivals_begun.load() & (one_ticket - 1)) != 0; }

// The signal thread, as /proc names it: never part of what a wait looks at, since it looks.
std::atomic<std::int64_t> signal_thread{0};
// The window's thread, whose close the signal thread watches.
std::atomic<std::int64_t> close_thread{0};

// Whether a thread asleep in this call waits for another thread, a program, a device, a person
// or the clock rather than for a file system: `first` is the call's first argument, a file
// descriptor for the calls that take one.
bool waits_for_another(long call, std::uint64_t first, const std::string& process) {
  constexpr long others[] = {
#ifdef SYS_poll
      SYS_poll,
#endif
#ifdef SYS_select
      SYS_select,
#endif
#ifdef SYS_epoll_wait
      SYS_epoll_wait,
#endif
#ifdef SYS_pause
      SYS_pause,
#endif
#ifdef SYS_futex_waitv
      SYS_futex_waitv,
#endif
#ifdef SYS_epoll_pwait2
      SYS_epoll_pwait2,
#endif
      SYS_ppoll, SYS_pselect6, SYS_epoll_pwait, SYS_futex, SYS_nanosleep, SYS_clock_nanosleep, SYS_wait4,
      SYS_waitid, SYS_rt_sigsuspend, SYS_rt_sigtimedwait, SYS_accept4, SYS_recvfrom, SYS_recvmsg, SYS_recvmmsg,
      SYS_sendto, SYS_sendmsg, SYS_connect, SYS_msgrcv, SYS_semtimedop, SYS_io_getevents, SYS_clone,
#ifdef SYS_clone3
      SYS_clone3,
#endif
#ifdef SYS_vfork
      SYS_vfork,
#endif
  };
  if (std::ranges::find(others, call) != std::end(others)) return true;
  // A read or write on a pipe, a socket, an event or a device (a terminal, a graphics card).
  if (first > 1u << 20) return false;  // no descriptor (the current folder's, for the *at calls)
  std::error_code error;
  const std::string target =
      std::filesystem::read_symlink(process + "/fd/" + std::to_string(first), error).string();
  if (error) return false;
  return target.starts_with("pipe:") || target.starts_with("socket:") || target.starts_with("anon_inode:") ||
         target.starts_with("/dev/");
}

// Adds one thread's share to the look: whether it runs or waits only for a processor (R), whether
// it sleeps in a file system's call, and a digest of how long and how often it has run, which
// changes whenever it runs at all. Whether it waits for another of the program's threads (a futex).
bool add_thread(const std::string& process, const std::string& task, Activity& activity) {
  const std::optional<std::string> fields_text = stat_after_name(task);
  if (!fields_text) return false;
  const char state = fields_text->front();
  bool waits_for_a_thread = false;
  if (state == 'R') activity.runnable = true;
  if (state == 'D') activity.asleep_in_system = true;
  if (state == 'S') {
    std::ifstream call(task + "/syscall");
    long number = -1;
    std::string first;
    if (call >> number >> first && number >= 0) {
      waits_for_a_thread = number == SYS_futex;
#ifdef SYS_futex_waitv
      waits_for_a_thread |= number == SYS_futex_waitv;
#endif
      if (!waits_for_another(number, std::strtoull(first.c_str(), nullptr, 16), process))
        activity.asleep_in_system = true;
    }
  }
  std::ifstream schedule(task + "/schedstat");
  std::uint64_t ran_ns = 0, waited_ns = 0, slices = 0;
  if (!(schedule >> ran_ns >> waited_ns >> slices)) {
    // No scheduler statistics: the processor time and the switches say as much, more coarsely.
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") != std::string::npos)
        slices += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    std::istringstream fields(*fields_text);
    std::string field;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ran_ns += std::strtoull(field.c_str(), nullptr, 10);
    }
  }
  // The threads' shares are combined in any order; a thread that starts or ends changes it too.
  const std::uint64_t id = std::strtoull(task.c_str() + task.rfind('/') + 1, nullptr, 10);
  std::uint64_t share = (id * 0x9E3779B97F4A7C15ull) ^ (ran_ns + 0x632BE59BD9B4E019ull * slices);
  share ^= share >> 29;
  share *= 0xBF58476D1CE4E5B9ull;
  activity.digest ^= share ^ (share >> 32);
  return waits_for_a_thread;
}

// The threads looked at in one look, at most: the look must stay quick.
constexpr int look_budget = 4096;

void add_process(const std::string& process, int generations, Activity& activity, int& budget);

// Adds a thread (`task`, its folder under /proc) and the programs it started, and theirs, a few
// generations down. Whether the thread waits for another of its program's threads.
bool add_thread_and_children(const std::string& process, const std::string& task, int generations,
                             Activity& activity, int& budget) {
  if (--budget < 0) return false;
  const bool waits_for_a_thread = add_thread(process, task, activity);
  if (generations > 0) {
    std::ifstream children(task + "/children");
    for (pid_t child = 0; children >> child;)
      add_process("/proc/" + std::to_string(child), generations - 1, activity, budget);
  }
  return waits_for_a_thread;
}

// Adds every thread of a process and what they started.
void add_process(const std::string& process, int generations, Activity& activity, int& budget) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(process + "/task", error))
    (void)add_thread_and_children(process, entry.path().string(), generations, activity, budget);
}

// The generations of programs below the one looked at that a look follows.
constexpr int generations_looked_at = 4;

// Adds one of the program's own threads, by the id /proc gives it, and the programs it started:
// nothing when /proc has no such thread. Whether it waits for another of the program's threads.
std::optional<bool> add_own_thread(std::int64_t thread, Activity& activity, int& budget) {
  const std::string task = "/proc/self/task/" + std::to_string(thread);
  if (!std::filesystem::exists(task)) return std::nullopt;
  return add_thread_and_children("/proc/self", task, generations_looked_at, activity, budget);
}

// Whether /proc numbers processes as the program does: in a PID namespace of its own without a
// /proc of its own, the ids that the program's calls give name other processes there.
bool proc_numbers_ours() {
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self", error).string();
  return !error && self == std::to_string(::getpid());
}

// For the tests, the moments at which a busy machine may hold a handler: after the system handed
// it its signal and before it begins, or before its write.
struct HandlerDelay {
  std::atomic<int> number{0};
  std::atomic<std::int64_t> before_ticket_ns{0};
  std::atomic<std::int64_t> before_write_ns{0};
};
constinit HandlerDelay handler_delay;

void spin_for(std::int64_t ns) noexcept {
  const std::int64_t until = monotonic_now().count() + ns;
  while (monotonic_now().count() < until) {
  }
}

// Only what is safe in a handler: the moment taken, and one write that never waits (a full pipe,
// thousands of signals unread, loses a repeat, nothing else). In a library's forked child, before
// its exec, the signal is the child's own: it ends the child as it would have without the
// program, once the handler returns and the signal is unblocked.
void pass_on(int number, siginfo_t* info, void*) {
  const bool delayed = handler_delay.number.load(std::memory_order_relaxed) == number;
  if (delayed) spin_for(handler_delay.before_ticket_ns.load());
  // First of all, the ticket, and the handler counted at work, in one step: whatever runs after
  // this, the signal's place in the order is kept, and the signal thread waits for its write.
  const std::uint64_t ticket = arrivals_begun.fetch_add(one_ticket + 1) >> 32;
  const std::int64_t at_ns = monotonic_now().count();
  if (delayed) spin_for(handler_delay.before_write_ns.load());
  const int saved = errno;
  if (::getpid() != program_process) {
    arrivals_begun.fetch_sub(1);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(number, &fallback, nullptr);
    ::raise(number);
    errno = saved;
    return;
  }
  const Arrival arrival{number, info != nullptr ? info->si_code : SI_KERNEL, info != nullptr ? info->si_pid : 0,
                        at_ns, ticket};
  (void)!::write(arrivals_in, &arrival, sizeof arrival);
  arrivals_begun.fetch_sub(1);
  errno = saved;
}

// Whether the process is one the program runs under: its parent, or theirs.
bool starts_the_program(std::int64_t process) {
  pid_t above = ::getppid();
  for (int generation = 0; generation < 64 && above > 1; ++generation) {
    if (above == process) return true;
    const std::optional<std::string> text = stat_after_name("/proc/" + std::to_string(above));
    if (!text) return false;
    std::istringstream fields(*text);
    std::string state;
    if (!(fields >> state >> above)) return false;
  }
  return false;
}

SignalSender sender_of(int code, std::int64_t process) {
  if (code == SI_USER || code == SI_TKILL || code == SI_QUEUE) {
    if (process == program_process) return {SignalSender::Kind::Program, process};
    return {SignalSender::Kind::Process, process, starts_the_program(process)};
  }
  return {};  // the terminal's keys and hangup, and the rest of what the kernel sends
}

void kill_children() {
  signal_registry().visit_children([](std::intptr_t group) { ::kill(-static_cast<pid_t>(group), SIGKILL); });
}

// A killed child may still be in the call that creates its file (ffmpeg opens its output as it
// starts), which a removal before its end would not undo: the files go once each child has ended,
// or once the children left make no progress (one that the system cannot end, stuck in a file
// system that stopped answering), whatever the program's other threads do meanwhile (a window
// drawing its frames). The children are looked at, never reaped: only their owners reap them,
// after taking them out of the registry.
void await_children() {
  std::vector<std::intptr_t> left;
  signal_registry().visit_children([&](std::intptr_t group) { left.push_back(group); });
  const auto ended = [](std::intptr_t group) {
    for (;;) {
      siginfo_t end{};
      const int r = ::waitid(P_PID, static_cast<id_t>(group), &end, WEXITED | WNOHANG | WNOWAIT);
      if (r < 0 && errno == EINTR) continue;
      return r < 0 || end.si_pid != 0;  // ended, or not ours to wait for
    }
  };
  std::erase_if(left, ended);
  signal_state::StuckWatch watch([&]() -> std::optional<Activity> {
    Activity all;
    for (const std::intptr_t group : left) {
      const std::optional<Activity> one = signal_state::look_at_child(group);
      if (!one) return std::nullopt;
      all.runnable |= one->runnable;
      all.asleep_in_system |= one->asleep_in_system;
      all.digest ^= one->digest;
    }
    return all;
  });
  while (!left.empty() && !watch.stuck()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::erase_if(left, ended);
  }
}

// A removal from a file system whose server stopped answering never returns: the files are removed
// on a thread of their own, waited for while that thread makes progress, so that the end is not
// held by it (the file there is left, as the one being created there is). A removal that is only
// slow (a busy machine) is waited for.
void remove_files() {
  std::vector<std::string> paths;
  signal_registry().visit_files([&](const char* path) { paths.emplace_back(path); });
  if (paths.empty()) return;
  struct Removal {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::atomic<std::int64_t> thread{0};
  };
  const auto removal = std::make_shared<Removal>();
  const auto remove = [removal, paths = std::move(paths)] {
    removal->thread.store(signal_state::current_thread());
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
  signal_state::StuckWatch watch([&] { return signal_state::look_at_thread(removal->thread.load()); });
  std::unique_lock lock(removal->mutex);
  while (!removal->ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return removal->done; })) {
    if (watch.stuck()) return;
  }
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

// A signal that the process was sent and no thread has taken yet is left to the handlers this
// long, and for as long as one of the program's threads is ready to run, up to
// stuck_step_patience: a thread that can run its handler takes it in the order it came (the system
// hands a thread's pending signals over lowest number first, and one handler's signals wait for it
// to return), where a read here might come between a handler's taking of an earlier signal and
// its write. Only then is it read here: the thread the system picked cannot run its handler
// (stuck in a stalled file system).
constexpr auto left_to_the_handlers = std::chrono::milliseconds(100);

// Whether one of the program's threads, the signal thread left out, is running or ready to run.
bool a_thread_is_runnable() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (std::strtoll(entry.path().filename().c_str(), nullptr, 10) == signal_thread.load()) continue;
    const std::optional<std::string> text = stat_after_name(entry.path().string());
    if (text && text->front() == 'R') return true;
  }
  return false;
}

// The order in which the signals came. Two signals pending together are handed over by the
// system lowest number first, to one thread or to two, and two threads' handlers then begin in no
// particular order (the second to take one may begin first, while the first is still setting its
// handler up or waits for a processor): signals whose handlers began within one_request_window of
// one another came together, and are taken lowest number first; the rest in the order their
// handlers began.
void order_of_arrival(std::vector<Arrival>& came) {
  std::ranges::stable_sort(came, {}, &Arrival::ticket);
  const auto together = std::chrono::nanoseconds(one_request_window).count();
  for (auto group = came.begin(); group != came.end();) {
    const std::int64_t began = group->at_ns;
    const auto end = std::find_if(group, came.end(), [&](const Arrival& a) { return a.at_ns - began > together; });
    std::stable_sort(group, end, [](const Arrival& a, const Arrival& b) { return a.number < b.number; });
    group = end;
  }
}

// Everything that has come from the handlers and, when `take_pending`, through the signalfd,
// answered in the order it came: two signals sent microseconds apart may be taken by two threads,
// or one by a handler and one here, and the first one's code is the program's. Nothing is answered
// while a handler is between its start and its write, nor before one_request_window has passed
// since the first signal came: another thread may have been handed an earlier one that it has yet
// to pass on. Whether one asked for the window's close; `open` turns false once nothing more can
// come through the pipe.
bool take_arrivals(int arrivals_out, int pending, bool take_pending, bool& open) {
  std::vector<Arrival> came;
  const auto read_pipe = [&] {
    for (;;) {
      Arrival arrival;
      const ssize_t n = ::read(arrivals_out, &arrival, sizeof arrival);
      if (n == static_cast<ssize_t>(sizeof arrival)) {
        came.push_back(arrival);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        if (n == 0 || (n < 0 && errno != EAGAIN)) open = false;
        return;
      }
    }
  };
  read_pipe();
  signalfd_siginfo info{};
  while (take_pending && ::read(pending, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    came.push_back({static_cast<int>(info.ssi_signo), info.ssi_code, static_cast<std::int64_t>(info.ssi_pid),
                    monotonic_now().count(), take_ticket()});
  }
  if (came.empty()) return false;
  // A handler holds no lock and never waits: only a starved one takes long, and a handler stopped
  // for good (the process stopped, and this thread with it) leaves the rest to be answered.
  const std::int64_t first_ns = std::ranges::min(came, {}, &Arrival::at_ns).at_ns;
  const auto settled = std::chrono::nanoseconds(first_ns) + one_request_window;
  const auto until = std::chrono::steady_clock::now() + signal_state::stuck_step_patience;
  while ((handlers_writing() || monotonic_now() < settled) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    read_pipe();
  }
  read_pipe();
  order_of_arrival(came);
  bool close = false;
  for (const Arrival& arrival : came) close |= answer(arrival);
  return close;
}

// Watches the window's close after a signal asked for it: when the window's thread (with what it
// waits for) has made no progress for stuck_step_patience while it sleeps in a file system's call
// (a save to a file system whose server stopped answering), the close, and the signal, would wait
// until the server answers: the program then ends at once, as when a step holds the registry that
// long. A close that is only slow, or that waits for a device or a program, is waited for.
class CloseWatch {
 public:
  void begin() {
    if (!watch_) watch_.emplace(signal_state::look_at_close);
  }
  int poll_timeout_ms() const { return watch_ ? 100 : -1; }
  void look() {
    if (watch_ && watch_->stuck_in_system()) end_at_once(signal_state::hold_for_signal());
  }

 private:
  std::optional<signal_state::StuckWatch> watch_;
};

void take_signals(int arrivals_out, sigset_t caught) {
  set_current_thread_name("ondarine-signal");
  signal_thread.store(signal_state::current_thread());
  // A signal its handler took here before this is in the pipe, in its place in the order.
  ::pthread_sigmask(SIG_BLOCK, &caught, nullptr);
  const int pending = ::signalfd(-1, &caught, SFD_NONBLOCK | SFD_CLOEXEC);
  CloseWatch close;
  // Since when a signal has been pending that no handler took.
  std::optional<std::chrono::steady_clock::time_point> pending_since;
  for (;;) {
    // The signalfd stays readable while a signal is pending: it is not looked at again until the
    // handlers have had their time.
    int timeout_ms = close.poll_timeout_ms();
    if (pending_since) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *pending_since + left_to_the_handlers - std::chrono::steady_clock::now());
      // Looked at again every few milliseconds while a thread that may take it is ready to run.
      timeout_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 5));
    }
    pollfd ready[2] = {{arrivals_out, POLLIN, 0}, {pending, POLLIN, 0}};
    const bool look_at_pending = pending >= 0 && !pending_since;
    if (::poll(ready, look_at_pending ? 2 : 1, timeout_ms) < 0 && errno != EINTR) return;
    if (look_at_pending && (ready[1].revents & POLLIN) != 0) pending_since = std::chrono::steady_clock::now();
    if (pending_since && !look_at_pending) {
      // Taken by a handler meanwhile: nothing left for this thread.
      pollfd still{pending, POLLIN, 0};
      if (::poll(&still, 1, 0) == 0) pending_since.reset();
    }
    const auto pending_for = pending_since ? std::chrono::steady_clock::now() - *pending_since
                                           : std::chrono::steady_clock::duration::zero();
    const bool take_pending = pending_since && pending_for >= left_to_the_handlers &&
                              (pending_for >= signal_state::stuck_step_patience || !a_thread_is_runnable());
    bool open = true;
    if (ready[0].revents != 0 || take_pending) {
      if (take_arrivals(arrivals_out, pending, take_pending, open)) close.begin();
    }
    if (take_pending) pending_since.reset();
    if (!open) return;  // nothing will come any more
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
  ::fcntl(arrivals[0], F_SETFL, O_NONBLOCK);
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
    // One handler at a time in a thread: the system then hands a second signal to another
    // thread, or to this one once the first is passed on.
    taken.sa_mask = caught;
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

std::int64_t current_thread() noexcept {
  // "PROCESS/task/THREAD", as /proc numbers them.
  char link[64];
  const ssize_t n = ::readlink("/proc/thread-self", link, sizeof link - 1);
  if (n > 0) {
    link[n] = '\0';
    if (const char* slash = std::strrchr(link, '/')) return std::strtoll(slash + 1, nullptr, 10);
  }
  return static_cast<std::int64_t>(::syscall(SYS_gettid));
}

std::optional<Activity> look_at_thread(std::int64_t thread) {
  if (thread == 0) {
    Activity starting;
    starting.runnable = true;
    return starting;
  }
  Activity activity;
  int budget = look_budget;
  if (!add_own_thread(thread, activity, budget)) return std::nullopt;
  return activity;
}

std::optional<Activity> look_at_child(std::intptr_t child) {
  const std::string process = "/proc/" + std::to_string(child);
  if (!proc_numbers_ours() || !std::filesystem::exists(process)) return std::nullopt;
  Activity activity;
  int budget = look_budget;
  add_process(process, generations_looked_at, activity, budget);
  return activity;
}

std::optional<Activity> look_at_close() {
  const std::int64_t window = close_thread.load();
  if (window == 0) return std::nullopt;
  Activity activity;
  int budget = look_budget;
  const std::optional<bool> waits_for_a_thread = add_own_thread(window, activity, budget);
  if (!waits_for_a_thread) return std::nullopt;
  if (!*waits_for_a_thread) return activity;
  // Waiting for another thread (a worker's end, the software GPU's): which one the system does not
  // say, so every other thread of the program is what the close waits for.
  const std::int64_t looking = current_thread();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::int64_t id = std::strtoll(entry.path().filename().c_str(), nullptr, 10);
    if (id == window || id == looking || id == signal_thread.load()) continue;
    (void)add_thread_and_children("/proc/self", entry.path().string(), generations_looked_at, activity, budget);
  }
  return activity;
}

void set_close_thread(std::int64_t thread) { close_thread.store(thread); }

void delay_handler_for_tests(int number, std::chrono::microseconds before_ticket,
                             std::chrono::microseconds before_write) {
  handler_delay.before_ticket_ns.store(std::chrono::nanoseconds(before_ticket).count());
  handler_delay.before_write_ns.store(std::chrono::nanoseconds(before_write).count());
  handler_delay.number.store(number);
}

std::optional<sigset_t> mask_for_children() {
  if (!catching) return std::nullopt;
  return start_mask;
}

}  // namespace signal_state

}  // namespace ondarine::platform
