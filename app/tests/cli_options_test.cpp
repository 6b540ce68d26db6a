#include <gtest/gtest.h>

#include "app/cli_options.hpp"

namespace ondarine {
namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, ExistOnlyWithScreenshotAndTakeTheLastValueOfAKey) {
  EXPECT_FALSE(parse_cli_options({"ondarine", "--open=a.png", "--lang=en"}).has_value());
  EXPECT_FALSE(parse_cli_options({"--screenshot=program-path-is-skipped"}).has_value());

  auto bare = parse_cli_options({"ondarine", "--screenshot"});
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->path.empty());

  auto options = parse_cli_options({"ondarine", "--screenshot=out.png", "--open=a.png", "--open=b.png", "",
                                    "--zoom=1", "--zoom=0", "--theme=Light", "--quick=0", "--lang=en",
                                    "--view=src", "--dialog=about", "--size=800x600", "--left=fx=1"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->path, "out.png");
  EXPECT_EQ(options->open, std::filesystem::path("b.png"));
  EXPECT_FALSE(options->zoom);
  EXPECT_FALSE(options->theme_light);
  EXPECT_TRUE(options->quick);
  EXPECT_EQ(options->lang, "en");
  EXPECT_EQ(options->view, "src");
  EXPECT_EQ(options->dialog, "about");
  EXPECT_EQ(options->left, "fx=1");  // split at the first "=" only
  EXPECT_FALSE(options->started);
  EXPECT_EQ(options->settled_frames, 0u);
  EXPECT_TRUE(parse_cli_options({"x", "--screenshot=", "--theme=light", "--zoom=1"})->theme_light);
}

TEST(CliOptions, SizeIsTheFirstReadableOne) {
  struct Case {
    Args args;
    std::optional<std::pair<float, float>> expected;
  };
  const Case cases[] = {
      {{"ondarine", "--size=800x600"}, std::pair{800.0f, 600.0f}},
      {{"ondarine", "--size=1600x900", "--size=800x600"}, std::pair{1600.0f, 900.0f}},
      {{"ondarine", "--size=wide", "--size=1024.5x700"}, std::pair{1024.5f, 700.0f}},
      {{"ondarine", "--size=800"}, std::nullopt},
      {{"ondarine", "--size=ax600"}, std::nullopt},
      {{"ondarine", "--size=800x600x2"}, std::nullopt},
      {{"--size=640x480"}, std::pair{640.0f, 480.0f}},  // the program path counts too
      {{"ondarine"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_size_option(c.args), c.expected) << c.args.back();
}

}  // namespace
}  // namespace ondarine
