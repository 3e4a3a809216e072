// The commands addressed to one device by its Modbus address: its line
// settings, its address, and the configuration lock.
#include "command_table.h"
#include "device.h"

namespace rezuz::ctl {
namespace {

int commandLockOrUnlock(Invocation& call, bool lock) {
    // Locking sends the fixed kLockValue; unlocking takes its code from the environment through
    // unlockCode.
    const std::uint16_t code = lock ? kLockValue : unlockCode(call.env);
    Master& master = call.session.master();
    const std::uint8_t a = call.session.address();
    // Only the acknowledgement is needed, so no reply frame is asked for.
    check(ask(master, lock ? lockRequest(a) : unlockRequest(a, code), lock ? "lock" : "unlock"));
    call.output.json = {{"address", a}, {"locked", lock}};
    call.output.text = "device " + std::to_string(a) + (lock ? " locked\n" : " unlocked\n");
    return kExitDone;
}

// Two devices must never share an address: refuse one where something
// answers already.
void requireFreeAddress(Invocation& call, std::uint8_t target) {
    const Transaction t = call.session.master().transact(readLineRequest(target));
    // Garbage counts as in use too, because something transmitted at that address.
    if (t.outcome == Outcome::Reply || t.outcome == Outcome::Exception ||
        t.outcome == Outcome::Garbage) {
        throw Failure{kExitDevice, "address " + std::to_string(target) +
                                       " is in use: something answers there (" +
                                       outcomeName(t.outcome) +
                                       "); take that device off the line, or --force"};
    }
    // Silence means the address is free; LineGone or Interrupted stop the command with the
    // master's own text.
    if (t.outcome != Outcome::Silence) {
        throw Failure{kExitDevice, "address " + std::to_string(target) + " check: " + t.problem()};
    }
}

// A raw TCP line runs at its server's settings: the device is gone from it
// until the server's serial side follows.
std::string serverMustFollow(const LineSetting& target) {
    return "a tcp:// line runs at the speed and parity set on its server: set the server's "
           "serial side to " +
           settingText(target) + ", then reach the device with --baud " +
           std::to_string(target.baud) + " --parity " + parityName(target.parity) +
           " (an rfc2217:// line follows by itself)";
}

}  // namespace

// Used for commands that add no options.
void setUpNothing(CLI::App&, Args&) {}

void setUpLine(CLI::App& command, Args& args) {
    addOption(command, "--set-baud N", args.setBaud, baudRate, "write this baud rate");
    addOption(command, "--set-parity P", args.setParity, parity,
              "write this parity: none, odd or even");
}

int commandLine(Invocation& call) {
    const Args& args = call.args;
    Output& o = call.output;
    Master& master = call.session.master();
    const std::uint8_t address = call.session.address();
    LineSetting setting;
    if (args.setBaud || args.setParity) {
        // These placeholders stand as they are only when both options were given.
        LineSetting target{args.setBaud.value_or(0), args.setParity.value_or(Parity::None)};
        // When only one option is given, the other is read from the device and kept; for example,
        // --set-baud 19200 on a device at 9600/even writes 19200/even.
        if (!args.setBaud || !args.setParity) {
            LineSetting now;
            check(readLine(master, address, now));
            target.baud = args.setBaud.value_or(now.baud);
            target.parity = args.setParity.value_or(now.parity);
        }
        setting = target;
        // A raw TCP line cannot follow the device to the new setting, so the value is written
        // without a read-back.
        if (call.session.portKind() == line::LineKind::RawTcp) {
            check(sendLineSettings(master, address, target));
            const std::string warning = serverMustFollow(target);
            o.json = {{"written", true}, {"verified", false}, {"warning", warning}};
            o.text = "device " + std::to_string(address) + " set to " + settingText(setting) +
                     " (not verified)\nwarning: " + warning + "\n";
        } else {
            // On success, writeLine leaves the master at the new setting.
            check(writeLine(master, address, target));
            o.json = {{"written", true}, {"verified", true}};
            o.text = "device " + std::to_string(address) + " now at " + settingText(setting) +
                     " (verified)\n";
        }
    } else {
        check(readLine(master, address, setting));
        o.text = "device " + std::to_string(address) + ": " + std::to_string(setting.baud) +
                 " baud, parity " + parityName(setting.parity) + "\n";
    }
    // These fields are added after every branch has set o.json.
    o.json["address"] = address;
    o.json["baud"] = setting.baud;
    o.json["parity"] = parityName(setting.parity);
    return kExitDone;
}

void setUpAddress(CLI::App& command, Args& args) {
    addPositional(command, "NEW", args.positional, "the new address, 1..247", 1, 1);
}

int commandAddress(Invocation& call) {
    const std::uint8_t from = call.session.address();
    // The value is bounded by kMinAddress..kMaxAddress before it is cast.
    const auto target = static_cast<std::uint8_t>(
        wholeNumberIn("address NEW", call.args.positional[0], kMinAddress, kMaxAddress));
    // The same address is refused as a usage error before anything is sent.
    if (target == from) {
        throw UsageError{"address NEW: the device is at " + std::to_string(from) + " already"};
    }
    // --force skips the probe of the target address.
    if (!call.args.force) {
        requireFreeAddress(call, target);
    }
    std::string note;
    check(changeAddress(call.session.master(), from, target, &note));
    Output& o = call.output;
    o.json = {{"old_address", from}, {"address", target}, {"verified", true}};
    // The note is filled only when the acknowledgement was lost but the device answers at the new
    // address.
    if (!note.empty()) {
        o.json["note"] = note;
    }
    o.text = (note.empty() ? "" : note + "\n") + "device " + std::to_string(from) +
             " now answers at " + std::to_string(target) + " (verified)\n";
    return kExitDone;
}

int commandLock(Invocation& call) {
    return commandLockOrUnlock(call, true);
}

int commandUnlock(Invocation& call) {
    return commandLockOrUnlock(call, false);
}

}  // namespace rezuz::ctl
