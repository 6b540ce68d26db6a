/*
 * Checks the parts of the video code that need no real ffmpeg: reading ffprobe's text, building
 * ffmpeg's argument list and finding the tools on disk. The parsing and argument tests pass plain
 * strings and numbers and compare whole results. The search tests build a small folder tree of
 * dummy tools per test and hand its places to the search directly, so the machine's own
 * installation plays no part. The last test puts a shell script named ffprobe first on PATH and
 * runs the real probe against it, to check how output and errors are collected.
 */
#include "video/find_tool.hpp"
#include "video/frame_reader.hpp"
#include "video/video_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace ondarine {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* path_separator = ";";
#else
constexpr const char* path_separator = ":";
#endif

// A denominator that is zero or unreadable counts as 1, so "30/0" gives 30 and "50/x" gives 50; an
// unreadable numerator gives 0.
TEST(VideoProbe, FrameRateTexts) {
  const struct {
    const char* text;
    float fps;
  } cases[] = {
      {"30000/1001", 30000.0f / 1001.0f}, {"0/0", 0.0f},   {"25", 25.0f},   {"30/0", 30.0f},
      {"abc/2", 0.0f},                    {"50/x", 50.0f}, {"N/A", 0.0f},   {"", 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(parse_frame_rate(c.text), c.fps) << c.text;
  EXPECT_NEAR(parse_frame_rate("30000/1001"), 29.97003f, 1e-5f);
}

TEST(VideoProbe, OutputLines) {
  // A later line replaces an earlier one with the same key, hence 360 and not 10. A plus sign,
  // blanks around key and value, and carriage returns are tolerated; unknown lines are passed
  // over.
  const VideoInfo info = parse_probe_output(
      "width=+640\r\nheight=10\nheight = 360 \nr_frame_rate=25/1\nnonsense\n"
      "codec=h264\nduration=12.5\r\n");
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 360u);
  EXPECT_FLOAT_EQ(info.fps, 25.0f);
  EXPECT_FLOAT_EQ(info.duration, 12.5f);

  // Negative, too large and non-numeric values become 0 instead of wrapping round.
  const VideoInfo odd = parse_probe_output("width=-4\nheight=99999999999\nduration=N/A");
  EXPECT_EQ(odd.width, 0u);
  EXPECT_EQ(odd.height, 0u);
  EXPECT_EQ(odd.duration, 0.0f);

  // A quarter turn swaps the size, since ffmpeg delivers the frames turned upright.
  for (const char* rotation : {"rotation=-90", "rotation=90", "TAG:rotate=270"}) {
    const VideoInfo turned =
        parse_probe_output(std::string("width=64\nheight=48\n") + rotation + "\n");
    EXPECT_EQ(turned.width, 48u) << rotation;
    EXPECT_EQ(turned.height, 64u) << rotation;
  }
  // A half turn keeps width and height in place.
  const VideoInfo upside_down = parse_probe_output("width=64\nheight=48\nrotation=-180\n");
  EXPECT_EQ(upside_down.width, 64u);
}

TEST(FrameArguments, RangeRateAndNumbers) {
  const fs::path video = "/videos/clip.mp4";
  // With start and end at 0 neither -ss nor -t appears, so the whole file is read.
  const std::vector<std::string> whole = {"-v", "error", "-nostdin", "-i", "/videos/clip.mp4",
                                          "-vf", "fps=6", "-f", "rawvideo", "-pix_fmt", "rgba",
                                          "-"};
  EXPECT_EQ(frame_arguments(video, 0.0f, 0.0f, 6.0f), whole);

  // The end is turned into a length: 5 - 2 = 3 seconds after -t. Here -ss stands before -i and so
  // seeks in the input.
  const std::vector<std::string> range = {"-v", "error", "-nostdin", "-ss", "2", "-i",
                                          "/videos/clip.mp4", "-t", "3", "-vf", "fps=1.5", "-f",
                                          "rawvideo", "-pix_fmt", "rgba", "-"};
  EXPECT_EQ(frame_arguments(video, 2.0f, 5.0f, 1.5f), range);

  // A rate of zero or below is raised to 0.1. Index 6 is the value after -vf when no range is
  // given.
  for (const float fps : {0.0f, -3.0f}) {
    const auto args = frame_arguments(video, 0.0f, 0.0f, fps);
    EXPECT_EQ(args[6], "fps=0.1") << fps;
  }
  // Numbers come out in plain decimals, short and without an exponent.
  EXPECT_EQ(ffmpeg_number(0.1f), "0.1");
  EXPECT_EQ(ffmpeg_number(1e10f), "10000000000");
  // A relative name can neither be read as an option nor as a protocol.
  EXPECT_EQ(frame_arguments("-x:y.mp4", 0.0f, 0.0f, 6.0f)[4], "file:-x:y.mp4");
}

TEST(FindTool, PatternEscape) {
  // "%" starts a number field in ffmpeg's file name patterns, so a literal one is doubled.
  EXPECT_EQ(ffmpeg_pattern_escape("100%_anim_"), "100%%_anim_");
  EXPECT_EQ(ffmpeg_pattern_escape("plain"), "plain");
}

class FindToolPlaces : public testing::Test {
 protected:
  void SetUp() override {
    // CTest runs each test in its own process, side by side: each gets a folder of its own.
    root_ = fs::path(testing::TempDir()) /
            ("ondarine-find-tool-" + std::to_string(platform::process_id()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A text file will do, since these tests look the tool up without running it.
  fs::path make_tool(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path file = folder / ("ffmpeg" + platform::executable_suffix());
    std::ofstream(file) << "tool";
    return file;
  }

  fs::path root_;
};

TEST_F(FindToolPlaces, BesideTheProgramBeforePath) {
  // Both places hold the tool, so the first check proves the order; clearing the program folder
  // then lets the PATH entry win, past a folder that does not exist.
  const fs::path beside = make_tool(root_ / "program");
  const fs::path on_path = make_tool(root_ / "bin");
  ToolSearchPlaces places;
  places.program_dir = root_ / "program";
  places.path_variable = (root_ / "missing").string() + path_separator + (root_ / "bin").string();
  EXPECT_EQ(find_tool_in(places, "ffmpeg"), beside);
  places.program_dir.clear();
  EXPECT_EQ(find_tool_in(places, "ffmpeg"), on_path);
  EXPECT_EQ(find_tool_in(places, "ffprobe"), std::nullopt);
  // A folder named like the tool is not a hit.
  fs::create_directories(root_ / "dirs" / "ffprobe");
  places.path_variable = (root_ / "dirs").string();
  EXPECT_EQ(find_tool_in(places, "ffprobe"), std::nullopt);
}

TEST_F(FindToolPlaces, PackageFoldersThreeLevelsDeep) {
  const fs::path packages = root_ / "Packages";
  make_tool(packages / "Other.Package" / "bin");
  ToolSearchPlaces places;
  places.winget_packages_dir = packages;
  EXPECT_EQ(find_tool_in(places, "ffmpeg"), std::nullopt);  // name lacks "ffmpeg"

  // The deep copy is made first and must stay unfound on its own: d lies four levels below the
  // package folder, c three. The package name matches "ffmpeg" regardless of case.
  const fs::path deep = make_tool(packages / "FFmpeg-Build" / "a" / "b" / "c" / "d");
  EXPECT_EQ(find_tool_in(places, "ffmpeg"), std::nullopt);  // four levels below
  const fs::path found = make_tool(packages / "FFmpeg-Build" / "a" / "b" / "c");
  EXPECT_EQ(find_tool_in(places, "ffmpeg"), found);
  // With four levels allowed both copies are in reach, and the shallower one is returned.
  EXPECT_EQ(find_in_dir(packages / "FFmpeg-Build", "ffmpeg" + platform::executable_suffix(), 4),
            found);
  (void)deep;
}

#ifndef _WIN32
// A stand-in ffprobe on PATH that floods its error output before it answers.
TEST_F(FindToolPlaces, ProbeReadsAToolThatFillsItsErrorOutputFirst) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  const auto install = [&](const std::string& body) {
    std::ofstream(bin / "ffprobe") << "#!/bin/sh\n" << body;
    fs::permissions(bin / "ffprobe", fs::perms::owner_all);
  };
  // The script's folder goes in front of the old PATH, which must stay because the script itself
  // calls head and tr.
  const std::string path = platform::env("PATH").value_or("");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  // A million bytes is more than a pipe holds: a probe that read standard output to its end before
  // the error output would wait forever. The clip need not exist, as the script ignores its
  // arguments.
  install("head -c 1000000 /dev/zero | tr '\\0' e >&2\necho width=64\necho height=48\n");
  auto info = probe_video(root_ / "clip.mp4");
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 48u);

  // This script ends with status 0 but names no size, so the probe must fail and quote the error
  // output, with its final line break gone before the closing parenthesis.
  install("echo codec=none\nhead -c 200000 /dev/zero | tr '\\0' e >&2\necho ' no stream' >&2\n");
  auto unreadable = probe_video(root_ / "clip.mp4");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().starts_with("vidéo illisible (eee")) << unreadable.error().substr(0, 40);
  EXPECT_TRUE(unreadable.error().ends_with("e no stream)")) << unreadable.error().substr(unreadable.error().size() - 40);
  ::setenv("PATH", path.c_str(), 1);
}
#endif

}  // namespace
}  // namespace ondarine
