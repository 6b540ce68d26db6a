// The registry of what a signal ends, the same on every system.
#include "platform/signals.hpp"
#include "platform/signals_state.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace ondarine::platform {

void SignalRegistry::Lock::taken() {
  if (depth_++ == 0) holder_.store(signal_state::current_thread());
}

void SignalRegistry::Lock::lock() {
  mutex_.lock();
  taken();
}

bool SignalRegistry::Lock::try_lock() {
  if (!mutex_.try_lock()) return false;
  taken();
  return true;
}

bool SignalRegistry::Lock::try_lock_for(std::chrono::nanoseconds patience) {
  if (!mutex_.try_lock_for(patience)) return false;
  taken();
  return true;
}

void SignalRegistry::Lock::unlock() {
  if (--depth_ == 0) holder_.store(0);
  mutex_.unlock();
}

SignalRegistry::Hold SignalRegistry::hold() { return Hold(mutex_); }

SignalRegistry::Hold SignalRegistry::hold_within(std::chrono::milliseconds patience) {
  return Hold(mutex_, patience);
}

int SignalRegistry::add_child(std::intptr_t id) {
  const auto held = hold();
  const std::lock_guard entries(entries_mutex_);
  const int entry = next_entry_++;
  children_.emplace(entry, id);
  return entry;
}

int SignalRegistry::add_file(const std::filesystem::path& file) {
  if (file.empty()) return -1;
  const auto held = hold();
  const std::lock_guard entries(entries_mutex_);
  const int entry = next_entry_++;
  files_.emplace(entry, file);
  return entry;
}

void SignalRegistry::remove_child(int entry) {
  const auto held = hold();
  const std::lock_guard entries(entries_mutex_);
  children_.erase(entry);
}

void SignalRegistry::remove_file(int entry) {
  const auto held = hold();
  const std::lock_guard entries(entries_mutex_);
  files_.erase(entry);
}

bool repeats_first_request(const SignalArrival& first, const SignalArrival& then) {
  // SIGHUP's number, and the one Windows' console close is given.
  constexpr int hangup = 1;
  if (then.sender.kind == SignalSender::Kind::Program) return true;
  if (then.number != first.number) return false;
  if (then.number == hangup) return true;
  // A process the system does not name (one outside the program's PID namespace, a container's
  // or a sandbox's, is given as 0) is nobody in particular: never the same as another.
  if (then.sender.kind == SignalSender::Kind::Process && then.sender.process != 0 && then.sender == first.sender)
    return true;
  // The moments are those the program took them at, which a busy machine may give in either order.
  const std::chrono::nanoseconds apart = then.at >= first.at ? then.at - first.at : first.at - then.at;
  const auto by_starter = [](const SignalSender& sender) {
    return sender.kind == SignalSender::Kind::Process && sender.starter;
  };
  const bool passed_on = (first.sender.kind == SignalSender::Kind::System && by_starter(then.sender)) ||
                         (then.sender.kind == SignalSender::Kind::System && by_starter(first.sender));
  if (passed_on) return apart <= passed_on_window;
  return apart <= one_request_window;
}

namespace {

constinit std::atomic<int> taken_signal{0};
constinit std::atomic<SignalResponse> answer{SignalResponse::EndAtOnce};

// Never destroyed: the thread that takes the signals may use them while the process ends.
struct Wake {
  std::mutex mutex;
  std::function<void()> function;
};
Wake& window_wake() {
  static Wake& wake = *new Wake;
  return wake;
}

}  // namespace

SignalRegistry& signal_registry() {
  // Never destroyed, as the wake.
  static SignalRegistry& registry = *new SignalRegistry;
  return registry;
}

namespace signal_state {

int taken() noexcept { return taken_signal.load(); }

Answer answer_to(const SignalArrival& arrival) noexcept {
  // Windows calls its handler on a thread of its own for each event: the first's moment is in
  // before a second one is judged by it.
  static std::mutex judging;
  // The first signal that came from outside the program, which a later one is judged against.
  static SignalArrival first_request;
  const std::lock_guard judged(judging);
  const bool outside = arrival.sender.kind != SignalSender::Kind::Program;
  int none = 0;
  if (taken_signal.compare_exchange_strong(none, arrival.number)) {
    if (outside) first_request = arrival;
    return answer.load() == SignalResponse::EndAtOnce ? Answer::EndAtOnce : Answer::CloseWindow;
  }
  if (!outside) return Answer::SameRequest;
  if (first_request.number == 0) {
    // The close the program's own signal asked for is under way already. The code is this first
    // request's: the program's own signal (GLib's, as the session bus goes with a closed terminal)
    // may be taken before a hangup that a busy machine hands over late, and only says what the
    // program did, not what was asked of it.
    first_request = arrival;
    taken_signal.store(arrival.number);
    return Answer::SameRequest;
  }
  return repeats_first_request(first_request, arrival) ? Answer::SameRequest : Answer::EndAtOnce;
}

StuckWatch::StuckWatch(Look look)
    : look_(std::move(look)), last_(look_()), since_(std::chrono::steady_clock::now()), looked_(since_) {}

bool StuckWatch::stuck() {
  // Looking reads a few files a thread: a few times a second is enough for a bound of seconds.
  constexpr auto between_looks = std::chrono::milliseconds(50);
  const auto now = std::chrono::steady_clock::now();
  if (now - looked_ >= between_looks) {
    looked_ = now;
    const std::optional<Activity> look = look_();
    if (look && (!last_ || look->runnable || look->digest != last_->digest)) since_ = now;
    if (look) last_ = look;
  }
  return now - since_ >= stuck_step_patience;
}

bool StuckWatch::stuck_in_system() { return stuck() && (!last_ || last_->asleep_in_system); }

SignalRegistry::Hold hold_for_signal() {
  // Whoever holds it at each look: a holder that lets it go and another that takes it is progress.
  StuckWatch watch([] { return look_at_thread(signal_registry().holder()); });
  for (;;) {
    auto held = signal_registry().hold_within(std::chrono::milliseconds(20));
    if (held.owns_lock() || watch.stuck()) return held;
  }
}

void close_window(const std::function<void()>& stop_children, void (*end_at_once)(SignalRegistry::Hold held)) {
  auto held = hold_for_signal();
  if (!held.owns_lock()) return end_at_once(std::move(held));
  stop_children();
  held.unlock();
  wake();
}

void wake() {
  Wake& window = window_wake();
  const std::lock_guard lock(window.mutex);
  if (window.function) window.function();
}

void set_wake(std::function<void()> wake) {
  Wake& window = window_wake();
  const std::lock_guard lock(window.mutex);
  window.function = std::move(wake);
}

}  // namespace signal_state

void respond_to_signals(SignalResponse response) {
  if (response == SignalResponse::CloseWindow) signal_state::set_close_thread(signal_state::current_thread());
  answer.store(response);
}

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
