// Escapes that keep user text (document and plate names, colours) from breaking the structure of
// an SVG or PDF file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode.hpp"

namespace ondarine {

// Element content: "&", "<" and ">" become entities; quotes stay. Characters that XML 1.0 does
// not allow (C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF) and
// malformed UTF-8 become U+FFFD, so the document always parses.
std::string xml_escape(std::string_view text);

// Attribute values between double quotes: as xml_escape, and the double quote as "&quot;";
// tab, line feed and carriage return as character references so they survive normalisation.
std::string xml_attribute_escape(std::string_view text);

// A PDF literal string: "(", the text with "(", ")" and "\" preceded by a backslash and every
// character outside 32..126 (one per scalar value) written as "?", then ")".
std::string pdf_string(std::string_view text);

}  // namespace ondarine
