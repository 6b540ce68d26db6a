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

#include <chrono>
#include <optional>
#include <utility>

namespace ondarine::platform {

std::optional<unsigned long> windows_job_processes(void* job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(static_cast<HANDLE>(job), JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return std::nullopt;
  return accounting.ActiveProcesses;
}

namespace {

// The C runtime's numbers: SIGINT, SIGBREAK, and SIGHUP's for a console that goes away.
constexpr int ctrl_c_signal = 2;
constexpr int ctrl_break_signal = 21;
constexpr int console_closed_signal = 1;

// A child's processes end within moments; this only bounds one the system is stuck ending (in a
// driver's call), which must not hold the window or the program's end for long.
constexpr DWORD child_end_wait_ms = 5000;
// The system ends the process about five seconds after a console's close event: the window's
// close has until shortly before that.
constexpr DWORD close_event_patience_ms = 4000;

// A process that one of the job's processes was starting when the job was ended is in the job
// before it runs, and the kill passes it by; Wine starts it afterwards, seconds later on a busy
// machine, and it would then run on for good. So the kill is repeated while the job holds any
// process, for this long at most: a process being started needs more than a child's end.
constexpr DWORD job_end_wait_ms = 15000;
constexpr ULONGLONG job_kill_again_ms = 50;
// Nothing joins a job that holds no process; it is looked at again after a moment all the same.
constexpr ULONGLONG job_empty_for_ms = 20;

// Whether the job, once ended, holds no process and has held none for a moment, before `limit_ms`
// have passed; the kill is repeated while it holds one.
bool job_emptied(HANDLE job, DWORD limit_ms) {
  const ULONGLONG began = GetTickCount64();
  ULONGLONG killed_at = began;
  ULONGLONG empty_since = 0;
  bool empty = false;
  for (;;) {
    const std::optional<unsigned long> left = windows_job_processes(job);
    if (!left) return false;
    const ULONGLONG now = GetTickCount64();
    if (*left == 0) {
      if (!empty) empty_since = now;
      empty = true;
      if (now - empty_since >= job_empty_for_ms) return true;
    } else {
      empty = false;
      if (now - killed_at >= job_kill_again_ms) {
        TerminateJobObject(job, 1);
        killed_at = now;
      }
    }
    if (now - began >= limit_ms) return empty;
    Sleep(2);
  }
}

void stop_children() {
  signal_registry().visit_children([](std::intptr_t id) {
    if ((id & 1) != 0) {
      (void)end_windows_child(nullptr, reinterpret_cast<HANDLE>(id & ~std::intptr_t{1}));
    } else {
      (void)end_windows_child(reinterpret_cast<HANDLE>(id), nullptr);
    }
  });
}

void remove_files() {
  signal_registry().visit_files([](const wchar_t* path) { DeleteFileW(path); });
}

void stop_work() {
  stop_children();
  remove_files();
}

// Holding the registry (`held`, when it could be had): no child starts, and no file is made,
// after the kills.
[[noreturn]] void end_now([[maybe_unused]] SignalRegistry::Hold held) {
  stop_work();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(signal_exit_code(signal_state::taken())));
  ExitProcess(static_cast<UINT>(signal_exit_code(signal_state::taken())));
}

BOOL WINAPI on_console_event(DWORD event) {
  const int number = event == CTRL_C_EVENT       ? ctrl_c_signal
                     : event == CTRL_BREAK_EVENT ? ctrl_break_signal
                     : event == CTRL_CLOSE_EVENT ? console_closed_signal
                                                 : 0;
  if (number == 0) return FALSE;  // a log-off or shut-down: the system's own way
  const std::chrono::nanoseconds at = std::chrono::milliseconds(GetTickCount64());
  // As on Linux, a second one ends the program at once, unless it is the same request again.
  // The console's own events: the system sends them.
  switch (signal_state::answer_to({number, SignalSender{}, at})) {
    case signal_state::Answer::SameRequest:
      break;
    case signal_state::Answer::EndAtOnce:
      end_now(signal_state::hold_for_signal());
    case signal_state::Answer::CloseWindow:
      signal_state::close_window(stop_children, end_now);
      break;
  }
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process as soon as a close event's handler returns: the window's close
    // ends it itself when it is done, and this is the latest moment.
    Sleep(close_event_patience_ms);
    end_now(signal_state::hold_for_signal());
  }
  return TRUE;
}

}  // namespace

std::intptr_t windows_child_id(void* job, void* process) {
  return job != nullptr ? reinterpret_cast<std::intptr_t>(job) : (reinterpret_cast<std::intptr_t>(process) | 1);
}

bool end_windows_child(void* job, void* process) {
  if (job != nullptr) {
    if (!TerminateJobObject(static_cast<HANDLE>(job), 1)) return false;
    (void)job_emptied(static_cast<HANDLE>(job), job_end_wait_ms);
    return true;
  }
  if (!TerminateProcess(static_cast<HANDLE>(process), 1)) return false;
  WaitForSingleObject(static_cast<HANDLE>(process), child_end_wait_ms);
  return true;
}

void catch_termination_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

SignalWake::SignalWake(std::function<void()> wake) { signal_state::set_wake(std::move(wake)); }

SignalWake::~SignalWake() { signal_state::set_wake({}); }

void stop_registered_work() {
  const auto held = signal_state::hold_for_signal();
  stop_work();
}

}  // namespace ondarine::platform
