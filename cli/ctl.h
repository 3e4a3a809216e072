// rezuz-ctl: the transmitters' device functions from a shell. run() is the
// whole program short of main(), so tests drive it in-process.
//
// Exit codes: 0 done; 1 device error (time-out, exception, verify failed,
// nothing found); 2 usage or port error; 130 stopped by a signal (Ctrl-C,
// SIGTERM, SIGHUP), after the port is closed.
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
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

struct Environment {
    std::ostream& out;
    std::ostream& err;
    // A progress line goes to err only when it is a terminal.
    bool errIsTerminal = false;
    // watch redraws its table in place only on a terminal.
    bool outIsTerminal = false;
    // REZUZ_UNLOCK_CODE, when set.
    std::optional<std::string> unlockCode{};
    // Set from a signal handler: the command stops at the next request.
    const std::atomic<bool>* stop = nullptr;
};

// `arguments` excludes the program name.
int run(std::span<const std::string> arguments, Environment& env);

// Decimal text scaled by 10^decimals, cut toward zero, by link/'s typed-number
// rule (typedScaled); nullopt when the text is not one number or does not fit
// 32 bits. The plan reader's way to it.
std::optional<long long> scaledDecimal(std::string_view text, int decimals);

}  // namespace rezuz::ctl
