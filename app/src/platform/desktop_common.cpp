#include "platform/desktop.hpp"

#include <cctype>

#include "platform/native_dialog_scope.hpp"

namespace ondarine::platform {

namespace {

int dialogs_open = 0;
std::uint64_t dialogs_closed = 0;

}  // namespace

NativeDialogScope::NativeDialogScope() { ++dialogs_open; }

NativeDialogScope::~NativeDialogScope() {
  --dialogs_open;
  ++dialogs_closed;
}

bool native_dialog_open() { return dialogs_open > 0; }

std::uint64_t native_dialogs_closed() { return dialogs_closed; }

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

bool is_web_address(std::string_view address) {
  auto starts_with_any_case = [&](std::string_view prefix) {
    if (address.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != prefix[i]) return false;
    return true;
  };
  return starts_with_any_case("http://") || starts_with_any_case("https://");
}

}  // namespace ondarine::platform
