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
  // Each empty list costs a value and a list block, far more than its three bytes.
  const std::string text = repeated("{\"key\":\"a\",\"pat\":{\"x\":[", "[]", "]},\"img\":{}}", 4u << 20);
  JsonReader reader(text);
  FactoryPreset preset;
  EXPECT_FALSE(read_json(reader, preset));
  EXPECT_TRUE(reader.error_text().starts_with("memory limit exceeded at line 1 column ")) << reader.error_text();
  // The same text with far fewer values reads as before.
  const auto small = read_json_text<FactoryPreset>("{\"key\":\"a\",\"pat\":{\"x\":[[],[[]],{}]},\"img\":{}}");
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(small->pat.dump(), "{\"x\":[[],[[]],{}]}");
}

#if !defined(_WIN32)
TEST(JsonMemory, LargeTextsOfEmptyValuesAreReadOrRefusedWithinAMultipleOfTheirSize) {
  if (!test_support::address_limit_applies) GTEST_SKIP() << "no bound on address space under a sanitizer";
  // A quarter of the largest text a file may hold (the benchmark reads the largest ones): the
  // texts of the first version took 20 to 40 times their size here.
  const std::size_t size = max_json_text_bytes / 4;
  const std::uint64_t headroom = std::uint64_t{12} * size;
  using Read = std::function<std::string(const std::string&)>;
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
    bool refused;  // else read
  } cases[] = {
      {"empty lists under a key a collection does not have", "{\"app\":\"ondarine\",\"x\":[", "[]", "]}",
       collection, false},
      {"nested empty lists under a key a preset does not have",
       "{\"collection\":[{\"id\":\"a\",\"pat\":{\"x\":[", "[[[[]]]]", "]}}]}", collection, false},
      {"empty records at the top of a collection", "{\"app\":\"ondarine\",\"collection\":[", "{}", "]}", collection,
       true},
      {"empty records as a bare list of presets", "[", "{}", "]", list, true},
      {"empty records in the array form", "{\"collection\":[", "[]", "]}", collection, true},
      {"empty lists in a gallery preset's pattern", "[{\"key\":\"a\",\"pat\":{\"x\":[", "[]", "]},\"img\":{}}]",
       gallery, true},
      {"nested empty lists in a gallery preset's image", "[{\"key\":\"a\",\"pat\":{},\"img\":{\"x\":[",
       "[[[[]]]]", "]}}]", gallery, true},
      {"empty lists under a key the settings do not have", "{\"x\":[", "[]", "]}", settings, false},
      {"empty texts in the recent files", "{\"recent\":[", "\"\"", "]}", settings, true},
      {"empty lists under the language", "{\"lang\":{\"Fr\":[", "[]", "]}}", settings, true},
      {"curve points in the last state", "{\"img\":{\"curve\":[", "[0,1]", "]}}", state, false},
      {"empty plate patterns in a project", "{\"app\":\"ondarine\",\"img\":{\"platePat\":[", "{}", "]}}", project,
       true},
      {"absent plate patterns in a project", "{\"app\":\"ondarine\",\"img\":{\"platePat\":[", "null", "]}}", project,
       true},
  };
  for (const auto& c : cases) {
    const std::string text = repeated(c.head, c.unit, c.tail, size);
    ASSERT_LE(text.size(), max_json_text_bytes) << c.what;
    const std::string ended = test_support::under_address_limit(headroom, [&] { return c.read(text); });
    if (c.refused) {
      EXPECT_TRUE(ended.starts_with("memory limit exceeded at line 1 column ")) << c.what << ": " << ended;
    } else {
      EXPECT_EQ(ended, "read") << c.what;
    }
  }
}
#endif

}  // namespace
}  // namespace ondarine
