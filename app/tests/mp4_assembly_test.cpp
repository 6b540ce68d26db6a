// ffmpeg making an animation's MP4 while the window goes on, with a stand-in ffmpeg that begins
// its file at once and ends only when the test says: asked without waiting, it runs until then,
// and each end leaves the MP4 whole or no file at all; the frames are never touched.
#include "video/mp4_assembly.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "platform/platform.hpp"
#include "stand_in_ffmpeg.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

class Mp4AssemblyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = platform::temp_dir() / ("ondarine-mp4-assembly-" + std::to_string(platform::process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ffmpeg = stand_in_ffmpeg_script();
    ASSERT_FALSE(ffmpeg.empty()) << "ONDARINE_SOURCE_DIR names no source tree (run the test through CTest)";
  }
  void TearDown() override { fs::remove_all(dir); }

  // The state once it is no longer Running; Running when it still is after a minute.
  static AssemblyState end_of(Mp4Assembly& assembly) {
    for (int i = 0; i < 6000 && assembly.poll() == AssemblyState::Running; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return assembly.poll();
  }

  // Whether the child has ended, looked at without reaping it (the assembly still has to).
  static bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  fs::path dir;
  fs::path ffmpeg;
};

TEST_F(Mp4AssemblyRun, RunsUntilFfmpegEndsAndLeavesTheMp4WholeOrNoFileAtAll) {
  enum class End { Made, Failed, Stopped, Dropped, DroppedOnceMade };
  const struct {
    const char* what;
    End end;
    AssemblyState state;  // as poll() tells it at the end (none for a dropped assembly)
    const char* left;     // the output's text afterwards; null: no file
  } cases[] = {
      {"made", End::Made, AssemblyState::Made, "whole"},
      {"failed", End::Failed, AssemblyState::Failed, nullptr},
      {"stopped", End::Stopped, AssemblyState::Failed, nullptr},
      {"dropped while running", End::Dropped, AssemblyState::Failed, nullptr},
      {"dropped once made, not asked", End::DroppedOnceMade, AssemblyState::Made, "whole"},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    const fs::path frame = folder / "clip_anim_0001.png";
    std::ofstream(frame) << "frame";
    const fs::path output = folder / "clip_anim.mp4";
    std::optional<Mp4Assembly> assembly;
    {
      auto started = Mp4Assembly::start(ffmpeg, {"-y", "-i", "frames", output.string()}, output);
      ASSERT_TRUE(started.has_value()) << started.error();
      assembly.emplace(std::move(*started));
    }
    const std::optional<pid_t> pid = stand_in_started(output);
    ASSERT_TRUE(pid.has_value()) << c.what << ": the stand-in did not begin its output";
    // It cannot end before it is told: every answer meanwhile is "running", and comes at once.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(assembly->poll(), AssemblyState::Running) << c.what;

    switch (c.end) {
      case End::Made:
        let_stand_in_end(output, "");
        EXPECT_EQ(end_of(*assembly), c.state) << c.what;
        break;
      case End::Failed:
        let_stand_in_end(output, "fail");
        EXPECT_EQ(end_of(*assembly), c.state) << c.what;
        break;
      case End::Stopped:
        assembly->stop();
        EXPECT_EQ(assembly->poll(), c.state) << c.what;
        break;
      case End::Dropped:
        assembly.reset();
        break;
      case End::DroppedOnceMade:
        let_stand_in_end(output, "");
        // The stand-in ends with the MP4 whole, seen from outside: the assembly is never asked
        // before it is dropped, and must not take the unasked end for a cut one.
        for (int i = 0; i < 6000 && file_text(output) != "whole"; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        for (int i = 0; i < 6000 && !ended_unreaped(*pid); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        assembly.reset();
        break;
    }
    if (assembly) assembly.reset();
    EXPECT_TRUE(process_gone(*pid)) << c.what << ": the stand-in was left behind";
    if (c.left) {
      EXPECT_EQ(file_text(output), c.left) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(output)) << c.what << ": a cut MP4 was left";
    }
    EXPECT_EQ(file_text(frame), "frame") << c.what;
  }
}

// An earlier export's MP4 under the same name is this run's only once ffmpeg has opened it: a
// run that fails or is stopped before then leaves it as it was; one that has begun it removes it.
TEST_F(Mp4AssemblyRun, AnEarlierMp4StaysUnlessThisRunWroteIt) {
  const fs::path fails_at_once = dir / "fails-at-once";
  std::ofstream(fails_at_once) << "#!/bin/sh\nexit 1\n";
  fs::permissions(fails_at_once, fs::perms::owner_all);
  const fs::path waits_then_fails = dir / "waits-then-fails";
  std::ofstream(waits_then_fails) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(waits_then_fails, fs::perms::owner_all);
  enum class End { Ended, Stopped, Dropped };
  const struct {
    const char* what;
    const fs::path& program;
    End end;
    bool begins;       // the program opens its output (the stand-in) before it ends
    const char* left;  // the output's text afterwards; null: no file
  } cases[] = {
      {"failed before its output", fails_at_once, End::Ended, false, "earlier"},
      {"stopped before its output", waits_then_fails, End::Stopped, false, "earlier"},
      {"dropped before its output", waits_then_fails, End::Dropped, false, "earlier"},
      {"failed once begun", ffmpeg, End::Ended, true, nullptr},
      {"stopped once begun", ffmpeg, End::Stopped, true, nullptr},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    const fs::path output = folder / "clip_anim.mp4";
    std::ofstream(output) << "earlier";
    // Written well before this run, as an earlier export's file is.
    fs::last_write_time(output, fs::last_write_time(output) - std::chrono::hours(1));
    auto started = Mp4Assembly::start(c.program, {"-y", "-i", "frames", output.string()}, output);
    ASSERT_TRUE(started.has_value()) << started.error();
    std::optional<Mp4Assembly> assembly(std::move(*started));
    if (c.begins) {
      ASSERT_TRUE(stand_in_started(output).has_value()) << c.what;
      if (c.end == End::Ended) let_stand_in_end(output, "fail");
    }
    switch (c.end) {
      case End::Ended: EXPECT_EQ(end_of(*assembly), AssemblyState::Failed) << c.what; break;
      case End::Stopped:
        assembly->stop();
        EXPECT_EQ(assembly->poll(), AssemblyState::Failed) << c.what;
        break;
      case End::Dropped: assembly.reset(); break;
    }
    assembly.reset();
    if (c.left) {
      EXPECT_EQ(file_text(output), c.left) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(output)) << c.what << ": a cut MP4 was left";
    }
  }
}

TEST_F(Mp4AssemblyRun, AProgramThatCannotStartIsAnError) {
  EXPECT_FALSE(Mp4Assembly::start(dir / "no-ffmpeg", {"out.mp4"}, dir / "out.mp4").has_value());
}

}  // namespace
}  // namespace ondarine
