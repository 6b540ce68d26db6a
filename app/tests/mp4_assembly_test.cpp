// ffmpeg making an animation's MP4 while the window goes on, with a stand-in ffmpeg that begins
// its file at once and ends only when the test says: asked without waiting, it runs until then,
// and each end leaves in the folder the new MP4 whole, or the earlier export's MP4 byte for byte
// (or none), beside the frames and nothing else. What counts as a whole MP4, and the line of
// ffmpeg's error output that the failure message quotes.
#include "video/mp4_assembly.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>

#include "app/export_jobs.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "platform/platform.hpp"
#include "stand_in_ffmpeg.hpp"
#include "video/find_tool.hpp"
#include "video/video_probe.hpp"

namespace ondarine {
namespace {

namespace fs = std::filesystem;

// An earlier export's MP4, with bytes that no text copy would keep.
const std::string earlier_mp4("\0\0\0\x18" "ftypisom earlier\xff\x80", 22);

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

  // A stand-in ffmpeg that runs `body` as a shell script.
  fs::path program(const std::string& name, const std::string& body) const {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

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

  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  fs::path dir;
  fs::path ffmpeg;
};

TEST_F(Mp4AssemblyRun, EachEndLeavesTheNewMp4WholeOrTheEarlierOneAsItWasAndNothingElse) {
  const fs::path fails_at_once = program("fails-at-once", "exit 1\n");
  const fs::path ends_well_writing_nothing = program("ends-well-writing-nothing", "exit 0\n");
  enum class End { Told, ByItself, Stopped, Dropped, DroppedOnceMade };
  enum class Left { Whole, Earlier, Nothing };  // what stands under the MP4's name afterwards
  const struct {
    const char* what;
    const fs::path& program;
    End end;
    const char* word;   // what the stand-in is told when the end is Told
    bool earlier;       // an earlier export's MP4 stands under the name before the run
    AssemblyState state;  // as poll() tells it at the end (not asked of a dropped assembly)
    Left left;
  } cases[] = {
      {"made", ffmpeg, End::Told, "", false, AssemblyState::Made, Left::Whole},
      {"made over an earlier MP4", ffmpeg, End::Told, "", true, AssemblyState::Made, Left::Whole},
      {"failed once written", ffmpeg, End::Told, "fail", true, AssemblyState::Failed, Left::Earlier},
      {"failed once written, nothing earlier", ffmpeg, End::Told, "fail", false, AssemblyState::Failed, Left::Nothing},
      {"failed at once", fails_at_once, End::ByItself, "", true, AssemblyState::Failed, Left::Earlier},
      {"ended well but wrote nothing", ends_well_writing_nothing, End::ByItself, "", true, AssemblyState::Failed,
       Left::Earlier},
      {"stopped", ffmpeg, End::Stopped, "", true, AssemblyState::Failed, Left::Earlier},
      {"dropped while running (the window closed)", ffmpeg, End::Dropped, "", true, AssemblyState::Failed,
       Left::Earlier},
      {"dropped once made, not asked", ffmpeg, End::DroppedOnceMade, "", true, AssemblyState::Made, Left::Whole},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    const fs::path frame = folder / "clip_anim_0001.png";
    std::ofstream(frame) << "frame";
    const fs::path output = folder / "clip_anim.mp4";
    if (c.earlier) std::ofstream(output, std::ios::binary) << earlier_mp4;
    std::optional<Mp4Assembly> assembly;
    {
      auto started = Mp4Assembly::start(c.program, {"-y", "-i", "frames"}, output);
      ASSERT_TRUE(started.has_value()) << started.error().detail;
      assembly.emplace(std::move(*started));
    }
    const fs::path unfinished = assembly->unfinished();
    std::optional<pid_t> pid;
    if (c.program == ffmpeg) {
      pid = stand_in_started(unfinished);
      ASSERT_TRUE(pid.has_value()) << c.what << ": the stand-in did not begin its output";
      // It cannot end before it is told: every answer meanwhile is "running", and comes at once.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(assembly->poll(), AssemblyState::Running) << c.what;
    }

    switch (c.end) {
      case End::Told:
        let_stand_in_end(unfinished, c.word);
        [[fallthrough]];
      case End::ByItself: EXPECT_EQ(end_of(*assembly), c.state) << c.what; break;
      case End::Stopped:
        assembly->stop();
        EXPECT_EQ(assembly->poll(), c.state) << c.what;
        break;
      case End::Dropped: assembly.reset(); break;
      case End::DroppedOnceMade:
        let_stand_in_end(unfinished, c.word);
        // The stand-in ends with its file whole, seen from outside: the assembly is never asked
        // before it is dropped, and must not take the unasked end for a cut one.
        for (int i = 0; i < 6000 && !ended_unreaped(*pid); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        break;
    }
    assembly.reset();
    if (pid) {
      EXPECT_TRUE(process_gone(*pid)) << c.what << ": the stand-in was left behind";
    }
    // The word file is the test's own.
    fs::remove(fs::path(unfinished) += ".go");
    std::vector<std::string> expected{frame.filename().string()};
    if (c.left != Left::Nothing) expected.push_back(output.filename().string());
    std::ranges::sort(expected);
    EXPECT_EQ(files_in(folder), expected) << c.what;
    if (c.left != Left::Nothing) {
      EXPECT_EQ(file_text(output), c.left == Left::Whole ? stand_in_whole_mp4() : earlier_mp4) << c.what;
    }
    EXPECT_EQ(file_text(frame), "frame") << c.what;
  }
}

// ffmpeg writes the unfinished file beside the MP4, told that it is an MP4, since its name does
// not say so; the arguments given come first, as they were. The file is a new one of this run,
// hidden and named after the MP4, never the name of a file that was there (a file of the user's
// named as an unfinished download, say), and it is gone once ffmpeg has failed.
TEST_F(Mp4AssemblyRun, FfmpegWritesAnMp4UnderANewNameOfThisRun) {
  const fs::path output = dir / "clip_anim.mp4";
  std::ofstream(dir / "clip_anim.mp4.part") << "a download of the user's";
  const fs::path records = program("records", "printf '%s\\n' \"$@\" > \"$0.args\"\nexit 1\n");
  auto started = Mp4Assembly::start(records, {"-y", "-i", "frames"}, output);
  ASSERT_TRUE(started.has_value()) << started.error().detail;
  const fs::path unfinished = started->unfinished();
  EXPECT_EQ(unfinished.parent_path(), dir);
  EXPECT_TRUE(unfinished.filename().string().starts_with(".clip_anim.mp4.tmp-")) << unfinished;
  EXPECT_EQ(end_of(*started), AssemblyState::Failed);
  EXPECT_EQ(file_text(fs::path(records) += ".args"),
            "-y\n-i\nframes\n-f\nmp4\n" + platform::path_to_utf8(unfinished) + "\n");
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"clip_anim.mp4.part", "records", "records.args"}));
  EXPECT_EQ(file_text(dir / "clip_anim.mp4.part"), "a download of the user's");
}

// A whole MP4 is a chain of top-level boxes that ends exactly at the end of the file, holding an
// ftyp, a moov (the index, which ffmpeg writes last) and an mdat. A file cut anywhere, or one
// whose index was never written (ffmpeg's trailer on a full disk), is not.
TEST_F(Mp4AssemblyRun, AWholeMp4IsAChainOfBoxesToTheEndOfTheFileWithItsIndex) {
  const auto box = [](std::string_view type, std::string_view body) {
    const std::uint32_t size = static_cast<std::uint32_t>(8 + body.size());
    std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
    return out + std::string(type) + std::string(body);
  };
  const std::string ftyp = box("ftyp", std::string("isom\0\0\x02\0", 8));
  const std::string moov = box("moov", "index");
  const std::string mdat = box("mdat", "frames");
  // An mdat with a 64-bit size (1, then the size after the type), and one running to the end (0).
  const std::string large_mdat = std::string("\0\0\0\x01" "mdat" "\0\0\0\0\0\0\0\x16", 16) + "frames";
  const std::string open_mdat = std::string("\0\0\0\0" "mdat", 8) + "frames to the end";
  const struct {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"ftyp, moov, mdat", ftyp + moov + mdat, true},
      {"ftyp, mdat, moov (ffmpeg's order)", ftyp + box("free", "") + mdat + moov, true},
      {"a 64-bit mdat", ftyp + moov + large_mdat, true},
      {"an mdat to the end", ftyp + moov + open_mdat, true},
      {"no index (a trailer never written)", ftyp + box("free", "") + mdat, false},
      {"no mdat", ftyp + moov, false},
      {"no ftyp", moov + mdat, false},
      {"the last box cut", ftyp + mdat + moov.substr(0, moov.size() - 1), false},
      {"a header cut", ftyp + moov + mdat + std::string("\0\0\0", 3), false},
      {"bytes after the last box", ftyp + moov + mdat + "xx", false},
      {"a box smaller than its header", ftyp + moov + mdat + std::string("\0\0\0\x04" "free", 8), false},
      {"a 64-bit size smaller than its header", ftyp + moov + std::string("\0\0\0\x01" "mdat" "\0\0\0\0\0\0\0\x08", 16), false},
      {"an mdat to the end, cut before its header", ftyp + moov + std::string("\0\0\0\0", 4), false},
      {"empty", "", false},
      {"the stand-in's whole MP4", stand_in_whole_mp4(), true},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "probe.mp4";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(is_whole_mp4(file), c.whole) << c.what;
  }
  EXPECT_FALSE(is_whole_mp4(dir / "missing.mp4"));
}

// The failure message quotes the last line of ffmpeg's error output that says anything.
TEST(Mp4ErrorOutput, TheLastLineThatSaysAnythingIsQuoted) {
  const struct {
    std::string_view output;
    std::string line;
  } cases[] = {
      {"", ""},
      {" \n\r\n\t", ""},
      {"Error writing trailer of x.mp4: No space left on device\n", "Error writing trailer of x.mp4: No space left on device"},
      {"[mp4 @ 0x1] first\nConversion failed!\n\n", "Conversion failed!"},
      {"frame=1\rframe=2\r  last words  \r\n", "last words"},
      {"no line break at the end", "no line break at the end"},
      {std::string_view("bad \xff byte\n"), "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_error_line(c.output), c.line) << c.output;
}

// The real ffmpeg, where there is one, over two frames written as the export writes them: the MP4
// made through its unfinished file replaces an earlier one and is a video of the frames' size.
TEST_F(Mp4AssemblyRun, TheRealFfmpegMakesTheMp4ThroughItsUnfinishedFile) {
  const auto real = find_tool("ffmpeg");
  if (!real || !find_tool("ffprobe")) GTEST_SKIP() << "ffmpeg absent";
  const std::vector<std::uint8_t> rgb(64 * 48 * 3, 120);
  for (std::uint64_t n = 1; n <= 2; ++n) {
    ASSERT_TRUE(
        write_file(dir / anim_frame_name("clip", n), encode_png(64, 48, PngColor::Rgb, 8, rgb, std::nullopt)).has_value());
  }
  const fs::path output = anim_video_path(dir, "clip");
  std::ofstream(output, std::ios::binary) << earlier_mp4;
  auto started = Mp4Assembly::start(*real, mp4_arguments(dir, "clip", 4.0f, 2), output);
  ASSERT_TRUE(started.has_value()) << started.error().detail;
  EXPECT_EQ(end_of(*started), AssemblyState::Made);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"clip_anim.mp4", "clip_anim_0001.png", "clip_anim_0002.png"}));
  const auto info = probe_video(output);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 48u);
}

// A program that cannot start is an error with the system's reason, and leaves nothing.
TEST_F(Mp4AssemblyRun, AProgramThatCannotStartIsAnError) {
  const auto started = Mp4Assembly::start(dir / "no-ffmpeg", {}, dir / "out.mp4");
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().kind, Mp4Problem::Kind::NotMade);
  EXPECT_FALSE(started.error().detail.empty());
  EXPECT_TRUE(files_in(dir).empty());
}

}  // namespace
}  // namespace ondarine
