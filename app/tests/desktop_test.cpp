#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ondarine::platform
