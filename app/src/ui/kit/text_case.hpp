// Unicode-aware lower and upper case for searching and labels: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters change case; every other character stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace ondarine {

char32_t lower_char(char32_t c);
char32_t upper_char(char32_t c);
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
// Whether `needle` occurs in `haystack` ignoring case (an empty needle always does).
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);

}  // namespace ondarine
