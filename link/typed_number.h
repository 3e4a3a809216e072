// Numbers typed by the engineer that go to a device: read whole, scaled
// exactly as decimal digits, and range-checked before anything is sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace rezuz {

struct TypedNumber {
    enum class Status { Ok, NotNumber, OutOfRange };
    Status status = Status::NotNumber;
    std::int32_t value = 0;  // valid when status is Ok
};

// The trimmed text must be one number: an optional sign ("+", "-" or the
// minus sign U+2212), digits with an optional fraction after "." or ",",
// and an optional exponent. The number is multiplied by 10^decimals as
// decimal digits (no binary rounding: "0.3" with one decimal is 3, "4.012"
// with three is 4012), cut toward zero, and must lie within min..max.
TypedNumber parseTypedNumber(std::string_view text, int decimals, std::int32_t min,
                             std::int32_t max);

}  // namespace rezuz
