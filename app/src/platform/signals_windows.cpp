// Windows: a console's Ctrl+C, Ctrl+Break and close, where the program has a console. The system
// calls the handler on a thread of its own, which holds the registry for its work, may wait, and
// calls the window's wake itself.
#include "platform/signals.hpp"
#include "platform/signals_state.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ondarine::platform {

namespace {
// A process still being started when its job was killed (Wine's kill passes it by) keeps the job
// from emptying for seconds on a busy machine, which nothing brings about at will: the tests have
// every job seem to hold one such process more.
constinit std::atomic<bool> jobs_hold_a_starting_process{false};
}  // namespace

// Declared by the tests alone, as windows_console_event.
void windows_jobs_hold_a_starting_process(bool holding) { jobs_hold_a_starting_process = holding; }

std::optional<unsigned long> windows_job_processes(void* job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(static_cast<HANDLE>(job), JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return std::nullopt;
  return accounting.ActiveProcesses + (jobs_hold_a_starting_process ? 1 : 0);
}

namespace {

// The C runtime's numbers: SIGINT, SIGBREAK, and SIGHUP's for a console that goes away.
constexpr int ctrl_c_signal = 2;
constexpr int ctrl_break_signal = 21;
constexpr int console_closed_signal = 1;

// The system ends the process about five seconds after a console's close event: the window's
// close has until shortly before that. The signal's work waits for the children this long after
// the event at most, all of them together, so that the files go well before the system's end.
constexpr ULONGLONG close_event_patience_ms = 4000;
constexpr ULONGLONG close_event_children_ms = 2500;
// At the close's last moment a step that holds the registry is waited for this long only.
constexpr std::chrono::milliseconds close_event_last_hold{500};

// A process that one of the job's processes was starting when the job was ended is in the job
// before it runs, and the kill passes it by; Wine starts it afterwards, seconds later on a busy
// machine, and it would then run on for good. So the kill is repeated while the job holds any
// process, for this long at most where waiting does no harm (a Ctrl+C's end, the program's):
// a process being started needs more than a child's end.
constexpr ULONGLONG job_end_wait_ms = 15000;
// What a kill waits on its caller's thread, the window's: a child's processes end within moments,
// and what takes longer is left to a thread of its own (ChildProcess).
constexpr ULONGLONG caller_wait_ms = 2000;
constexpr ULONGLONG job_kill_again_ms = 50;
// Nothing joins a job that holds no process; it is looked at again after a moment all the same.
constexpr ULONGLONG job_empty_for_ms = 20;

// One child being ended: its job, or its process when it has none.
struct Ending {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  ULONGLONG killed_at = 0;
  std::optional<ULONGLONG> empty_since;
  bool done = false;
};

Ending ending_of(void* job, void* process) {
  Ending child;
  child.job = static_cast<HANDLE>(job);
  if (job == nullptr) child.process = static_cast<HANDLE>(process);
  return child;
}
Ending ending_of(std::intptr_t id) {
  if ((id & 1) != 0) return ending_of(nullptr, reinterpret_cast<HANDLE>(id & ~std::intptr_t{1}));
  return ending_of(reinterpret_cast<HANDLE>(id), nullptr);
}

// Whether the system took the kill; nothing is left to wait for when it did not.
bool kill(Ending& child, ULONGLONG now) {
  child.killed_at = now;
  const BOOL took = child.job != nullptr ? TerminateJobObject(child.job, 1) : TerminateProcess(child.process, 1);
  child.done = !took;
  return took != FALSE;
}

// Done once its process has ended, or its job has held no process for a moment; the job's kill is
// repeated while it holds one.
void look_at(Ending& child, ULONGLONG now) {
  if (child.done) return;
  if (child.job == nullptr) {
    child.done = WaitForSingleObject(child.process, 0) != WAIT_TIMEOUT;
    return;
  }
  const std::optional<unsigned long> left = windows_job_processes(child.job);
  if (!left) {
    child.done = true;
    return;
  }
  if (*left == 0) {
    if (!child.empty_since) child.empty_since = now;
    child.done = now - *child.empty_since >= job_empty_for_ms;
    return;
  }
  child.empty_since.reset();
  if (now - child.killed_at >= job_kill_again_ms) {
    TerminateJobObject(child.job, 1);
    child.killed_at = now;
  }
}

// Waits for the killed children all together until each is done or the deadline (on the
// GetTickCount64 clock) has come: one slow job delays neither another's end nor the files after.
void await_ends(std::span<Ending> children, ULONGLONG deadline) {
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    bool all_done = true;
    for (Ending& child : children) {
      look_at(child, now);
      all_done = all_done && child.done;
    }
    if (all_done || now >= deadline) return;
    Sleep(2);
  }
}

// The moment the system ends the process after a console's close, less a margin for the files:
// none is waited for past it, whatever asked for the wait. 0 while no close came.
constinit std::atomic<ULONGLONG> close_deadline{0};
ULONGLONG within_close(ULONGLONG deadline) {
  const ULONGLONG close = close_deadline.load();
  return close == 0 ? deadline : std::min(close, deadline);
}
// Until when the signal's work for an event that came at `at` waits for the children.
ULONGLONG deadline_for(DWORD event, ULONGLONG at) {
  if (event == CTRL_CLOSE_EVENT) {
    ULONGLONG none = 0;
    // A repeated close changes nothing: the system counts from the first.
    close_deadline.compare_exchange_strong(none, at + close_event_children_ms);
  }
  return within_close(at + job_end_wait_ms);
}
ULONGLONG work_deadline() { return within_close(GetTickCount64() + job_end_wait_ms); }

// Every child is killed first, then all are waited for together.
void stop_children(ULONGLONG deadline) {
  std::vector<Ending> children;
  signal_registry().visit_children([&](std::intptr_t id) { children.push_back(ending_of(id)); });
  const ULONGLONG now = GetTickCount64();
  for (Ending& child : children) (void)kill(child, now);
  await_ends(children, deadline);
}

void remove_files() {
  signal_registry().visit_files([](const wchar_t* path) { DeleteFileW(path); });
}

void stop_work(ULONGLONG deadline) {
  stop_children(deadline);
  remove_files();
}

// Holding the registry (`held`, when it could be had): no child starts, and no file is made,
// after the kills.
[[noreturn]] void end_now([[maybe_unused]] SignalRegistry::Hold held) {
  stop_work(work_deadline());
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(signal_exit_code(signal_state::taken())));
  ExitProcess(static_cast<UINT>(signal_exit_code(signal_state::taken())));
}

BOOL WINAPI on_console_event(DWORD event) {
  const int number = event == CTRL_C_EVENT       ? ctrl_c_signal
                     : event == CTRL_BREAK_EVENT ? ctrl_break_signal
                     : event == CTRL_CLOSE_EVENT ? console_closed_signal
                                                 : 0;
  if (number == 0) return FALSE;  // a log-off or shut-down: the system's own way
  const ULONGLONG at = GetTickCount64();
  const ULONGLONG deadline = deadline_for(event, at);
  // As on Linux, a second one ends the program at once, unless it is the same request again.
  // The console's own events: the system sends them.
  switch (signal_state::answer_to({number, SignalSender{}, std::chrono::milliseconds(at)})) {
    case signal_state::Answer::SameRequest:
      break;
    case signal_state::Answer::EndAtOnce:
      end_now(signal_state::hold_for_signal());
    case signal_state::Answer::CloseWindow:
      signal_state::close_window([deadline] { stop_children(deadline); }, end_now);
      break;
  }
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process as soon as a close event's handler returns: the window's close
    // ends it itself when it is done, and this is the latest moment.
    const ULONGLONG now = GetTickCount64();
    if (now < at + close_event_patience_ms) Sleep(static_cast<DWORD>(at + close_event_patience_ms - now));
    end_now(signal_registry().hold_within(close_event_last_hold));
  }
  return TRUE;
}

}  // namespace

std::intptr_t windows_child_id(void* job, void* process) {
  return job != nullptr ? reinterpret_cast<std::intptr_t>(job) : (reinterpret_cast<std::intptr_t>(process) | 1);
}

bool end_windows_child(void* job, void* process) {
  Ending child = ending_of(job, process);
  const ULONGLONG now = GetTickCount64();
  if (!kill(child, now)) return false;
  await_ends(std::span(&child, 1), now + caller_wait_ms);
  return true;
}

// The console handler's work for an event, as the system calls it on a thread of its own; the
// tests call it so, since no program can send a console's close.
bool windows_console_event(unsigned long event) { return on_console_event(event) != FALSE; }

void catch_termination_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

SignalWake::SignalWake(std::function<void()> wake) { signal_state::set_wake(std::move(wake)); }

SignalWake::~SignalWake() { signal_state::set_wake({}); }

void stop_registered_work() {
  const auto held = signal_state::hold_for_signal();
  stop_work(work_deadline());
}

}  // namespace ondarine::platform
