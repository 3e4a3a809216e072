// What the English and the Russian wordings of a frame share: printf-style
// short texts, and the values a write request carries, worded with the
// caller's units and names.
#pragma once

#include <cstdio>
#include <string>

#include "frame_parser.h"
#include "registers.h"

namespace rezuz {

template <class... Values>
std::string formatText(const char* pattern, Values... values) {
    char text[200];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

struct WrittenWords {
    const char* microvolts;  // the unit of an ADC sample
    const char* lock;        // a write of the lock value
    const char* unlock;      // a write of an unlock code
    std::size_t mostWords;   // words shown of a longer write
};

// " = 100.0000", " = 5000 uV", " = 0 (lock)", " = 0 5 3"
inline std::string writtenValuesText(const ParsedFrame& p, const WrittenWords& words) {
    switch (p.written) {
        case ParsedFrame::Written::Float:
            return formatText(" = %.4f", p.writtenNumber);
        case ParsedFrame::Written::Microvolts:
            return formatText(" = %.0f ", p.writtenNumber) + words.microvolts;
        case ParsedFrame::Written::Words:
            break;
    }
    std::string text = " =";
    for (std::size_t i = 0; i < p.words.size() && i < words.mostWords; ++i) {
        text += formatText(" %u", p.words[i]);
    }
    if (p.locks) {
        text += *p.locks ? words.lock : words.unlock;
    }
    return text;
}

// The device's exception codes in the words of one language.
struct ExceptionWords {
    const char* locked;       // code 1 to a write: the configuration is locked
    const char* unsupported;  // code 1 to a read
    const char* noRegister;   // code 2
    const char* refused;      // code 3: a value the device will not take
    const char* failure;      // code 4: a failure inside the device
};

// The words for one code; null for a code the device does not use.
inline const char* exceptionWords(std::uint8_t function, std::uint8_t code,
                                  const ExceptionWords& words) {
    switch (code) {
        case 1:
            return function == function::kWriteRefused ? words.locked : words.unsupported;
        case 2:
            return words.noRegister;
        case 3:
            return words.refused;
        case 4:
            return words.failure;
        default:
            return nullptr;
    }
}

}  // namespace rezuz
