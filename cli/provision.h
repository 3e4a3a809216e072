// Commissioning on a bench: transmitters come one at a time at the factory
// settings (address 1, 9600 baud, no parity); each gets the next row of a
// plan. The plan is a CSV file, one device a row:
//
//     address,baud,parity,type,low,high,offset
//     10,19200,even,Pt100,-50,150,0.5
//
// A results file beside it records every row's outcome as it happens, so a
// run that was interrupted starts again at the first row not done, and a
// row that failed is tried again.
#pragma once

#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "device.h"

namespace rezuz::ctl {

inline constexpr std::uint8_t kFactoryAddress = 1;
inline constexpr LineSetting kFactorySetting{9600, Parity::None};

struct PlanRow {
    int row = 0;  // 1-based, counting the plan's device rows only
    std::uint8_t address = 0;
    LineSetting line{};
    Measurement measurement{};
    std::int16_t offsetTenths = 0;
};

// nullopt with `error` naming the line when a row does not read.
std::optional<std::vector<PlanRow>> parsePlan(std::istream& plan, std::string& error);

// The rows whose last recorded outcome is "done".
std::set<int> doneRows(std::istream& results);
// One results line: row,address,outcome,detail (outcome "done" or "failed").
std::string resultLine(const PlanRow& row, const Result& result);
extern const char* const kResultsHeader;

// The results file beside a plan: "plan.csv" gives "plan.results.csv".
std::string resultsPathFor(const std::string& planPath);

// Unlocks the device at the factory settings, writes measurement settings
// and offset, line settings and address, verifying each that can be read
// back, and locks it. The master must be at the factory setting; it is left
// at the row's.
Result provisionDevice(Master& master, const PlanRow& row, std::uint16_t unlockCode);

// Probes the factory address at the factory setting every `interval` until
// a device answers (true) or `stopped` says so (false).
bool waitForFactoryDevice(Master& master, std::chrono::milliseconds interval,
                          const std::function<bool()>& stopped);
// Waits the same way until no device answers there any more.
bool waitForFactoryLineEmpty(Master& master, std::chrono::milliseconds interval,
                             const std::function<bool()>& stopped);

}  // namespace rezuz::ctl
