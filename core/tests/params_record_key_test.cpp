#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "params/record_key.hpp"

namespace ondarine {
namespace {

template <typename R>
std::string key_of(const R& record) {
  std::string key;
  append_exact_key(record, key);
  return key;
}

// The four numbers the JSON text writes alike (as null) key apart, and as a finite one does not,
// in each record whose key stands for cached work: the pattern (plate tiles), the flow-line
// settings and the image record (the flow field and the error-diffusion plates).
TEST(RecordKey, NonFiniteNumbersKeyApartInEveryRecord) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::string (*key)(float);
  } cases[] = {
      {"pattern dotSpacing", [](float v) { PatParams p; p.dot_spacing = v; return key_of(p); }},
      {"pattern am.cell", [](float v) { PatParams p; p.am.cell = v; return key_of(p); }},
      {"flow sep", [](float v) { FlowParams f; f.sep = v; return key_of(f); }},
      {"image angle", [](float v) { ImgParams i; i.angle = v; return key_of(i); }},
      {"image scale", [](float v) { ImgParams i; i.scale = v; return key_of(i); }},
  };
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    for (const float value : {inf, -inf, nan, -nan, 3.0e38f, 3.0f}) keys.push_back(c.key(value));
    for (std::size_t i = 0; i < keys.size(); ++i)
      for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << c.name << ' ' << i << ' ' << j;
    EXPECT_EQ(c.key(3.0f), keys.back()) << c.name;
  }
}

}  // namespace
}  // namespace ondarine
