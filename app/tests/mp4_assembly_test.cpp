// ffmpeg making an animation's MP4 while the window goes on, with a stand-in ffmpeg that begins
// its file at once and ends only when the test says: asked without waiting, it runs until then,
// and each end leaves in the folder the new MP4 whole, or the earlier export's MP4 byte for byte
// (or none), beside the frames and nothing else. The new MP4 keeps the earlier one's mode and
// owner; one that cannot replace it is kept under a name that opens as a video; an ffmpeg that
// never started says what failed. What counts as a whole MP4, and the line of ffmpeg's error
// output that the failure message quotes.
#include "video/mp4_assembly.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "app/export_jobs.hpp"
#include "codec/png_encode.hpp"
#include "export/write_file.hpp"
#include "file_modes.hpp"
#include "platform/platform.hpp"
#include "stand_in_ffmpeg.hpp"
#include "video/find_tool.hpp"
#include "video/mp4_boxes.hpp"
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

// The new MP4 takes the mode of the earlier one it replaces, exactly, whatever the umask, and its
// owner and group (the tests run as root, who may give them); through a link, the mode of the
// link's target, the link staying a link. A first MP4 takes the umask's mode. While ffmpeg writes
// over an earlier MP4, its file is readable by its owner alone.
TEST_F(Mp4AssemblyRun, TheNewMp4KeepsTheModeAndOwnerOfTheOneItReplaces) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* what;
    std::optional<mode_t> earlier;  // the earlier MP4's mode; none: no earlier MP4
    bool through_link;
    mode_t umask;
    mode_t made;                    // the new MP4's mode
  } cases[] = {
      {"private", 0600, false, 022, 0600},
      {"shared with the group", 0640, false, 077, 0640},
      {"readable by all under a strict umask", 0644, false, 077, 0644},
      {"private, through a link", 0600, true, 022, 0600},
      {"first, umask 022", std::nullopt, false, 022, 0644},
      {"first, umask 027", std::nullopt, false, 027, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir / c.what;
    fs::create_directories(folder / "videos");
    const fs::path output = folder / "clip_anim.mp4";
    const fs::path target = c.through_link ? folder / "videos" / "kept.mp4" : output;
    if (c.through_link) fs::create_symlink("videos/kept.mp4", output);
    if (c.earlier) {
      std::ofstream(target, std::ios::binary) << earlier_mp4;
      ASSERT_EQ(::chmod(target.c_str(), *c.earlier), 0);
      if (root) ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    }
    const mode_t umask_before = ::umask(c.umask);
    auto started = Mp4Assembly::start(ffmpeg, {"-y", "-i", "frames"}, output);
    ::umask(umask_before);
    ASSERT_TRUE(started.has_value()) << started.error().detail;
    const fs::path unfinished = started->unfinished();
    EXPECT_EQ(unfinished.parent_path(), target.parent_path());
    ASSERT_TRUE(stand_in_started(unfinished).has_value());
    EXPECT_EQ(mode_of(unfinished), c.earlier ? 0600 : c.made);
    let_stand_in_end(unfinished, "");
    EXPECT_EQ(end_of(*started), AssemblyState::Made);
    fs::remove(fs::path(unfinished) += ".go");
    EXPECT_EQ(file_text(target), stand_in_whole_mp4());
    EXPECT_EQ(mode_of(target), c.made);
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(output)), c.through_link);
    if (root && c.earlier) {
      struct stat info {};
      ASSERT_EQ(::stat(target.c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, 4321u);
      EXPECT_EQ(info.st_gid, 8765u);
    }
  }
}

// A whole MP4 that cannot replace the earlier one (a folder holds its name) is kept beside it as
// ".NAME_anim.tmp-PID-N.mp4", which a video player opens; a file already under that name is never
// replaced: the MP4 then stays under its unfinished name, and the problem gives both reasons.
TEST_F(Mp4AssemblyRun, AnMp4ThatCannotReplaceTheEarlierOneIsKeptUnderANameThatOpensAsAVideo) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the kept name taken" : "the kept name free");
    const fs::path folder = dir / (taken ? "taken" : "free");
    const fs::path output = folder / "clip_anim.mp4";
    fs::create_directories(output);
    std::ofstream(output / "inside.txt") << "the user's";
    auto started = Mp4Assembly::start(ffmpeg, {"-y", "-i", "frames"}, output);
    ASSERT_TRUE(started.has_value()) << started.error().detail;
    const fs::path unfinished = started->unfinished();
    const std::string name = unfinished.filename().string();
    ASSERT_TRUE(name.starts_with(".clip_anim.mp4.tmp-")) << name;
    const fs::path kept = folder / (".clip_anim" + name.substr(std::string(".clip_anim.mp4").size()) + ".mp4");
    EXPECT_EQ(kept_mp4_path(unfinished, output), kept);
    ASSERT_TRUE(stand_in_started(unfinished).has_value());
    if (taken) std::ofstream(kept, std::ios::binary) << "a file of the user's";
    let_stand_in_end(unfinished, "");
    EXPECT_EQ(end_of(*started), AssemblyState::Failed);
    fs::remove(fs::path(unfinished) += ".go");
    ASSERT_TRUE(started->problem().has_value());
    const Mp4Problem& problem = *started->problem();
    EXPECT_EQ(problem.kind, Mp4Problem::Kind::NotReplaced);
    EXPECT_EQ(problem.file, taken ? unfinished : kept);
    EXPECT_TRUE(problem.detail.starts_with(output.string() + " : ")) << problem.detail;
    EXPECT_EQ(problem.detail.find(" ; " + kept.string() + " : ") != std::string::npos, taken) << problem.detail;
    EXPECT_EQ(file_text(problem.file), stand_in_whole_mp4());
    std::vector<std::string> expected{kept.filename().string(), "clip_anim.mp4"};
    if (taken) expected.push_back(name);
    std::ranges::sort(expected);
    EXPECT_EQ(files_in(folder), expected);
    if (taken) EXPECT_EQ(file_text(kept), "a file of the user's");
    EXPECT_EQ(files_in(output), std::vector<std::string>{"inside.txt"});
  }
}

// ffmpeg never started: its unfinished file could not be made (a missing folder, a link into a
// missing folder, a folder that is a file), or ffmpeg itself could not be run. The problem names
// what failed, the MP4's path or ffmpeg's, with the system's reason, and nothing is left.
TEST_F(Mp4AssemblyRun, AnFfmpegThatNeverStartedNamesWhatFailed) {
  std::ofstream(dir / "a file") << "not a folder";
  fs::create_symlink("missing/kept.mp4", dir / "linked_anim.mp4");
  const struct {
    const char* what;
    fs::path program;
    fs::path output;
    fs::path named;  // what the problem names
  } cases[] = {
      {"a missing folder", ffmpeg, dir / "missing" / "clip_anim.mp4", dir / "missing" / "clip_anim.mp4"},
      {"a link into a missing folder", ffmpeg, dir / "linked_anim.mp4", dir / "linked_anim.mp4"},
      {"a folder that is a file", ffmpeg, dir / "a file" / "clip_anim.mp4", dir / "a file" / "clip_anim.mp4"},
      {"no such ffmpeg", dir / "no-ffmpeg", dir / "clip_anim.mp4", dir / "no-ffmpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto started = Mp4Assembly::start(c.program, {}, c.output);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().kind, Mp4Problem::Kind::NotStarted);
    EXPECT_TRUE(started.error().detail.starts_with(c.named.string() + " : ")) << started.error().detail;
    EXPECT_GT(started.error().detail.size(), c.named.string().size() + 3) << started.error().detail;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"a file", "linked_anim.mp4"}));
  }
}

}  // namespace
}  // namespace ondarine
