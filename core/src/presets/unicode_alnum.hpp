// Unicode letter-or-number test for plate names, independent of the OS locale.
#pragma once

namespace ondarine {

// True for code points with the Alphabetic property or a numeric general category
// (Nd, Nl, No), per the Unicode character database.
bool is_unicode_alphanumeric(char32_t c);

}  // namespace ondarine
