// Reading JSON texts close to the largest a file may hold, made of values that cost far more than
// their bytes: how long the reader takes to read or refuse them. Peaks are measured outside,
// with /usr/bin/time -v on the program (the gallery's --presets).
#include "bench.hpp"

#include <string>

#include "store/file_text.hpp"
#include "store/user_presets.hpp"

namespace ondarine::bench {
namespace {

std::string repeated(const std::string& head, const std::string& unit, const std::string& tail) {
  const std::size_t bytes = max_json_text_bytes - (std::size_t{4} << 20);
  std::string text = head + unit;
  text.reserve(bytes + tail.size());
  while (text.size() + unit.size() + 1 + tail.size() <= bytes) {
    text += ',';
    text += unit;
  }
  return text + tail;
}

template <typename T>
std::string outcome(const std::expected<T, std::string>& result) {
  if (result) return "read";
  return "refused: " + result.error().substr(0, result.error().find(" at "));
}

const Register gallery_lists("json", "gallery presets, 60 MB of empty lists", [] {
  static const std::string text = repeated("[{\"key\":\"a\",\"pat\":{\"x\":[", "[]", "]},\"img\":{}}]");
  return outcome(parse_factory_preset_list(text));
}, 3);

const Register collection_records("json", "collection, 60 MB of empty records", [] {
  static const std::string text = repeated("{\"app\":\"ondarine\",\"collection\":[", "{}", "]}");
  return outcome(parse_collection(text));
}, 3);

const Register skipped_lists("json", "collection, 60 MB of lists under no key", [] {
  static const std::string text = repeated("{\"app\":\"ondarine\",\"x\":[", "[]", "]}");
  return outcome(parse_collection(text));
}, 3);

const Register gallery_keys("json", "gallery preset, 100,000 keys in its pattern", [] {
  static const std::string text = [] {
    std::string t = "[{\"key\":\"a\",\"pat\":{";
    for (int i = 0; i < 100'000; ++i) t += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return t + "},\"img\":{}}]";
  }();
  return outcome(parse_factory_preset_list(text)) + ", " + std::to_string(text.size() >> 10) + " KB";
}, 3);

}  // namespace
}  // namespace ondarine::bench
