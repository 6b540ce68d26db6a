// What the tests of ChildProcess::try_wait() on Linux and on Windows share: asking a child again
// and again until it has ended, and the cases of a child that the test lets go or kills. On Linux,
// whether a process is gone, reaped by whoever started it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#endif

namespace ondarine {

#ifndef _WIN32
// Whether the process is gone: ended and reaped, so not even a zombie is left of it.
inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Whether the process is gone within a minute: an end that its parent reaps on a thread of its own
// takes a moment to be seen.
inline bool gone_within_a_minute(pid_t pid) {
  for (int i = 0; i < 6000 && !process_gone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return process_gone(pid);
}

// Whether the process has ended: gone, or a zombie. A process whose parent has ended is reaped by
// whoever adopts it, which a container's first process may never do.
inline bool process_ended(pid_t pid) {
  if (process_gone(pid)) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state follows the command's name, which is in parentheses and may hold anything.
  const auto name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'Z';
}

// Whether the process has ended within a minute: a kill takes a moment to be carried out.
inline bool ended_within_a_minute(pid_t pid) {
  for (int i = 0; i < 6000 && !process_ended(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return process_ended(pid);
}
#endif

// The child's exit code as try_wait() reports it, asked again and again; nothing when it has not
// ended after a minute (a hang, not a slow machine).
inline std::optional<int> code_once_ended(platform::ChildProcess& child) {
  for (int i = 0; i < 6000; ++i) {
    if (const std::optional<int> code = child.try_wait()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

using WaitingChild = std::function<std::expected<platform::ChildProcess, std::string>(const std::filesystem::path& go)>;

// The window asks every frame whether a child has ended: while it runs the answer is nothing and
// comes at once; once it has ended, its exit code, every time, as wait() gives it. `start` starts
// a child that ends with exit code 3 once the file `go` (in `folder`) exists: one is let go by
// that file, the other killed, so "still running" is no guess.
inline void expect_try_wait_follows_the_child(const WaitingChild& start, const std::filesystem::path& folder) {
  const struct {
    const char* what;
    bool killed;
    int code;
  } cases[] = {{"let-go", false, 3}, {"killed", true, -1}};
  for (const auto& c : cases) {
    const std::filesystem::path go =
        folder / ("try-wait-" + std::to_string(platform::process_id()) + "-" + c.what + ".go");
    std::filesystem::remove(go);
    auto child = start(go);
    ASSERT_TRUE(child.has_value()) << child.error();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(child->try_wait(), std::nullopt) << c.what;
    EXPECT_TRUE(child->running()) << c.what;
    if (c.killed) {
      child->kill();
    } else {
      std::ofstream(go) << "go";
    }
    EXPECT_EQ(code_once_ended(*child), c.code) << c.what;
    EXPECT_EQ(child->try_wait(), c.code) << c.what;
    EXPECT_FALSE(child->running()) << c.what;
    EXPECT_EQ(child->wait(), c.code) << c.what;
    std::filesystem::remove(go);
  }
}

}  // namespace ondarine
