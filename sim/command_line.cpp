/*
 * Turns the program's arguments into a CommandLine, or into the first error text met.
 * parseCommandLine walks the arguments once: a flag sets a field, and a name in kValueOptions
 * takes the next argument as its value and hands it to a small parser. Each parser returns an
 * error text, empty meaning success, and the first non-empty one ends the walk with no CommandLine
 * returned. Options that exclude each other are checked only after the walk, so their order on the
 * command line does not matter.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace rezuz::sim {

// Printed for --help; the defaults it states are set by the CommandLine and FaultRule
// initialisers, not by anything in this text, so a changed default has to be changed in both
// places.
const std::string_view kUsage = R"(Usage: rezuz-sim [OPTIONS]

Simulates RS-485 temperature transmitters answering Modbus RTU requests and
service frames. By default it makes a pseudo-terminal, prints the path of its
device side on the first line of output, and serves until SIGINT or SIGTERM.

  --devices LIST     slave addresses of the transmitters, e.g. 1,5,9 (default 1)
  --link PATH        make PATH a symbolic link to the pseudo-terminal; removed on exit
  --device PATH      serve a real serial device instead of a pseudo-terminal
                     (or a serial device server's line: tcp:// or rfc2217://HOST:PORT)
  --listen HOST:PORT serve raw TCP clients instead, one at a time, as a serial
                     device server would (port 0: a free one); the first line
                     of output is then tcp://HOST:PORT, and the line stays at
                     --baud and --parity whatever a device is told
  --baud N           line rate of every device at power-up (and of --device):
                     1200 2400 4800 9600 19200 57600 115200 (default 9600)
  --parity P         none, odd or even (default none); a pseudo-terminal does not
                     carry parity, so there it is not checked
  --unlocked         start with the configuration unlocked (a real device starts locked)
  --delay LIST       response delays in milliseconds, comma-separated, each
                     MS (every device; default 5) or MS@ADDRESS (that device):
                     devices with delays far enough apart answer a service
                     frame one after another instead of colliding
  --pace             send replies at the line's character rate (11 bits a character)
  --seed N           seed of the process values and of the fault shares (default 1)
  --faults LIST      comma-separated faults, each KIND[=VALUE][@ADDRESS][%PERCENT]:
                       noise[=BYTES]        random bytes before the reply (default 8)
                       split[=GAP[/PIECES]] reply in pieces, GAP ms apart (default 150/2)
                       drop                 the reply is lost; the device still acts
                       crc                  the reply's last byte is corrupted
                       exception[=CODE]     refuse with an exception reply (default 4)
                       mute                 the device stops answering
                       late=MS              the reply goes out MS ms later
                       vanish=MS            the line closes MS ms after the start
                     @ADDRESS aims a fault at one device (default: all);
                     %PERCENT hits that share of the replies (default 100)
  --verbose          print every request and reply in hex with a time stamp
  --help             print this text
  --version          print the version of rezuz-sim

Example: rezuz-sim --devices 1,5,9 --link /tmp/rezuz-bus --faults split=150@5
         rezuz-sim --devices 1,2 --delay 3,40@2   (device 2 answers 40 ms after a request)
Exit status: 0 after a signal, 1 if the line cannot be served, 2 for bad arguments.
)";

namespace {

// The names that consume the following argument as their value; parseCommandLine refuses any other
// name that is not a flag, and applyValue treats a name it does not test for as --faults, so a new
// value option needs both an entry here and its own branch there.
constexpr std::array<std::string_view, 9> kValueOptions = {"--devices", "--link", "--device",
                                                           "--listen",  "--baud", "--parity",
                                                           "--delay",   "--seed", "--faults"};

// from_chars reads base-10 digits and fails on empty text, so an empty value is refused. The value
// is accepted only if the whole text is consumed and it lies in [low, high]: "12x" stops at 'x'
// and is refused, and "300" against 1..247 is out of range.
std::optional<long> parseNumber(std::string_view text, long low, long high) {
    long value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::string parseAddresses(std::string_view list, std::vector<std::uint8_t>& addresses) {
    // Clearing first means a later --devices replaces the earlier list, including CommandLine's
    // default address 1.
    addresses.clear();
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        // An empty item, as in "1,,2", fails parseNumber like any other bad text.
        const std::optional<long> address = parseNumber(item, kMinAddress, kMaxAddress);
        if (!address) {
            return "--devices: '" + std::string(item) + "' is not an address 1..247";
        }
        // Duplicates are refused, so "1,5,1" fails at its third item and the list never holds more
        // than 247 addresses.
        for (std::uint8_t known : addresses) {
            if (known == *address) {
                return "--devices: address " + std::string(item) + " is given twice";
            }
        }
        addresses.push_back(static_cast<std::uint8_t>(*address));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    // Only an empty value reaches here with nothing collected.
    return addresses.empty() ? "--devices: no address given" : "";
}

// One --delay item: "40" for every device, "40@5" for device 5.
std::string parseDelay(std::string_view item, CommandLine& options) {
    // With no '@', substr(0, npos) keeps the whole item as the number.
    const std::size_t at = item.find('@');
    const std::optional<long> ms = parseNumber(item.substr(0, at), 0, 10000);
    if (!ms) {
        return "--delay: '" + std::string(item) + "' is not a delay 0..10000 ms";
    }
    // A bare delay sets the default for every device; a later bare item overwrites it.
    if (at == std::string_view::npos) {
        options.responseDelay = std::chrono::milliseconds(*ms);
        return "";
    }
    const std::optional<long> address = parseNumber(item.substr(at + 1), kMinAddress, kMaxAddress);
    if (!address) {
        return "--delay: '" + std::string(item) + "' names no address 1..247";
    }
    // A delay for one address goes into the map; naming the same address twice keeps the last, so
    // "3@2,40@2" leaves 40 ms for device 2.
    options.deviceDelays[static_cast<std::uint8_t>(*address)] = std::chrono::milliseconds(*ms);
    return "";
}

std::string parseDelays(std::string_view list, CommandLine& options) {
    // Being a do-while, an empty list still parses one empty item, so an empty --delay value is
    // refused.
    do {
        const std::size_t comma = list.find(',');
        if (std::string error = parseDelay(list.substr(0, comma), options); !error.empty()) {
            return error;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    } while (!list.empty());
    return "";
}

std::optional<Parity> parseParity(std::string_view text) {
    if (text == "none") {
        return Parity::None;
    }
    if (text == "odd") {
        return Parity::Odd;
    }
    if (text == "even") {
        return Parity::Even;
    }
    return std::nullopt;
}

// One fault item, KIND[=VALUE] followed by '@' and '%' marks; a vanish item sets into.vanishAfter,
// and every other known kind appends one FaultRule.
std::string parseFault(std::string_view item, CommandLine& into) {
    const std::string whole(item);
    // The first '@' or '%' starts the marks. For "split=150@5%25" the marks are "@5%25" and the
    // item becomes "split=150", giving kind "split" and value "150".
    const std::size_t suffixes = item.find_first_of("@%");
    std::string_view marks = suffixes == std::string_view::npos ? "" : item.substr(suffixes);
    item = item.substr(0, suffixes);
    const std::size_t equals = item.find('=');
    const std::string_view kind = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // Built once from the whole item so each refusal quotes it as given, marks included.
    const std::string bad = "--faults: cannot read '" + whole + "'";

    FaultRule rule;
    // Records whether a '%' mark was seen, so a second one is refused and vanish can reject it.
    bool shared = false;
    // The marks follow the kind in any order: "@5%25" or "%25@5".
    while (!marks.empty()) {
        // Each mark runs from its sign to the next '@' or '%'; searching from index 1 skips its
        // own sign. With "@5%25": next is 2 and part is "5", then the marks become "%25", next is
        // npos and part is "25".
        const std::size_t next = marks.find_first_of("@%", 1);
        const std::string_view part =
            marks.substr(1, next == std::string_view::npos ? next : next - 1);
        // A mark of a kind already seen falls to the last branch, so "@5@6" and "%10%20" are
        // refused.
        if (marks[0] == '@' && !rule.device) {
            const std::optional<long> number = parseNumber(part, kMinAddress, kMaxAddress);
            if (!number) {
                return bad + ": the device address must be 1..247";
            }
            rule.device = static_cast<std::uint8_t>(*number);
        } else if (marks[0] == '%' && !shared) {
            const std::optional<long> number = parseNumber(part, 0, 100);
            if (!number) {
                return bad + ": the share must be a percentage 0..100";
            }
            // Percent to fraction: 25 becomes 0.25.
            rule.share = static_cast<double>(*number) / 100.0;
            shared = true;
        } else {
            return bad;
        }
        marks = next == std::string_view::npos ? std::string_view() : marks.substr(next);
    }

    // vanish closes the whole line instead of shaping one device's reply, so it builds no rule and
    // takes no '@' or '%'; its time may reach one day in ms, and a repeated vanish keeps the last
    // time.
    if (kind == "vanish") {
        const std::optional<long> ms = parseNumber(value, 0, 24L * 3600 * 1000);
        if (!ms || rule.device || shared) {
            return bad + ": vanish takes only a time in ms";
        }
        into.vanishAfter = std::chrono::milliseconds(*ms);
        return "";
    }
    if (kind == "noise") {
        rule.kind = FaultKind::Noise;
        // Without a value the rule keeps the noiseBytes it was initialised with.
        if (!value.empty()) {
            const std::optional<long> bytes = parseNumber(value, 1, 1024);
            if (!bytes) {
                return bad + ": noise takes a byte count 1..1024";
            }
            rule.noiseBytes = static_cast<std::size_t>(*bytes);
        }
    } else if (kind == "split") {
        rule.kind = FaultKind::Split;
        if (!value.empty()) {
            // "150/3" gives a 150 ms gap and 3 pieces; "150" alone gives 2 pieces; "/3" leaves an
            // empty gap and is refused.
            const std::size_t slash = value.find('/');
            const std::optional<long> gap = parseNumber(value.substr(0, slash), 0, 60000);
            const std::optional<long> pieces =
                slash == std::string_view::npos ? 2 : parseNumber(value.substr(slash + 1), 2, 256);
            if (!gap || !pieces) {
                return bad + ": split takes GAP_MS[/PIECES], pieces 2..256";
            }
            rule.gap = std::chrono::milliseconds(*gap);
            rule.pieces = static_cast<std::size_t>(*pieces);
        }
    } else if (kind == "exception") {
        rule.kind = FaultKind::Exception;
        if (!value.empty()) {
            const std::optional<long> code = parseNumber(value, 0, 255);
            if (!code) {
                return bad + ": exception takes a code 0..255";
            }
            rule.exceptionCode = static_cast<std::uint8_t>(*code);
        }
    } else if (kind == "late") {
        rule.kind = FaultKind::Late;
        // late has no default: a missing value is empty text and fails parseNumber.
        const std::optional<long> delay = parseNumber(value, 1, 60000);
        if (!delay) {
            return bad + ": late takes a delay of 1..60000 ms";
        }
        rule.delay = std::chrono::milliseconds(*delay);
    } else if ((kind == "drop" || kind == "crc" || kind == "mute") && value.empty()) {
        rule.kind = kind == "drop"  ? FaultKind::Drop
                    : kind == "crc" ? FaultKind::CorruptCrc
                                    : FaultKind::Mute;
    } else {
        return bad + ": unknown fault";
    }
    // Only the rule-building kinds get here; vanish has already returned.
    into.faults.push_back(rule);
    return "";
}

}  // namespace

// Rules are appended, so several --faults options add up, and rules parsed before a bad item stay
// in `into` when an error is returned. An empty list needs this explicit check, since the loop
// below would take it without complaint.
std::string parseFaults(std::string_view list, CommandLine& into) {
    if (list.empty()) {
        return "--faults: empty list";
    }
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (std::string error = parseFault(list.substr(0, comma), into); !error.empty()) {
            return error;
        }
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return "";
}

namespace {

// Sets a flag option; false if `name` is not one.
bool applyFlag(std::string_view name, CommandLine& options) {
    // No flag ends the walk, so --help together with a bad argument still fails.
    if (name == "--help" || name == "-h") {
        options.help = true;
    } else if (name == "--version") {
        options.version = true;
    } else if (name == "--verbose" || name == "-v") {
        options.verbose = true;
    } else if (name == "--pace") {
        options.pacing = true;
    } else if (name == "--unlocked") {
        // Devices start locked unless this flag is given.
        options.locked = false;
    } else {
        return false;
    }
    return true;
}

// Sets an option of kValueOptions; returns an error text, or empty.
std::string applyValue(std::string_view name, std::string_view value, CommandLine& options) {
    // Used by the error texts of --baud, --parity and --seed.
    const std::string quoted = "'" + std::string(value) + "'";
    if (name == "--devices") {
        // parseAddresses fills the list itself and words its own errors.
        return parseAddresses(value, options.addresses);
    }
    if (name == "--link") {
        // Paths and HOST:PORT are stored unchecked; only their combinations are checked, in
        // parseCommandLine.
        options.link = value;
    } else if (name == "--device") {
        options.serialDevice = value;
    } else if (name == "--listen") {
        options.listen = value;
    } else if (name == "--baud") {
        // The 1..1,000,000 bound keeps the uint32 cast in range; baudIndexOf then decides, a
        // negative index meaning a rate not offered.
        const std::optional<long> baud = parseNumber(value, 1, 1'000'000);
        if (!baud || baudIndexOf(static_cast<std::uint32_t>(*baud)) < 0) {
            return "--baud: " + quoted + " is not one of 1200 2400 4800 9600 19200 57600 115200";
        }
        options.line.baud = static_cast<std::uint32_t>(*baud);
    } else if (name == "--parity") {
        const std::optional<Parity> parity = parseParity(value);
        if (!parity) {
            return "--parity: " + quoted + " is not none, odd or even";
        }
        options.line.parity = *parity;
    } else if (name == "--delay") {
        return parseDelays(value, options);
    } else if (name == "--seed") {
        // The seed is kept to 0..2147483647 and then widened to 64 bits.
        const std::optional<long> seed = parseNumber(value, 0, 0x7FFFFFFF);
        if (!seed) {
            return "--seed: " + quoted + " is not a number 0..2147483647";
        }
        options.seed = static_cast<std::uint64_t>(*seed);
    } else {
        // Reached only for --faults, since parseCommandLine passes only names from kValueOptions
        // and each other one has a branch above.
        return parseFaults(value, options);  // --faults, the last of kValueOptions
    }
    return "";
}

}  // namespace

CommandLineResult parseCommandLine(std::span<const std::string_view> arguments) {
    // Options not given keep CommandLine's defaults.
    CommandLine options;
    auto fail = [](std::string error) { return CommandLineResult{std::nullopt, std::move(error)}; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view name = arguments[i];
        if (applyFlag(name, options)) {
            continue;
        }
        // A name that is neither a flag nor a value option is refused, and so is a stray value
        // such as a bare "1,5".
        if (std::find(kValueOptions.begin(), kValueOptions.end(), name) == kValueOptions.end()) {
            return fail("unknown argument '" + std::string(name) + "'");
        }
        // A value option given as the last argument has nothing to take.
        if (i + 1 >= arguments.size()) {
            return fail(std::string(name) + " needs a value");
        }
        // ++i consumes the value so it is never read as a name, even when it starts with "--":
        // "--link --verbose" makes "--verbose" the link path.
        if (std::string error = applyValue(name, arguments[++i], options); !error.empty()) {
            return fail(error);
        }
    }
    // --link points at a pseudo-terminal, and --device serves a device instead of making one.
    if (!options.link.empty() && !options.serialDevice.empty()) {
        return fail("--link makes a link to a pseudo-terminal; it cannot go with --device");
    }
    // --listen serves TCP clients, so neither a link nor a serial device may go with it.
    if (!options.listen.empty() && (!options.link.empty() || !options.serialDevice.empty())) {
        return fail("--listen serves TCP clients; it cannot go with --link or --device");
    }
    return {options, ""};
}

}  // namespace rezuz::sim
