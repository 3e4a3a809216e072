/*
 * Holds every rezuz-ctl command in one constant table and answers the two questions asked of it:
 * the whole list in table order, and the entry with a given name. Each entry ties a command's
 * name, usage, help texts and JSON description to the function that adds its own arguments and to
 * the handler that runs it, so the help and the dispatch read the same data. Lookup is a linear
 * scan from the top, so of two entries with the same name only the first could ever be found.
 */
#include "command_table.h"

namespace rezuz::ctl {
namespace {

// Fields follow the order of Command: name, usage after "rezuz-ctl ", one-line summary, longer
// detail (empty for lock), the JSON description, the set-up function and the handler. Commands
// with only the shared options (ports, lock, unlock, status) use setUpNothing. The order of the
// entries here is the order commands() hands out.
constexpr Command kCommands[] = {
    {"ports", "ports", "list the serial ports and whether each opens",
     "Each port with its number, its /dev/serial/by-id name where it has one, and the reason "
     "when it does not open.",
     "one object with \"ports\": number, name, path, by_id, opens, why", setUpNothing,
     commandPorts},
    {"scan", "scan [--from A] [--to B] [--bauds LIST|all] [--parities LIST|all]",
     "find the devices on the line",
     "Every address is probed once and its reply classified as silence, garbage, valid or "
     "exception; a reply that comes after its probe's time-out is reported for its own address "
     "as late. --bauds and --parities (comma-separated, or all) sweep several line settings, "
     "each once; a device found at several settings counts once. A progress line goes to a "
     "terminal, none to a pipe. Exit 1 when nothing answers.",
     "one line a finding (event valid, exception or garbage; address, baud, parity, temperature "
     "or exception_code; late: true for a reply after its probe's time-out), then "
     "{\"event\":\"done\",\"found\",\"seconds\"}",
     setUpScan, commandScan},
    {"line", "line [--set-baud N] [--set-parity P]", "read or write the line settings",
     "A write (the device must be unlocked) is verified by re-opening the port at the new "
     "settings and reading them back.",
     "one object: address, baud, parity; written and verified after a write", setUpLine,
     commandLine},
    {"address", "address NEW [--force]", "give the device a new address",
     "The device must be unlocked. NEW must be free: an address where a device answers is "
     "refused unless --force. The change is verified by reading at the new address; when the "
     "acknowledgement is lost, the new address is read to tell whether the device moved.",
     "one object: old_address, address, verified", setUpAddress, commandAddress},
    {"config", "config [--type TYPE] [--low L] [--high H]", "read or write input type and range",
     "Types: TC_K TC_E TC_S TC_B TC_J TC_T TC_R TC_N Pt100 Cu100 Cu50. A write (the device "
     "must be unlocked) is read back; a low end above the high end is refused unless --force. "
     "Service frames carry no address: the command refuses when more than one device answers, "
     "unless --force.",
     "one object: type, low, high; written and verified after a write", setUpConfig, commandConfig},
    {"offset", "offset VALUE", "write the input offset in degrees",
     "VALUE in degrees, '.' or ',' as the decimal point, -3276.8..3276.7; sent in tenths, cut "
     "toward zero. A service frame: refused when more than one device answers, unless --force.",
     "one object: offset", setUpOffset, commandOffset},
    {"lock", "lock", "lock the configuration", "", "one object: address, locked", setUpNothing,
     commandLock},
    {"unlock", "unlock", "unlock the configuration",
     "The code is REZUZ_UNLOCK_CODE (hexadecimal, not 0), 0xC4D9 when unset.",
     "one object: address, locked", setUpNothing, commandUnlock},
    {"status", "status", "read process value and cold-junction temperature once",
     "Service frames: refused when more than one device answers, unless --force. A device that "
     "does not speak service frames leaves them unanswered; the error names the request.",
     "one object: process_value, cold_junction", setUpNothing, commandStatus},
    {"watch", "watch [ADDR...] [--interval MS] [--cycles N]", "a live table of temperatures",
     "Every device is read once a cycle until Ctrl-C or N cycles; a device that missed 3 reads "
     "in a row is stale and shows no value, and each carries its error count. Without "
     "addresses, the devices a scan (--from, --to) finds. Ctrl-C is its normal end: exit 0.",
     "one line a reading: cycle, address, temperature (null when stale), stale, errors, problem",
     setUpWatch, commandWatch},
    {"provision", "provision PLAN.csv [--interval MS] [--removal MS]",
     "commission devices one at a time",
     "Each plan row is address,baud,parity,type,low,high,offset (a spreadsheet's CSV will do). "
     "For each row the command waits for a device at address 1, 9600/none, refuses when more "
     "than one device answers, unlocks it, writes and verifies its measurement settings, "
     "offset, line settings and address, and locks it. Done or failed, the device must then "
     "stay silent for --removal ms before the next row. PLAN.results.csv beside the plan "
     "records every step as it happens; a new run skips the rows done, tries the failed ones "
     "again and finishes or redoes a row a killed run left unfinished. --force lets a range run "
     "backwards.",
     "one line an event: waiting, row (outcome done or failed, and the state a failed device "
     "was left in), remove, removed, unfinished, repaired, stopped, line-gone, results-failed, "
     "all-done, done",
     setUpProvision, commandProvision},
    {"adc", "adc read|zero|span", "ADC sample and its calibration points",
     "read: the sample in microvolts; zero and span: 0 mV or 50 mV is applied at the input now.",
     "one object: microvolts, or point_microvolts", setUpAdc, commandAdc},
    {"excitation", "excitation read|calibrate", "excitation current calibration",
     "read: the resistance seen at the input; calibrate: a 100 ohm reference is connected now.",
     "one object: ohms", setUpExcitation, commandExcitation},
    {"cj", "cj read|correct T", "cold-junction temperature",
     "read it, or correct it to the actual temperature T in degrees.", "one object: cold_junction",
     setUpCj, commandCj},
    {"loop", "loop 4ma|20ma|calibrate MA|test MA|reset", "current-loop output",
     "4ma, 20ma: force the output; calibrate MA: the current measured at the forced point, "
     "which below 12 mA is the 4 mA point and otherwise the 20 mA point; test MA: force any "
     "current; reset: end the forced current.",
     "one object: forced and microamps, or point_ma and measured_microamps", setUpLoop,
     commandLoop},
};

}  // namespace

// The span views the constexpr array itself, so it stays valid for the whole run and costs no
// copy; it covers all fifteen entries.
std::span<const Command> commands() {
    return kCommands;
}

// Compares the whole name exactly and case-sensitively with each entry in table order. "scan"
// finds the scan entry; "Scan", "sc" or an empty name match nothing.
const Command* findCommand(std::string_view name) {
    for (const Command& c : kCommands) {
        // The string_view is compared with the entry's C string, so the entry's text counts up to
        // its terminating zero.
        if (name == c.name) {
            return &c;
        }
    }
    // No entry has this name: the caller gets nullptr and must test it before using the pointer.
    return nullptr;
}

}  // namespace rezuz::ctl
