// Ending the program by a signal without leaving the programs it runs, nor their unfinished
// files, behind: on Linux SIGINT (Ctrl+C), SIGTERM (kill) and SIGHUP (a closed terminal), on
// Windows a console's Ctrl+C, Ctrl+Break and close.
// The invariant: from a child's start until it is reaped, its process group (its job on Windows)
// is in a registry that the handler reads without a lock or a wait, and so is each file that only
// a finished run may leave, for as long as a run writes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace ondarine::platform {

// What the program does with a signal. At once (the console modes, and before and after the
// window): the registered children are killed with everything they started, the registered
// files removed, and the process ends with 128 + the signal's number. As a close (while the
// window is there): the children are killed as well, and the window is asked to close, which
// removes the files, saves, and ends with that code (termination_signal tells it).
enum class SignalResponse : std::uint8_t { EndAtOnce, CloseWindow };

// Installs the handlers, answering EndAtOnce. A signal the program was started with ignored
// (SIGHUP under nohup, SIGINT in a script's background job) stays ignored. The handler is
// installed for one delivery: a second Ctrl+C ends the program at once, by the system's default.
void catch_termination_signals();
void respond_to_signals(SignalResponse response);

// The first signal taken, if any. On Windows: 2 for Ctrl+C, 21 for Ctrl+Break, 1 for the console
// closed, as the C runtime numbers them.
std::optional<int> termination_signal();
inline int signal_exit_code(int signal) { return 128 + signal; }

// While this lives and the response is CloseWindow, `wake` is called after each signal, on a
// thread of its own (never in the handler), so that a window waiting for input sees it at once.
class SignalWake {
 public:
  explicit SignalWake(std::function<void()> wake);
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;
};

// Kills the registered children (and what they started) and removes the registered files, as a
// signal would: for a window that ends with some of its work left to the process's end.
void stop_registered_work();

// A file that a signal ending the program at once removes while this watch lives; the owner
// removes it itself otherwise. Without room in the registry the file goes unwatched.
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

// Fixed slots that one side fills and empties and a signal's handler reads, lock-free and never
// waiting: the handler claims a slot for its use, and an owner emptying a claimed slot waits for
// the handler to let it go (the handler never waits for an owner). A child's slot holds its
// process group, or its job's handle: once emptied, the owner may reap the child or close the job.
class SignalRegistry {
 public:
  static constexpr int child_slots = 64;
  static constexpr int file_slots = 16;
  static constexpr std::size_t path_units = 4096;
  using PathUnit = std::filesystem::path::value_type;

  // The slot taken; -1 when every slot is taken (or the path is too long).
  int add_child(std::intptr_t id) noexcept;
  int add_file(const std::filesystem::path& file) noexcept;
  void remove_child(int slot) noexcept;
  void remove_file(int slot) noexcept;

  // For the handler: each registered child's id, each registered file's path (zero-terminated).
  template <typename Visit>
  void visit_children(Visit&& visit) noexcept {
    for (Child& child : children_) {
      if (!claim(child.state)) continue;
      visit(child.id.load(std::memory_order_relaxed));
      child.state.store(set, std::memory_order_release);
    }
  }
  template <typename Visit>
  void visit_files(Visit&& visit) noexcept {
    for (File& file : files_) {
      if (!claim(file.state)) continue;
      visit(static_cast<const PathUnit*>(file.path));
      file.state.store(set, std::memory_order_release);
    }
  }

 private:
  // A slot's life: free -> filling (its owner writes it) -> set -> free, or set -> visited (the
  // handler reads it) -> set.
  enum State : int { free_slot = 0, filling = 1, set = 2, visited = 3 };
  struct Child {
    std::atomic<int> state{free_slot};
    std::atomic<std::intptr_t> id{0};
  };
  struct File {
    std::atomic<int> state{free_slot};
    PathUnit path[path_units] = {};
  };
  static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::intptr_t>::is_always_lock_free);

  static bool claim(std::atomic<int>& state) noexcept {
    int expected = set;
    return state.compare_exchange_strong(expected, visited, std::memory_order_acquire);
  }
  static bool fill(std::atomic<int>& state) noexcept {
    int expected = free_slot;
    return state.compare_exchange_strong(expected, filling, std::memory_order_acquire);
  }
  // Empties a slot, once the handler has let it go.
  static void empty(std::atomic<int>& state) noexcept;

  Child children_[child_slots];
  File files_[file_slots];
};

#ifdef _WIN32
// A child's id in the registry on Windows: its job's handle, or, when the system gave it no job,
// its process's handle with the lowest bit set (handles are multiples of four).
std::intptr_t windows_child_id(void* job, void* process);
// Ends a child with everything it started (its job, or its process when it has none), then waits,
// a few seconds at most, until none of them is left: the system ends them after the call returns,
// and a file one of them holds open cannot be removed before. Whether the system took the end.
bool end_windows_child(void* job, void* process);
#endif

// The process's one registry, which ChildProcess fills for the children a signal must end (the
// tools the program runs and waits for; not the web-address opener, which may be running the
// user's browser) and RemovedOnSignal for the files.
SignalRegistry& signal_registry();

}  // namespace ondarine::platform
