// The registry of what a signal ends, the same on every system.
#include "platform/signals.hpp"
#include "platform/signals_state.hpp"

#include <mutex>
#include <thread>
#include <utility>

namespace ondarine::platform {

int SignalRegistry::add_child(std::intptr_t id) noexcept {
  for (int slot = 0; slot < child_slots; ++slot) {
    Child& child = children_[slot];
    if (!fill(child.state)) continue;
    child.id.store(id, std::memory_order_relaxed);
    // Sequentially consistent: a spawner that then finds no signal taken is sure that a later
    // handler sees this slot.
    child.state.store(set, std::memory_order_seq_cst);
    return slot;
  }
  return -1;
}

int SignalRegistry::add_file(const std::filesystem::path& file) noexcept {
  const std::filesystem::path::string_type& name = file.native();
  if (name.empty() || name.size() >= path_units) return -1;
  for (int slot = 0; slot < file_slots; ++slot) {
    File& entry = files_[slot];
    if (!fill(entry.state)) continue;
    name.copy(entry.path, name.size());
    entry.path[name.size()] = PathUnit{0};
    entry.state.store(set, std::memory_order_release);
    return slot;
  }
  return -1;
}

void SignalRegistry::remove_child(int slot) noexcept {
  if (slot >= 0 && slot < child_slots) empty(children_[slot].state);
}

void SignalRegistry::remove_file(int slot) noexcept {
  if (slot >= 0 && slot < file_slots) empty(files_[slot].state);
}

void SignalRegistry::empty(std::atomic<int>& state) noexcept {
  // A handler visiting the slot on another thread is done within moments (a kill, an unlink), or
  // ends the process: the owner waits for it rather than reap a child or close a job under it.
  for (;;) {
    int expected = set;
    if (state.compare_exchange_weak(expected, free_slot, std::memory_order_acq_rel)) return;
    if (expected != visited && expected != set) return;  // never filled: nothing to empty
    std::this_thread::yield();
  }
}

namespace {

// Made before anything runs, so that a handler never meets it half made.
constinit SignalRegistry registry;
constinit std::atomic<int> taken_signal{0};
constinit std::atomic<SignalResponse> answer{SignalResponse::EndAtOnce};
static_assert(std::atomic<SignalResponse>::is_always_lock_free);

std::mutex wake_mutex;
std::function<void()> wake_function;

}  // namespace

SignalRegistry& signal_registry() { return registry; }

namespace signal_state {

bool take(int number) noexcept {
  int none = 0;
  return taken_signal.compare_exchange_strong(none, number);
}

int taken() noexcept { return taken_signal.load(); }

SignalResponse response() noexcept { return answer.load(); }

void wake() {
  const std::lock_guard lock(wake_mutex);
  if (wake_function) wake_function();
}

void set_wake(std::function<void()> wake) {
  const std::lock_guard lock(wake_mutex);
  wake_function = std::move(wake);
}

}  // namespace signal_state

void respond_to_signals(SignalResponse response) { answer.store(response); }

std::optional<int> termination_signal() {
  const int number = taken_signal.load();
  if (number == 0) return std::nullopt;
  return number;
}

RemovedOnSignal::RemovedOnSignal(const std::filesystem::path& file) : slot_(signal_registry().add_file(file)) {}

RemovedOnSignal::RemovedOnSignal(RemovedOnSignal&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}

RemovedOnSignal& RemovedOnSignal::operator=(RemovedOnSignal&& other) noexcept {
  if (this != &other) {
    release();
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

RemovedOnSignal::~RemovedOnSignal() { release(); }

void RemovedOnSignal::release() {
  if (slot_ >= 0) signal_registry().remove_file(std::exchange(slot_, -1));
}

}  // namespace ondarine::platform
