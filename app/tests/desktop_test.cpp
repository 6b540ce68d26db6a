#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/platform.hpp"

namespace ondarine::platform {
namespace {

TEST(Desktop, FiltersMatchExtensionsInAnyCase) {
  EXPECT_EQ(any_case_pattern("png"), "*.[pP][nN][gG]");
  EXPECT_EQ(any_case_pattern("tif"), "*.[tT][iI][fF]");
  EXPECT_EQ(any_case_pattern("mp4"), "*.[mM][pP]4");
}

TEST(Desktop, OnlyWebAddressesGoToTheBrowser) {
  struct Case {
    const char* address;
    bool web;
  };
  const Case cases[] = {
      {"https://example.org/ondarine", true}, {"http://example.org", true},  {"HTTPS://EXAMPLE.ORG", true},
      {"https://", false},                    {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},              {"--help", false},             {"", false},
      {"ftp://example.org", false},           {" https://example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_web_address(c.address), c.web) << c.address;
  // Refused before any opener is started.
  EXPECT_FALSE(open_url("file:///etc/passwd").has_value());
  EXPECT_FALSE(open_url("--version").has_value());
}

// Each file dialog asks the window first: once a close is asked, none is shown and each
// answers as cancelled; while none is asked, or with no question installed, they are shown.
TEST(Desktop, ACloseOfTheWindowCancelsEveryFileDialogUnshown) {
  int shown = 0;
  set_file_dialog_stand_in([&](const FileDialogRequest&) {
    ++shown;
    return std::vector<std::filesystem::path>{"/tmp/chosen"};
  });
  struct Answers {
    bool images, json, video, save, folder;
  };
  auto ask_all = [] {
    return Answers{!pick_image_files(false).empty(), pick_json_file().has_value(), pick_video_file().has_value(),
                   save_file_dialog("a.svg", "svg", "SVG").has_value(), pick_folder("Folder", "Select").has_value()};
  };
  struct Case {
    const char* name;
    std::optional<bool> closing;  // none: no question installed
    bool answered;
  };
  const Case cases[] = {{"no question", std::nullopt, true}, {"no close", false, true}, {"close asked", true, false}};
  for (const Case& c : cases) {
    shown = 0;
    if (c.closing) {
      set_window_closing_question([closing = *c.closing] { return closing; });
    } else {
      set_window_closing_question({});
    }
    const Answers answers = ask_all();
    for (bool answer : {answers.images, answers.json, answers.video, answers.save, answers.folder})
      EXPECT_EQ(answer, c.answered) << c.name;
    EXPECT_EQ(shown, c.answered ? 5 : 0) << c.name;
  }
  set_window_closing_question({});
  set_file_dialog_stand_in({});
}

}  // namespace
}  // namespace ondarine::platform
