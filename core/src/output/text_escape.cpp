/*
 * Rewrites text one Unicode scalar at a time for XML or PDF, with next_scalar decoding and moving
 * the position on. The two XML functions share one loop and differ only in a flag for the extra
 * attribute characters; the PDF form has its own loop and yields plain ASCII.
 */
#include "output/text_escape.hpp"

#include <cstdint>

namespace ondarine {


namespace {

bool allowed_in_xml(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return c != 0xFFFE && c != 0xFFFF;
}

std::string escape_xml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(text, pos);
    // Each continue goes on with the next scalar of the outer loop, so an entity is never followed
    // by the raw character.
    switch (c) {
      case U'&': out += "&amp;"; continue;
      case U'<': out += "&lt;"; continue;
      case U'>': out += "&gt;"; continue;
      default: break;
    }
    if (attribute) {
      if (c == U'"') { out += "&quot;"; continue; }
      if (c == 0x09) { out += "&#9;"; continue; }
      if (c == 0x0A) { out += "&#10;"; continue; }
      if (c == 0x0D) { out += "&#13;"; continue; }
    }
    if (!allowed_in_xml(c)) {
      append_utf8(out, kReplacementCharacter);
    } else if (c == kReplacementCharacter && pos - start == 1) {
      // A real U+FFFD takes three bytes in UTF-8, so a length of one tells a bad byte from a
      // replacement character already in the text, which is copied below.
      append_utf8(out, kReplacementCharacter);  // a malformed byte, not copied as it is
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace

std::string xml_escape(std::string_view text) { return escape_xml(text, false); }

std::string xml_attribute_escape(std::string_view text) { return escape_xml(text, true); }

std::string pdf_string(std::string_view text) {
  std::string out = "(";
  out.reserve(text.size() + 2);
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_scalar(text, pos);
    // For example, a(b) becomes (a\(b\)).
    if (c == U'(' || c == U')' || c == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 32 || c > 126) {
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back(')');
  return out;
}

}  // namespace ondarine
