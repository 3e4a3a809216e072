/*
 * Runs rezuz-ctl from its argument list. parseArgs turns the words into an Args record; run()
 * answers help and unknown names from the CommandInfo table, and otherwise dispatches by name to
 * one function per command. A Session shared by those functions opens the port and builds the
 * Master only on the first master() call. Errors travel as UsageError or Failure and become an
 * exit status and a message. One-shot commands fill an Output that run() prints as text or merged
 * JSON, while scan, watch and provision print as they go.
 */
#include "ctl.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <thread>

#include <fstream>

#include "device.h"
#include "frame_decoder.h"
#include "port_directory.h"
#include "posix_line.h"
#include "provision.h"

namespace rezuz::ctl {
namespace {

using std::chrono::milliseconds;

// ---------------------------------------------------------------- output

std::string quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // The cast keeps bytes of 0x80 and above, which are negative as plain char, out of
                // the control-character branch.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Uses printf rounding to the given number of decimals: fixed(21.456, 2) gives "21.46", fixed(5,
// 0) gives "5".
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One JSON object, fields in the order they are set.
class Json {
  public:
    // str and the key go through quote. raw inserts its text as it stands, so its callers must
    // pass valid JSON such as "null" or a prebuilt array. Setting a key twice writes it twice.
    Json& str(std::string_view key, std::string_view value) { return raw(key, quote(value)); }
    Json& num(std::string_view key, long long value) { return raw(key, std::to_string(value)); }
    Json& real(std::string_view key, double value, int decimals) {
        // JSON has no NaN or infinity, so a non-finite value is written as null rather than as
        // printf's "nan" or "inf".
        return raw(key, std::isfinite(value) ? fixed(value, decimals) : "null");
    }
    Json& boolean(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }
    Json& raw(std::string_view key, std::string_view json) {
        // The comma goes only before the second and later fields: num("a", 1) then boolean("b",
        // true) leaves the body "a":1,"b":true with the keys quoted.
        body_ += (body_.empty() ? "" : ",") + quote(key) + ":" + std::string(json);
        return *this;
    }
    // With no fields set this is "{}", which run() relies on when merging a command's output.
    std::string text() const { return "{" + body_ + "}"; }

  private:
    std::string body_;
};

// Upper-case hex, one space between bytes: the bytes 0x01, 0x03 give "01 03", and no bytes give an
// empty string.
std::string hexBytes(Bytes bytes) {
    std::string text;
    char two[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(two);
    }
    return text;
}

// ---------------------------------------------------------------- arguments

struct Args {
    // command is the first word that is not an option; every later such word goes to positional in
    // the order given.
    std::string command;
    std::vector<std::string> positional;
    std::string port;
    LineSetting setting{};
    int address = 1;
    // Left empty when the option is not given, so that Session's master() can put in its own
    // default.
    std::optional<milliseconds> timeout;
    std::optional<int> retries;
    bool json = false;
    bool trace = false;
    bool force = false;
    bool help = false;
    // Scan and watch bounds default to the whole address range; parseArgs keeps both inside
    // kMinAddress..kMaxAddress.
    int from = kMinAddress;
    int to = kMaxAddress;
    std::string bauds;
    std::string parities;
    std::optional<std::uint32_t> setBaud;
    std::optional<Parity> setParity;
    std::optional<std::string> type;
    std::optional<std::string> low;
    std::optional<std::string> high;
    std::optional<long long> cycles;
    milliseconds interval{1000};
    // The provision removal wait defaults to the one in a default BenchTimings.
    milliseconds removal{BenchTimings{}.removal};
};

// Thrown for a malformed command line; run() maps it to kExitUsage and prints its message.
struct UsageError {
    std::string message;
};

std::optional<long long> wholeNumber(std::string_view text) {
    // A whole number has no fraction at all.
    if (text.find_first_of(".,") != std::string_view::npos) {
        return std::nullopt;
    }
    // With no decimals allowed, scaledDecimal returns the plain integer: "  42 " gives 42, "-7"
    // gives -7, "4.0" was already refused above.
    return scaledDecimal(text, 0);
}

long long numberIn(const std::string& option, const std::string& text, long long low,
                   long long high) {
    // The bounds are inclusive. "--retries 101" fails with "--retries: '101' is not a whole number
    // 0..100", and "abc" fails the same way.
    const auto value = wholeNumber(text);
    if (!value || *value < low || *value > high) {
        throw UsageError{option + ": '" + text + "' is not a whole number " + std::to_string(low) +
                         ".." + std::to_string(high)};
    }
    return *value;
}

std::optional<Parity> parityOf(std::string text) {
    // Matching works on a lowered copy, so "ODD", "Odd" and "o" all give Parity::Odd.
    std::transform(text.begin(), text.end(), text.begin(), ::tolower);
    if (text == "none" || text == "n") {
        return Parity::None;
    }
    if (text == "odd" || text == "o") {
        return Parity::Odd;
    }
    if (text == "even" || text == "e") {
        return Parity::Even;
    }
    return std::nullopt;
}

Parity parityArg(const std::string& option, const std::string& text) {
    const auto parity = parityOf(text);
    if (!parity) {
        throw UsageError{option + ": '" + text + "' is not none, odd or even"};
    }
    return *parity;
}

std::uint32_t baudArg(const std::string& option, const std::string& text) {
    const auto value = wholeNumber(text);
    // The negative test comes before the cast because a negative value would wrap to a huge
    // unsigned baud. Only rates that baudIndexOf knows pass.
    if (!value || *value < 0 || baudIndexOf(static_cast<std::uint32_t>(*value)) < 0) {
        throw UsageError{option + ": '" + text +
                         "' is not one of 1200 2400 4800 9600 19200 57600 115200"};
    }
    return static_cast<std::uint32_t>(*value);
}

bool looksNegativeNumber(const std::string& token) {
    // "-5" and "-.5" count as values, not options, so "offset -1.5" and "cj correct -3" reach the
    // positional list. "-x" or a lone "-h" stays an option.
    return token.size() > 1 && token[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(token[1])) || token[1] == '.');
}

// A single pass over the words. Options may come before or after the command word, and a repeated
// option keeps its last value. The value checks (baud, parity, ranges) happen here, so a bad value
// stops the run before any port is touched.
Args parseArgs(std::span<const std::string> arguments) {
    Args args;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& token = arguments[i];
        // A word not starting with '-', a lone "-" or a negative number is a command or positional
        // word, not an option.
        if (token.rfind("-", 0) != 0 || token == "-" || looksNegativeNumber(token)) {
            if (args.command.empty()) {
                args.command = token;
            } else {
                args.positional.push_back(token);
            }
            continue;
        }
        auto value = [&]() -> const std::string& {
            // Takes the next word as the value. A missing word, or one starting with "--", is
            // refused, so "--port --json" is an error, while "--low -20" works because "-20" has
            // only one dash.
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind("--", 0) == 0) {
                throw UsageError{token + " needs a value"};
            }
            return arguments[++i];
        };
        if (token == "--help" || token == "-h") {
            args.help = true;
        } else if (token == "--json") {
            args.json = true;
        } else if (token == "--trace") {
            args.trace = true;
        } else if (token == "--force") {
            args.force = true;
        } else if (token == "--port") {
            args.port = value();
        } else if (token == "--baud") {
            args.setting.baud = baudArg(token, value());
        } else if (token == "--parity") {
            args.setting.parity = parityArg(token, value());
        } else if (token == "--address") {
            args.address = static_cast<int>(numberIn(token, value(), kMinAddress, kMaxAddress));
        } else if (token == "--timeout") {
            args.timeout = milliseconds(numberIn(token, value(), 1, 60000));
        } else if (token == "--retries") {
            args.retries = static_cast<int>(numberIn(token, value(), 0, 100));
        } else if (token == "--from") {
            args.from = static_cast<int>(numberIn(token, value(), kMinAddress, kMaxAddress));
        } else if (token == "--to") {
            args.to = static_cast<int>(numberIn(token, value(), kMinAddress, kMaxAddress));
        } else if (token == "--bauds") {
            args.bauds = value();
        } else if (token == "--parities") {
            args.parities = value();
        } else if (token == "--set-baud") {
            args.setBaud = baudArg(token, value());
        } else if (token == "--set-parity") {
            args.setParity = parityArg(token, value());
        } else if (token == "--type") {
            args.type = value();
        } else if (token == "--low") {
            args.low = value();
        } else if (token == "--high") {
            args.high = value();
        } else if (token == "--cycles") {
            args.cycles = numberIn(token, value(), 1, 1'000'000'000);
        } else if (token == "--interval") {
            args.interval = milliseconds(numberIn(token, value(), 0, 3'600'000));
        } else if (token == "--removal") {
            args.removal = milliseconds(numberIn(token, value(), 0, 3'600'000));
        } else {
            throw UsageError{"unknown option " + token};
        }
    }
    return args;
}

std::vector<std::string> splitList(const std::string& text) {
    // Splits on commas and drops empty items: "9600,,19200," gives 9600 and 19200, and "," gives
    // nothing, which scanSettings then refuses.
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            items.push_back(item);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return items;
}

// ---------------------------------------------------------------- help

struct CommandInfo {
    const char* name;
    const char* usage;
    const char* brief;   // one line in the program's help
    const char* detail;  // more in the command's own help, or empty
};

// The help table. run() checks command names against it before dispatching, so a command has to
// appear here and in run()'s chain of names to be reachable.
constexpr CommandInfo kCommands[] = {
    {"ports", "ports", "list the serial ports and whether each opens",
     "Each port with its number, its /dev/serial/by-id name where it has one, and the reason "
     "when it does not open."},
    {"scan", "scan [--from A] [--to B] [--bauds LIST|all] [--parities LIST|all]",
     "find the devices on the line",
     "Every address is probed once and its reply classified as silence, garbage, valid or "
     "exception. --bauds and --parities (comma-separated, or all) sweep several line "
     "settings. A progress line goes to a terminal, none to a pipe. Exit 1 when nothing "
     "answers."},
    {"line", "line [--set-baud N] [--set-parity P]", "read or write the line settings",
     "A write (the device must be unlocked) is verified by re-opening the port at the new "
     "settings and reading them back."},
    {"address", "address NEW", "give the device a new address",
     "The device must be unlocked; the change is verified by reading at the new address."},
    {"config", "config [--type TYPE] [--low L] [--high H]", "read or write input type and range",
     "Types: TC_K TC_E TC_S TC_B TC_J TC_T TC_R TC_N Pt100 Cu100 Cu50. A write (the device "
     "must be unlocked) is read back. Service frames carry no address: the command refuses "
     "when more than one device answers, unless --force."},
    {"offset", "offset VALUE", "write the input offset in degrees",
     "VALUE in degrees, '.' or ',' as the decimal point; sent in tenths, cut toward zero. A "
     "service frame: refused when more than one device answers, unless --force."},
    {"lock", "lock", "lock the configuration", ""},
    {"unlock", "unlock", "unlock the configuration",
     "The code is REZUZ_UNLOCK_CODE (hexadecimal), 0xC4D9 when unset."},
    {"status", "status", "read process value and cold-junction temperature once",
     "Service frames: refused when more than one device answers, unless --force."},
    {"watch", "watch [ADDR...] [--interval MS] [--cycles N]", "a live table of temperatures",
     "Every device is read once a cycle (default 1000 ms) until Ctrl-C or N cycles; a device "
     "that missed 3 reads in a row shows ---, and each carries its error count. Without "
     "addresses, the devices a scan (--from, --to) finds."},
    {"provision", "provision PLAN.csv [--interval MS] [--removal MS]",
     "commission devices one at a time",
     "Each plan row is address,baud,parity,type,low,high,offset (a spreadsheet's CSV will do). "
     "For each row the command waits for a device at address 1, 9600/none, refuses when more "
     "than one device answers, unlocks it, writes and verifies its measurement settings, "
     "offset, line settings and address, and locks it. Done or failed, the device must then "
     "stay silent for --removal ms (default 2000) before the next row. Probes go every "
     "--interval ms (default 1000). PLAN.results.csv beside the plan records every step as it "
     "happens; a new run skips the rows done, tries the failed ones again and finishes or "
     "redoes a row a killed run left unfinished. --force lets a range run backwards."},
    {"adc", "adc read|zero|span", "ADC sample and its calibration points",
     "read: the sample in microvolts; zero and span: 0 mV or 50 mV is applied at the input now."},
    {"excitation", "excitation read|calibrate", "excitation current calibration",
     "read: the resistance seen at the input; calibrate: a 100 ohm reference is connected now."},
    {"cj", "cj read|correct T", "cold-junction temperature",
     "read it, or correct it to the actual temperature T in degrees."},
    {"loop", "loop 4ma|20ma|calibrate MA|test MA|reset", "current-loop output",
     "4ma, 20ma: force the output; calibrate MA: the current measured at the forced point, "
     "which below 12 mA is the 4 mA point and otherwise the 20 mA point; test MA: force any "
     "current; reset: end the forced current."},
};

// Words of `text` in lines of at most `width` characters, each indented.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent) {
    // Splits on single spaces and skips the empty words left by doubled or trailing spaces. A word
    // longer than `width` still gets a line of its own, unbroken. With width 10, "aa bbb cccc dd"
    // gives "aa bbb" and then "cccc dd", because adding cccc would make 11.
    std::string out;
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) {
            continue;
        }
        // The non-empty test keeps a first long word from flushing an empty line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += std::string(indent) + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + std::string(word);
    }
    if (!line.empty()) {
        out += std::string(indent) + line + "\n";
    }
    return out;
}

constexpr const char* kCommonOptions = R"(Options of every command:
  --port P       serial port: a path, a name under /dev or /dev/serial/by-id,
                 or a number from 'ports'
  --baud N       1200 2400 4800 9600 19200 57600 115200 (default 9600)
  --parity P     none, odd or even (default none)
  --address A    device address 1..247 (default 1)
  --timeout MS   reply time-out (default: line time of request and reply
                 plus 50 ms; the scan allows 15 ms)
  --retries N    repeats of an unanswered request (default 1; scan 0)
  --force        send service frames even when several devices answer
  --json         print JSON: one object, or one line per event for scan
  --trace        print every frame to stderr with a time stamp and in words
  --help         this text, or a command's with 'rezuz-ctl COMMAND --help'
Exit status: 0 done, 1 device error (time-out, exception, verify failed,
nothing found), 2 usage or port error.
)";

// "find the devices" as a sentence: "Find the devices."
std::string sentence(std::string text) {
    // Upper-cases the first byte and adds a full stop. All the briefs in kCommands are non-empty,
    // so text[0] is a real character.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// For one command, the brief and the detail are joined and wrapped at 76 columns. An empty detail,
// as for lock, leaves only a trailing space, and wrapped drops that.
void printHelp(std::ostream& out, const CommandInfo* command) {
    if (command) {
        out << "Usage: rezuz-ctl " << command->usage << " [OPTIONS]\n\n"
            << wrapped(sentence(command->brief) + " " + command->detail, 76, "") << "\n"
            << kCommonOptions;
        return;
    }
    out << "Usage: rezuz-ctl COMMAND [ARGUMENTS] [OPTIONS]\n\n"
           "The temperature transmitters on an RS-485 line, from the command line.\n\n"
           "Commands (rezuz-ctl COMMAND --help tells more):\n";
    for (const CommandInfo& c : kCommands) {
        char line[120];
        // %-11s pads each name to eleven columns so the briefs line up; the 120-byte buffer cuts
        // anything longer.
        std::snprintf(line, sizeof line, "  %-11s %s\n", c.name, c.brief);
        out << line;
    }
    out << "\n" << kCommonOptions;
}

const CommandInfo* findCommand(const std::string& name) {
    for (const CommandInfo& c : kCommands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- session

struct Failure {
    // The thrower chooses the exit status: kExitUsage for port and environment problems,
    // kExitDevice for what the device does or fails to do.
    int code;
    std::string message;
};

// A name that PortSerialLine::devicePath resolves is used directly. Otherwise the port directory
// is rescanned and searched by number, then by display name, in number order. An empty name is
// refused before any lookup.
std::string resolvePort(const std::string& name) {
    if (name.empty()) {
        throw Failure{kExitUsage, "no port given: use --port (see 'rezuz-ctl ports')"};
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

class Session {
  public:
    Session(const Args& args, Environment& env) : args_(args), env_(env) {}

    // Builds the Master on the first call only. That call's allowance and default retries fix it
    // for the rest of the run, and later calls return the same Master whatever they pass. Scan
    // therefore calls master(kProbeAllowance, 0) before anything else does.
    Master& master(milliseconds allowance = kReplyAllowance, int defaultRetries = 1) {
        if (master_) {
            return *master_;
        }
        std::string error;
        const std::string path = resolvePort(args_.port);
        if (!line_.open(path, error)) {
            throw Failure{kExitUsage, "cannot open " + error};
        }
        MasterOptions options;
        options.setting = args_.setting;
        options.timeout = args_.timeout;
        // An adapter that may hold bytes gets kAdapterLatency on top of the reply allowance.
        options.allowance = allowance + (line_.mayHoldBytes() ? kAdapterLatency : milliseconds(0));
        // An explicit --retries overrides each command's default: 1 here, 0 for scan and watch.
        options.retries = args_.retries.value_or(defaultRetries);
        master_.emplace(line_, options);
        if (args_.trace) {
            // The callback captures this; master_ is a member, so it cannot outlive the Session it
            // calls into.
            master_->setTrace(
                [this](FrameDirection direction, Bytes bytes) { trace(direction, bytes); });
        }
        // A line that cannot be configured counts as a port problem, so it exits with kExitUsage.
        if (!master_->configure(error)) {
            throw Failure{kExitUsage, path + ": " + error};
        }
        return *master_;
    }

    // parseArgs bounded the address to kMinAddress..kMaxAddress through numberIn, so the narrowing
    // keeps its value.
    std::uint8_t address() const { return static_cast<std::uint8_t>(args_.address); }

    // Service frames reach every device; refuse when several answer.
    void requireOneDevice() {
        if (args_.force) {
            return;
        }
        // This opens the port if needed. A failed check becomes a device error that names the way
        // out.
        if (const Result one = rezuz::ctl::requireOneDevice(master()); !one.ok) {
            throw Failure{kExitDevice, one.error + " (leave one device on the line, or --force)"};
        }
    }

  private:
    void trace(FrameDirection direction, Bytes bytes) {
        // Seconds since the Session was made, with six decimals. ">>" marks a request and "<<" a
        // reply.
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        env_.err << fixed(seconds, 6) << (direction == FrameDirection::Request ? " >> " : " << ")
                 << hexBytes(bytes) << "  " << describeFrame(bytes, direction) << "\n";
    }

    const Args& args_;
    Environment& env_;
    PortSerialLine line_;
    std::optional<Master> master_;
    Clock::time_point start_ = Clock::now();
};

void check(const Result& result) {
    // Every device call in the commands below goes through here, so a failed Result ends the
    // command with kExitDevice and the Result's text.
    if (!result.ok) {
        throw Failure{kExitDevice, result.error};
    }
}

struct Output {
    // json and text are filled side by side; run() prints the one that --json asks for.
    Json json;
    std::string text;
};

void needPositional(const Args& args, std::size_t count) {
    // Exact count. "address" with none or with two words fails with "address takes 1 argument (see
    // rezuz-ctl address --help)".
    if (args.positional.size() != count) {
        throw UsageError{args.command + " takes " + std::to_string(count) + " argument" +
                         (count == 1 ? "" : "s") + " (see rezuz-ctl " + args.command + " --help)"};
    }
}

// ---------------------------------------------------------------- commands

void commandPorts(const Args& args, Output& o) {
    needPositional(args, 0);
    // Needs no Session: the directory probe reports which ports open, and the serial line itself
    // stays unopened.
    const ProbeResult probe = PortDirectory::instance().ProbeWithSkipped();
    std::string list;
    for (const PortListItem& item : probe.items) {
        Json port;
        port.num("number", item.number).str("name", item.displayName).str("path", item.path);
        port.str("by_id", item.byIdName).boolean("opens", true);
        // The list is built as text and later inserted with raw, giving "ports":[{...},{...}], or
        // [] when there are none.
        list += (list.empty() ? "" : ",") + port.text();
        o.text += std::to_string(item.number) + "  " + item.displayName +
                  (item.byIdName.empty() ? "" : "  (" + item.byIdName + ")") + "  opens\n";
    }
    for (const SkippedPort& skipped : probe.skipped) {
        Json port;
        port.str("name", skipped.displayName).str("path", skipped.path).boolean("opens", false);
        port.str("why", std::strerror(skipped.error));
        list += (list.empty() ? "" : ",") + port.text();
        o.text +=
            "-  " + skipped.displayName + "  does not open: " + std::strerror(skipped.error) + "\n";
    }
    // Empty only when neither list had an entry.
    if (o.text.empty()) {
        o.text = "no serial ports found\n";
    }
    o.json.raw("ports", "[" + list + "]");
}

std::vector<LineSetting> scanSettings(const Args& args) {
    // Every baud is paired with every parity, bauds in the outer loop. "--bauds 9600,19200
    // --parities all" gives six settings: 9600/none, 9600/odd, 9600/even, then the same three at
    // 19200. Without either option, the one --baud/--parity setting is used.
    std::vector<std::uint32_t> bauds;
    if (args.bauds == "all") {
        bauds.assign(kBaudRates.begin(), kBaudRates.end());
    } else if (args.bauds.empty()) {
        bauds.push_back(args.setting.baud);
    } else {
        for (const std::string& item : splitList(args.bauds)) {
            bauds.push_back(baudArg("--bauds", item));
        }
    }
    std::vector<Parity> parities;
    if (args.parities == "all") {
        parities = {Parity::None, Parity::Odd, Parity::Even};
    } else if (args.parities.empty()) {
        parities.push_back(args.setting.parity);
    } else {
        for (const std::string& item : splitList(args.parities)) {
            parities.push_back(parityArg("--parities", item));
        }
    }
    if (bauds.empty() || parities.empty()) {
        throw UsageError{"scan: no line setting to try"};
    }
    std::vector<LineSetting> settings;
    for (const std::uint32_t baud : bauds) {
        for (const Parity parity : parities) {
            settings.push_back({baud, parity});
        }
    }
    return settings;
}

int commandScan(const Args& args, Session& session, Environment& env) {
    needPositional(args, 0);
    if (args.from > args.to) {
        throw UsageError{"scan: --from is above --to"};
    }
    ScanPlan plan{scanSettings(args), static_cast<std::uint8_t>(args.from),
                  static_cast<std::uint8_t>(args.to)};
    // Probes run with the short allowance and no retries, so each address is asked once.
    Master& master = session.master(kProbeAllowance, 0);
    const auto started = Clock::now();
    // The progress line goes only to a terminal and not while tracing, where it would tangle with
    // the trace lines on stderr.
    const bool progress = env.errIsTerminal && !args.trace;
    ScanCallbacks callbacks;
    callbacks.probed = [&](const ProbeEvent& e) {
        if (progress) {
            // \r rewrites the same line for every probe. Silence prints nothing more.
            env.err << "\rscan " << settingText(e.setting) << ": address " << int{e.address} << "/"
                    << args.to << "   " << std::flush;
        }
        if (e.verdict == ProbeVerdict::Silence) {
            return;
        }
        if (progress) {
            // Clears the progress line (carriage return, then ANSI erase to end of line), so a
            // finding starts on a clean line.
            env.err << "\r\033[K";
        }
        if (args.json) {
            Json line;
            line.str("event", verdictName(e.verdict)).num("address", e.address);
            line.num("baud", e.setting.baud).str("parity", parityName(e.setting.parity));
            if (e.verdict == ProbeVerdict::Valid) {
                line.real("temperature", e.tenths / 10.0, 1);
            }
            if (e.verdict == ProbeVerdict::Exception) {
                line.num("exception_code", e.exceptionCode);
            }
            env.out << line.text() << "\n";
        } else if (e.verdict == ProbeVerdict::Valid) {
            env.out << "found " << int{e.address} << " at " << settingText(e.setting) << ": "
                    << fixed(e.tenths / 10.0, 1) << " °C\n";
        } else if (e.verdict == ProbeVerdict::Exception) {
            env.out << "found " << int{e.address} << " at " << settingText(e.setting)
                    << ": it refuses the read, code " << int{e.exceptionCode} << "\n";
        } else {
            env.out << "garbage at address " << int{e.address} << ", " << settingText(e.setting)
                    << "\n";
        }
        env.out << std::flush;
    };
    std::string lost;
    callbacks.refused = [&](const LineSetting& s, const std::string& why) {
        // Only a vanished port is remembered, to end the run after the scan. Other refused
        // settings are reported and the sweep goes on.
        if (why == "the port went away") {
            lost = why;
        }
        env.err << "rezuz-ctl: " << settingText(s) << " skipped: " << why << "\n";
    };
    const auto found = scan(master, plan, callbacks);
    if (progress) {
        env.err << "\r\033[K" << std::flush;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A lost port outranks any findings and exits with kExitUsage.
    if (!lost.empty()) {
        throw Failure{kExitUsage, lost};
    }
    if (args.json) {
        Json done;
        done.str("event", "done").num("found", static_cast<long long>(found.size()));
        done.real("seconds", seconds, 3);
        env.out << done.text() << "\n";
    } else {
        env.out << "found " << found.size() << " device" << (found.size() == 1 ? "" : "s") << " in "
                << fixed(seconds, 2) << " s\n";
    }
    // Nothing found is a device error, so a script can test the exit status.
    return found.empty() ? kExitDevice : kExitDone;
}

void commandLine(const Args& args, Session& session, Output& o) {
    needPositional(args, 0);
    Master& master = session.master();
    const std::uint8_t address = session.address();
    LineSetting setting;
    if (args.setBaud || args.setParity) {
        // With only one of --set-baud and --set-parity given, the current setting is read and the
        // other half kept. For example, --set-baud 19200 on a device at 9600/even writes
        // 19200/even.
        LineSetting target{args.setBaud.value_or(0), args.setParity.value_or(Parity::None)};
        if (!args.setBaud || !args.setParity) {
            LineSetting now;
            check(readLine(master, address, now));
            target.baud = args.setBaud.value_or(now.baud);
            target.parity = args.setParity.value_or(now.parity);
        }
        check(writeLine(master, address, target));
        setting = target;
        // "verified" is set whenever writeLine's result passes check.
        o.json.boolean("written", true).boolean("verified", true);
        o.text = "device " + std::to_string(address) + " now at " + settingText(setting) +
                 " (verified)\n";
    } else {
        check(readLine(master, address, setting));
        o.text = "device " + std::to_string(address) + ": " + std::to_string(setting.baud) +
                 " baud, parity " + parityName(setting.parity) + "\n";
    }
    // Written last, so both the read and the write report address, baud and parity.
    o.json.num("address", address).num("baud", setting.baud);
    o.json.str("parity", parityName(setting.parity));
}

void commandAddress(const Args& args, Session& session, Output& o) {
    needPositional(args, 1);
    // The new address is bounded like --address. old_address in the output is the --address the
    // session talks to.
    const auto target = static_cast<std::uint8_t>(
        numberIn("address", args.positional[0], kMinAddress, kMaxAddress));
    check(changeAddress(session.master(), session.address(), target));
    o.json.num("old_address", session.address()).num("address", target);
    o.json.boolean("verified", true);
    o.text = "device " + std::to_string(session.address()) + " now answers at " +
             std::to_string(target) + " (verified)\n";
}

std::uint8_t inputTypeArg(std::string text) {
    // The position in kInputTypeNames is the type code sent. Matching works on lowered copies, so
    // "TC_K", "k", "K" and "tc-k" all give TC_K's index. The error message shows the lowered text.
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), ::tolower);
        return s;
    };
    text = lower(text);
    for (std::size_t i = 0; i < kInputTypeNames.size(); ++i) {
        const std::string name = lower(std::string(kInputTypeNames[i]));
        // "TC_K" is also "K" and "tc-k".
        if (text == name || (name.rfind("tc_", 0) == 0 &&
                             (text == name.substr(3) || text == "tc-" + name.substr(3)))) {
            return static_cast<std::uint8_t>(i);
        }
    }
    throw UsageError{"--type: '" + text +
                     "' is none of TC_K TC_E TC_S TC_B TC_J TC_T TC_R "
                     "TC_N Pt100 Cu100 Cu50"};
}

void putMeasurement(const Measurement& m, Output& o) {
    // A code above kMaxInputType is shown as "?" rather than read past the name table.
    const std::string type(m.inputType <= kMaxInputType ? kInputTypeNames[m.inputType] : "?");
    o.json.str("type", type).num("low", m.low).num("high", m.high);
    o.text +=
        "input " + type + ", range " + std::to_string(m.low) + ".." + std::to_string(m.high) + "\n";
}

void commandConfig(const Args& args, Session& session, Output& o) {
    needPositional(args, 0);
    std::optional<std::uint8_t> type;
    std::optional<std::int16_t> low, high;
    // All three options are parsed before the port is opened, so a bad value fails without
    // touching the line.
    if (args.type) {
        type = inputTypeArg(*args.type);
    }
    if (args.low) {
        low = static_cast<std::int16_t>(numberIn("--low", *args.low, INT16_MIN, INT16_MAX));
    }
    if (args.high) {
        high = static_cast<std::int16_t>(numberIn("--high", *args.high, INT16_MIN, INT16_MAX));
    }
    Master& master = session.master();
    session.requireOneDevice();
    Measurement m;
    if (!type && !low && !high) {
        check(readMeasurement(master, m));
        putMeasurement(m, o);
        return;
    }
    // A partial write reads the device first and keeps whatever was not given. With only --low 0,
    // the type and high end come from the device.
    if (!type || !low || !high) {
        check(readMeasurement(master, m));
    }
    m = {type.value_or(m.inputType), low.value_or(m.low), high.value_or(m.high)};
    check(writeMeasurement(master, m));
    o.json.boolean("written", true).boolean("verified", true);
    putMeasurement(m, o);
    // putMeasurement appended to an empty text, so the prefix leads the single line.
    o.text = "written and verified: " + o.text;
}

void commandOffset(const Args& args, Session& session, Output& o) {
    needPositional(args, 1);
    // One decimal, cut toward zero: "1.25" gives 12 tenths, "-1,25" gives -12. The int16 bounds
    // make the accepted range -3276.8..3276.7.
    const auto tenths = scaledDecimal(args.positional[0], 1);
    if (!tenths) {
        throw UsageError{"offset: '" + args.positional[0] + "' is not a number"};
    }
    if (*tenths < INT16_MIN || *tenths > INT16_MAX) {
        throw UsageError{"offset: " + args.positional[0] + " is out of range"};
    }
    Master& master = session.master();
    session.requireOneDevice();
    check(writeOffset(master, static_cast<std::int16_t>(*tenths)));
    o.json.real("offset", *tenths / 10.0, 1);
    o.text = "offset " + fixed(*tenths / 10.0, 1) + " written\n";
}

std::uint16_t unlockCode(const Environment& env) {
    // With no REZUZ_UNLOCK_CODE set, kDefaultUnlockCode is used.
    if (!env.unlockCode) {
        return kDefaultUnlockCode;
    }
    std::string text = *env.unlockCode;
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        text = text.substr(2);
    }
    // One to four hex digits after an optional 0x. "0x" alone or "12345" is refused, and the
    // checks leave stoul only valid text.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw Failure{kExitUsage, "REZUZ_UNLOCK_CODE: '" + *env.unlockCode +
                                      "' is not a hexadecimal 16-bit code"};
    }
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

void commandLock(const Args& args, Session& session, Output& o, bool lock, const Environment& env) {
    needPositional(args, 0);
    // The unlock code is worked out before the port is opened, so a bad environment value fails
    // first. Lock sends kLockValue and does not read the environment.
    const std::uint16_t code = lock ? kLockValue : unlockCode(env);
    Master& master = session.master();
    const std::uint8_t a = session.address();
    check(ask(master, lock ? lockRequest(a) : unlockRequest(a, code), lock ? "lock" : "unlock"));
    o.json.num("address", a).boolean("locked", lock);
    o.text = "device " + std::to_string(a) + (lock ? " locked\n" : " unlocked\n");
}

void commandStatus(const Args& args, Session& session, Output& o) {
    needPositional(args, 0);
    Master& master = session.master();
    // Both values come from service frames, read one after the other: process value first, then
    // cold junction.
    session.requireOneDevice();
    float pv = 0;
    float cj = 0;
    check(readServiceFloat(master, processValueRequest(), pv));
    check(readServiceFloat(master, coldJunctionStatusRequest(), cj));
    o.json.real("process_value", pv, 4).real("cold_junction", cj, 4);
    o.text = "process value " + fixed(pv, 4) + " °C, cold junction " + fixed(cj, 4) + " °C\n";
}

const std::string& action(const Args& args, std::initializer_list<const char*> allowed,
                          std::size_t withValue = 0) {
    // An empty list is refused here before positional[0] is read. needPositional then requires
    // exactly one or two words, by the action's position among the first `withValue`.
    if (args.positional.empty()) {
        throw UsageError{args.command + " needs an action (see rezuz-ctl " + args.command +
                         " --help)"};
    }
    const std::string& what = args.positional[0];
    std::size_t index = 0;
    for (const char* a : allowed) {
        if (what == a) {
            // The first `withValue` actions of the list take a value.
            needPositional(args, index < withValue ? 2 : 1);
            return what;
        }
        ++index;
    }
    throw UsageError{args.command + ": unknown action '" + what + "'"};
}

void commandAdc(const Args& args, Session& session, Output& o) {
    const std::string& what = action(args, {"read", "zero", "span"});
    Master& master = session.master();
    const std::uint8_t a = session.address();
    if (what == "read") {
        ReadReply reply;
        check(readRegisters(master, readAdcRequest(a), reply));
        o.json.num("microvolts", reply.i32(0));
        o.text = "ADC " + std::to_string(reply.i32(0)) + " uV\n";
        return;
    }
    // zero and span send only their microvolt constant; the device takes the point at whatever is
    // applied at the input.
    const std::int32_t uv = what == "zero" ? kAdcZeroMicrovolts : kAdcSpanMicrovolts;
    check(ask(master, adcPointRequest(a, uv), "ADC " + what));
    o.json.num("point_microvolts", uv);
    o.text = "ADC " + what + " point recorded (" + std::to_string(uv) + " uV)\n";
}

void commandExcitation(const Args& args, Session& session, Output& o) {
    const std::string& what = action(args, {"read", "calibrate"});
    Master& master = session.master();
    const std::uint8_t a = session.address();
    if (what == "read") {
        ReadReply reply;
        check(readRegisters(master, readExcitationRequest(a), reply));
        // The float from the start of the reply, printed with four decimals.
        o.json.real("ohms", reply.f32(0), 4);
        o.text = "excitation " + fixed(reply.f32(0), 4) + " ohm\n";
        return;
    }
    check(ask(master, calibrateExcitationRequest(a), "excitation calibration"));
    o.json.real("ohms", kExcitationReferenceOhms, 3);
    o.text = "excitation calibrated at 100.000 ohm\n";
}

void commandCj(const Args& args, Session& session, Output& o) {
    const std::string& what = action(args, {"correct", "read"}, 1);
    Master& master = session.master();
    const std::uint8_t a = session.address();
    if (what == "read") {
        ReadReply reply;
        check(readRegisters(master, readColdJunctionRequest(a), reply));
        o.json.real("cold_junction", reply.f32(0), 4);
        o.text = "cold junction " + fixed(reply.f32(0), 4) + " °C\n";
        return;
    }
    // Three decimals: "-12,5" gives -12500 thousandths and then -12.5f. The bound allows at most a
    // million degrees either way before the value is turned into a float.
    const auto thousandths = scaledDecimal(args.positional[1], 3);
    if (!thousandths || std::llabs(*thousandths) > 1000000000LL) {
        throw UsageError{"cj correct: '" + args.positional[1] + "' is not a temperature"};
    }
    const float degrees = static_cast<float>(*thousandths / 1000.0);
    check(ask(master, correctColdJunctionRequest(a, degrees), "cold-junction correction"));
    o.json.real("cold_junction", degrees, 3);
    o.text = "cold junction corrected to " + fixed(degrees, 3) + " °C\n";
}

std::uint16_t microampsArg(const std::string& what, const std::string& text) {
    // mA to µA by keeping three decimals: "4" gives 4000, and "20.0005" gives 20000 because the
    // fourth digit is cut.
    const auto ua = scaledDecimal(text, 3);
    if (!ua) {
        throw UsageError{what + ": '" + text + "' is not a number of mA"};
    }
    // 0xFFFF ends a forced current; it is not a current.
    if (*ua < 0 || *ua >= kEndForcedCurrent) {
        throw UsageError{what + ": " + text + " mA is out of range (0 to 65.534)"};
    }
    return static_cast<std::uint16_t>(*ua);
}

void commandLoop(const Args& args, Session& session, Output& o) {
    const std::string& what = action(args, {"calibrate", "test", "4ma", "20ma", "reset"}, 2);
    std::optional<std::uint16_t> ua;
    // Only calibrate and test carry ua; the branches below dereference it only for those two
    // actions.
    if (what == "calibrate" || what == "test") {
        ua = microampsArg("loop " + what, args.positional[1]);
    }
    Master& master = session.master();
    const std::uint8_t a = session.address();
    if (what == "calibrate") {
        // The measured current belongs to the point it is near.
        const bool low = *ua < 12000;
        const std::uint16_t reg = low ? reg::kOutputCal4mA : reg::kOutputCal20mA;
        check(ask(master, outputCalibrationRequest(a, reg, *ua), "output calibration"));
        o.json.num("point_ma", low ? 4 : 20).num("measured_microamps", *ua);
        o.text = std::string("measured ") + fixed(*ua / 1000.0, 3) + " mA sent for the " +
                 (low ? "4" : "20") + " mA point\n";
        return;
    }
    // reset keeps kEndForcedCurrent, which the request sends to end forcing. microampsArg refuses
    // that value as a test current, so it means only reset.
    std::uint16_t value = kEndForcedCurrent;
    if (what == "4ma") {
        value = 4000;
    } else if (what == "20ma") {
        value = 20000;
    } else if (what == "test") {
        value = *ua;
    }
    check(ask(master, forceCurrentRequest(a, value), "forced current"));
    if (value == kEndForcedCurrent) {
        o.json.boolean("forced", false);
        o.text = "forced current ended\n";
    } else {
        o.json.boolean("forced", true).num("microamps", value);
        o.text = "output forced to " + fixed(value / 1000.0, 3) + " mA\n";
    }
}

// One device's line of the watch table.
struct Watched {
    // A device's address on the line, read from the command line or found by the scan.
    std::uint8_t address = 0;
    // The last good reading, kept through misses so that the table can still show it until the
    // device turns stale.
    std::optional<double> degrees;
    // Set back to 0 by any good read. The errors count only grows.
    int missedInARow = 0;
    long long errors = 0;
    long long reads = 0;
    std::string lastProblem;
    // Three reads in a row unanswered: the old value no longer stands.
    bool stale() const { return missedInARow >= 3 || !degrees; }
};

int commandWatch(const Args& args, Session& session, Environment& env) {
    // Listed addresses are kept in the given order, duplicates included.
    std::vector<Watched> devices;
    for (const std::string& text : args.positional) {
        devices.emplace_back().address =
            static_cast<std::uint8_t>(numberIn("watch", text, kMinAddress, kMaxAddress));
    }
    // No retries, so every unanswered read counts at once toward staleness.
    Master& master = session.master(kReplyAllowance, 0);
    if (devices.empty()) {
        ScanPlan plan{{master.options().setting},
                      static_cast<std::uint8_t>(args.from),
                      static_cast<std::uint8_t>(args.to)};
        const bool progress = env.errIsTerminal && !args.trace;
        ScanCallbacks callbacks;
        callbacks.probed = [&](const ProbeEvent& e) {
            if (progress) {
                env.err << "\rscan: address " << int{e.address} << "/247   " << std::flush;
            }
        };
        // The scan's short allowance, then back to the one for reads.
        const auto readAllowance = master.options().allowance;
        // Swaps the read allowance for the probe allowance but keeps any adapter latency added on
        // top. If the master was built with kReplyAllowance + kAdapterLatency, the scan runs at
        // kProbeAllowance + kAdapterLatency. The read allowance is put back right after.
        master.options().allowance = readAllowance - kReplyAllowance + kProbeAllowance;
        for (const ProbeEvent& e : scan(master, plan, callbacks)) {
            devices.emplace_back().address = e.address;
        }
        master.options().allowance = readAllowance;
        if (progress) {
            env.err << "\r\033[K" << std::flush;
        }
        if (devices.empty()) {
            throw Failure{kExitDevice,
                          "watch: no device found at " + settingText(master.options().setting)};
        }
    }
    // With no --cycles the loop runs until stop is set or the port goes away.
    for (long long cycle = 1; !args.cycles || cycle <= *args.cycles; ++cycle) {
        const auto cycleStart = Clock::now();
        for (Watched& d : devices) {
            // Checked before each device's read, so Ctrl-C ends the watch within one transaction.
            if (env.stop && env.stop->load()) {
                return kExitDone;
            }
            const Transaction t = master.transact(readTemperatureRequest(d.address));
            ++d.reads;
            if (t.ok()) {
                // The temperature comes in tenths of a degree: 215 becomes 21.5.
                d.degrees = parseReadReply(t.reply)->i16(0) / 10.0;
                d.missedInARow = 0;
                d.lastProblem.clear();
            } else {
                ++d.errors;
                ++d.missedInARow;
                d.lastProblem =
                    t.outcome == Outcome::Exception ? t.problem() : outcomeName(t.outcome);
                if (t.outcome == Outcome::LineGone) {
                    // A vanished port ends the watch with kExitUsage, since no later cycle can
                    // read anything.
                    throw Failure{kExitUsage, "the port went away"};
                }
            }
            if (args.json) {
                Json line;
                line.str("event", "reading").num("cycle", cycle).num("address", d.address);
                // A stale device shows null, not its last value, while "errors" keeps counting.
                if (d.stale()) {
                    line.raw("temperature", "null");
                } else {
                    line.real("temperature", *d.degrees, 1);
                }
                line.boolean("stale", d.stale()).num("errors", d.errors);
                if (!t.ok()) {
                    line.str("problem", d.lastProblem);
                }
                env.out << line.text() << "\n";
            }
        }
        if (!args.json) {
            // On a terminal each table starts by moving home and clearing the screen. A pipe gets
            // each table after the last.
            std::string table = env.outIsTerminal ? "\033[H\033[J" : "";
            table += "cycle " + std::to_string(cycle) + "  " +
                     settingText(master.options().setting) + "\n";
            for (const Watched& d : devices) {
                char row[160];
                std::snprintf(row, sizeof row, "%5d  %8s  errors %lld/%lld%s%s\n", int{d.address},
                              d.stale() ? "---" : (fixed(*d.degrees, 1) + " C").c_str(), d.errors,
                              d.reads, d.lastProblem.empty() ? "" : "  ", d.lastProblem.c_str());
                table += row;
            }
            env.out << table;
        }
        env.out << std::flush;
        // Ends before the wait after the last cycle, so the run does not idle for one more
        // interval.
        if (args.cycles && cycle == *args.cycles) {
            break;
        }
        // Sleep out the cycle in short steps, so Ctrl-C ends it promptly.
        while (Clock::now() < cycleStart + args.interval && !(env.stop && env.stop->load())) {
            // Each nap lasts at most 20 ms, or whatever remains of the interval if that is less.
            std::this_thread::sleep_for(std::min<Clock::duration>(
                milliseconds(20), cycleStart + args.interval - Clock::now()));
        }
        if (env.stop && env.stop->load()) {
            break;
        }
    }
    return kExitDone;
}

int commandProvision(const Args& args, Session& session, Environment& env) {
    needPositional(args, 1);
    // Every provision event is printed and flushed at once, as JSON (name, row when positive,
    // numbers, then strings) or as its text line.
    auto say = [&](const BenchEvent& event) {
        Json json;
        json.str("event", event.name);
        if (event.row > 0) {
            json.num("row", event.row);
        }
        for (const auto& [key, value] : event.numbers) {
            json.num(key, value);
        }
        for (const auto& [key, value] : event.strings) {
            json.str(key, value);
        }
        env.out << (args.json ? json.text() : event.text) << "\n" << std::flush;
    };
    const ProvisionRequest request{
        args.positional[0], unlockCode(env), {args.interval, args.removal}, {args.force}};
    // The Master comes through a function, so the port is opened only when provision asks for it.
    // The stop test reads the same flag that watch uses.
    const ProvisionResult result = provision(
        request, [&]() -> Master& { return session.master(); }, say,
        [&] { return env.stop && env.stop->load(); });
    // A usage problem found inside provision, such as in the plan, exits with kExitUsage. Any
    // other failure exits with kExitDevice.
    if (!result.usageError.empty()) {
        throw Failure{kExitUsage, result.usageError};
    }
    return result.ok ? kExitDone : kExitDevice;
}

}  // namespace

// Turns decimal text into an integer scaled by 10^decimals. It trims spaces, takes one sign
// (including the Unicode minus), and takes '.' or ',' once as the point. Digits past `decimals`
// are dropped, which cuts toward zero. ("3,14159", 3) gives 3141; ("-2", 3) gives -2000; (".5", 1)
// gives 5; "1.2.3", "-", "" and "12a" give nullopt.
std::optional<long long> scaledDecimal(std::string_view text, int decimals) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    bool negative = false;
    constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212
    if (text.starts_with(kMinusSign)) {
        negative = true;
        text.remove_prefix(kMinusSign.size());
    } else if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    long long value = 0;
    int digits = 0;
    int fraction = -1;  // digits taken after the point; -1 before it
    for (const char c : text) {
        if (c == '.' || c == ',') {
            if (fraction >= 0) {
                return std::nullopt;
            }
            fraction = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (fraction >= decimals) {
                continue;  // cut toward zero
            }
            // Refuses before value * 10 could grow past what long long holds; numbers of about
            // sixteen digits or more fail here.
            if (value > 100'000'000'000'000LL) {
                return std::nullopt;
            }
            value = value * 10 + (c - '0');
            if (fraction >= 0) {
                ++fraction;
            }
        } else {
            return std::nullopt;
        }
    }
    // A lone sign or point has no digits and is refused.
    if (digits == 0) {
        return std::nullopt;
    }
    // Fills the missing decimals: ("2.5", 3) stopped at 25 with one fraction digit, so two more
    // multiplications give 2500. A text without a point counts as zero fraction digits.
    for (int i = std::max(fraction, 0); i < decimals; ++i) {
        value *= 10;
    }
    return negative ? -value : value;
}

int run(std::span<const std::string> arguments, Environment& env) {
    Args args;
    try {
        // A bad command line is reported before help is considered, so "rezuz-ctl --port" fails
        // even though no command follows.
        args = parseArgs(arguments);
    } catch (const UsageError& e) {
        env.err << "rezuz-ctl: " << e.message << "\n";
        return kExitUsage;
    }
    if (args.command.empty() || args.command == "help") {
        // "rezuz-ctl help X" shows X's help; an unknown X falls back to the general help. No
        // command at all exits with kExitUsage unless --help asked for the help.
        const CommandInfo* about =
            args.positional.empty() ? nullptr : findCommand(args.positional[0]);
        printHelp(env.out, about);
        return args.command.empty() && !args.help ? kExitUsage : kExitDone;
    }
    const CommandInfo* info = findCommand(args.command);
    if (!info) {
        env.err << "rezuz-ctl: unknown command '" << args.command << "' (see rezuz-ctl --help)\n";
        return kExitUsage;
    }
    if (args.help) {
        printHelp(env.out, info);
        return kExitDone;
    }
    Output output;
    // Making the Session opens nothing; only commands that call master() open the port.
    Session session(args, env);
    int code = kExitDone;
    try {
        const std::string& c = args.command;
        // These three print as they go and return their own status. Their exceptions still land in
        // the handlers below.
        if (c == "scan") {
            return commandScan(args, session, env);
        }
        if (c == "watch") {
            return commandWatch(args, session, env);
        }
        if (c == "provision") {
            return commandProvision(args, session, env);
        }
        if (c == "ports") {
            commandPorts(args, output);
        } else if (c == "line") {
            commandLine(args, session, output);
        } else if (c == "address") {
            commandAddress(args, session, output);
        } else if (c == "config") {
            commandConfig(args, session, output);
        } else if (c == "offset") {
            commandOffset(args, session, output);
        } else if (c == "lock" || c == "unlock") {
            commandLock(args, session, output, c == "lock", env);
        } else if (c == "status") {
            commandStatus(args, session, output);
        } else if (c == "adc") {
            commandAdc(args, session, output);
        } else if (c == "excitation") {
            commandExcitation(args, session, output);
        } else if (c == "cj") {
            commandCj(args, session, output);
        } else if (c == "loop") {
            commandLoop(args, session, output);
        }
    } catch (const UsageError& e) {
        code = kExitUsage;
        output.text = e.message;
    } catch (const Failure& f) {
        code = f.code;
        output.text = f.message;
    }
    // The failure goes to stdout as one JSON object with "ok": false, or to stderr as a
    // "rezuz-ctl: " line.
    if (code != kExitDone) {
        if (args.json) {
            Json failed;
            failed.str("command", args.command).boolean("ok", false).str("error", output.text);
            failed.num("exit", code);
            env.out << failed.text() << "\n";
        } else {
            env.err << "rezuz-ctl: " << output.text << "\n";
        }
        return code;
    }
    if (args.json) {
        Json done;
        done.str("command", args.command).boolean("ok", true);
        const std::string body = output.json.text();
        // Splices the two objects into one by dropping done's closing brace and the body's opening
        // brace. {"command":"lock","ok":true} and {"address":1,"locked":true} give
        // {"command":"lock","ok":true,"address":1,"locked":true}. An empty body "{}" only closes
        // the object.
        env.out << done.text().substr(0, done.text().size() - 1)
                << (body.size() > 2 ? "," + body.substr(1) : "}") << "\n";
    } else {
        env.out << output.text;
    }
    return kExitDone;
}

}  // namespace rezuz::ctl
