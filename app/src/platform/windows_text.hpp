// UTF-8 and the UTF-16 of the Windows API (Windows builds only).
#pragma once

#include <string>

#include <windows.h>

namespace ondarine::platform {

// Converts in two passes: the first call has no output buffer and only returns the length in
// UTF-16 units. The explicit size keeps a terminator out of the count; a size of zero is an API
// error, hence the early return.
inline std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same two passes; one unit can need up to three bytes, so the
// measured length sizes the result.
inline std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace ondarine::platform
