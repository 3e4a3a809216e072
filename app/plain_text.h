// Numbers and columns as text, the same in every host: no locale (Qt sets
// the C library's locale from the environment, and "12,3" is no time for a
// saved file), and widths in characters of UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rezuz {

// nanos as milliseconds with one decimal, rounded half away from zero:
// 1234567 gives "1.2", -50000 gives "-0.1".
std::string millisecondsText(std::int64_t nanos);

// value with `places` decimals and a point: 21.5 with 3 places is "21.500".
std::string decimalText(double value, int places);

// Characters in UTF-8 text (code points), which is what a column's width
// counts.
std::size_t characterCount(std::string_view utf8);

}  // namespace rezuz
