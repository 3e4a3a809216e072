// The calibration commands: ADC points, excitation current, cold junction
// and the current-loop output, each addressed to one device.
#include "command_table.h"
#include "device.h"
#include "typed_number.h"

namespace rezuz::ctl {
namespace {

// The action named first; the first `withValue` of `allowed` take a value
// after it, the others none.
const std::string& action(const Args& args, std::initializer_list<const char*> allowed,
                          std::size_t withValue = 0) {
    // Matches positional[0] against `allowed` in order. An action whose position is below
    // `withValue` needs exactly two positionals (the action and its value); any later one needs
    // exactly one. For commandLoop, withValue 2 gives calibrate (index 0) and test (index 1) a
    // value. So "loop 4ma 5" fails with "loop 4ma takes no value", and "loop test" fails with
    // "loop test takes a value".
    const std::string& what = args.positional[0];
    std::size_t index = 0;
    for (const char* a : allowed) {
        if (what == a) {
            const std::size_t wanted = index < withValue ? 2 : 1;
            if (args.positional.size() != wanted) {
                throw UsageError{args.command + " " + what +
                                 (wanted == 2 ? " takes a value" : " takes no value")};
            }
            return what;
        }
        ++index;
    }
    // Reached only when no allowed name equals the word. The match is exact and case-sensitive, so
    // "4MA" is refused here.
    throw UsageError{args.command + ": unknown action '" + what + "'"};
}

// Serves the excitation and cold-junction reads, which each take one float from the start of the
// reply. The result is passed to check before the reply is decoded.
float readFloat(Master& master, const Frame& request) {
    ReadReply reply;
    check(readRegisters(master, request, reply));
    return reply.f32(0);
}

// Converts the mA text to microamps through typedMicroamps. The two failing checks become usage
// errors prefixed with `what`, for example "loop test". Any other check returns the typed value.
std::uint16_t microamps(const std::string& what, const std::string& text) {
    const Typed<std::uint16_t> ua = typedMicroamps(text);
    if (ua.check == TypedCheck::NotANumber) {
        throw UsageError{what + ": '" + text + "' is not a number of mA"};
    }
    if (ua.check == TypedCheck::OutOfRange) {
        throw UsageError{what + ": " + text + " mA is out of range (0 to 65.534)"};
    }
    return ua.value;
}

// The ACTION positional takes from one word up to `most`: 1 where no action takes a value, 2 where
// one does (cj correct T, loop calibrate MA).
void addAction(CLI::App& command, Args& args, const char* description, int most) {
    addPositional(command, "ACTION", args.positional, description, 1, most);
}

}  // namespace

void setUpAdc(CLI::App& command, Args& args) {
    addAction(command, args, "read, zero or span", 1);
}

int commandAdc(Invocation& call) {
    const std::string& what = action(call.args, {"read", "zero", "span"});
    Master& master = call.session.master();
    const std::uint8_t a = call.session.address();
    Output& o = call.output;
    if (what == "read") {
        ReadReply reply;
        check(readRegisters(master, readAdcRequest(a), reply));
        o.json["microvolts"] = reply.i32(0);
        o.text = "ADC " + std::to_string(reply.i32(0)) + " uV\n";
        return kExitDone;
    }
    // zero and span differ only in the microvolt point sent, taken from the two constants, and the
    // output echoes that point.
    const std::int32_t uv = what == "zero" ? kAdcZeroMicrovolts : kAdcSpanMicrovolts;
    check(ask(master, adcPointRequest(a, uv), "ADC " + what));
    o.json["point_microvolts"] = uv;
    o.text = "ADC " + what + " point recorded (" + std::to_string(uv) + " uV)\n";
    return kExitDone;
}

void setUpExcitation(CLI::App& command, Args& args) {
    addAction(command, args, "read or calibrate", 1);
}

int commandExcitation(Invocation& call) {
    const std::string& what = action(call.args, {"read", "calibrate"});
    Master& master = call.session.master();
    const std::uint8_t a = call.session.address();
    Output& o = call.output;
    if (what == "read") {
        const float ohms = readFloat(master, readExcitationRequest(a));
        o.json["ohms"] = jsonReal(ohms, 4);
        o.text = "excitation " + fixed(ohms, 4) + " ohm\n";
        return kExitDone;
    }
    check(ask(master, calibrateExcitationRequest(a), "excitation calibration"));
    // The ohms reported after calibration are the reference constant, not a value read back from
    // the device.
    o.json["ohms"] = jsonReal(kExcitationReferenceOhms, 3);
    o.text = "excitation calibrated at 100.000 ohm\n";
    return kExitDone;
}

void setUpCj(CLI::App& command, Args& args) {
    addAction(command, args, "read, or correct T (the actual temperature in degrees)", 2);
}

int commandCj(Invocation& call) {
    // correct comes first in the list so that withValue 1 gives it the temperature; read takes
    // none.
    const std::string& what = action(call.args, {"correct", "read"}, 1);
    Master& master = call.session.master();
    const std::uint8_t a = call.session.address();
    Output& o = call.output;
    if (what == "read") {
        const float degrees = readFloat(master, readColdJunctionRequest(a));
        o.json["cold_junction"] = jsonReal(degrees, 4);
        o.text = "cold junction " + fixed(degrees, 4) + " °C\n";
        return kExitDone;
    }
    // positional[1] exists here because action() demanded two positionals for correct. Any check
    // other than Ok is refused before a request is sent.
    const Typed<float> degrees = typedSingle(call.args.positional[1]);
    if (degrees.check != TypedCheck::Ok) {
        throw UsageError{"cj correct: '" + call.args.positional[1] +
                         "' is not a temperature in degrees"};
    }
    check(ask(master, correctColdJunctionRequest(a, degrees.value), "cold-junction correction"));
    o.json["cold_junction"] = jsonReal(degrees.value, 3);
    o.text = "cold junction corrected to " + fixed(degrees.value, 3) + " °C\n";
    return kExitDone;
}

void setUpLoop(CLI::App& command, Args& args) {
    addAction(command, args, "4ma, 20ma, calibrate MA, test MA or reset", 2);
}

int commandLoop(Invocation& call) {
    // calibrate and test are the first two entries, so they are the ones that take MA. The value
    // is parsed before the session's master is asked for, so bad text is reported as a usage error
    // first.
    const std::string& what = action(call.args, {"calibrate", "test", "4ma", "20ma", "reset"}, 2);
    std::optional<std::uint16_t> ua;
    if (what == "calibrate" || what == "test") {
        ua = microamps("loop " + what, call.args.positional[1]);
    }
    Master& master = call.session.master();
    const std::uint8_t a = call.session.address();
    Output& o = call.output;
    if (what == "calibrate") {
        // The measured current belongs to the point it is near.
        const bool low = *ua < 12000;
        // A measured 3987 µA (3.987 mA) is below 12000 and goes to the 4 mA register. 19950 µA
        // goes to the 20 mA register, and exactly 12000 µA also goes to the 20 mA point.
        const std::uint16_t reg = low ? reg::kOutputCal4mA : reg::kOutputCal20mA;
        check(ask(master, outputCalibrationRequest(a, reg, *ua), "output calibration"));
        o.json = {{"point_ma", low ? 4 : 20}, {"measured_microamps", *ua}};
        o.text = std::string("measured ") + fixed(*ua / 1000.0, 3) + " mA sent for the " +
                 (low ? "4" : "20") + " mA point\n";
        return kExitDone;
    }
    // reset is the one action that leaves value at kEndForcedCurrent, which the request sends to
    // end the forced current. 4ma and 20ma are fixed at 4000 and 20000 µA.
    std::uint16_t value = kEndForcedCurrent;
    if (what == "4ma") {
        value = 4000;
    } else if (what == "20ma") {
        value = 20000;
    } else if (what == "test") {
        value = *ua;
    }
    check(ask(master, forceCurrentRequest(a, value), "forced current"));
    // The output tells ending from forcing by this same value. A forced value prints in mA with
    // three decimals: 4000 prints "output forced to 4.000 mA".
    if (value == kEndForcedCurrent) {
        o.json["forced"] = false;
        o.text = "forced current ended\n";
    } else {
        o.json = {{"forced", true}, {"microamps", value}};
        o.text = "output forced to " + fixed(value / 1000.0, 3) + " mA\n";
    }
    return kExitDone;
}

}  // namespace rezuz::ctl
