/*
 * Checks how the command line is read, by two parsers with opposite rules. The options exist only
 * when a screenshot key is present, and a later value replaces an earlier one; the size is read on
 * its own, needs no screenshot key, and the first usable value wins. Two helpers put a program
 * name in front of the arguments under test, so a case lists only what a user would type. Most
 * checks are tables of argument lists with the result expected for each.
 */
#include "app/cli_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace ondarine {
namespace {

std::optional<ShotOptions> parse(std::vector<std::string> args) {
  // The options parser skips element 0, so without this name the first argument of each case would
  // be ignored.
  args.insert(args.begin(), "ondarine");
  return parse_cli_options(args);
}

std::optional<std::pair<float, float>> size_of(std::vector<std::string> args) {
  args.insert(args.begin(), "ondarine");
  return parse_size_option(args);
}

TEST(CliOptions, ExistOnlyWithTheScreenshotKey) {
  EXPECT_FALSE(parse({}).has_value());
  EXPECT_FALSE(parse({"--open=a.png", "--lang=en"}).has_value());
  // The program's own path is never an option, even when it reads like one.
  EXPECT_FALSE(parse_cli_options(std::vector<std::string>{"--screenshot=x.png"}).has_value());
  // The size reader, unlike the options, looks at the program's path too.
  EXPECT_EQ(parse_size_option(std::vector<std::string>{"--size=640x480"}), (std::pair{640.0f, 480.0f}));
  // A key without "=" still counts as present and leaves the path empty.
  const auto bare = parse({"--screenshot"});
  ASSERT_TRUE(bare.has_value());
  EXPECT_TRUE(bare->path.empty());
  EXPECT_FALSE(bare->started);
  EXPECT_EQ(bare->settled_frames, 0u);
}

TEST(CliOptions, ReadsEveryKeySplitAtTheFirstEquals) {
  // "--left" comes twice: "fx" is replaced by "fx=1". The size, the unknown "--selftest" and the
  // empty argument must not disturb the other options.
  const auto options = parse({"--screenshot=out/a=b.png", "--open=p.png", "--project=pr.json", "--anim-out=frames",
                              "--preset=stipple", "--left=fx", "--right=out", "--lang=en", "--view=tone",
                              "--dialog=about", "--zoom=1", "--left=fx=1", "--theme=light", "--quick=0", "--size=800x600",
                              "--selftest", ""});
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->path, "out/a=b.png");
  // An empty optional never equals a path, so this also fails when the key was not read.
  EXPECT_EQ(options->open, std::filesystem::path("p.png"));
  EXPECT_EQ(options->project, std::filesystem::path("pr.json"));
  EXPECT_EQ(options->anim_out, std::filesystem::path("frames"));
  EXPECT_EQ(options->preset, "stipple");
  EXPECT_EQ(options->left, "fx=1");  // split at the first "=" only
  EXPECT_EQ(options->right, "out");
  EXPECT_EQ(options->lang, "en");
  EXPECT_EQ(options->view, "tone");
  EXPECT_EQ(options->dialog, "about");
  EXPECT_TRUE(options->zoom);
  EXPECT_TRUE(options->theme_light);
  // Given as "--quick=0": the key's presence turns it on, whatever the value.
  EXPECT_TRUE(options->quick);
}

TEST(CliOptions, LastValueWinsAndValuesAreExact) {
  // Zoom needs exactly "1" and the theme exactly "light"; any other later value turns them off
  // again. Keys are case-sensitive too, so "--ZOOM=1" changes nothing.
  const struct {
    std::vector<std::string> args;
    bool zoom, light, quick;
  } cases[] = {
      {{"--screenshot=s.png", "--zoom=1", "--zoom=0"}, false, false, false},
      {{"--screenshot=s.png", "--zoom"}, false, false, false},
      {{"--screenshot=s.png", "--theme=Light"}, false, false, false},
      {{"--screenshot=s.png", "--theme=light", "--theme=dark"}, false, false, false},
      {{"--screenshot=s.png", "--quick"}, false, false, true},
      {{"--Screenshot=s.png", "--screenshot=t.png", "--ZOOM=1"}, false, false, false},
  };
  for (const auto& c : cases) {
    const auto options = parse(c.args);
    ASSERT_TRUE(options.has_value()) << c.args.back();
    EXPECT_EQ(options->zoom, c.zoom) << c.args.back();
    EXPECT_EQ(options->theme_light, c.light) << c.args.back();
    EXPECT_EQ(options->quick, c.quick) << c.args.back();
  }
  // Options placed before the screenshot key count as well.
  const auto twice = parse({"--open=a.png", "--screenshot=s.png", "--open=b.png"});
  EXPECT_EQ(twice->open, std::filesystem::path("b.png"));
  EXPECT_EQ(twice->path, "s.png");
}

TEST(CliOptions, SkipsArgumentsThatAreNotUtf8) {
  // The bytes FF and FE never occur in UTF-8. Only that argument is dropped; the screenshot key
  // beside it still yields options.
  const auto options = parse({"--screenshot=s.png", std::string("--open=\xff\xfe.png")});
  ASSERT_TRUE(options.has_value());
  EXPECT_FALSE(options->open.has_value());
  // C3 opens a two-byte character that never ends, so the screenshot argument itself is dropped
  // and no options remain.
  EXPECT_FALSE(parse({std::string("--screenshot=\xc3")}).has_value());
  EXPECT_EQ(parse({"--screenshot=é.png"})->path, "é.png");
}

TEST(CliOptions, AnEmptyAnimationFolderIsNoFolder) {
  EXPECT_FALSE(parse({"--screenshot=a.png", "--anim-out="})->anim_out.has_value());
  EXPECT_FALSE(parse({"--screenshot=a.png", "--anim-out"})->anim_out.has_value());
  // A later empty value clears the folder given earlier, instead of being passed over.
  EXPECT_FALSE(parse({"--screenshot=a.png", "--anim-out=frames", "--anim-out="})->anim_out.has_value());
  EXPECT_EQ(parse({"--screenshot=a.png", "--anim-out=", "--anim-out=frames"})->anim_out, std::filesystem::path("frames"));
}

TEST(SizeOption, TheWindowSizeCheck) {
  const float inf = std::numeric_limits<float>::infinity();
  // Both sides must lie from 1 to max_window_side, bounds included. NaN fails every ordered
  // comparison, so a check that only rejects values below or above the bounds would let it
  // through.
  const struct {
    float width, height;
    bool usable;
  } cases[] = {
      {1360.0f, 860.0f, true},   {1.0f, 1.0f, true},         {max_window_side, max_window_side, true},
      {-5.0f, 860.0f, false},    {1360.0f, -5.0f, false},    {0.0f, 0.0f, false},
      {0.4f, 860.0f, false},     {1e-40f, 860.0f, false},    {1360.0f, inf, false},
      {3e38f, 860.0f, false},    {1360.0f, 3e38f, false},    {std::nanf(""), 860.0f, false},
      {max_window_side + 1.0f, 860.0f, false},
  };
  for (const auto& c : cases) EXPECT_EQ(window_size_usable(c.width, c.height), c.usable) << c.width << " x " << c.height;
  // "--size=" takes the same check.
  EXPECT_FALSE(size_of({"--size=3e38x600"}).has_value());
  // With the next line this pins the limit: 8192 passes, 8193 does not.
  EXPECT_FALSE(size_of({"--size=8193x600"}).has_value());
  EXPECT_TRUE(size_of({"--size=8192x600"}).has_value());
}

TEST(SizeOption, FirstReadableFiniteSizeOfAtLeastOnePoint) {
  using Size = std::optional<std::pair<float, float>>;
  // An unusable size is passed over and the search goes on: 0.5x600 is below one point, so 900x700
  // is taken. 1e40 is beyond the float range, and "--size 800x600" is one argument with a space,
  // not the key with "=".
  const struct {
    std::vector<std::string> args;
    Size size;
  } cases[] = {
      {{"--size=800x600"}, std::pair{800.0f, 600.0f}},
      {{"--size=1600x900", "--size=800x600"}, std::pair{1600.0f, 900.0f}},
      {{"--size=800"}, std::nullopt},
      {{"--size=wx600"}, std::nullopt},
      {{"--size=wide"}, std::nullopt},
      {{"--size=800x600x2"}, std::nullopt},
      {{"--size=1360.5x860.25"}, std::pair{1360.5f, 860.25f}},
      {{"--size=0x600"}, std::nullopt},
      {{"--size=-800x600"}, std::nullopt},
      {{"--size=infx600"}, std::nullopt},
      {{"--size=nanx600"}, std::nullopt},
      {{"--size=800x1e40"}, std::nullopt},
      {{"--size=0.5x600", "--size=900x700"}, std::pair{900.0f, 700.0f}},
      {{"--size 800x600"}, std::nullopt},
      {{"--size=wide", "--size=1024.5x700"}, std::pair{1024.5f, 700.0f}},
  };
  for (const auto& c : cases) EXPECT_EQ(size_of(c.args), c.size) << c.args.front();
}

}  // namespace
}  // namespace ondarine
