// provision: the command that commissions devices on a bench, one plan row
// a device. The plan, the results and each device's steps are provision.h's.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

#include "command_table.h"
#include "provision.h"

namespace rezuz::ctl {

void setUpProvision(CLI::App& command, Args& args) {
    addPositional(command, "PLAN.csv", args.positional, "the plan, one device a row", 1, 1);
    addOption(
        command, "--interval MS", args.interval,
        [](const std::string& what, const std::string& text) {
            return milliseconds(wholeNumberIn(what, text, 0, 3'600'000));
        },
        "time between probes for the next device", "1000");
}

int commandProvision(Invocation& call) {
    const Args& args = call.args;
    Environment& env = call.env;
    const std::string& planPath = args.positional[0];
    std::ifstream planFile(planPath);
    if (!planFile) {
        throw Failure{kExitUsage, "cannot read " + planPath + ": " + std::strerror(errno)};
    }
    std::string error;
    const auto plan = parsePlan(planFile, error);
    if (!plan) {
        throw Failure{kExitUsage, planPath + ": " + error};
    }
    const std::string resultsPath = resultsPathFor(planPath);
    std::set<int> done;
    bool resultsExist = false;
    if (std::ifstream previous(resultsPath); previous) {
        resultsExist = true;
        done = doneRows(previous);
    }
    const std::uint16_t code = unlockCode(env);
    std::ofstream results(resultsPath, std::ios::app);
    if (!results) {
        throw Failure{kExitUsage, "cannot write " + resultsPath + ": " + std::strerror(errno)};
    }
    if (!resultsExist) {
        results << kResultsHeader << "\n" << std::flush;
    }
    auto say = [&](const Json& event, const std::string& text) {
        env.out << (args.json ? jsonLine(event) : text) << "\n" << std::flush;
    };
    auto stopped = [&] { return call.session.stopRequested(); };
    Master& master = call.session.master();
    int failed = 0;
    int provisioned = 0;
    for (const PlanRow& row : *plan) {
        if (done.count(row.row)) {
            continue;
        }
        const std::string what = "row " + std::to_string(row.row) + " (address " +
                                 std::to_string(row.address) + ", " + settingText(row.line) + ")";
        say({{"event", "waiting"}, {"row", row.row}},
            what + ": waiting for a device at address 1, 9600/none");
        if (!waitForFactoryDevice(master, args.interval, stopped)) {
            say({{"event", "interrupted"}, {"row", row.row}},
                "interrupted before " + what + "; run again to resume there");
            return kExitDevice;
        }
        const Result result = provisionDevice(master, row, code);
        results << resultLine(row, result) << "\n" << std::flush;
        Json finished = {{"event", "row"},
                         {"row", row.row},
                         {"address", row.address},
                         {"outcome", result.ok ? "done" : "failed"}};
        if (!result.ok) {
            finished["error"] = result.error;
            ++failed;
        } else {
            ++provisioned;
        }
        say(finished, what + (result.ok ? ": done" : ": FAILED: " + result.error));
        // A device left at the factory settings answers there until it is
        // taken away; only then can the next one be told from it.
        if (row.address == kFactoryAddress && row.line == kFactorySetting) {
            waitForFactoryLineEmpty(master, args.interval, stopped);
        }
    }
    say({{"event", "done"}, {"provisioned", provisioned}, {"failed", failed}},
        "provisioned " + std::to_string(provisioned) + ", failed " + std::to_string(failed) +
            "; results in " + resultsPath);
    return failed ? kExitDevice : kExitDone;
}

}  // namespace rezuz::ctl
