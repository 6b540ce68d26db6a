// What a signal ends: the registry of children and files that the signal's work reads, and, on
// Linux, that work itself in a child process of the test (a signal there ends that process):
// ending at once, as a close request for the window, a second signal, a signal at any moment of
// a start or a write, and a signal ignored at the start left alone.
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
#include <random>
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

// Entries are added, seen and removed, each on its own; an empty path is not taken.
TEST(SignalRegistryTest, TheSignalsWorkSeesExactlyWhatIsRegistered) {
  auto registry = std::make_unique<SignalRegistry>();
  std::vector<int> entries;
  for (int i = 0; i < 100; ++i) entries.push_back(registry->add_child(1000 + i));
  registry->remove_child(entries[3]);
  registry->remove_child(entries[7]);
  registry->remove_child(-1);  // a child never registered (left running)
  std::vector<std::intptr_t> expected;
  for (int i = 0; i < 100; ++i) {
    if (i != 3 && i != 7) expected.push_back(1000 + i);
  }
  EXPECT_EQ(children_in(*registry), expected);
  for (const int entry : entries) registry->remove_child(entry);
  EXPECT_EQ(children_in(*registry), std::vector<std::intptr_t>{});

  const fs::path kept = temp_dir() / "ondarine-signals-test" / "clip.mp4";
  const int file_entry = registry->add_file(kept);
  EXPECT_GE(file_entry, 0);
  EXPECT_EQ(registry->add_file(fs::path()), -1) << "an empty path";
  EXPECT_EQ(files_in(*registry), std::vector<fs::path>{kept});
  registry->remove_file(file_entry);
  EXPECT_EQ(files_in(*registry), std::vector<fs::path>{});
}

// While the signal's work holds the registry, nobody registers or removes anything: a start and
// its registration, or a removal and its reaping, come wholly before the work or wholly after it.
TEST(SignalRegistryTest, WhileTheSignalsWorkHoldsItNothingComesOrGoes) {
  auto registry = std::make_unique<SignalRegistry>();
  const int leaving = registry->add_child(7);
  std::atomic<bool> done{false};
  std::thread owner;
  {
    const auto held = registry->hold();
    owner = std::thread([&] {
      (void)registry->add_child(8);
      registry->remove_child(leaving);
      (void)registry->add_file(temp_dir() / "ondarine-signals-test" / "frame.png");
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    EXPECT_EQ(children_in(*registry), std::vector<std::intptr_t>{7}) << "the lock is the caller's again inside";
    EXPECT_EQ(files_in(*registry), std::vector<fs::path>{});
  }
  owner.join();
  EXPECT_EQ(children_in(*registry), std::vector<std::intptr_t>{8});
  EXPECT_EQ(files_in(*registry).size(), 1u);
}

#ifndef _WIN32
// The first line the child writes, as a number (a shell's $$ or $!): 0 when there is none.
pid_t first_line_number(ChildProcess& child) {
  std::string line;
  std::uint8_t byte = 0;
  while ((line.empty() || line.back() != '\n') && child.read_stdout(std::span(&byte, 1)).value_or(0) == 1)
    line.push_back(static_cast<char>(byte));
  return static_cast<pid_t>(std::atol(line.c_str()));
}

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
    const std::intptr_t pid = first_line_number(*child);
    const auto registered = [&] { return std::ranges::count(children_in(signal_registry()), pid) == 1; };
    EXPECT_EQ(registered(), c.registered);
    child->kill();
    EXPECT_EQ(child->wait(), -1);
    EXPECT_FALSE(registered());
  }
}

// Whether the child has ended and not been reaped: a zombie still ours to wait for, whose number
// (and its group's) the system keeps for it.
bool ended_unreaped(pid_t pid) {
  siginfo_t ended{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid;
}

bool ended_unreaped_within_a_minute(pid_t pid) {
  for (int i = 0; i < 6000 && !ended_unreaped(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ended_unreaped(pid);
}

bool registered(std::intptr_t pid) { return std::ranges::count(children_in(signal_registry()), pid) == 1; }

// No entry ever names a reaped child: while the signal's work holds the registry, a child that
// has ended stays registered and unreaped, and its owner's wait returns only after the work, with
// the entry gone and the child reaped together.
TEST(SignalRegistryTest, AChildIsReapedOnlyOnceItsEntryIsGoneAndNeverUnderTheSignalsWork) {
  auto child = ChildProcess::spawn("sh", {"-c", "echo $$; exit 3"}, ErrorOutput::Discard, StandardOutput::Pipe);
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t pid = first_line_number(*child);
  ASSERT_TRUE(ended_unreaped_within_a_minute(pid));
  std::atomic<int> code{-2};
  std::thread owner;
  {
    const auto held = signal_registry().hold();
    owner = std::thread([&] { code = child->wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(registered(pid));
    EXPECT_TRUE(ended_unreaped(pid)) << "reaped while its group was still registered";
    EXPECT_EQ(code, -2);
  }
  owner.join();
  EXPECT_EQ(code, 3);
  EXPECT_FALSE(registered(pid));
  EXPECT_FALSE(ended_unreaped(pid));
}

// What the window leaves to the process's end is killed and waited for, not reaped: the group
// stays its own while registered (a signal during the message box that follows kills nobody
// else's), until its owner reaps it.
TEST(SignalRegistryTest, StoppingTheRegisteredWorkReapsNothing) {
  auto child = ChildProcess::spawn("sh", {"-c", "echo $$; exec sleep 300"}, ErrorOutput::Discard, StandardOutput::Pipe);
  ASSERT_TRUE(child.has_value()) << child.error();
  const pid_t pid = first_line_number(*child);
  stop_registered_work();
  EXPECT_TRUE(ended_unreaped(pid)) << "not killed, or reaped by the stop";
  EXPECT_TRUE(registered(pid));
  EXPECT_EQ(child->wait(), -1);
  EXPECT_FALSE(registered(pid));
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

// Runs `body` in a forked child; `meanwhile` (given the child's id) runs in the test at the same
// time, once the child has reported a line "ready".
Forked run_forked(const std::function<int(int report)>& body, const std::function<void(pid_t)>& meanwhile = {}) {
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
  bool met = !meanwhile;
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (!met && text.find("ready\n") != std::string::npos) {
      met = true;
      meanwhile(pid);
    }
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

// Sends the signal to the process, as a terminal or `kill` does (a signal raised in a thread
// would be that thread's alone).
void send(int number) { ::kill(::getpid(), number); }

// Starts a script that starts a sleeper of its own, as ffmpeg may start a program, and reports
// the sleeper's id ("sleeper ID"); the script stays with its ChildProcess.
std::optional<ChildProcess> start_script_with_sleeper(int report_fd, OnProgramSignal on_signal) {
  auto child = ChildProcess::spawn("sh", {"-c", "sleep 300 & echo $!; wait"}, ErrorOutput::Discard,
                                   StandardOutput::Pipe, on_signal);
  if (!child) return std::nullopt;
  report(report_fd, "sleeper " + std::to_string(first_line_number(*child)));
  return std::move(*child);
}

std::vector<pid_t> sleepers_of(const Forked& forked) {
  std::vector<pid_t> ids;
  for (const std::string& line : forked.lines) {
    if (line.starts_with("sleeper ") && line.size() > 8) ids.push_back(static_cast<pid_t>(std::stol(line.substr(8))));
  }
  return ids;
}

// The processes whose command line is exactly `words`.
std::vector<pid_t> processes_running(const std::vector<std::string>& words) {
  std::string wanted;
  for (const std::string& word : words) wanted += word + '\0';
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
    // A process may end while it is looked at: what cannot be read is no match.
    const int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    if (text == wanted && !process_ended(std::stoi(name))) found.push_back(std::stoi(name));
  }
  return found;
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
      send(number);
      std::this_thread::sleep_for(std::chrono::seconds(60));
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
// the signal, and the file is left for the window's close to remove. A second signal (a second
// Ctrl+C; a kill after a closed terminal) ends the process at once by the same path as the
// console modes, never by the system's default: the file goes, and the code is the first's.
TEST_F(SignalEnding, AsACloseTheWindowIsWokenAndASecondSignalEndsAtOnceWithTheFirstsCode) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.first) + "-" + std::to_string(c.second);
    const fs::path unfinished = dir_ / ("unfinished-" + name);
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
      send(c.first);
      pollfd readable{woken[0], POLLIN, 0};
      report(fd, ::poll(&readable, 1, 60000) == 1 ? "woken" : "not woken");
      report(fd, "signal " + std::to_string(termination_signal().value_or(0)));
      report(fd, std::string("file ") + (fs::exists(unfinished) ? "kept" : "removed"));
      // The window's close would still be at work here, a frame or a save away.
      send(c.second);
      std::this_thread::sleep_for(std::chrono::seconds(60));
      return 3;
    });
    EXPECT_EQ(forked.ending.signal, 0) << name << ": ended by the system's default";
    EXPECT_EQ(forked.ending.code, 128 + c.first) << name;
    const std::vector<std::string> expected = {"woken", "signal " + std::to_string(c.first), "file kept"};
    ASSERT_GE(forked.lines.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(forked.lines.begin() + 1, forked.lines.end()), expected) << name;
    EXPECT_FALSE(fs::exists(unfinished)) << name << ": the second signal left the file";
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 1u);
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << name << ": the sleeper runs on";
  }
}

// A terminal's close sends its hangup twice: the second is the same event, and leaves the window's
// close to finish its saving; a signal of another kind after it still ends the program at once.
TEST_F(SignalEnding, ARepeatedHangupLeavesTheWindowsCloseToFinish) {
  const fs::path unfinished = dir_ / "unfinished";
  const Forked forked = run_forked([&](int fd) {
    catch_termination_signals();
    respond_to_signals(SignalResponse::CloseWindow);
    std::ofstream(unfinished) << "cut";
    const RemovedOnSignal watch(unfinished);
    send(SIGHUP);
    // Taken apart, not merged into one pending signal.
    for (int i = 0; i < 6000 && !termination_signal(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    send(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    report(fd, std::string("running, file ") + (fs::exists(unfinished) ? "kept" : "removed"));
    send(SIGINT);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 3;
  });
  EXPECT_EQ(forked.lines, std::vector<std::string>{"running, file kept"});
  EXPECT_EQ(forked.ending.code, 128 + SIGHUP);
  EXPECT_FALSE(fs::exists(unfinished));
}

// A child started once a signal has been taken (the window closing, say) comes after the signal's
// work: it is ended as it starts.
TEST_F(SignalEnding, AChildStartedAfterTheSignalIsEndedAsItStarts) {
  const Forked forked = run_forked([&](int fd) {
    catch_termination_signals();
    respond_to_signals(SignalResponse::CloseWindow);
    send(SIGTERM);
    for (int i = 0; i < 6000 && !termination_signal(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
// job) stays ignored: nothing is killed or removed, and the programs it starts ignore it too.
TEST_F(SignalEnding, ASignalIgnoredAtTheStartStaysIgnored) {
  const fs::path unfinished = dir_ / "unfinished";
  const Forked forked = run_forked([&](int fd) {
    std::signal(SIGHUP, SIG_IGN);
    catch_termination_signals();
    std::ofstream(unfinished) << "cut";
    const RemovedOnSignal watch(unfinished);
    // The child's own view of its signals: ignored (SigIgn) and blocked (SigBlk) masks, bit 0 SIGHUP.
    auto child = ChildProcess::spawn("sh", {"-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status"}, ErrorOutput::Discard,
                                     StandardOutput::Pipe);
    if (!child) return 2;
    const std::string masks = child->read_all_stdout().value_or("");
    (void)child->wait();
    std::istringstream lines(masks);
    for (std::string line; std::getline(lines, line);) {
      const std::uint64_t bits = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
      report(fd, line.substr(0, 6) + ((bits & (1u << (SIGHUP - 1))) != 0 ? " hup" : " -") +
                     ((bits & (1u << (SIGTERM - 1))) != 0 ? " term" : " -"));
    }
    send(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return termination_signal() ? 4 : 7;
  });
  EXPECT_EQ(forked.ending.code, 7);
  EXPECT_TRUE(fs::exists(unfinished));
  // Ignored as the program was, and nothing blocked: the program's own mask stays its own.
  EXPECT_EQ(forked.lines, (std::vector<std::string>{"SigBlk - -", "SigIgn hup -"}));
}

// A signal that comes while a child starts, or while an unfinished file is made, finds the start
// with its registration, or the creation with its watch, whole or not begun: whatever the moment,
// no child runs on after the program and no unfinished file is left. Each run starts and stops
// children, or writes a file, over and over, and is sent SIGTERM after a random delay.
TEST_F(SignalEnding, ASignalAtAnyMomentOfAStartOrAWriteLeavesNothing) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  constexpr int runs = 60;
  for (const bool writes : {false, true}) {
    int ended_right = 0;
    std::vector<pid_t> left_running;
    for (int run = 0; run < runs; ++run) {
      // A sleeper's time names the run, so that one left behind is found, and no one else's.
      const std::vector<std::string> sleeper = {"sleep", std::to_string(1000 + ::getpid() % 1000) + "." +
                                                             std::to_string(run) + (writes ? "1" : "2")};
      const fs::path out = dir_ / "plate.png";
      const int wait_us = delay_us(random);
      const Forked forked = run_forked(
          [&](int fd) {
            catch_termination_signals();
            const std::vector<std::uint8_t> bytes(64 * 1024, 0x5a);
            report(fd, "ready");
            for (;;) {
              if (writes) {
                (void)write_file_atomic(out, bytes);
              } else {
                auto child = ChildProcess::spawn(sleeper[0], {sleeper[1]}, ErrorOutput::Discard, StandardOutput::Discard);
                if (child) child->kill();
              }
            }
            return 3;
          },
          [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
            ::kill(pid, SIGTERM);
          });
      if (forked.ending.code == 128 + SIGTERM) ++ended_right;
      if (!writes) {
        for (const pid_t pid : processes_running(sleeper)) {
          left_running.push_back(pid);
          ::kill(pid, SIGKILL);
        }
      }
    }
    EXPECT_EQ(ended_right, runs) << (writes ? "writes" : "starts");
    EXPECT_EQ(left_running, std::vector<pid_t>{}) << "children left running";
    std::vector<fs::path> left_files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename() != "plate.png") left_files.push_back(entry.path());
    }
    EXPECT_EQ(left_files, std::vector<fs::path>{}) << "unfinished files left";
  }
}
#endif

}  // namespace
}  // namespace ondarine::platform
