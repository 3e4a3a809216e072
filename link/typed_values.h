// Conversions the pages apply to the text an engineer types, before the
// value goes into a frame. They follow the C library's conversions, with "."
// as the only decimal separator whatever the process locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace rezuz {

// Leading blanks and one sign are allowed; conversion stops at the first
// character that is not a digit; no digits give 0. "12.7" gives 12.
// Returns the low 32 bits of the value (two's complement).
std::int32_t parseWholeNumber(std::string_view text);
inline std::uint8_t wholeNumberLow8(std::string_view text) {
    return static_cast<std::uint8_t>(parseWholeNumber(text));
}
inline std::uint16_t wholeNumberLow16(std::string_view text) {
    return static_cast<std::uint16_t>(parseWholeNumber(text));
}

// Leading blanks, sign, digits, fraction and exponent; stops at the first
// character that cannot continue a number ("-0,2" gives -0); no number gives 0.
// Beyond the double range, as the C conversion: too large gives infinity,
// too small ("1e-400") gives 0, each with the number's sign.
double parseDecimal(std::string_view text);

// To single precision, with the result the conversion instruction gives
// where a plain cast is undefined: a value that rounds beyond the float
// range gives infinity of its sign.
float toSingle(double value);

// Low 16 bits (two's complement) of value truncated toward zero. Values
// that are not finite give 0.
std::uint16_t truncatedLow16(double value);

// Input offset: the typed degrees times 10, truncated toward zero.
// "0.25" gives 2, "-0.25" gives -2 (FFFE), "-0,2" gives 0.
std::uint16_t offsetTenths(std::string_view text);

// Milliamperes to microamperes as the output calibration does it: narrowed to
// single precision and multiplied in single precision. "4.012" gives 4012.
std::uint16_t microampsSingle(std::string_view text);

// The same in double precision, as the custom test current does it.
// "4.012" gives 4011.
std::uint16_t microampsDouble(std::string_view text);

}  // namespace rezuz
