// The commands in service frames: measurement settings, offset and status.
// Service frames carry no address, so each command first makes sure only
// one device is on the line.
#include <algorithm>

#include "command_table.h"
#include "device.h"
#include "typed_number.h"

namespace rezuz::ctl {
namespace {

// Each byte goes through unsigned char first, since std::tolower is undefined for negative values
// other than EOF and bytes above 127 are negative in a signed char.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns the index into kInputTypeNames of the first name the text matches, ignoring case, so the
// index is the wire code. For a name starting "tc_", the bare suffix and the "tc-" form also
// match: "Tc-E" lowers to "tc-e", which equals "tc-" plus "e" from "tc_e".
std::uint8_t inputType(const std::string& what, const std::string& text) {
    const std::string typed = lowerCase(text);
    for (std::size_t i = 0; i < kInputTypeNames.size(); ++i) {
        const std::string name = lowerCase(std::string(kInputTypeNames[i]));
        // "TC_K" is also "K" and "tc-k".
        if (typed == name || (name.starts_with("tc_") &&
                              (typed == name.substr(3) || typed == "tc-" + name.substr(3)))) {
            return static_cast<std::uint8_t>(i);
        }
    }
    throw UsageError{what + ": '" + text +
                     "' is none of TC_K TC_E TC_S TC_B TC_J TC_T TC_R TC_N Pt100 Cu100 Cu50"};
}

std::int16_t rangeEnd(const std::string& what, const std::string& text) {
    // The number is held to the int16 limits while parsing, so the cast cannot wrap.
    return static_cast<std::int16_t>(wholeNumberIn(what, text, INT16_MIN, INT16_MAX));
}

// A range upside down is refused before anything is sent, unless --force.
void requireRange(std::int16_t low, std::int16_t high, bool force) {
    // Equal ends pass; only a low end strictly above the high end is refused.
    if (low > high && !force) {
        throw UsageError{"config: the range " + std::to_string(low) + ".." + std::to_string(high) +
                         " has its low end above its high end (--force writes it all the same)"};
    }
}

void putMeasurement(const Measurement& m, Output& o) {
    // A code past kMaxInputType shows as "?" instead of indexing beyond the name table.
    const std::string type(m.inputType <= kMaxInputType ? kInputTypeNames[m.inputType] : "?");
    o.json["type"] = type;
    o.json["low"] = m.low;
    o.json["high"] = m.high;
    o.text +=
        "input " + type + ", range " + std::to_string(m.low) + ".." + std::to_string(m.high) + "\n";
}

// A service read answered by a float; the error names the request, since a
// device that does not speak service frames leaves it unanswered.
float serviceFloat(Master& master, const Frame& request, const std::string& what) {
    const Transaction t = master.transact(request);
    if (t.ok()) {
        return parseServiceFrame(t.reply)->f32(0);
    }
    // The request's bytes go into the message, so the user sees exactly what was sent.
    std::string why = what + " request (service frame " + hexBytes(request) + "): " + t.problem();
    if (t.outcome == Outcome::Silence) {
        why += "; a device that does not speak service frames leaves them unanswered";
    }
    throw Failure{kExitDevice, why};
}

}  // namespace

void setUpConfig(CLI::App& command, Args& args) {
    // Each option text goes through inputType or rangeEnd, so bad text fails as a UsageError while
    // arguments are parsed.
    addOption(command, "--type TYPE", args.inputType, inputType, "write this input type");
    addOption(command, "--low L", args.low, rangeEnd, "write this low end of the range");
    addOption(command, "--high H", args.high, rangeEnd, "write this high end of the range");
}

// With no option given it only reads and shows the settings. With some given, the missing ones
// come from a fresh read before the merged settings are written. The range is checked twice: once
// when both ends were typed, before the line is opened, and again after the merge.
int commandConfig(Invocation& call) {
    const Args& args = call.args;
    if (args.low && args.high) {
        requireRange(*args.low, *args.high, args.force);
    }
    Master& master = call.session.master();
    call.session.requireOneDevice();
    Measurement m;
    if (!args.inputType && !args.low && !args.high) {
        check(readMeasurement(master, m));
        putMeasurement(m, call.output);
        return kExitDone;
    }
    // If all three are given, nothing is read, because every field of m is replaced below.
    if (!args.inputType || !args.low || !args.high) {
        check(readMeasurement(master, m));
    }
    m = {args.inputType.value_or(m.inputType), args.low.value_or(m.low),
         args.high.value_or(m.high)};
    // The merge can turn the range upside down. If the device holds 0..400 and only --low 500 is
    // given, the result is 500..400, which is refused here unless --force is given.
    requireRange(m.low, m.high, args.force);
    check(writeMeasurement(master, m));
    // The JSON is replaced as a whole, and putMeasurement then adds type, low and high to it; the
    // text it appends gets a prefix on the next line but one.
    call.output.json = {{"written", true}, {"verified", true}};
    putMeasurement(m, call.output);
    call.output.text = "written and verified: " + call.output.text;
    return kExitDone;
}

void setUpOffset(CLI::App& command, Args& args) {
    addPositional(command, "VALUE", args.positional, "the offset in degrees", 1, 1);
}

int commandOffset(Invocation& call) {
    const std::string& text = call.args.positional[0];
    // Parsed with one decimal place into tenths, so "1.5" becomes 15. The int16 limits give the
    // -3276.8..3276.7 range that the error message names.
    const Typed<std::int32_t> tenths = typedScaled(text, 1, INT16_MIN, INT16_MAX);
    if (tenths.check == TypedCheck::NotANumber) {
        throw UsageError{"offset: '" + text + "' is not a number of degrees"};
    }
    if (tenths.check == TypedCheck::OutOfRange) {
        throw UsageError{"offset " + text + " is outside -3276.8..3276.7"};
    }
    Master& master = call.session.master();
    call.session.requireOneDevice();
    check(writeOffset(master, static_cast<std::int16_t>(tenths.value)));
    call.output.json["offset"] = jsonReal(tenths.value / 10.0, 1);
    call.output.text = "offset " + fixed(tenths.value / 10.0, 1) + " written\n";
    return kExitDone;
}

// The two reads run in order, and the first failure throws, so the cold junction is not asked when
// the process-value read fails.
int commandStatus(Invocation& call) {
    Master& master = call.session.master();
    call.session.requireOneDevice();
    const float pv = serviceFloat(master, processValueRequest(), "process value");
    const float cj = serviceFloat(master, coldJunctionStatusRequest(), "cold-junction status");
    call.output.json = {{"process_value", jsonReal(pv, 4)}, {"cold_junction", jsonReal(cj, 4)}};
    call.output.text =
        "process value " + fixed(pv, 4) + " °C, cold junction " + fixed(cj, 4) + " °C\n";
    return kExitDone;
}

}  // namespace rezuz::ctl
