// Numbers an engineer types that are written to a device. A value is sent
// only when the whole text, blanks around it trimmed, is one number that
// fits its register after the page's scaling; anything else is refused
// before a frame is built, since a wrapped or half-read number would reach
// the device as a different value.
//
// Accepted: an optional sign ("+", "-", or the typographic minus U+2212),
// digits with at most one decimal separator ("." or ","; "-0,2" is how the
// forms' help texts write numbers), at least one digit, and an optional
// exponent ("e" or "E", a sign, digits). Text is UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace rezuz {

enum class TypedCheck : std::uint8_t {
    Ok,
    NotANumber,  // empty, or not one number as above
    OutOfRange,  // a number, but not one its register can hold
};

template <class T>
struct Typed {
    TypedCheck check = TypedCheck::NotANumber;
    T value{};
};

// A number scaled by 10^decimals exactly, as decimal digits, then cut
// toward zero ("0.3" with one decimal is 3, "-0.29" is -2, "12.7" with none
// is 12); it fits when it lies in min..max.
Typed<std::int32_t> typedScaled(std::string_view text, int decimals, std::int32_t min,
                                std::int32_t max);

// A current typed in milliamperes as the microamperes of a current
// register: scaled by 1000 exactly, as decimal digits, then cut toward
// zero ("4.012" is 4012, "8.0019" is 8001). It fits when it lies in
// 0..65534; 65535 is the value that ends a forced current.
Typed<std::uint16_t> typedMicroamps(std::string_view text);

// A value sent as single precision: the nearest float; out of range when
// it rounds beyond the float range. A value too small for a float gives 0.
Typed<float> typedSingle(std::string_view text);

}  // namespace rezuz
