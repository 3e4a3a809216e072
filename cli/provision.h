// Commissioning on a bench: transmitters come one at a time at the factory
// settings (address 1, 9600 baud, no parity); each gets the next row of a
// plan (provision_plan.h) that the results file (provision_journal.h) does
// not show as done.
//
// A row, step by step:
//   1. wait until a device answers at the factory settings;
//   2. refuse when more than one device answers a service frame;
//   3. record "started", then unlock, write and verify measurement
//      settings, offset, line settings and address, and lock, recording
//      each step's outcome as it ends;
//   4. done or failed (a failed device is locked again where possible and
//      the record says in which state it was left), wait until the device
//      has been gone for a continuous period, at its new and its factory
//      address, before the next row: a device that pauses is not a new one.
// A row a killed run left unfinished is looked for at its planned settings
// and at the factory settings and finished or redone from where its device
// is. A stop request (Ctrl-C, SIGTERM, SIGHUP) lets the current step finish,
// locks the device again and records where it was left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device.h"
#include "provision_journal.h"
#include "provision_plan.h"

namespace rezuz::ctl {

inline constexpr std::uint8_t kFactoryAddress = 1;
inline constexpr LineSetting kFactorySetting{9600, Parity::None};

struct BenchTimings {
    // Between probes while waiting for a device to come or to go.
    std::chrono::milliseconds interval{1000};
    // How long a finished device must stay silent, with at least
    // kRemovalMisses probes unanswered at each of its places, before it
    // counts as taken away: a device that restarts or a loose contact is
    // silent for less.
    std::chrono::milliseconds removal{2000};
};
inline constexpr int kRemovalMisses = 3;

// One thing the bench tells the technician: `text` for a terminal, the
// rest for a JSON line.
struct BenchEvent {
    std::string name;
    int row = 0;  // 0: not about one row
    std::string text;
    std::vector<std::pair<std::string, std::string>> strings{};
    std::vector<std::pair<std::string, long long>> numbers{};
};

enum class BenchEnd {
    Finished,       // every row was tried
    Stopped,        // a stop request
    LineGone,       // the port went away
    JournalFailed,  // the results file could not be written
};

struct BenchOutcome {
    BenchEnd end = BenchEnd::Finished;
    int provisioned = 0;
    int failed = 0;
};

class Bench {
  public:
    Bench(Master& master, Journal& journal, std::uint16_t unlockCode, BenchTimings timings,
          std::function<void(const BenchEvent&)> report, std::function<bool()> stopped)
        : master_(master),
          journal_(journal),
          unlockCode_(unlockCode),
          timings_(timings),
          report_(std::move(report)),
          stopped_(std::move(stopped)) {}

    BenchOutcome run(const std::vector<PlanRow>& rows);

  private:
    struct Place {
        std::uint8_t address;
        LineSetting setting;
        bool operator==(const Place&) const = default;
    };
    enum class Wait { Done, Stopped, LineGone };
    enum class RowEnd { Done, Failed, Stopped, LineGone, JournalFailed };

    RowEnd provisionRow(const PlanRow& row, BenchOutcome& outcome);
    RowEnd runSteps(const PlanRow& row, Place& place);
    RowEnd leave(const PlanRow& row, Place place, const std::string& event, const std::string& why,
                 std::vector<std::string> stepsDone);
    Wait waitForDevice(const PlanRow& row, const std::vector<Place>& places, Place& found);
    Wait waitForRemoval(const PlanRow& row, const Place& place);
    // What a temperature read at the place gets; nullopt when the line is
    // gone.
    std::optional<Outcome> probe(const Place& place);
    bool pause();  // one interval; false when stopped
    bool journal(const PlanRow& row, const std::string& event, const std::string& detail);
    static std::string placeText(const Place& place);  // "address 1, 9600/none"
    void tell(BenchEvent event) const { report_(event); }

    Master& master_;
    Journal& journal_;
    std::uint16_t unlockCode_;
    BenchTimings timings_;
    std::function<void(const BenchEvent&)> report_;
    std::function<bool()> stopped_;
    std::string journalError_;
};

// The provision command: reads the plan, opens its results file (saying
// when a torn last line was repaired), runs the bench and sums up.
struct ProvisionRequest {
    std::string planPath;
    std::uint16_t unlockCode = 0;
    BenchTimings timings{};
    PlanRules rules{};
};
struct ProvisionResult {
    std::string usageError;  // the plan or its results file cannot be used
    bool ok = false;         // every row done
};
// `master` is asked for once the plan and the results file are in order.
ProvisionResult provision(const ProvisionRequest& request, const std::function<Master&()>& master,
                          const std::function<void(const BenchEvent&)>& report,
                          const std::function<bool()>& stopped);

}  // namespace rezuz::ctl
