/*
 * Pins the JSON reader's results and exact error texts, and the writer's two layouts. Most cases
 * parse a literal into a JsonValue and then inspect either the value or the message with its line
 * and column. read_json_file_text adds the byte order mark and UTF-8 rules for file contents on
 * top of what read_json_text accepts. The writer tests feed it a value the reader produced, so a
 * reader fault can show up there too.
 */
#include "json/codec.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ondarine {
namespace {

// Lines and columns in the expected errors start at 1; column 0 appears when nothing was read. At
// an early end the column is that of the last character, as in "[1" at column 2, while a trailing
// comma is reported at the closing bracket after it.
struct ErrorCase {
  const char* text;
  const char* error;
};

// Token-level failures of the strict reader, with the place each one is reported at.
TEST(JsonReader, TokenErrorsHaveExactMessagesAndPlaces) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"trux", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                    "column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1]\n\n  [2]", "trailing characters at line 3 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"[1] // note", "trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) {
    const auto result = read_json_text<JsonValue>(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.error) << c.text;
  }
}

// An object of many keys keeps them in their order, one entry per key, the later of two
// repeated ones winning wherever the repeat comes, as a small one does.
TEST(JsonReader, LargeObjectsKeepTheirKeysInOrderAndTheLaterRepeat) {
  for (const int keys : {3, 15, 16, 17, 2000}) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats the first and the last key after all the others. With 3 keys the text holds k0, k1,
    // k2, k0, k2, and the value must still have 3 entries.
    text += "\"k0\":\"first again\",\"k" + std::to_string(keys - 1) + "\":[\"last again\"]}";
    const auto value = read_json_text<JsonValue>(text);
    ASSERT_TRUE(value.has_value()) << value.error();
    ASSERT_EQ(value->size(), static_cast<std::size_t>(keys)) << keys;
    int i = 0;
    // A repeat replaces the value but leaves the key at its first position, so k0 still comes
    // first instead of moving to the end.
    for (auto it = value->begin(); it != value->end(); ++it, ++i) EXPECT_EQ(it.key(), "k" + std::to_string(i));
    EXPECT_EQ((*value)["k0"], "first again") << keys;
    EXPECT_EQ((*value)["k" + std::to_string(keys - 1)], JsonValue::array({"last again"})) << keys;
    // With two keys, k1 would itself be the repeated last key and no longer hold 1.
    if (keys > 2) EXPECT_EQ((*value)["k1"], 1) << keys;
  }
}

TEST(JsonReader, ReadsValuesWithEscapesAndNumberKinds) {
  const auto value = read_json_text<JsonValue>(
      " {\"s\": \"a\\tb\\u00e9\\ud83d\\ude00/\", \"n\": [1, -2, 2.0, -0, 1e-400, 18446744073709551616],"
      " \"n\": true} ");
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ((*value)["s"], "a\tb\xC3\xA9\xF0\x9F\x98\x80/");
  // The later of two repeated keys wins in a value.
  EXPECT_EQ((*value)["n"], true);
  const auto numbers = read_json_text<JsonValue>("[1, -2, 2.0, -0, 1e-400, 18446744073709551616]");
  ASSERT_TRUE(numbers.has_value());
  EXPECT_TRUE((*numbers)[0].is_number_unsigned());
  EXPECT_TRUE((*numbers)[1].is_number_integer());
  EXPECT_TRUE((*numbers)[2].is_number_float());
  EXPECT_EQ((*numbers)[3], 0);  // -0 is an integer
  // Too small a magnitude becomes zero, whereas too large a one, such as 1e999, is an error.
  EXPECT_EQ((*numbers)[4].get<double>(), 0.0);
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, so it falls
  // back to floating point.
  EXPECT_TRUE((*numbers)[5].is_number_float());
}

TEST(JsonReader, NestingIsLimitedTo128Levels) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(read_json_text<JsonValue>(nested(128)).has_value());
  const auto deep = read_json_text<JsonValue>(nested(129));
  ASSERT_FALSE(deep.has_value());
  // The error comes at the 129th opening bracket, before any closing one is read.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, FileTextSkipsLeadingByteOrderMarksAndNeedsUtf8) {
  // Several marks in a row are skipped here, while read_json_text refuses even one. Past the
  // start, a mark is an ordinary unexpected character, as the next case shows.
  EXPECT_TRUE(read_json_file_text<JsonValue>("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[]").has_value());
  const auto inner = read_json_file_text<JsonValue>("[\xEF\xBB\xBF]");
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error(), "expected value at line 1 column 2");
  EXPECT_FALSE(read_json_file_text<JsonValue>("\"\xFF\"").has_value());
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
  const auto value = read_json_text<JsonValue>(
      "{\"a\": [], \"b\": {}, \"c\": [1, {\"d\": null}], \"e\": \"t\\u0001\\\"\\\\/\\u00e9\"}");
  ASSERT_TRUE(value.has_value());
  std::string pretty;
  write_json_pretty(*value, pretty);
  // Empty lists and objects stay on one line, and no newline follows the last brace. The é that
  // came in as an escape goes out as raw UTF-8, and the slash is left unescaped.
  EXPECT_EQ(pretty,
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null\n"
            "    }\n"
            "  ],\n"
            "  \"e\": \"t\\u0001\\\"\\\\/\xC3\xA9\"\n"
            "}");
  std::string compact;
  write_json_compact(*value, compact);
  EXPECT_EQ(compact, "{\"a\":[],\"b\":{},\"c\":[1,{\"d\":null}],\"e\":\"t\\u0001\\\"\\\\/\xC3\xA9\"}");
}

TEST(JsonWriter, EscapesControlBytes) {
  std::string out;
  append_json_string(out, std::string("\b\t\n\f\r\x1f\x7f", 7));
  EXPECT_EQ(out, "\"\\b\\t\\n\\f\\r\\u001f\x7f\"");
}

}  // namespace
}  // namespace ondarine
