// watch: a live table of the temperatures of several devices.
#include <cstdio>
#include <ostream>
#include <thread>

#include "command_table.h"
#include "device.h"

namespace rezuz::ctl {
namespace {

// Reads missed in a row after which a device's last value no longer stands;
// the table and the JSON lines both go by it.
constexpr int kStaleAfterMisses = 3;

// One device's line of the watch table.
struct Watched {
    std::uint8_t address = 0;
    // Empty until the first good read. A failed read keeps the previous value.
    std::optional<double> degrees;
    // Reset by every good read. Once it reaches kStaleAfterMisses, the kept value is no longer
    // shown.
    int missedInARow = 0;
    // Errors and reads count over the whole watch and are never reset.
    long long errors = 0;
    long long reads = 0;
    std::string lastProblem;
    bool stale() const { return missedInARow >= kStaleAfterMisses || !degrees; }
};

// Every transaction counts as a read. A good reply holds signed tenths: 235 becomes 23.5. An
// exception keeps the device's own problem text; any other failure keeps only the outcome's name.
void record(Watched& d, const Transaction& t) {
    ++d.reads;
    if (t.ok()) {
        d.degrees = parseReadReply(t.reply)->i16(0) / 10.0;
        d.missedInARow = 0;
        d.lastProblem.clear();
        return;
    }
    ++d.errors;
    ++d.missedInARow;
    d.lastProblem = t.outcome == Outcome::Exception ? t.problem() : outcomeName(t.outcome);
}

Json readingJson(long long cycle, const Watched& d) {
    // Temperature is null while stale, and "problem" appears only while the latest read failed.
    Json line = {{"event", "reading"},
                 {"cycle", cycle},
                 {"address", d.address},
                 {"temperature", d.stale() ? Json(nullptr) : jsonReal(*d.degrees, 1)},
                 {"stale", d.stale()},
                 {"errors", d.errors}};
    if (!d.lastProblem.empty()) {
        line["problem"] = d.lastProblem;
    }
    return line;
}

std::string tableText(long long cycle, const LineSetting& setting,
                      const std::vector<Watched>& devices, bool inPlace) {
    // On a terminal, the cursor-home and clear-screen sequences redraw each cycle in place.
    // Otherwise the tables follow one another.
    std::string table = inPlace ? "\033[H\033[J" : "";
    table += "cycle " + std::to_string(cycle) + "  " + settingText(setting) + "\n";
    for (const Watched& d : devices) {
        const std::string value = d.stale() ? "---" : fixed(*d.degrees, 1) + " °C";
        char row[160];
        // snprintf cuts a row that is longer than the buffer rather than running past it.
        std::snprintf(row, sizeof row, "%5d  %9s  errors %lld/%lld%s%s\n", int{d.address},
                      value.c_str(), d.errors, d.reads, d.lastProblem.empty() ? "" : "  ",
                      d.lastProblem.c_str());
        table += row;
    }
    return table;
}

// The devices a scan at the read's setting finds.
std::vector<Watched> scannedDevices(Invocation& call, Master& master) {
    const ScanPlan plan{{master.options().setting},
                        static_cast<std::uint8_t>(call.args.from),
                        static_cast<std::uint8_t>(call.args.to)};
    // The progress line is drawn only on a terminal and not while tracing, so the carriage returns
    // never write over trace output.
    const bool progress = call.env.errIsTerminal && !call.args.trace;
    ScanCallbacks callbacks;
    callbacks.probed = [&](const ProbeEvent& e) {
        if (progress) {
            call.env.err << "\rscan: address " << int{e.address} << "/" << call.args.to << "   "
                         << std::flush;
        }
    };
    // The scan's short allowance, then back to the one for reads.
    const auto readAllowance = master.options().allowance;
    // The master was opened with kReplyAllowance in its allowance. That part is swapped for
    // kProbeAllowance during the scan and restored once the scan returns.
    master.options().allowance = readAllowance - kReplyAllowance + kProbeAllowance;
    std::vector<Watched> devices;
    for (const ProbeEvent& e : scan(master, plan, callbacks)) {
        devices.emplace_back().address = e.address;
    }
    master.options().allowance = readAllowance;
    if (progress) {
        // Clears the progress line so the table starts on a clean line.
        call.env.err << "\r\033[K" << std::flush;
    }
    return devices;
}

// Sleeps out the cycle in short steps, so Ctrl-C ends it promptly.
void sleepOut(Clock::time_point until, const Session& session) {
    while (Clock::now() < until && !session.stopRequested()) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(milliseconds(20), until - Clock::now()));
    }
}

}  // namespace

void setUpWatch(CLI::App& command, Args& args) {
    addPositional(command, "ADDR", args.positional, "addresses to watch (default: a scan's)", 0,
                  kMaxAddress);
    const auto address = [](const std::string& what, const std::string& text) {
        return static_cast<int>(wholeNumberIn(what, text, kMinAddress, kMaxAddress));
    };
    addOption(command, "--from A", args.from, address, "first address the scan probes", "1");
    addOption(command, "--to B", args.to, address, "last address the scan probes", "247");
    addOption(
        command, "--interval MS", args.interval,
        [](const std::string& what, const std::string& text) {
            // An interval of 0 makes the next cycle start as soon as the reads end.
            return milliseconds(wholeNumberIn(what, text, 0, 3'600'000));
        },
        "time from one cycle's start to the next", "1000");
    addOption(
        command, "--cycles N", args.cycles,
        [](const std::string& what, const std::string& text) {
            return wholeNumberIn(what, text, 1, 1'000'000'000);
        },
        "stop after N cycles (default: at Ctrl-C)");
}

// Addresses come from the positional arguments, or else from a scan. A scan that is stopped ends
// quietly, and one that finds nothing fails. Each cycle reads every device in order, then prints
// either one JSON line per reading or the whole table.
int commandWatch(Invocation& call) {
    const Args& args = call.args;
    std::vector<Watched> devices;
    for (const std::string& text : args.positional) {
        devices.emplace_back().address =
            static_cast<std::uint8_t>(wholeNumberIn("watch ADDR", text, kMinAddress, kMaxAddress));
    }
    Master& master = call.session.master(kReplyAllowance, 0);
    if (devices.empty()) {
        devices = scannedDevices(call, master);
        if (call.session.stopRequested()) {
            return kExitDone;
        }
        if (devices.empty()) {
            throw Failure{kExitDevice,
                          "watch: no device found at " + settingText(master.options().setting)};
        }
    }
    // Without --cycles, the loop ends only on a stop request or an interruption.
    for (long long cycle = 1; !args.cycles || cycle <= *args.cycles; ++cycle) {
        const auto cycleStart = Clock::now();
        for (Watched& d : devices) {
            const Transaction t = master.transact(readTemperatureRequest(d.address));
            // An interrupted read ends the watch normally. A line that has gone away ends it with
            // kExitUsage.
            if (t.outcome == Outcome::Interrupted) {
                return kExitDone;
            }
            if (t.outcome == Outcome::LineGone) {
                throw Failure{kExitUsage, t.problem()};
            }
            record(d, t);
            if (args.json) {
                call.env.out << jsonLine(readingJson(cycle, d)) << "\n";
            }
        }
        if (!args.json) {
            call.env.out << tableText(cycle, master.options().setting, devices,
                                      call.env.outIsTerminal);
        }
        call.env.out << std::flush;
        // The last cycle breaks before sleeping, so the watch does not wait one more interval for
        // nothing.
        if (args.cycles && cycle == *args.cycles) {
            break;
        }
        // The interval is counted from the cycle's start, so read time is part of it. If the reads
        // took longer than the interval, the next cycle starts at once.
        sleepOut(cycleStart + args.interval, call.session);
        if (call.session.stopRequested()) {
            break;
        }
    }
    return kExitDone;
}

}  // namespace rezuz::ctl
