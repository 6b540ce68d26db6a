/*
 * Builds output file names and keeps the names of one batch apart. output_file_name joins the
 * parts and passes them through sanitize_file_name, which replaces unsuitable characters, then
 * treats dots, trailing characters, device names and length in that order. make_file_names_unique
 * works on the finished list and renames later duplicates in place, comparing names without regard
 * to ASCII case.
 */
#include "output/file_names.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "output/text_escape.hpp"

namespace ondarine {
namespace {

constexpr std::size_t kMaxNameBytes = 240;

bool reserved_character(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
      return true;
    default:
      return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
  }
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds ASCII letters only and ignores the locale, so names that differ in the case of an accented
// letter still count as different.
std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

bool is_device_name(std::string_view stem) {
  std::string upper;
  for (const char c : stem) upper.push_back(ascii_upper(c));
  // Windows also treats the name with trailing spaces as the device.
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(kPlain.begin(), kPlain.end(), upper) != kPlain.end()) return true;
  // Exactly one digit from 1 to 9 counts: COM1 matches, COM0 and COM10 do not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

// Last dot that starts an extension (not the first character).
std::size_t extension_start(std::string_view name) {
  // "a.tar.gz" splits before ".gz"; ".profile" has no extension, so the result is the full length.
  const std::size_t dot = name.rfind('.');
  return (dot == std::string_view::npos || dot == 0) ? name.size() : dot;
}

// Longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
  // character's start: "aé" is three bytes, and a limit of 2 leaves "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(name, pos);
    // A genuine U+FFFD in the name takes three bytes in UTF-8, so a length of 1 tells a broken
    // byte from it.
    const bool malformed = c == kReplacementCharacter && pos - start == 1;
    if (malformed || reserved_character(c)) {
      out.push_back('_');
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  // Runs of dots ("..") never stay, so no name can climb out of its folder.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    // Each dot of a run becomes its own underscore, so "a..b" turns into "a__b", while single dots
    // stay.
    if (out[i] == '.' && out[i + 1] == '.') {
      std::size_t j = i;
      while (j < out.size() && out[j] == '.') out[j++] = '_';
      i = j;
    }
  }
  // Windows drops trailing dots and spaces, which would change the name.
  for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) out[i - 1] = '_';
  if (out.empty()) out = "_";
  // The device check uses the text before the first dot, so "nul.tar.gz" becomes "_nul.tar.gz".
  // Without a dot, find gives npos and substr takes the whole name.
  const std::size_t first_dot = out.find('.');
  if (is_device_name(std::string_view(out).substr(0, first_dot))) out.insert(0, "_");
  if (out.size() > kMaxNameBytes) {
    const std::size_t ext = extension_start(out);
    const std::string extension = out.substr(ext);
    // Shortens the stem to keep the extension: 300 bytes plus ".png" become 236 + 4. An extension
    // of 120 bytes or more gets no such protection.
    if (extension.size() < kMaxNameBytes / 2) {
      out = std::string(utf8_prefix(std::string_view(out).substr(0, ext), kMaxNameBytes - extension.size())) + extension;
    } else {
      out = std::string(utf8_prefix(out, kMaxNameBytes));
    }
  }
  return out;
}

bool is_safe_file_name(std::string_view name) { return sanitize_file_name(name) == name; }

std::string output_file_name(std::string_view base, std::string_view suffix, std::string_view extension) {
  std::string name(base);
  name.push_back('_');
  name.append(suffix);
  // No dot is added here, so the extension must bring its own.
  name.append(extension);
  return sanitize_file_name(name);
}

void make_file_names_unique(std::vector<ExportFile>& files) {
  std::unordered_set<std::string> original;
  // All names are collected first, so a generated name cannot take one that a later file already
  // has. For a.png, a.png, a-2.png the second becomes a-3.png and the third stays.
  for (const ExportFile& file : files) original.insert(ascii_folded(file.name));
  std::unordered_set<std::string> used;
  for (ExportFile& file : files) {
    if (used.insert(ascii_folded(file.name)).second) continue;
    const std::size_t ext = extension_start(file.name);
    const std::string stem = file.name.substr(0, ext);
    const std::string extension = file.name.substr(ext);
    for (unsigned n = 2;; ++n) {
      std::string candidate = stem + "-" + std::to_string(n) + extension;
      const std::string key = ascii_folded(candidate);
      // Tested in this order so that a candidate is entered in `used` only when it is really
      // taken.
      if (!original.contains(key) && used.insert(key).second) {
        file.name = std::move(candidate);
        break;
      }
    }
  }
}

}  // namespace ondarine
