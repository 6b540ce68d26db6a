// What a signal ends: the registry of children and files that the handler reads, and, on Linux,
// the handler itself in a child process of the test (a signal there ends that process): ending
// at once, as a close request for the window, and leaving a signal ignored at the start alone.
#include "platform/signals.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "child_wait.hpp"
#endif

namespace ondarine::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::intptr_t> children_in(SignalRegistry& registry) {
  std::vector<std::intptr_t> ids;
  registry.visit_children([&](std::intptr_t id) { ids.push_back(id); });
  std::ranges::sort(ids);
  return ids;
}

std::vector<fs::path> files_in(SignalRegistry& registry) {
  std::vector<fs::path> paths;
  registry.visit_files([&](const SignalRegistry::PathUnit* path) { paths.emplace_back(path); });
  return paths;
}

// Slots are taken until none is left, given back and taken again; the handler sees exactly the
// ones set. A path that cannot be kept whole is not taken.
TEST(SignalRegistryTest, TheHandlerSeesExactlyWhatIsRegistered) {
  auto registry = std::make_unique<SignalRegistry>();
  std::vector<int> slots;
  for (int i = 0; i < SignalRegistry::child_slots; ++i) {
    slots.push_back(registry->add_child(1000 + i));
    ASSERT_GE(slots.back(), 0);
  }
  EXPECT_EQ(registry->add_child(5000), -1) << "more children than slots";
  registry->remove_child(slots[3]);
  registry->remove_child(slots[7]);
  EXPECT_EQ(registry->add_child(5000), slots[3]);
  std::vector<std::intptr_t> expected;
  for (int i = 0; i < SignalRegistry::child_slots; ++i) {
    if (i != 3 && i != 7) expected.push_back(1000 + i);
  }
  expected.push_back(5000);
  std::ranges::sort(expected);
  EXPECT_EQ(children_in(*registry), expected);
  for (const int slot : slots) registry->remove_child(slot);
  EXPECT_EQ(children_in(*registry), std::vector<std::intptr_t>{});

  const fs::path kept = temp_dir() / "ondarine-signals-test" / "clip.mp4";
  const int file_slot = registry->add_file(kept);
  EXPECT_GE(file_slot, 0);
  EXPECT_EQ(registry->add_file(fs::path()), -1) << "an empty path";
  EXPECT_EQ(registry->add_file(fs::path(std::string(SignalRegistry::path_units, 'a'))), -1) << "a path too long";
  EXPECT_EQ(files_in(*registry), std::vector<fs::path>{kept});
  registry->remove_file(file_slot);
  EXPECT_EQ(files_in(*registry), std::vector<fs::path>{});
}

// An owner emptying a slot that the handler is visiting on another thread returns only once the
// handler has let it go: the child it names is never reaped, nor its job closed, under a kill.
TEST(SignalRegistryTest, AnOwnerWaitsForTheHandlerToLetItsSlotGo) {
  auto registry = std::make_unique<SignalRegistry>();
  const int slot = registry->add_child(42);
  std::atomic<bool> visiting{false};
  std::atomic<bool> let_go{false};
  std::atomic<bool> handler_done{false};
  std::thread handler([&] {
    registry->visit_children([&](std::intptr_t) {
      visiting = true;
      while (!let_go) std::this_thread::yield();
      handler_done = true;
    });
  });
  while (!visiting) std::this_thread::yield();
  bool handler_done_at_removal = false;
  std::thread owner([&] {
    registry->remove_child(slot);
    handler_done_at_removal = handler_done;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the owner reaches its removal
  let_go = true;
  handler.join();
  owner.join();
  EXPECT_TRUE(handler_done_at_removal);
  EXPECT_EQ(children_in(*registry), std::vector<std::intptr_t>{});
}

#ifndef _WIN32
// A child's group is registered from its start to its reaping, and the web-address opener's never.
TEST(SignalRegistryTest, AChildIsRegisteredUntilItIsReapedUnlessItIsLeftRunning) {
  const struct {
    OnProgramSignal on_signal;
    bool registered;
  } cases[] = {{OnProgramSignal::Stop, true}, {OnProgramSignal::LeaveRunning, false}};
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn("sh", {"-c", "echo $$; exec sleep 300"}, ErrorOutput::Discard, StandardOutput::Pipe,
                                     c.on_signal);
    ASSERT_TRUE(child.has_value()) << child.error();
    std::string line;
    std::uint8_t byte = 0;
    while ((line.empty() || line.back() != '\n') && child->read_stdout(std::span(&byte, 1)).value_or(0) == 1)
      line.push_back(static_cast<char>(byte));
    const std::intptr_t pid = std::stol(line);
    const auto registered = [&] { return std::ranges::count(children_in(signal_registry()), pid) == 1; };
    EXPECT_EQ(registered(), c.registered);
    child->kill();
    EXPECT_EQ(child->wait(), -1);
    EXPECT_FALSE(registered());
  }
}

// How a child process of the test ended: its exit code, or the signal that ended it.
struct Ending {
  int code = -1;
  int signal = 0;
};

// What the forked child reports to the test through a pipe, line by line.
struct Forked {
  Ending ending;
  std::vector<std::string> lines;
};

Forked run_forked(const std::function<int(int report)>& body) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    ::_exit(body(ends[1]));
  }
  ::close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Forked forked;
  if (WIFEXITED(status)) forked.ending.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) forked.ending.signal = WTERMSIG(status);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) forked.lines.push_back(line);
  return forked;
}

void report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

// Starts a script that starts a sleeper of its own, as ffmpeg may start a program, and reports
// the sleeper's id ("sleeper ID"); the script stays with its ChildProcess.
std::optional<ChildProcess> start_script_with_sleeper(int report_fd, OnProgramSignal on_signal) {
  auto child = ChildProcess::spawn("sh", {"-c", "sleep 300 & echo $!; wait"}, ErrorOutput::Discard,
                                   StandardOutput::Pipe, on_signal);
  if (!child) return std::nullopt;
  std::string line;
  std::uint8_t byte = 0;
  while ((line.empty() || line.back() != '\n') && child->read_stdout(std::span(&byte, 1)).value_or(0) == 1)
    line.push_back(static_cast<char>(byte));
  if (!line.empty()) line.pop_back();
  report(report_fd, "sleeper " + line);
  return std::move(*child);
}

std::vector<pid_t> sleepers_of(const Forked& forked) {
  std::vector<pid_t> ids;
  for (const std::string& line : forked.lines) {
    if (line.starts_with("sleeper ") && line.size() > 8) ids.push_back(static_cast<pid_t>(std::stol(line.substr(8))));
  }
  return ids;
}

class SignalEnding : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_dir() / ("ondarine-signals-test-" + std::to_string(process_id()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Ending at once: the registered children's groups are killed (a script and the sleeper it
// started), the registered file removed, the process ends with 128 + the number; a child left
// running (the opener) and a file no longer watched stay.
TEST_F(SignalEnding, AtOnceTheChildrenAndTheirFilesGoAndTheCodeNamesTheSignal) {
  for (const int number : termination_signals) {
    const fs::path unfinished = dir_ / ("unfinished-" + std::to_string(number));
    const fs::path kept = dir_ / ("kept-" + std::to_string(number));
    const Forked forked = run_forked([&](int fd) {
      catch_termination_signals();
      auto stopped = start_script_with_sleeper(fd, OnProgramSignal::Stop);
      auto left = start_script_with_sleeper(fd, OnProgramSignal::LeaveRunning);
      std::ofstream(unfinished) << "cut";
      std::ofstream(kept) << "whole";
      const RemovedOnSignal watch(unfinished);
      RemovedOnSignal released(kept);
      released.release();
      if (!stopped || !left) return 2;
      std::raise(number);
      return 3;  // not reached
    });
    EXPECT_EQ(forked.ending.code, 128 + number) << "signal " << number;
    EXPECT_FALSE(fs::exists(unfinished)) << "signal " << number;
    EXPECT_TRUE(fs::exists(kept)) << "signal " << number;
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 2u) << "signal " << number;
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << "signal " << number << ": the stopped script's sleeper runs on";
    EXPECT_FALSE(process_ended(sleepers[1])) << "signal " << number << ": the opener's sleeper was ended";
    ::kill(sleepers[1], SIGKILL);
  }
}

// As a close request: the children are killed, the window is woken on another thread and told
// the signal, and the file is left for the window's close to remove; the handler was installed
// for one delivery, so a second signal ends the process by the system's default.
TEST_F(SignalEnding, AsACloseTheWindowIsWokenAndASecondSignalEndsTheProcess) {
  for (const int number : termination_signals) {
    const fs::path unfinished = dir_ / ("unfinished-" + std::to_string(number));
    const Forked forked = run_forked([&](int fd) {
      catch_termination_signals();
      respond_to_signals(SignalResponse::CloseWindow);
      int woken[2];
      if (::pipe2(woken, O_CLOEXEC) != 0) return 2;
      const SignalWake wake([&] {
        const char byte = 1;
        (void)!::write(woken[1], &byte, 1);
      });
      auto stopped = start_script_with_sleeper(fd, OnProgramSignal::Stop);
      if (!stopped) return 2;
      std::ofstream(unfinished) << "cut";
      const RemovedOnSignal watch(unfinished);
      std::raise(number);
      pollfd readable{woken[0], POLLIN, 0};
      report(fd, ::poll(&readable, 1, 60000) == 1 ? "woken" : "not woken");
      report(fd, "signal " + std::to_string(termination_signal().value_or(0)));
      report(fd, std::string("file ") + (fs::exists(unfinished) ? "kept" : "removed"));
      std::raise(number);
      return 3;
    });
    EXPECT_EQ(forked.ending.signal, number);
    const std::vector<std::string> expected = {"woken", "signal " + std::to_string(number), "file kept"};
    ASSERT_GE(forked.lines.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(forked.lines.begin() + 1, forked.lines.end()), expected) << "signal " << number;
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 1u);
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << "signal " << number << ": the sleeper runs on";
  }
}

// A child started once a signal has been taken (the window closing, say) would find no handler
// left to end it: it is ended as it starts.
TEST_F(SignalEnding, AChildStartedAfterTheSignalIsEndedAsItStarts) {
  const Forked forked = run_forked([&](int fd) {
    catch_termination_signals();
    respond_to_signals(SignalResponse::CloseWindow);
    std::raise(SIGTERM);
    auto child = ChildProcess::spawn("sleep", {"300"}, ErrorOutput::Discard, StandardOutput::Discard);
    if (!child) return 2;
    for (int i = 0; i < 600 && child->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report(fd, child->running() ? "running" : "ended");
    return 0;
  });
  EXPECT_EQ(forked.ending.code, 0);
  EXPECT_EQ(forked.lines, std::vector<std::string>{"ended"});
}

// A signal ignored when the program started (SIGHUP under nohup, SIGINT in a script's background
// job) stays ignored: nothing is killed or removed.
TEST_F(SignalEnding, ASignalIgnoredAtTheStartStaysIgnored) {
  const fs::path unfinished = dir_ / "unfinished";
  const Forked forked = run_forked([&](int) {
    std::signal(SIGHUP, SIG_IGN);
    catch_termination_signals();
    std::ofstream(unfinished) << "cut";
    const RemovedOnSignal watch(unfinished);
    std::raise(SIGHUP);
    return termination_signal() ? 4 : 7;
  });
  EXPECT_EQ(forked.ending.code, 7);
  EXPECT_TRUE(fs::exists(unfinished));
}
#endif

}  // namespace
}  // namespace ondarine::platform
