/*
 * Builds locale-independent decimal texts and turns a millisecond count into a calendar date by
 * integer arithmetic alone, without the system's time zone or date functions.
 */
#include "store/clock_texts.hpp"

#include <array>
#include <charconv>

namespace ondarine {

namespace {

template <typename Int>
void append_decimal(std::string& text, Int value) {
  // A 64-bit value needs at most 20 characters with its sign, so the conversion cannot run out of
  // room.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  text.append(digits.data(), end);
}

// The width is a minimum: longer numbers are not cut.
void append_padded(std::string& text, std::int64_t value, std::size_t width) {
  std::string digits;
  append_decimal(digits, value);
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text += digits;
}

}  // namespace

std::string new_preset_id(std::int64_t unix_millis, std::uint32_t counter) {
  std::string id;
  append_decimal(id, unix_millis < 0 ? std::int64_t{0} : unix_millis);
  append_decimal(id, counter);
  return id;
}

std::string today_string(std::int64_t unix_millis) {
  const std::int64_t days = unix_millis < 0 ? 0 : unix_millis / 86'400'000;
  // Days to civil date, with eras of 400 years (146097 days) counted from 0000-03-01 so that
  // the leap day falls at the end of the counted year.
  const std::int64_t z = days + 719'468;
  // Day 19782 gives z = 739250, era 5, day of era 8765, year 23, day of year 365, shifted month
  // 11: 2024-02-29.
  const std::int64_t era = z / 146'097;
  const std::int64_t day_of_era = z - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, each five months span 153 days.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March = 0
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February close the counted year, so they belong to the next civil one.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  std::string text;
  append_padded(text, year, 4);
  text += '-';
  append_padded(text, month, 2);
  text += '-';
  append_padded(text, day, 2);
  return text;
}

}  // namespace ondarine
