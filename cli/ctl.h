// rezuz-ctl: the transmitters' device functions from a shell. run() is the
// whole program short of main(), so tests drive it in-process.
//
// Exit codes: 0 done; 1 device error (time-out, exception, verify failed,
// nothing found); 2 usage or port error.
#pragma once

#include <atomic>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace rezuz::ctl {

inline constexpr int kExitDone = 0;
inline constexpr int kExitDevice = 1;
inline constexpr int kExitUsage = 2;

struct Environment {
    std::ostream& out;
    std::ostream& err;
    // A progress line goes to err only when it is a terminal.
    bool errIsTerminal = false;
    // watch redraws its table in place only on a terminal.
    bool outIsTerminal = false;
    // REZUZ_UNLOCK_CODE, when set.
    std::optional<std::string> unlockCode{};
    // Set from a signal handler: watch ends its loop.
    const std::atomic<bool>* stop = nullptr;
};

// `arguments` excludes the program name.
int run(std::span<const std::string> arguments, Environment& env);

// Decimal text scaled by 10^decimals exactly, as its digits say, then cut
// toward zero: "4.012" with 3 decimals is 4012, "-0,25" with 1 is -2.
// "," is read as the decimal point and "−" as minus. nullopt when the whole
// text is not one number.
std::optional<long long> scaledDecimal(std::string_view text, int decimals);

}  // namespace rezuz::ctl
