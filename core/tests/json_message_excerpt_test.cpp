#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/message_excerpt.hpp"
#include "json/reader.hpp"
#include "params/record_json.hpp"
#include "presets/record_merge.hpp"
#include "store/project_text.hpp"
#include "store/settings.hpp"
#include "store/user_presets.hpp"

namespace ondarine {
namespace {

const std::string ellipsis = "\xE2\x80\xA6";

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(MessageExcerpt, KeepsShortValuesAndCutsLongOnesBetweenCharacters) {
  const std::string euro = "\xE2\x82\xAC";        // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";    // 4 bytes
  struct Case {
    const char* what;
    std::string value;
    std::string excerpt;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"short", "am", "am"},
      {"exactly 200", repeated("a", 200), repeated("a", 200)},
      {"201", repeated("a", 201), repeated("a", 200) + ellipsis},
      {"one megabyte", repeated("m", 1'000'000), repeated("m", 200) + ellipsis},
      {"200 three-byte characters", repeated(euro, 200), repeated(euro, 200)},
      {"201 three-byte characters", repeated(euro, 201), repeated(euro, 200) + ellipsis},
      {"four-byte characters", repeated(clef, 300), repeated(clef, 200) + ellipsis},
      {"a wide character across byte 200", repeated("a", 199) + euro + "bc",
       repeated("a", 199) + euro + ellipsis},
      {"stray continuation bytes count one each", repeated("\x80", 500), repeated("\x80", 200) + ellipsis},
      {"a lead byte without its continuation", repeated("\xE2", 300), repeated("\xE2", 200) + ellipsis},
      {"a lead byte cut short by the next lead", repeated("\xE2\x82", 300), repeated("\xE2\x82", 200) + ellipsis},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_excerpt(c.value), c.excerpt) << c.what;
    // Never longer than 200 characters of at most four bytes and the ellipsis.
    EXPECT_LE(message_excerpt(c.value).size(), 200u * 4 + ellipsis.size()) << c.what;
  }
  // A cut value that was well-formed UTF-8 stays so.
  EXPECT_TRUE(is_valid_utf8(message_excerpt(repeated("a", 199) + euro + "bc")));
  EXPECT_TRUE(is_valid_utf8(message_excerpt(repeated(clef, 300))));
}

// Every reader message that echoes a value read from a file quotes at most an excerpt of it.
TEST(MessageExcerpt, ReaderMessagesQuoteAtMostAnExcerptOfAValue) {
  const std::string huge = repeated("x", 1'000'000);
  const std::string quoted = repeated("x", 200) + ellipsis;
  const auto bounded = [&](const std::string& message) {
    EXPECT_LT(message.size(), 400u) << message.substr(0, 400);
    EXPECT_NE(message.find(quoted), std::string::npos) << message.substr(0, 400);
  };

  // A text where a number belongs, in the text reader.
  auto pattern = from_json_text<PatParams>(R"({"F":")" + huge + R"("})");
  ASSERT_FALSE(pattern.has_value());
  bounded(pattern.error());
  EXPECT_TRUE(pattern.error().starts_with("invalid type: string \"" + quoted + "\", expected f32"));

  // The same in a presets file.
  auto collection = parse_collection(R"({"app":"ondarine","collection":[{"id":"1","pat":{"F":")" + huge +
                                     R"("}}]})");
  ASSERT_FALSE(collection.has_value());
  bounded(collection.error());

  // An enumeration's unknown variant.
  auto settings = parse_settings(R"({"lang":")" + huge + R"("})", UiLang::En);
  ASSERT_FALSE(settings.has_value());
  bounded(settings.error());
  EXPECT_TRUE(settings.error().starts_with("unknown variant `" + quoted + "`, expected")) << settings.error();

  // A project of another program.
  auto project = parse_project(R"({"app":")" + huge + R"("})");
  ASSERT_FALSE(project.has_value());
  bounded(project.error());
  EXPECT_EQ(project.error(), "projet d'une autre application : " + quoted);

  // A text where a number belongs, merged as a JSON value.
  JsonValue patch = JsonValue::object();
  patch["F"] = huge;
  auto merged = try_merge_pat_params(PatParams{}, patch);
  ASSERT_FALSE(merged.has_value());
  bounded(merged.error());
  EXPECT_EQ(merged.error(), "pat.F: invalid type: string \"" + quoted + "\", expected f32");

  // Short values are quoted whole, as before.
  auto short_settings = parse_settings(R"({"lang":"De"})", UiLang::En);
  ASSERT_FALSE(short_settings.has_value());
  EXPECT_TRUE(short_settings.error().starts_with("unknown variant `De`, expected")) << short_settings.error();
}

}  // namespace
}  // namespace ondarine
