// What reading a JSON text may keep in memory: texts within their file limit whose few bytes
// stand for many values (empty lists, empty records) are read, or refused with the reader's
// error, in memory bounded by a small multiple of their size, and never end the program.
#include "address_limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "json/codec.hpp"
#include "json/reader.hpp"
#include "params/record_json.hpp"
#include "params/record_tables.hpp"
#include "store/file_text.hpp"
#include "store/project_text.hpp"
#include "store/settings.hpp"
#include "store/user_presets.hpp"

namespace ondarine {
namespace {

// "head", then `unit` repeated with "," between until the text is about `bytes` long, then "tail".
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + head.size() + tail.size() + unit.size() + 1);
  text += head;
  text += unit;
  while (text.size() + unit.size() + 1 + tail.size() <= bytes) {
    text += ',';
    text += unit;
  }
  text += tail;
  return text;
}

// "read" when the reader gives the value, else its error.
template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  return result ? std::string("read") : result.error();
}

TEST(JsonMemory, ValuesTheTextCannotPayForAreRefusedWithThePlace) {
  // Each empty record stands for a whole preset, hundreds of times its three bytes.
  const std::string text = repeated("{\"app\":\"ondarine\",\"collection\":[", "{}", "]}", 1u << 20);
  const auto collection = parse_collection(text);
  ASSERT_FALSE(collection.has_value());
  EXPECT_TRUE(collection.error().starts_with("memory limit exceeded at line 1 column ")) << collection.error();
  // The same text with far fewer records reads as before.
  const auto small = parse_collection("{\"app\":\"ondarine\",\"collection\":[{},{\"name\":\"b\"}]}");
  ASSERT_TRUE(small.has_value()) << small.error();
  ASSERT_EQ(small->collection.size(), 2u);
  EXPECT_EQ(small->collection[1].name, "b");
  // Empty lists cost less than the allowance asks of each byte: they are read.
  const auto lists = read_json_text<FactoryPreset>(repeated("{\"key\":\"a\",\"pat\":{\"x\":[", "[]", "]},\"img\":{}}", 1u << 20));
  ASSERT_TRUE(lists.has_value()) << lists.error();
}

#if !defined(_WIN32)
TEST(JsonMemory, LargeTextsOfEmptyValuesAreReadOrRefusedWithinAMultipleOfTheirSize) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // A sixteenth of the largest text a file may hold (the benchmark reads the largest ones), with
  // room for what its allowance lets it keep and the text itself: the texts of the first version
  // took 20 to 40 times their size here, and those made of records hundreds of times.
  const std::size_t size = max_json_text_bytes / 16;
  const std::uint64_t headroom =
      JsonReader::kept_bytes_floor + JsonReader::kept_bytes_per_text_byte * size + std::uint64_t{8} * size;
  using Read = std::function<std::string(const std::string&)>;
  const char* const read = "read";
  const char* const refused = "memory limit exceeded at line 1 column ";
  const Read collection = [](const std::string& t) { return outcome(parse_collection(t)); };
  const Read list = [](const std::string& t) { return outcome(parse_preset_list(t)); };
  const Read gallery = [](const std::string& t) { return outcome(parse_factory_preset_list(t)); };
  const Read settings = [](const std::string& t) { return outcome(parse_settings(t, UiLang::En)); };
  const Read state = [](const std::string& t) { return outcome(from_json_text<State>(t)); };
  const Read project = [](const std::string& t) { return outcome(parse_project(t)); };
  const struct {
    const char* what;
    std::string head, unit, tail;
    Read read;
    const char* outcome;  // "read", or how the reader's error starts
  } cases[] = {
      // What costs less than the allowance asks of each byte is read.
      {"empty lists under a key a collection does not have", "{\"app\":\"ondarine\",\"x\":[", "[]", "]}",
       collection, read},
      {"nested empty lists under a key a preset does not have",
       "{\"collection\":[{\"id\":\"a\",\"pat\":{\"x\":[", "[[[[]]]]", "]}}]}", collection, read},
      {"empty lists in a gallery preset's pattern", "[{\"key\":\"a\",\"pat\":{\"x\":[", "[]", "]},\"img\":{}}]",
       gallery, read},
      {"nested empty lists in a gallery preset's image", "[{\"key\":\"a\",\"pat\":{},\"img\":{\"x\":[",
       "[[[[]]]]", "]}}]", gallery, read},
      {"empty lists under a key the settings do not have", "{\"x\":[", "[]", "]}", settings, read},
      {"empty texts in the recent files", "{\"recent\":[", "\"\"", "]}", settings, read},
      {"curve points in the last state", "{\"img\":{\"curve\":[", "[0,1]", "]}}", state, read},
      // A language is no list: the whole value is read before it is found wrong.
      {"empty lists under the language", "{\"lang\":{\"Fr\":[", "[]", "]}}", settings,
       "invalid type: sequence, expected unit variant"},
      // Records, whole presets and patterns, each of three bytes or four, are refused.
      {"empty records at the top of a collection", "{\"app\":\"ondarine\",\"collection\":[", "{}", "]}", collection,
       refused},
      {"empty records as a bare list of presets", "[", "{}", "]", list, refused},
      {"empty records in the array form", "{\"collection\":[", "[]", "]}", collection, refused},
      {"empty plate patterns in a project", "{\"app\":\"ondarine\",\"img\":{\"platePat\":[", "{}", "]}}", project,
       refused},
      {"absent plate patterns in a project", "{\"app\":\"ondarine\",\"img\":{\"platePat\":[", "null", "]}}", project,
       refused},
  };
  for (const auto& c : cases) {
    const std::string text = repeated(c.head, c.unit, c.tail, size);
    ASSERT_LE(text.size(), max_json_text_bytes) << c.what;
    const std::string ended = test_support::under_address_limit(headroom, [&] { return c.read(text); });
    EXPECT_TRUE(ended.starts_with(c.outcome)) << c.what << ": " << ended;
  }
}
#endif

}  // namespace
}  // namespace ondarine
