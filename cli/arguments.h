// The arguments every command shares, their parsing through CLI11, and the
// session: the port a command opens and the master on it.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ctl.h"
#include "master.h"

namespace rezuz::ctl {

using std::chrono::milliseconds;

// Everything a command line can say; each command sets up the part it takes.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::string port;
    LineSetting setting{};
    int address = 1;
    std::optional<milliseconds> timeout;
    std::optional<int> retries;
    bool json = false;
    bool trace = false;
    bool force = false;
    int from = kMinAddress;
    int to = kMaxAddress;
    std::string bauds;
    std::string parities;
    std::optional<std::uint32_t> setBaud;
    std::optional<Parity> setParity;
    std::optional<std::uint8_t> inputType;
    std::optional<std::int16_t> low;
    std::optional<std::int16_t> high;
    std::optional<long long> cycles;
    milliseconds interval{1000};
    std::optional<milliseconds> removal;  // provision: its own default when not given
};

// A command line the program cannot act on: exit 2.
struct UsageError {
    std::string message;
};

// A command that ran and failed: exit `code` with the message.
struct Failure {
    int code;
    std::string message;
};

// The options of every command, in their own group after the command's own.
void addSharedOptions(CLI::App& command, Args& args);

// An option read by `convert`, which throws UsageError for text it refuses;
// given twice it is a usage error. `spelling` is the name and the value's
// name in the help ("--baud N"); `defaultText` is shown there too.
template <class T, class Convert>
CLI::Option* addOption(CLI::App& command, const std::string& spelling, T& target, Convert convert,
                       const std::string& description, const std::string& defaultText = {}) {
    const std::string name = spelling.substr(0, spelling.find(' '));
    CLI::Option* option = command.add_option_function<std::string>(
        name, [&target, convert, name](const std::string& text) { target = convert(name, text); },
        description);
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    option->type_name(spelling.size() > name.size() ? spelling.substr(name.size() + 1) : "");
    if (!defaultText.empty()) {
        option->default_str(defaultText);
    }
    return option;
}
// The command's positional arguments, named for the help; `least` to `most`
// of them.
void addPositional(CLI::App& command, const std::string& name, std::vector<std::string>& target,
                   const std::string& description, int least, int most);

// Converters: each refuses with the option's name and what it expects.
long long wholeNumberIn(const std::string& what, const std::string& text, long long low,
                        long long high);
std::uint32_t baudRate(const std::string& what, const std::string& text);
Parity parity(const std::string& what, const std::string& text);
// A comma-separated list, empty items dropped.
std::vector<std::string> splitList(const std::string& text);

// The unlock code from REZUZ_UNLOCK_CODE, checked as the window checks it.
std::uint16_t unlockCode(const Environment& env);

// The port a command opens, opened on first use, and the master on it.
class Session {
  public:
    Session(const Args& args, Environment& env) : args_(args), env_(env) {}

    // `allowance`: the device's answer allowance for this command.
    Master& master(milliseconds allowance = kReplyAllowance, int defaultRetries = 1);
    std::uint8_t address() const { return static_cast<std::uint8_t>(args_.address); }
    // What --port names: a raw tcp:// line runs at the settings of its
    // server.
    line::LineKind portKind() const;
    // Service frames reach every device; refuse when several answer.
    void requireOneDevice();
    bool stopRequested() const { return env_.stop && env_.stop->load(); }
    // Closes the port; its path, or empty when none was open.
    std::string close();

  private:
    void trace(FrameDirection direction, Bytes bytes);

    const Args& args_;
    Environment& env_;
    PortSerialLine line_;
    std::string path_;
    std::optional<Master> master_;
    Clock::time_point start_ = Clock::now();
    Frame lastRequest_;  // what the trace reads received bytes as answers to
};

// Ends with a Failure when the result is one: exit 1.
struct Result;
void check(const Result& result);

}  // namespace rezuz::ctl
