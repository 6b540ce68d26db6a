#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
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

// A paste asks the clipboard's holder for one type only, the best of those it offers, so that a
// holder that never answers is waited for once.
TEST(Desktop, APasteAsksForTheBestOfferedTypeOnly) {
  using Types = std::vector<std::string>;
  const Types readable{"image/png", "image/jpeg", "image/gif", "image/bmp", "image/x-bmp", "image/x-MS-bmp",
                       "image/tiff"};
  struct Case {
    Types offered;
    std::optional<std::string> image;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      // A browser's picture: PNG before the lossy and the older types, whatever the order offered.
      {{"TARGETS", "TIMESTAMP", "image/bmp", "image/jpeg", "image/png", "text/html"}, "image/png", std::nullopt},
      {{"image/gif", "image/jpeg"}, "image/jpeg", std::nullopt},
      // Any letter case; the holder's own spelling is asked for.
      {{"IMAGE/TIFF", "image/gif"}, "IMAGE/TIFF", std::nullopt},
      {{"image/x-ms-bmp"}, "image/x-ms-bmp", std::nullopt},
      // WebP only where the picture reader takes it; a type that is no picture never.
      {{"image/webp", "image/svg+xml", "application/x-qt-image"}, std::nullopt, std::nullopt},
      // Text: UTF-8 first, then the older X encodings.
      {{"STRING", "UTF8_STRING", "TEXT"}, std::nullopt, "UTF8_STRING"},
      {{"STRING", "COMPOUND_TEXT"}, std::nullopt, "COMPOUND_TEXT"},
      {{"text/plain;charset=utf-8", "STRING"}, std::nullopt, "text/plain;charset=utf-8"},
      {{"image/png", "STRING"}, "image/png", "STRING"},
      // Nothing offered (a holder that gave no list): nothing asked.
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string offered;
    for (const std::string& type : c.offered) offered += type + " ";
    EXPECT_EQ(best_image_type(c.offered, readable), c.image) << offered;
    EXPECT_EQ(best_text_type(c.offered), c.text) << offered;
  }
  EXPECT_EQ(best_image_type({"image/webp", "image/jpeg"}, {"image/jpeg", "image/webp"}), "image/jpeg");
  EXPECT_EQ(best_image_type({"image/webp"}, {"image/jpeg", "image/webp"}), "image/webp");
  EXPECT_EQ(best_image_type({"image/png"}, {}), std::nullopt);
}

// A picture or a text this program put on the clipboard is read back whole, and at once: it answers
// its own requests (needs a display; skipped without one).
TEST(Desktop, OwnClipboardReadsBackAtOnce) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  RgbaImage picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {250, 10, 10, 255, 10, 250, 10, 128, 10, 10, 250, 255,
                    30, 60, 90, 255, 120, 150, 180, 0,   210, 240, 0, 255};
  ASSERT_TRUE(set_clipboard_image(picture));
  const auto start = std::chrono::steady_clock::now();
  const std::optional<RgbaImage> image = clipboard_image();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->height, 2u);
  // Fully opaque pixels come back as they went (PNG on the way); the others keep their alpha.
  for (std::size_t i : {0u, 2u, 3u, 5u}) {
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(image->pixels[i * 4 + c], picture.pixels[i * 4 + c]) << i;
  }
  EXPECT_EQ(image->pixels[1 * 4 + 3], 128);
  EXPECT_EQ(image->pixels[4 * 4 + 3], 0);
  set_clipboard_text("collé « ici »");
  EXPECT_EQ(clipboard_text(), std::optional<std::string>("collé « ici »"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the reads waited on themselves";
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
