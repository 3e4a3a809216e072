// provision: the command that commissions devices on a bench, one plan row
// a device. The plan, the journal and the bench are provision.h's.
#include <chrono>
#include <ostream>
#include <string>

#include "command_table.h"
#include "provision.h"

namespace rezuz::ctl {

void setUpProvision(CLI::App& command, Args& args) {
    addPositional(command, "PLAN.csv", args.positional, "the plan, one device a row", 1, 1);
    const auto milliseconds = [](const std::string& what, const std::string& text) {
        return std::chrono::milliseconds(wholeNumberIn(what, text, 0, 3'600'000));
    };
    const BenchTimings defaults;
    addOption(command, "--interval MS", args.interval, milliseconds,
              "time between probes for the next device", std::to_string(defaults.interval.count()));
    addOption(command, "--removal MS", args.removal, milliseconds,
              "how long a finished device must stay silent before the next row",
              std::to_string(defaults.removal.count()));
}

int commandProvision(Invocation& call) {
    const Args& args = call.args;
    Environment& env = call.env;
    auto say = [&](const BenchEvent& event) {
        Json json = {{"event", event.name}};
        if (event.row > 0) {
            json["row"] = event.row;
        }
        for (const auto& [key, value] : event.numbers) {
            json[key] = value;
        }
        for (const auto& [key, value] : event.strings) {
            json[key] = value;
        }
        env.out << (args.json ? jsonLine(json) : event.text) << "\n" << std::flush;
    };
    BenchTimings timings;
    timings.interval = args.interval;
    timings.removal = args.removal.value_or(timings.removal);
    PlanRules rules{.allowReversedRange = args.force};
    if (call.session.portKind() == line::LineKind::RawTcp) {
        rules.fixedSetting = kFactorySetting;
    }
    const ProvisionRequest request{args.positional[0], unlockCode(env), timings, rules};
    // A stop request ends the bench between steps, never inside one: a write
    // cut short could leave a device half-configured, and the device must
    // still be locked again. So the master is not told to stop mid-request.
    const auto master = [&]() -> Master& {
        Master& opened = call.session.master();
        opened.setStop(nullptr);
        return opened;
    };
    const ProvisionResult result =
        provision(request, master, say, [&] { return call.session.stopRequested(); });
    if (!result.usageError.empty()) {
        throw Failure{kExitUsage, result.usageError};
    }
    return result.ok ? kExitDone : kExitDevice;
}

}  // namespace rezuz::ctl
