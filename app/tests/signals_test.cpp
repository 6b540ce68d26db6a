// What a signal ends: the registry of children and files that the signal's work reads, which
// signals make one request, and, on Linux, that work itself in a child process of the test (a
// signal there ends that process): ending at once, as a close request for the window, a second
// signal, a repeat of the first, Ctrl+\, a signal at any moment of a start or a write or while a
// step is stuck in the system, a signal ignored at the start left alone, and children reaped by
// their owners whatever SIGCHLD the program was started with.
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
#include "platform/signals_state.hpp"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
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

// Who sent the later signal decides whether it insists. The program's own (a library raising
// SIGTERM as its session bus goes) never does; a hangup after a hangup is the same request at any
// time (a terminal's close, from the system and from the shell); the same signal again from the
// same process is one request however late a busy machine lets the program read either (timeout's
// pair); the terminal's Ctrl+C and the same passed on by a wrapper the program runs under (npm,
// tini) are one key pressed within passed_on_window, in either order; a repeat typed at the
// terminal (Ctrl+C twice) or one from someone else is a repeat only within one_request_window,
// however a busy machine ordered their moments. A process the system does not name (from outside
// the program's PID namespace, given as 0) is never the same process as another.
// Numbers as Linux and the C runtime give them: 1 a hangup (or a console closed), 2 an interrupt,
// 15 a termination.
TEST(SignalRegistryTest, WhoSentTheSecondSignalDecidesWhetherItIsTheSameRequest) {
  using std::chrono::milliseconds;
  const SignalSender system{};
  const SignalSender timeout{SignalSender::Kind::Process, 4100};
  const SignalSender shell{SignalSender::Kind::Process, 4200};
  const SignalSender program{SignalSender::Kind::Program, 4300};
  const SignalSender wrapper{SignalSender::Kind::Process, 4400, true};
  const SignalSender unnamed{SignalSender::Kind::Process, 0};
  const struct {
    int first;
    SignalSender first_sender;
    int then;
    SignalSender sender;
    std::chrono::nanoseconds gap;
    bool same;
  } cases[] = {
      {15, timeout, 15, timeout, milliseconds(0), true},
      {15, timeout, 15, timeout, milliseconds(45), true},  // a busy machine's late handler
      {15, timeout, 15, timeout, std::chrono::seconds(30), true},  // the second read by a starved thread
      {15, timeout, 15, timeout, -milliseconds(400), true},  // taken in the other order
      {15, timeout, 15, shell, milliseconds(0), true},
      {15, timeout, 15, shell, milliseconds(60), false},
      {2, system, 2, system, milliseconds(5), true},
      {2, system, 2, system, milliseconds(150), false},  // Ctrl+C typed twice
      {2, system, 2, system, -milliseconds(150), false},  // the same, their moments taken in the other order
      {15, unnamed, 15, unnamed, std::chrono::seconds(2), false},  // two kills from outside a container
      {15, unnamed, 15, unnamed, milliseconds(0), true},
      {2, system, 2, shell, milliseconds(150), false},
      {2, system, 2, wrapper, milliseconds(300), true},  // one Ctrl+C, passed on by npm on a busy machine
      {2, wrapper, 2, system, milliseconds(300), true},
      {2, system, 2, wrapper, passed_on_window + milliseconds(1), false},
      {2, wrapper, 2, wrapper, std::chrono::seconds(5), true},
      {2, system, 15, wrapper, milliseconds(1), false},
      {1, system, 1, shell, std::chrono::seconds(30), true},
      {1, shell, 1, system, milliseconds(1), true},
      {1, system, 15, program, milliseconds(40), true},  // the session bus gone with the terminal
      {2, system, 15, program, std::chrono::seconds(5), true},
      {2, system, 2, program, std::chrono::seconds(5), true},
      {15, timeout, 2, timeout, milliseconds(0), false},
      {2, system, 15, shell, milliseconds(1), false},
      {1, system, 15, shell, milliseconds(1), false},
      {15, shell, 1, system, milliseconds(1), false},
  };
  for (const auto& c : cases) {
    const SignalArrival first{c.first, c.first_sender, std::chrono::seconds(100)};
    const SignalArrival then{c.then, c.sender, first.at + c.gap};
    EXPECT_EQ(repeats_first_request(first, then), c.same)
        << c.first << " from " << c.first_sender.process << " then " << c.then << " from " << c.sender.process
        << " after " << c.gap.count() << " ns";
  }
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
// time, once the child has reported a line "ready". A child still there after `limit` (one that a
// fault keeps from ever ending) is killed: it then ends by SIGKILL. What it left holding the report
// (a process of its own that a fault left running) is read no longer a few seconds after that.
Forked run_forked(const std::function<int(int report)>& body, const std::function<void(pid_t)>& meanwhile = {},
                  std::chrono::seconds limit = std::chrono::seconds(120)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    ::_exit(body(ends[1]));
  }
  ::close(ends[1]);
  auto give_up = std::chrono::steady_clock::now() + limit;
  std::string text;
  char buffer[256];
  bool met = !meanwhile;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd readable{ends[0], POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) == 0) {
      if (killed) break;
      ::kill(pid, SIGKILL);  // not reaped yet: the id is still the child's
      killed = true;
      give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      continue;
    }
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n == 0) break;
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

// Whether the pipe's end became readable within a minute; a signal the waiting thread takes
// meanwhile does not end the wait.
bool readable_within_a_minute(int fd) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    const int r = ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (r == 1) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

// The window's wake while it lives, as a pipe that the waiting thread reads.
class WindowWake {
 public:
  WindowWake() : made_(::pipe2(ends_, O_CLOEXEC) == 0), wake_([this] {
    const char byte = 1;
    (void)!::write(ends_[1], &byte, 1);
  }) {}
  WindowWake(const WindowWake&) = delete;
  WindowWake& operator=(const WindowWake&) = delete;
  bool made() const { return made_; }
  bool came_within_a_minute() const { return readable_within_a_minute(ends_[0]); }

 private:
  int ends_[2] = {-1, -1};
  bool made_;
  SignalWake wake_;
};

// Sends the signal to the process from the process itself, as one of its libraries may.
void send(int number) { ::kill(::getpid(), number); }

// Another process that sends the forked child the signals it is told to, as `kill`, timeout or a
// supervisor does; each sending returns once the signal is sent.
class OutsideSender {
 public:
  OutsideSender() {
    int orders[2];
    int sent[2];
    if (::pipe2(orders, O_CLOEXEC) != 0) return;
    if (::pipe2(sent, O_CLOEXEC) != 0) return;
    const pid_t target = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only what is safe in a fork of a process with threads. Nothing else of the child's is
      // held open here (its report to the test, above all).
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != orders[0] && fd != sent[1]) ::close(fd);
      }
      int number = 0;
      while (::read(orders[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) {
        // Two signals in one order go out back to back, microseconds apart, or as far apart as
        // it says.
        ::kill(target, number & 0xff);
        if (const int apart_ms = number >> 16; apart_ms > 0) ::usleep(static_cast<useconds_t>(apart_ms) * 1000);
        if (((number >> 8) & 0xff) != 0) ::kill(target, (number >> 8) & 0xff);
        (void)!::write(sent[1], &number, sizeof number);
      }
      ::_exit(0);
    }
    ::close(orders[0]);
    ::close(sent[1]);
    orders_ = orders[1];
    sent_ = sent[0];
  }
  ~OutsideSender() {
    ::close(orders_);
    ::close(sent_);
    if (pid_ > 0) {
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  OutsideSender(const OutsideSender&) = delete;
  OutsideSender& operator=(const OutsideSender&) = delete;

  void send(int number) {
    (void)!::write(orders_, &number, sizeof number);
    while (::read(sent_, &number, sizeof number) < 0 && errno == EINTR) {
    }
  }
  // `first`, then `second` microseconds later, as `kill -INT p; kill -TERM p` typed in one line,
  // or `apart` later, whatever the program does meanwhile.
  void send_back_to_back(int first, int second, std::chrono::milliseconds apart = {}) {
    send(first | (second << 8) | (static_cast<int>(apart.count()) << 16));
  }

 private:
  pid_t pid_ = -1;
  int orders_ = -1;
  int sent_ = -1;
};

// A script that started a sleeper of its own, as ffmpeg may start a program.
struct ScriptWithSleeper {
  ChildProcess script;
  pid_t sleeper = -1;
};

// Starts a script that starts a sleeper of its own and reports the sleeper's id ("sleeper ID").
std::optional<ScriptWithSleeper> start_script_with_sleeper(int report_fd, OnProgramSignal on_signal) {
  auto child = ChildProcess::spawn("sh", {"-c", "sleep 300 & echo $!; wait"}, ErrorOutput::Discard,
                                   StandardOutput::Pipe, on_signal);
  if (!child) return std::nullopt;
  const pid_t sleeper = first_line_number(*child);
  report(report_fd, "sleeper " + std::to_string(sleeper));
  return ScriptWithSleeper{std::move(*child), sleeper};
}

// A core of a test's child ended by SIGQUIT is of no use to anyone.
void keep_no_core() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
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
// running (the opener) and a file no longer watched stay. Ctrl+\ (SIGQUIT) does the same work,
// the window there or not, then ends the process by the signal itself, as the system would.
TEST_F(SignalEnding, AtOnceTheChildrenAndTheirFilesGoAndTheCodeNamesTheSignal) {
  const struct {
    int number;
    SignalResponse response;
  } cases[] = {{SIGINT, SignalResponse::EndAtOnce},
               {SIGTERM, SignalResponse::EndAtOnce},
               {SIGHUP, SignalResponse::EndAtOnce},
               {SIGQUIT, SignalResponse::EndAtOnce},
               {SIGQUIT, SignalResponse::CloseWindow}};
  for (const auto& [number, response] : cases) {
    const std::string name = std::to_string(number) + (response == SignalResponse::CloseWindow ? "-window" : "");
    const fs::path unfinished = dir_ / ("unfinished-" + name);
    const fs::path kept = dir_ / ("kept-" + name);
    const Forked forked = run_forked([&](int fd) {
      keep_no_core();
      catch_termination_signals();
      respond_to_signals(response);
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
    if (number == SIGQUIT) {
      EXPECT_EQ(forked.ending.signal, SIGQUIT) << name;
    } else {
      EXPECT_EQ(forked.ending.code, 128 + number) << name;
    }
    EXPECT_FALSE(fs::exists(unfinished)) << name;
    EXPECT_TRUE(fs::exists(kept)) << name;
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 2u) << name;
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << name << ": the stopped script's sleeper runs on";
    EXPECT_FALSE(process_ended(sleepers[1])) << name << ": the opener's sleeper was ended";
    ::kill(sleepers[1], SIGKILL);
  }
}

// As a close request: the children are killed at once, the window is woken on another thread and
// told the signal, and the file is left for the window's close to remove. A second signal from
// someone else at a person's pace (a kill after Ctrl+C; after a closed terminal) ends the process
// at once by the same path as the console modes, never by the system's default: the file goes,
// and the code is the first's.
TEST_F(SignalEnding, AsACloseTheWindowIsWokenAndASecondSignalEndsAtOnceWithTheFirstsCode) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGHUP, SIGTERM}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.first) + "-" + std::to_string(c.second);
    const fs::path unfinished = dir_ / ("unfinished-" + name);
    const Forked forked = run_forked([&](int fd) {
      OutsideSender someone;
      OutsideSender someone_else;
      catch_termination_signals();
      respond_to_signals(SignalResponse::CloseWindow);
      const WindowWake woken;
      if (!woken.made()) return 2;
      auto stopped = start_script_with_sleeper(fd, OnProgramSignal::Stop);
      if (!stopped) return 2;
      std::ofstream(unfinished) << "cut";
      const RemovedOnSignal watch(unfinished);
      someone.send(c.first);
      report(fd, woken.came_within_a_minute() ? "woken" : "not woken");
      report(fd, "signal " + std::to_string(termination_signal().value_or(0)));
      report(fd, std::string("file ") + (fs::exists(unfinished) ? "kept" : "removed"));
      // Before any second signal, whatever the window does meanwhile.
      report(fd, std::string("children ") + (ended_within_a_minute(stopped->sleeper) ? "ended" : "running"));
      // The window's close would still be at work here, a frame or a save away.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      someone_else.send(c.second);
      std::this_thread::sleep_for(std::chrono::seconds(60));
      return 3;
    });
    EXPECT_EQ(forked.ending.signal, 0) << name << ": ended by the system's default";
    EXPECT_EQ(forked.ending.code, 128 + c.first) << name;
    const std::vector<std::string> expected = {"woken", "signal " + std::to_string(c.first), "file kept",
                                               "children ended"};
    ASSERT_GE(forked.lines.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(forked.lines.begin() + 1, forked.lines.end()), expected) << name;
    EXPECT_FALSE(fs::exists(unfinished)) << name << ": the second signal left the file";
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 1u);
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << name << ": the sleeper runs on";
  }
}

// Six processes that spin on two of the test's processors for as long as this lives, as a busy
// machine does; a program confined to those two is starved, its threads handed a processor late.
class Starvation {
 public:
  Starvation() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    CPU_ZERO(&cpus_);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    for (int cpu = CPU_SETSIZE - 1, taken = 0; cpu >= 0 && taken < 2; --cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &cpus_);
        ++taken;
      }
    }
    for (int i = 0; i < 6; ++i) {
      const pid_t spinner = ::fork();
      if (spinner == 0) {
        ::sched_setaffinity(0, sizeof cpus_, &cpus_);
        ::alarm(600);  // gone, whatever becomes of the test
        for (;;) {
        }
      }
      if (spinner > 0) spinners_.push_back(spinner);
    }
  }
  ~Starvation() {
    for (const pid_t spinner : spinners_) ::kill(spinner, SIGKILL);
    for (const pid_t spinner : spinners_) {
      while (::waitpid(spinner, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  Starvation(const Starvation&) = delete;
  Starvation& operator=(const Starvation&) = delete;
  // Confines the calling thread, and the threads and processes it starts from now on, to them.
  void confine() const { ::sched_setaffinity(0, sizeof cpus_, &cpus_); }

 private:
  cpu_set_t cpus_;
  std::vector<pid_t> spinners_;
};

// Two different signals sent back to back, microseconds apart, as `kill -INT p; kill -TERM p`
// typed in one line: the second insists, and the code is the first one's, however the system
// hands them to the program's threads, also when they are starved (two threads may each take one,
// and the first be handed a processor last), and when the first one's handler is held 5 ms
// before it begins or 200 ms before its write, as a busy machine may hold it, the second sent at
// once or 100 ms later (written first, then, but taken second). (Two signals pending together are
// handed over lowest number first, and nothing tells their order apart: two different signals
// within one_request_window are taken lowest number first, so a pair in the other order is told
// apart only further apart than that.)
TEST_F(SignalEnding, TwoSignalsBackToBackEndWithTheFirstOnesCode) {
  using std::chrono::milliseconds;
  const struct {
    int first;
    int second;
    bool starved = false;
    milliseconds before_it_begins{0}, before_its_write{0};  // the first one's handler held
    milliseconds apart{0};
  } pairs[] = {{SIGINT, SIGTERM},
               {SIGHUP, SIGTERM},
               {SIGHUP, SIGINT},
               {SIGINT, SIGTERM, true},
               {SIGHUP, SIGTERM, true},
               {SIGINT, SIGTERM, false, milliseconds(5)},
               {SIGINT, SIGTERM, false, milliseconds(0), milliseconds(200)},
               {SIGTERM, SIGINT, false, milliseconds(0), milliseconds(200), milliseconds(100)}};
  constexpr int runs = 10;
  for (const auto& [first, second, starved, before_it_begins, before_its_write, apart] : pairs) {
    std::optional<Starvation> busy;
    if (starved) busy.emplace();
    for (const SignalResponse response : {SignalResponse::EndAtOnce, SignalResponse::CloseWindow}) {
      const std::string name = std::to_string(first) + "," + std::to_string(second) +
                               (response == SignalResponse::CloseWindow ? " in the window" : " at once") +
                               (starved ? ", starved" : "") +
                               (before_it_begins.count() > 0 ? ", held before it begins" : "") +
                               (before_its_write.count() > 0 ? ", held before its write" : "") +
                               (apart.count() > 0 ? ", " + std::to_string(apart.count()) + " ms apart" : "");
      std::vector<int> codes;
      for (int run = 0; run < runs; ++run) {
        const fs::path unfinished = dir_ / ("unfinished-" + std::to_string(run));
        const Forked forked = run_forked([&](int) {
          OutsideSender shell;
          if (busy) busy->confine();
          catch_termination_signals();
          // Threads that wait, as the window's do (its workers, the software GPU's): any of them
          // may be handed one of the signals.
          for (int i = 0; i < 8; ++i) {
            std::thread([] {
              for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }).detach();
          }
          respond_to_signals(response);
          signal_state::delay_handler_for_tests(first, before_it_begins, before_its_write);
          std::ofstream(unfinished) << "cut";
          const RemovedOnSignal watch(unfinished);
          shell.send_back_to_back(first, second, apart);
          std::this_thread::sleep_for(std::chrono::seconds(60));
          return 3;
        });
        codes.push_back(forked.ending.signal != 0 ? -forked.ending.signal : forked.ending.code);
        EXPECT_FALSE(fs::exists(unfinished)) << name;
      }
      EXPECT_EQ(codes, std::vector<int>(runs, 128 + first)) << name;
    }
  }
}

// The same request made twice leaves the window's close to finish its saving: a terminal's close
// sends its hangup twice, from the system and from the shell (here far apart, from two processes);
// coreutils' timeout sends SIGTERM to the program and then to its group, microseconds apart, which
// a busy machine may hand to the program a good while apart (here 0 and 300 ms); a library of the
// program raises SIGTERM itself when the session bus it started goes with the terminal, before or
// after a person's signal, which is then that person's first request and gives the exit code. A
// signal from someone else after that still ends the program at once, with the first request's code.
TEST_F(SignalEnding, TheSameRequestTwiceLeavesTheWindowsCloseToFinish) {
  enum class Repeat { SameSender, OtherSender, RaisedByAThreadOfTheProgram };
  const struct {
    int first;
    Repeat repeat;
    int repeated;
    std::chrono::milliseconds gap;
    int then;
    bool first_raised = false;  // the first by a thread of the program
  } cases[] = {{SIGHUP, Repeat::OtherSender, SIGHUP, std::chrono::milliseconds(300), SIGINT},
               {SIGTERM, Repeat::OtherSender, SIGINT, std::chrono::milliseconds(300), SIGHUP, true},
               {SIGTERM, Repeat::SameSender, SIGTERM, std::chrono::milliseconds(0), SIGTERM},
               {SIGTERM, Repeat::SameSender, SIGTERM, std::chrono::milliseconds(300), SIGINT},
               {SIGINT, Repeat::SameSender, SIGINT, std::chrono::milliseconds(0), SIGINT},
               {SIGHUP, Repeat::RaisedByAThreadOfTheProgram, SIGTERM, std::chrono::milliseconds(300), SIGINT},
               {SIGINT, Repeat::RaisedByAThreadOfTheProgram, SIGINT, std::chrono::milliseconds(300), SIGTERM}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.first) + (c.first_raised ? "raised-" : "-") +
                             std::to_string(static_cast<int>(c.repeat)) + "-" + std::to_string(c.repeated) + "-" +
                             std::to_string(c.gap.count());
    const fs::path unfinished = dir_ / ("unfinished-" + name);
    const Forked forked = run_forked([&](int fd) {
      OutsideSender first;
      OutsideSender second;
      OutsideSender someone_else;
      catch_termination_signals();
      respond_to_signals(SignalResponse::CloseWindow);
      std::ofstream(unfinished) << "cut";
      const RemovedOnSignal watch(unfinished);
      if (c.first_raised) {
        std::thread([&] { ::raise(c.first); }).join();
      } else {
        first.send(c.first);
      }
      std::this_thread::sleep_for(c.gap);
      switch (c.repeat) {
        case Repeat::SameSender:
          first.send(c.repeated);
          break;
        case Repeat::OtherSender:
          second.send(c.repeated);
          break;
        case Repeat::RaisedByAThreadOfTheProgram:
          std::thread([&] { ::raise(c.repeated); }).join();
          break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      report(fd, std::string("running, file ") + (fs::exists(unfinished) ? "kept" : "removed"));
      someone_else.send(c.then);
      std::this_thread::sleep_for(std::chrono::seconds(60));
      return 3;
    });
    EXPECT_EQ(forked.lines, std::vector<std::string>{"running, file kept"}) << name;
    EXPECT_EQ(forked.ending.code, 128 + (c.first_raised ? c.repeated : c.first)) << name;
    EXPECT_FALSE(fs::exists(unfinished)) << name;
  }
}

// Ctrl+C typed at the program's terminal: the system sends it, from no process. Once, it asks for
// the window's close, which then saves, also when the program the program runs under (here the
// test, as npm or tini would) passes it on 300 ms later, as a busy machine may; twice at a
// person's pace (300 ms apart), the second insists and ends the program at once with the first
// one's code, the unfinished file removed.
TEST_F(SignalEnding, CtrlCTypedAtTheTerminalOnceClosesTheWindowAndTwiceInsists) {
  const struct {
    int presses;
    bool passed_on;
  } cases[] = {{1, false}, {1, true}, {2, false}};
  for (const auto& [presses, passed_on] : cases) {
    const std::string name = std::to_string(presses) + " Ctrl+C" + (passed_on ? ", passed on" : "");
    const fs::path unfinished = dir_ / ("unfinished-" + std::to_string(presses) + (passed_on ? "-passed-on" : ""));
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string side = ::ptsname(terminal);
    const Forked forked = run_forked(
        [&](int fd) {
          // The terminal's session leader, in its foreground group, as a shell's job is.
          ::setsid();
          const int own = ::open(side.c_str(), O_RDWR);
          if (own < 0) return 2;
          catch_termination_signals();
          respond_to_signals(SignalResponse::CloseWindow);
          const WindowWake woken;
          if (!woken.made()) return 2;
          std::ofstream(unfinished) << "cut";
          const RemovedOnSignal watch(unfinished);
          report(fd, "ready");
          if (!woken.came_within_a_minute()) return 4;
          // The window's close, a save away.
          std::this_thread::sleep_for(std::chrono::seconds(2));
          report(fd, "closed, signal " + std::to_string(termination_signal().value_or(0)));
          return 0;
        },
        [&](pid_t pid) {
          for (int press = 0; press < presses; ++press) {
            if (press > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const char ctrl_c = 3;
            (void)!::write(terminal, &ctrl_c, 1);
          }
          if (passed_on) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGINT);
          }
        });
    ::close(terminal);
    if (presses == 1) {
      EXPECT_EQ(forked.ending.code, 0) << name;
      EXPECT_EQ(forked.lines, (std::vector<std::string>{"ready", "closed, signal 2"})) << name;
    } else {
      EXPECT_EQ(forked.ending.code, 128 + SIGINT) << name;
      EXPECT_EQ(forked.lines, std::vector<std::string>{"ready"}) << name;
      EXPECT_FALSE(fs::exists(unfinished)) << name;
    }
    fs::remove(unfinished);
  }
}

// A child that a library forks keeps the program's handler until its exec: a signal it gets there
// is its own and ends it as it would have without the program, never passing as the program's,
// before or after the program's own close request (SIGQUIT there would otherwise end the program).
TEST_F(SignalEnding, ASignalToALibrarysForkedChildBeforeItsExecIsThatChildsOwn) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (const bool program_closing : {false, true}) {
      const std::string name = std::to_string(number) + (program_closing ? " while closing" : "");
      const Forked forked = run_forked([&](int fd) {
        keep_no_core();
        OutsideSender terminal;
        catch_termination_signals();
        respond_to_signals(SignalResponse::CloseWindow);
        if (program_closing) terminal.send(SIGINT);
        const pid_t library_child = ::fork();
        if (library_child == 0) {
          ::alarm(40);  // gone, whatever a fault leaves of the program
          for (;;) ::pause();
        }
        ::kill(library_child, number);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 1000 && !ended; ++i) {
          ended = ::waitpid(library_child, &status, WNOHANG) == library_child;
          if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
          ::kill(library_child, SIGKILL);
          report(fd, "child still running");
        } else {
          report(fd, WIFSIGNALED(status) ? "child ended by " + std::to_string(WTERMSIG(status)) : "child exited");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        report(fd, "program signalled " + std::to_string(termination_signal().value_or(0)));
        return 0;
      }, {}, std::chrono::seconds(30));
      EXPECT_EQ(forked.ending.code, 0) << name;
      EXPECT_EQ(forked.lines, (std::vector<std::string>{"child ended by " + std::to_string(number),
                                                        "program signalled " + std::to_string(program_closing ? SIGINT : 0)}))
          << name;
    }
  }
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
// job) stays ignored: nothing is killed or removed, and the programs it starts ignore it too. They
// start with the program's starting mask, even from a thread that blocks every signal (as threads
// some libraries make do), and with SIGPIPE's default.
TEST_F(SignalEnding, ASignalIgnoredAtTheStartStaysIgnored) {
  const fs::path unfinished = dir_ / "unfinished";
  const Forked forked = run_forked([&](int fd) {
    std::signal(SIGHUP, SIG_IGN);
    catch_termination_signals();
    ignore_broken_pipes();
    std::ofstream(unfinished) << "cut";
    const RemovedOnSignal watch(unfinished);
    // The child's own view of its signals, read by the child itself (a shell would change them as
    // it starts): ignored (SigIgn) and blocked (SigBlk) masks, bit 0 SIGHUP.
    std::string masks;
    std::thread([&] {
      sigset_t all;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      auto child = ChildProcess::spawn("grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, ErrorOutput::Discard,
                                       StandardOutput::Pipe);
      if (!child) return;
      masks = child->read_all_stdout().value_or("");
      (void)child->wait();
    }).join();
    std::istringstream lines(masks);
    for (std::string line; std::getline(lines, line);) {
      const std::uint64_t bits = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
      report(fd, line.substr(0, 6) + ((bits & (1u << (SIGHUP - 1))) != 0 ? " hup" : " -") +
                     ((bits & (1u << (SIGTERM - 1))) != 0 ? " term" : " -") +
                     ((bits & (1u << (SIGPIPE - 1))) != 0 ? " pipe" : " -"));
    }
    send(SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return termination_signal() ? 4 : 7;
  });
  EXPECT_EQ(forked.ending.code, 7);
  EXPECT_TRUE(fs::exists(unfinished));
  // Ignored as the program was, and nothing blocked: the program's own mask stays its own.
  EXPECT_EQ(forked.lines, (std::vector<std::string>{"SigBlk - - -", "SigIgn hup - -"}));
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

// Runs on the processor, never sleeping, for that long: a thread at work.
void keep_running_for(std::chrono::steady_clock::duration time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
  }
}

// Whether a thread of the process is waiting in openat: a creation the file system has not
// answered.
bool a_thread_waits_in_open(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream syscall(task.path() / "syscall");
    long number = -1;
    if (syscall >> number && number == SYS_openat) return true;
  }
  return false;
}

// A folder over a FUSE mount (bindfs) whose server can be stopped, as an NFS or SMB server stops
// answering: what the kernel has not cached then waits. Entries and attributes are kept long, so
// that only a new name reaches the stopped server. Nothing is mounted where bindfs or FUSE is
// missing.
class StallingFolder {
 public:
  explicit StallingFolder(const fs::path& under) : beneath_(under / "beneath"), path_(under / "mounted") {
    fs::create_directories(beneath_);
    fs::create_directories(path_);
    struct stat before {};
    ::stat(path_.c_str(), &before);
    std::vector<std::string> words = {"bindfs", "-f", "--no-allow-other", "-o", "attr_timeout=3600,entry_timeout=3600",
                                      beneath_.string(), path_.string()};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const bool started = ::posix_spawnp(&server_, "bindfs", &quiet, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&quiet);
    if (!started) {
      server_ = -1;
      return;
    }
    for (int i = 0; i < 500 && !mounted_; ++i) {
      struct stat now {};
      mounted_ = ::stat(path_.c_str(), &now) == 0 && now.st_dev != before.st_dev;
      if (!mounted_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~StallingFolder() {
    if (server_ <= 0) return;
    ::kill(server_, SIGCONT);
    if (mounted_) (void)std::system(("fusermount -u '" + path_.string() + "' 2>/dev/null").c_str());
    ::kill(server_, SIGKILL);
    while (::waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  StallingFolder(const StallingFolder&) = delete;
  StallingFolder& operator=(const StallingFolder&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return path_; }
  void stall() { ::kill(server_, SIGSTOP); }

 private:
  fs::path beneath_;
  fs::path path_;
  pid_t server_ = -1;
  bool mounted_ = false;
};

// A signal ends the program within seconds whatever a step holds the registry in: a worker's
// write whose creation a stopped file server never answers, or any thread that keeps it. The
// signal's work waits a bounded time, then kills the registered children and removes the
// registered files without the registry, the window there or not (its close would wait for the
// same step). The same when the write is the main thread's: the system hands it the signal, which
// it cannot take while it waits on the server, and the window's close it would run never comes;
// when the main thread's close, after the signal was taken, saves to the stopped server, where no
// signal is left to cut its wait short; and when a registered file lies there, whose removal never
// returns (the end takes the removal's bound, not the server's return); and when a registered
// child holds a file open there, which its end cannot close. Each wait is judged by what it waits
// for: a thread of the program that keeps running meanwhile, as a window drawing its frames every
// 16 ms, holds none of them.
TEST_F(SignalEnding, ASignalEndsTheProgramWhileAStartOrACreationIsStuckInTheSystem) {
  StallingFolder stalling(dir_);
  const fs::path target = stalling.path() / "plate.png";
  if (stalling.mounted()) {
    // Known to the kernel before the server stops: the write's look at it is answered.
    ASSERT_TRUE(write_file_atomic(target, std::vector<std::uint8_t>(16, 1)).has_value());
    struct stat known {};
    ASSERT_EQ(::stat(target.c_str(), &known), 0);
    stalling.stall();
  }
  enum class Stuck {
    ThreadHoldingTheRegistry,
    WriteToAStoppedServer,
    MainThreadsWriteToAStoppedServer,
    MainThreadsLookToAStoppedServer,  // holding nothing of the program's
    MainThreadsSaveAfterTheClose,
    RemovalFromAStoppedServer,
    ChildHoldingAFileThere
  };
  const struct {
    Stuck stuck;
    SignalResponse response;
    bool frames = false;  // a thread of the program drawing frames meanwhile
  } cases[] = {{Stuck::ThreadHoldingTheRegistry, SignalResponse::EndAtOnce},
               {Stuck::ThreadHoldingTheRegistry, SignalResponse::CloseWindow},
               {Stuck::ThreadHoldingTheRegistry, SignalResponse::EndAtOnce, true},
               {Stuck::WriteToAStoppedServer, SignalResponse::EndAtOnce},
               {Stuck::WriteToAStoppedServer, SignalResponse::CloseWindow},
               {Stuck::WriteToAStoppedServer, SignalResponse::CloseWindow, true},
               {Stuck::MainThreadsWriteToAStoppedServer, SignalResponse::EndAtOnce},
               {Stuck::MainThreadsWriteToAStoppedServer, SignalResponse::CloseWindow},
               {Stuck::MainThreadsLookToAStoppedServer, SignalResponse::CloseWindow},
               {Stuck::MainThreadsSaveAfterTheClose, SignalResponse::CloseWindow},
               {Stuck::MainThreadsSaveAfterTheClose, SignalResponse::CloseWindow, true},
               {Stuck::RemovalFromAStoppedServer, SignalResponse::EndAtOnce},
               {Stuck::RemovalFromAStoppedServer, SignalResponse::EndAtOnce, true},
               {Stuck::ChildHoldingAFileThere, SignalResponse::EndAtOnce},
               {Stuck::ChildHoldingAFileThere, SignalResponse::EndAtOnce, true}};
  for (const auto& [stuck, response, frames] : cases) {
    const bool write = stuck != Stuck::ThreadHoldingTheRegistry && stuck != Stuck::RemovalFromAStoppedServer &&
                       stuck != Stuck::ChildHoldingAFileThere;
    const bool on_the_server = stuck != Stuck::ThreadHoldingTheRegistry;
    const std::string name = std::string(stuck == Stuck::ThreadHoldingTheRegistry ? "held"
                                         : stuck == Stuck::WriteToAStoppedServer ? "write"
                                         : stuck == Stuck::MainThreadsWriteToAStoppedServer ? "main thread's write"
                                         : stuck == Stuck::MainThreadsLookToAStoppedServer ? "main thread's look"
                                         : stuck == Stuck::MainThreadsSaveAfterTheClose ? "main thread's save"
                                         : stuck == Stuck::RemovalFromAStoppedServer ? "removal"
                                                                                     : "child's open file") +
                             (response == SignalResponse::CloseWindow ? " in the window" : " at once") +
                             (frames ? ", frames drawn" : "");
    if (on_the_server && !stalling.mounted()) {
      std::cout << "[ SKIPPED  ] " << name << ": no FUSE mount (bindfs) here\n";
      continue;
    }
    // The child's file is opened before its server stops: a mount of its own, stopped only then.
    std::optional<StallingFolder> held_open;
    if (stuck == Stuck::ChildHoldingAFileThere) held_open.emplace(dir_ / ("held-open" + std::string(frames ? "-frames" : "")));
    if (held_open && !held_open->mounted()) {
      std::cout << "[ SKIPPED  ] " << name << ": no second FUSE mount here\n";
      continue;
    }
    const fs::path unfinished = dir_ / "unfinished";
    std::ofstream(unfinished) << "cut";
    bool stuck_in_open = false;
    pid_t holding_child = -1;
    const Forked forked = run_forked(
        [&](int fd) {
          catch_termination_signals();
          respond_to_signals(response);
          auto stopped = start_script_with_sleeper(fd, OnProgramSignal::Stop);
          if (!stopped) return 2;
          const RemovedOnSignal watch(unfinished);
          if (frames) {
            std::thread([] {
              for (;;) {
                keep_running_for(std::chrono::milliseconds(2));
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
              }
            }).detach();
          }
          if (stuck == Stuck::ChildHoldingAFileThere) {
            // Opened once and never duplicated (a shell's redirection may open, duplicate and close,
            // and a file system that does not take a close's flush is then never asked again): its
            // one close is its end's, which waits for the server.
            const std::string file = (held_open->path() / "clip.mp4").string();
            int opened[2];
            if (::pipe2(opened, O_CLOEXEC) != 0) return 2;
            auto held = signal_registry().hold();
            const pid_t holder = ::fork();
            if (holder == 0) {
              ::setpgid(0, 0);
              const int open_file = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
              (void)!::write(opened[1], &open_file, sizeof open_file);
              for (;;) ::pause();
            }
            if (holder < 0) return 2;
            ::setpgid(holder, holder);
            (void)signal_registry().add_child(holder);
            held.unlock();
            int open_file = -1;
            if (::read(opened[0], &open_file, sizeof open_file) != static_cast<ssize_t>(sizeof open_file) || open_file < 0)
              return 2;
            report(fd, "holder " + std::to_string(holder));
            report(fd, "ready");
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 3;
          }
          if (stuck == Stuck::RemovalFromAStoppedServer) {
            // Registered after the healthy one, which is removed first.
            const RemovedOnSignal there(stalling.path() / "unfinished.png");
            report(fd, "ready");
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 3;
          }
          if (stuck == Stuck::MainThreadsSaveAfterTheClose) {
            const WindowWake woken;
            if (!woken.made()) return 2;
            report(fd, "ready");
            if (!woken.came_within_a_minute()) return 4;
            (void)write_file_atomic(target, std::vector<std::uint8_t>(16, 2));
            return 3;
          }
          if (stuck == Stuck::MainThreadsWriteToAStoppedServer) {
            report(fd, "ready");
            (void)write_file_atomic(target, std::vector<std::uint8_t>(16, 2));
            return 3;
          }
          if (stuck == Stuck::MainThreadsLookToAStoppedServer) {
            report(fd, "ready");
            const int unknown = ::open((stalling.path() / "unknown.png").c_str(), O_RDONLY | O_CLOEXEC);
            if (unknown >= 0) ::close(unknown);
            return 3;
          }
          std::promise<void> holding;
          std::thread([&] {
            if (write) {
              holding.set_value();
              (void)write_file_atomic(target, std::vector<std::uint8_t>(16, 2));
            } else {
              const auto held = signal_registry().hold();
              holding.set_value();
              std::this_thread::sleep_for(std::chrono::hours(1));
            }
          }).detach();
          holding.get_future().wait();
          report(fd, "ready");
          std::this_thread::sleep_for(std::chrono::seconds(60));
          return 3;
        },
        [&](pid_t pid) {
          if (held_open) held_open->stall();
          // The save comes only with the close the signal asks for.
          const bool save = stuck == Stuck::MainThreadsSaveAfterTheClose;
          if (save) ::kill(pid, SIGTERM);
          if (write) {
            for (int i = 0; i < 500 && !stuck_in_open; ++i) {
              stuck_in_open = a_thread_waits_in_open(pid);
              if (!stuck_in_open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
          }
          if (!save) ::kill(pid, SIGTERM);
        },
        std::chrono::seconds(30));
    if (write) {
      EXPECT_TRUE(stuck_in_open) << name << ": the write never waited on the server";
    }
    for (const std::string& line : forked.lines) {
      if (line.starts_with("holder ")) holding_child = static_cast<pid_t>(std::stol(line.substr(7)));
    }
    if (held_open) {
      // Killed, it cannot end before the server answers: its file's close waits for it.
      ASSERT_GT(holding_child, 0) << name;
      EXPECT_FALSE(process_ended(holding_child)) << name << ": the child never waited on the server";
    }
    EXPECT_EQ(forked.ending.code, 128 + SIGTERM) << name;
    EXPECT_FALSE(fs::exists(unfinished)) << name;
    const std::vector<pid_t> sleepers = sleepers_of(forked);
    ASSERT_EQ(sleepers.size(), 1u) << name;
    EXPECT_TRUE(ended_within_a_minute(sleepers[0])) << name << ": the sleeper runs on";
  }
}

// What is only slow, or waits for another party, is waited for however long it takes: a thread
// that holds the registry for 4 s while it runs (a start on a starved machine) is waited for by a
// signal's end, which comes only once it has let go; a window's close that waits 4 s in poll on a
// pipe (for a program, the display or a person) still finishes and saves.
TEST_F(SignalEnding, WhatIsOnlySlowOrWaitsForAnotherPartyIsWaitedFor) {
  enum class Slow { BusyHolderOfTheRegistry, CloseWaitingOnAPipe };
  for (const Slow slow : {Slow::BusyHolderOfTheRegistry, Slow::CloseWaitingOnAPipe}) {
    const bool holder = slow == Slow::BusyHolderOfTheRegistry;
    const std::string name = holder ? "busy holder" : "close waiting on a pipe";
    const fs::path unfinished = dir_ / "unfinished";
    std::ofstream(unfinished) << "cut";
    const Forked forked = run_forked(
        [&](int fd) {
          catch_termination_signals();
          respond_to_signals(holder ? SignalResponse::EndAtOnce : SignalResponse::CloseWindow);
          const RemovedOnSignal watch(unfinished);
          if (holder) {
            std::promise<void> holding;
            std::thread([&] {
              const auto held = signal_registry().hold();
              holding.set_value();
              keep_running_for(std::chrono::seconds(4));
              report(fd, "released");
            }).detach();
            holding.get_future().wait();
            report(fd, "ready");
            std::this_thread::sleep_for(std::chrono::seconds(60));
            return 3;
          }
          const WindowWake woken;
          int quiet[2];
          if (!woken.made() || ::pipe2(quiet, O_CLOEXEC) != 0) return 2;
          report(fd, "ready");
          if (!woken.came_within_a_minute()) return 4;
          pollfd answer{quiet[0], POLLIN, 0};
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
          for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
            (void)::poll(&answer, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
          report(fd, "saved");
          return 0;
        },
        [](pid_t pid) { ::kill(pid, SIGTERM); }, std::chrono::seconds(60));
    if (holder) {
      EXPECT_EQ(forked.lines, (std::vector<std::string>{"ready", "released"})) << name;
      EXPECT_EQ(forked.ending.code, 128 + SIGTERM) << name;
      EXPECT_FALSE(fs::exists(unfinished)) << name;
    } else {
      EXPECT_EQ(forked.lines, (std::vector<std::string>{"ready", "saved"})) << name;
      EXPECT_EQ(forked.ending.code, 0) << name;
    }
  }
}

// Sends the signal from a process of its own, made for it and gone after, as `/bin/kill` does.
void kill_from_a_new_process(pid_t target, int number) {
  const pid_t sender = ::fork();
  if (sender == 0) ::_exit(::kill(target, number) == 0 ? 0 : 1);
  while (sender > 0 && ::waitpid(sender, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Two SIGTERMs from two processes 2 s apart, during a close that takes 4 s: the second insists and
// ends the program at once with the first's code, the unfinished file removed. The same when the
// program runs in a PID namespace of its own (a container, a sandbox), where every signal from
// outside comes from a process the system gives as 0: nobody in particular, never the same process.
TEST_F(SignalEnding, TwoKillsFromTwoProcessesInsistAlsoFromOutsideTheProgramsPidNamespace) {
  for (const bool namespaced : {false, true}) {
    const std::string name = namespaced ? "in a PID namespace" : "on the host";
    const fs::path unfinished = dir_ / ("unfinished" + std::string(namespaced ? "-namespaced" : ""));
    std::ofstream(unfinished) << "cut";
    const auto program = [&](int fd) {
      catch_termination_signals();
      respond_to_signals(SignalResponse::CloseWindow);
      const WindowWake woken;
      if (!woken.made()) return 2;
      const RemovedOnSignal watch(unfinished);
      report(fd, "ready");
      if (!woken.came_within_a_minute()) return 4;
      std::this_thread::sleep_for(std::chrono::seconds(4));
      report(fd, "closed");
      return 0;
    };
    const Forked forked = run_forked(
        [&](int fd) {
          if (!namespaced) return program(fd);
          if (::unshare(CLONE_NEWPID) != 0) {
            report(fd, "no namespace");
            return 0;
          }
          // The namespace's first process, as a container's is.
          const pid_t inside = ::fork();
          if (inside == 0) ::_exit(program(fd));
          int status = 0;
          while (inside > 0 && ::waitpid(inside, &status, 0) < 0 && errno == EINTR) {
          }
          return inside > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
        },
        [&](pid_t pid) {
          pid_t target = pid;
          if (namespaced) {
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            children >> target;
          }
          kill_from_a_new_process(target, SIGTERM);
          std::this_thread::sleep_for(std::chrono::seconds(2));
          kill_from_a_new_process(target, SIGTERM);
        },
        std::chrono::seconds(60));
    if (forked.lines == std::vector<std::string>{"no namespace"}) {
      std::cout << "[ SKIPPED  ] " << name << ": no PID namespace may be made here\n";
      continue;
    }
    EXPECT_EQ(forked.lines, std::vector<std::string>{"ready"}) << name;
    EXPECT_EQ(forked.ending.code, 128 + SIGTERM) << name;
    EXPECT_FALSE(fs::exists(unfinished)) << name;
  }
}

// Started with SIGCHLD ignored (as some launchers and scripts leave it), the program still learns
// how each child ended: the system would otherwise reap them itself, unseen, and every exit code
// would read as -1.
TEST_F(SignalEnding, AChildsEndIsItsOwnersToSeeWhateverSigchldTheProgramStartedWith) {
  for (const auto disposition : {SIG_IGN, SIG_DFL}) {
    const Forked forked = run_forked([&](int fd) {
      std::signal(SIGCHLD, disposition);
      catch_termination_signals();
      auto child = ChildProcess::spawn("sh", {"-c", "exit 3"}, ErrorOutput::Discard, StandardOutput::Discard);
      if (!child) return 2;
      report(fd, "code " + std::to_string(child->wait()));
      return 0;
    });
    EXPECT_EQ(forked.lines, std::vector<std::string>{"code 3"}) << (disposition == SIG_IGN ? "ignored" : "default");
  }
}
#endif

}  // namespace
}  // namespace ondarine::platform
