/*
 * Parses and checks the options every command shares, and opens the session's line. Converters
 * turn option text into values or throw UsageError naming the option; resolvePort turns --port
 * into a path or a network name. Session opens the line and builds the Master on first use, adding
 * allowances for adapters and remote lines, and can trace each frame to stderr. Failures carry the
 * exit code the command ends with.
 */
#include "arguments.h"

#include <algorithm>

#include "device.h"
#include "frame_decoder.h"
#include "output.h"
#include "port_directory.h"
#include "typed_number.h"
#include "unlock_code.h"

namespace rezuz::ctl {
namespace {

constexpr const char* kSharedGroup = "Options of every command";

// Network names pass through unchanged. A device name is tried as a path first, then against every
// numbered port the directory finds, matched by its number or its display name, so "3" picks port
// 3.
std::string resolvePort(const std::string& name) {
    if (name.empty()) {
        throw Failure{kExitUsage, "no port given: use --port (see 'rezuz-ctl ports')"};
    }
    if (line::KindOfName(name) != line::LineKind::Device) {
        return name;  // tcp:// or rfc2217://HOST:PORT
    }
    if (std::string path = PortSerialLine::devicePath(name); !path.empty()) {
        return path;
    }
    PortDirectory& directory = PortDirectory::instance();
    directory.Scan();
    for (int number = PortDirectory::kFirstNumber; number <= PortDirectory::kLastNumber; ++number) {
        const std::string path = directory.pathFor(number);
        if (path.empty()) {
            continue;
        }
        if (std::to_string(number) == name || PortDirectory::DisplayName(path) == name) {
            return path;
        }
    }
    throw Failure{kExitUsage, "no port named '" + name + "'"};
}

// A remote line's reply comes one network round trip and the gateway's own
// forwarding later than a local port's.
milliseconds networkAllowance(const PortSerialLine& line) {
    if (line.kind() == line::LineKind::Device) {
        return milliseconds(0);
    }
    // Example: a round trip of 12.3 ms rounds up to 13 ms, giving kGatewayAllowance plus 26 ms; a
    // local device adds nothing.
    return kGatewayAllowance + 2 * std::chrono::ceil<milliseconds>(line.roundTrip());
}

template <class T>
T keep(const std::string&, const std::string& text) {
    return T(text);
}

}  // namespace

void addPositional(CLI::App& command, const std::string& name, std::vector<std::string>& target,
                   const std::string& description, int least, int most) {
    CLI::Option* option = command.add_option(name, target, description);
    option->expected(least, most);
    // A positional with at least one item is also marked required, so CLI11 refuses a command line
    // that has none.
    if (least > 0) {
        option->required();
    }
}

void addSharedOptions(CLI::App& command, Args& args) {
    auto group = [&](CLI::Option* option) { option->group(kSharedGroup); };
    group(addOption(command, "--port P", args.port, keep<std::string>,
                    "a path, a name under /dev or /dev/serial/by-id, a number from 'ports', "
                    "or a serial device server's tcp://HOST:PORT or rfc2217://HOST:PORT"));
    group(addOption(command, "--baud N", args.setting.baud, baudRate,
                    "1200 2400 4800 9600 19200 57600 115200", "9600"));
    group(
        addOption(command, "--parity P", args.setting.parity, parity, "none, odd or even", "none"));
    group(addOption(
        command, "--address A", args.address,
        [](const std::string& what, const std::string& text) {
            return static_cast<int>(wholeNumberIn(what, text, kMinAddress, kMaxAddress));
        },
        "device address 1..247", "1"));
    group(addOption(
        command, "--timeout MS", args.timeout,
        [](const std::string& what, const std::string& text) {
            return milliseconds(wholeNumberIn(what, text, 1, 60000));
        },
        "wait for a reply's first byte (default: line time + allowance)"));
    group(addOption(
        command, "--retries N", args.retries,
        [](const std::string& what, const std::string& text) {
            return static_cast<int>(wholeNumberIn(what, text, 0, 100));
        },
        "repeats of an unanswered request (default 1; scan and watch 0)"));
    // Each flag throws when given twice, like the options made by addOption.
    for (auto [name, flag, description] :
         {std::tuple{"--force", &args.force,
                     "go on where a check refuses (see the command's help)"},
          std::tuple{"--json", &args.json, "print JSON lines, not text (see rezuz-ctl --help)"},
          std::tuple{"--trace", &args.trace,
                     "print every frame to stderr, timed, in hex and words"}}) {
        group(command.add_flag(name, *flag, description)
                  ->multi_option_policy(CLI::MultiOptionPolicy::Throw));
    }
}

long long wholeNumberIn(const std::string& what, const std::string& text, long long low,
                        long long high) {
    const auto refuse = [&](const std::string& why) {
        return UsageError{what + ": " + why + ", a whole number " + std::to_string(low) + ".." +
                          std::to_string(high) + " is expected"};
    };
    // A whole number has no fraction at all: "12.7" is refused, not cut.
    if (text.find_first_of(".,") != std::string::npos) {
        throw refuse("'" + text + "' has a fraction");
    }
    // For --address, "0" comes back OutOfRange and "x1" NotANumber; both are refused with the text
    // and the expected range.
    const Typed<std::int32_t> value =
        typedScaled(text, 0, static_cast<std::int32_t>(low), static_cast<std::int32_t>(high));
    switch (value.check) {
        case TypedCheck::Ok:
            return value.value;
        case TypedCheck::OutOfRange:
            throw refuse(text + " is outside the range");
        case TypedCheck::NotANumber:
            break;
    }
    throw refuse("'" + text + "' is not a number");
}

std::uint32_t baudRate(const std::string& what, const std::string& text) {
    // The range check only bounds the value by the highest rate, and the rate must then be in
    // kBaudRates. "9601" passes the range but has no index and is refused, as is "9600.0" for its
    // fraction.
    const Typed<std::int32_t> value = typedScaled(text, 0, 0, kBaudRates.back());
    if (value.check != TypedCheck::Ok || text.find_first_of(".,") != std::string::npos ||
        baudIndexOf(static_cast<std::uint32_t>(value.value)) < 0) {
        throw UsageError{what + ": '" + text +
                         "' is not one of 1200 2400 4800 9600 19200 57600 115200"};
    }
    return static_cast<std::uint32_t>(value.value);
}

Parity parity(const std::string& what, const std::string& text) {
    std::string lower = text;
    // Matching ignores case and accepts the name parityName gives or just its first letter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Parity p : {Parity::None, Parity::Odd, Parity::Even}) {
        const std::string name = parityName(p);
        if (lower == name || lower == name.substr(0, 1)) {
            return p;
        }
    }
    throw UsageError{what + ": '" + text + "' is not none, odd or even"};
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // When no comma is left, comma is npos and the length is huge, so substr takes the rest of
        // the text; otherwise the length is comma minus start. Example: "9600,,19200," gives
        // {"9600", "19200"}, with the empty items dropped.
        std::string item = text.substr(start, comma - std::min(comma, start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

std::uint16_t unlockCode(const Environment& env) {
    // An unset setting is passed as null to unlockCodeFromSetting, and an empty result from it is
    // a usage failure.
    const auto code = unlockCodeFromSetting(env.unlockCode ? env.unlockCode->c_str() : nullptr);
    if (!code) {
        throw Failure{kExitUsage, std::string(kUnlockCodeSetting) + ": '" + *env.unlockCode +
                                      "' is not an unlock code: 1 to 4 hexadecimal digits, not 0 "
                                      "(0 is the value that locks)"};
    }
    return *code;
}

Master& Session::master(milliseconds allowance, int defaultRetries) {
    // The master is built once; later calls return it and ignore their allowance and retries
    // arguments.
    if (master_) {
        return *master_;
    }
    std::string error;
    path_ = resolvePort(args_.port);
    if (!line_.open(path_, error)) {
        throw Failure{kExitUsage, "cannot open " + error};
    }
    MasterOptions options;
    options.setting = args_.setting;
    options.timeout = args_.timeout;
    // The reply allowance sums the command's allowance, kAdapterLatency when the line may hold
    // bytes back, and the network allowance of a remote line.
    options.allowance = allowance + (line_.mayHoldBytes() ? kAdapterLatency : milliseconds(0)) +
                        networkAllowance(line_);
    // --retries, when given, overrides the command's default.
    options.retries = args_.retries.value_or(defaultRetries);
    master_.emplace(line_, options);
    master_->setStop(env_.stop);
    if (args_.trace) {
        master_->setTrace(
            [this](FrameDirection direction, Bytes bytes) { trace(direction, bytes); });
    }
    if (!master_->configure(error)) {
        throw Failure{kExitUsage, path_ + ": " + error};
    }
    return *master_;
}

line::LineKind Session::portKind() const {
    // The port is resolved again here, so a device name may rescan the directory; the line is not
    // opened.
    return line::KindOfName(resolvePort(args_.port));
}

void Session::requireOneDevice() {
    if (args_.force) {
        return;
    }
    // Without --force the line is checked through master(), which opens it with the default
    // allowance if it is not yet open.
    if (const Result one = rezuz::ctl::requireOneDevice(master()); !one.ok) {
        throw Failure{kExitDevice, one.error + " (leave one device on the line, or --force)"};
    }
}

std::string Session::close() {
    const bool wasOpen = line_.isOpen();
    // The master is reset before the line closes, because it was built on line_.
    master_.reset();
    line_.close();
    return wasOpen ? path_ : std::string();
}

// A request is one frame; received bytes may hold several frames back to
// back, or noise in front of one: a line each, read as answers to the
// request before them.
void Session::trace(FrameDirection direction, Bytes bytes) {
    // Each trace line starts with the seconds since the session was made, to six decimals.
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const auto line = [&](const char* arrow, Bytes frame, const std::string& words) {
        env_.err << fixed(seconds, 6) << arrow << hexBytes(frame) << "  " << words << "\n";
    };
    if (direction == FrameDirection::Request) {
        lastRequest_.assign(bytes.begin(), bytes.end());
        line(" >> ", bytes, describeFrame(bytes, direction));
        return;
    }
    for (const WordedFrame& frame : describeReceived(bytes, lastRequest_)) {
        // A worded frame with no bytes of its own prints the whole received block beside its
        // words.
        line(" << ", frame.bytes.empty() ? bytes : Bytes(frame.bytes), frame.words);
    }
}

void check(const Result& result) {
    if (!result.ok) {
        throw Failure{kExitDevice, result.error};
    }
}

}  // namespace rezuz::ctl
