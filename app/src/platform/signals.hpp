// Ending the program by a signal without leaving the programs it runs, nor their unfinished
// files, behind: on Linux SIGINT (Ctrl+C), SIGTERM (kill), SIGHUP (a closed terminal) and SIGQUIT
// (Ctrl+\), on Windows a console's Ctrl+C, Ctrl+Break and close.
// The invariant: from a child's start until it is reaped, its process group (its job on Windows)
// is in a registry, and so is each file that only a finished run may leave, for as long as a run
// writes it; a signal's work, a start with its registration, a file's creation with its
// registration and a reap with its removal each hold the registry's lock, so that the signal's
// work never falls between the two halves of any of them. The one exception is a step stuck in
// the system (a file system whose server stopped answering): the signal's work waits for it only
// while it makes progress, and then does what it can without the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace ondarine::platform {

// What the program does with a signal. At once (the console modes, and before and after the
// window): the registered children are killed with everything they started, the registered
// files removed, and the process ends with 128 + the signal's number. As a close (while the
// window is there): the children are killed as well, and the window is asked to close, which
// removes the files, saves, and ends with that code (termination_signal tells it).
enum class SignalResponse : std::uint8_t { EndAtOnce, CloseWindow };

// Takes the signals from now on, answering EndAtOnce. A signal the program was started with
// ignored (SIGHUP under nohup, SIGINT in a script's background job) stays ignored. A second
// signal ends the program at once, by EndAtOnce's path, with the first one's code (a second
// Ctrl+C is a user's insistence), unless it repeats the first as part of the same request
// (repeats_first_request). SIGQUIT (Ctrl+\) always ends at once, then takes the system's
// default action (a core where the system keeps them).
// On Linux a handler only passes each signal, with the moment it came and who sent it, to a
// thread of the program's own, which does the work in ordinary code; that thread also takes a
// signal left pending behind a thread that cannot run its handler (one stuck in a file system
// that stopped answering). Nothing is blocked in any other thread, so that whatever the program
// or its libraries start gets the signals' defaults back as it starts; a library's forked child
// that gets a signal before its exec ends by it, never passing it on as the program's. SIGCHLD is
// set to its default as well, so that every child is reaped by its owner even when the program
// was started with it ignored. Call it first thing in main.
void catch_termination_signals();
void respond_to_signals(SignalResponse response);

// Who sent a signal, as the system tells it: the system itself (a key typed at the terminal, the
// terminal's hangup), another process (kill, timeout, a supervisor, a shell passing a hangup on)
// by its id, or the program itself (its own libraries: GLib raises SIGTERM when the session bus
// it autolaunched goes away). Windows' console events are the system's.
struct SignalSender {
  enum class Kind : std::uint8_t { System, Process, Program };
  Kind kind = Kind::System;
  std::int64_t process = 0;  // the sender's id, for Process; 0 when the system does not name it
  // For Process: one of the programs the program runs under (its parent, or theirs): a wrapper
  // such as npm, tini or a script that passes the terminal's Ctrl+C on, a shell, timeout.
  bool starter = false;
  friend bool operator==(const SignalSender&, const SignalSender&) = default;
};

// A signal as it came: its number, its sender, and the moment it was taken (on the system's
// monotonic clock; a busy machine may take it tens of milliseconds after it was sent).
struct SignalArrival {
  int number = 0;
  SignalSender sender;
  std::chrono::nanoseconds at{0};
};

// Whether a signal that comes after the first request is the same request, not someone's
// insistence. The program's own signals never insist. A hangup after a hangup is the same request
// at any time (a terminal's close sends it more than once, from the system and from the shell). So
// is the same signal again from the same process, however late a busy machine lets the program
// read either (coreutils' timeout sends SIGTERM to the program and then to its group; a supervisor
// or a shell's builtin `kill` may repeat it); the terminal's key and the same signal passed on by
// a program the program runs under (npm, tini, a script that traps and forwards Ctrl+C) within
// passed_on_window, one key pressed once; and any repeat of the first signal within
// one_request_window. Anything else (Ctrl+C typed again at a person's pace, a kill after Ctrl+C,
// a signal from someone else, `/bin/kill`, a new process each time, typed again, and a process the
// system does not name, from outside the program's PID namespace) insists.
inline constexpr std::chrono::milliseconds one_request_window{50};
inline constexpr std::chrono::milliseconds passed_on_window{1000};
bool repeats_first_request(const SignalArrival& first, const SignalArrival& then);

// The first signal taken, if any: the first that came from outside the program once one has (the
// program's own, raised by its libraries, only while none has). On Windows: 2 for Ctrl+C, 21 for
// Ctrl+Break, 1 for the console closed, as the C runtime numbers them.
std::optional<int> termination_signal();
inline int signal_exit_code(int signal) { return 128 + signal; }

// While this lives and the response is CloseWindow, `wake` is called after the signal, on the
// thread that took it, so that a window waiting for input sees it at once.
class SignalWake {
 public:
  explicit SignalWake(std::function<void()> wake);
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;
};

// Kills the registered children (and what they started), waits a bounded time for their end and
// removes the registered files, as a signal would (holding the registry, or, when a step holds it
// for longer than a signal waits, without it): for a window that ends with some of its work left
// to the process's end. The children are not reaped: they stay registered, and their group
// numbers theirs, until their owners reap them or the process ends.
void stop_registered_work();

// A file that a signal ending the program at once removes while this watch lives; the owner
// removes it itself otherwise. Made while the registry is held (SignalRegistry::hold) together
// with the file, a signal's work finds either neither or both.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  explicit RemovedOnSignal(const std::filesystem::path& file);
  RemovedOnSignal(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal();
  // The file is no longer the signal's to remove: whole, kept, or removed by its owner.
  void release();

 private:
  int slot_ = -1;
};

// The children and files a signal ends, under one lock. Whoever starts a child or creates a file
// holds it (hold()) across the start and the registration; the signal's work holds it across its
// kills and removals; a reap holds it across the removal and the reaping, so that no entry ever
// names a reaped child (whose process group number the system may hand to another program).
// The entries themselves have a lock of their own, held only while they are read or changed, so
// that the signal's work can still read them when a step holds the registry's lock for good.
class SignalRegistry {
 public:
  using PathUnit = std::filesystem::path::value_type;

  // The registry's lock, which also tells which thread holds it: the signal's work waits for that
  // thread as long as it makes progress, whatever the program's other threads do.
  class Lock {
   public:
    void lock();
    bool try_lock();
    bool try_lock_for(std::chrono::nanoseconds patience);
    void unlock();
    // The holding thread, as signal_state::current_thread names it; 0 while nobody holds it.
    std::int64_t holder() const { return holder_.load(); }

   private:
    void taken();
    std::recursive_timed_mutex mutex_;
    std::atomic<std::int64_t> holder_{0};
    int depth_ = 0;  // the holder's own count, read and written under the lock
  };
  using Hold = std::unique_lock<Lock>;

  // The lock, held by the caller for as long as the returned lock lives. Reentrant.
  [[nodiscard]] Hold hold();
  // The same, for the signal's work, waited for `patience` at most: a step may be stuck in a call
  // the system never answers, and the signal must still end the program. Not owned when the time
  // ran out.
  [[nodiscard]] Hold hold_within(std::chrono::milliseconds patience);
  std::int64_t holder() const { return mutex_.holder(); }

  // The entry's number, for its removal; -1 for an empty path.
  int add_child(std::intptr_t id);
  int add_file(const std::filesystem::path& file);
  void remove_child(int entry);
  void remove_file(int entry);

  // Each registered child's id, each registered file's path (zero-terminated), under the entries'
  // lock; the caller holds the registry (hold, hold_within) for what must not come or go meanwhile.
  template <typename Visit>
  void visit_children(Visit&& visit) {
    const std::lock_guard entries(entries_mutex_);
    for (const auto& [entry, id] : children_) visit(id);
  }
  template <typename Visit>
  void visit_files(Visit&& visit) {
    const std::lock_guard entries(entries_mutex_);
    for (const auto& [entry, file] : files_) visit(file.c_str());
  }

 private:
  Lock mutex_;
  std::mutex entries_mutex_;
  int next_entry_ = 0;
  std::map<int, std::intptr_t> children_;
  std::map<int, std::filesystem::path> files_;
};

#ifdef _WIN32
// A child's id in the registry on Windows: its job's handle, or, when the system gave it no job,
// its process's handle with the lowest bit set (handles are multiples of four).
std::intptr_t windows_child_id(void* job, void* process);
// Ends a child with everything it started (its job, or its process when it has none), then waits,
// a few seconds at most, until none of them is left: the system ends them after the call returns,
// and a file one of them holds open cannot be removed before. Whether the system took the end.
bool end_windows_child(void* job, void* process);
// The processes a job holds, those being started included; nothing when the system does not say.
std::optional<unsigned long> windows_job_processes(void* job);
#endif

// The process's one registry, which ChildProcess fills for the children a signal must end (the
// tools the program runs and waits for; not the web-address opener, which may be running the
// user's browser) and RemovedOnSignal for the files.
SignalRegistry& signal_registry();

}  // namespace ondarine::platform
