#include "provision.h"

#include "ctl.h"

#include <algorithm>
#include <istream>
#include <sstream>
#include <thread>

namespace rezuz::ctl {
namespace {

std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        const auto first = field.find_first_not_of(" \t\r");
        const auto last = field.find_last_not_of(" \t\r");
        fields.push_back(first == std::string::npos ? "" : field.substr(first, last - first + 1));
    }
    return fields;
}

bool wholeIn(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty() || text.find_first_of(".,") != std::string::npos) {
        return false;
    }
    std::size_t used = 0;
    try {
        value = std::stoll(text, &used);
    } catch (...) {
        return false;
    }
    return used == text.size() && value >= low && value <= high;
}

std::optional<std::uint8_t> inputTypeOf(const std::string& text) {
    for (std::size_t i = 0; i < kInputTypeNames.size(); ++i) {
        std::string name(kInputTypeNames[i]);
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

const char* const kResultsHeader = "row,address,outcome,detail";

std::optional<std::vector<PlanRow>> parsePlan(std::istream& plan, std::string& error) {
    std::vector<PlanRow> rows;
    std::string line;
    for (int lineNumber = 1; std::getline(plan, line); ++lineNumber) {
        const auto fields = splitCsv(line);
        if (fields.empty() || (fields.size() == 1 && fields[0].empty()) ||
            fields[0].rfind('#', 0) == 0 || fields[0] == "address") {
            continue;
        }
        auto bad = [&](const std::string& why) {
            error = "plan line " + std::to_string(lineNumber) + ": " + why;
            return std::nullopt;
        };
        if (fields.size() != 7) {
            return bad("7 fields expected: address,baud,parity,type,low,high,offset");
        }
        PlanRow row;
        row.row = static_cast<int>(rows.size()) + 1;
        long long v = 0;
        if (!wholeIn(fields[0], kMinAddress, kMaxAddress, v)) {
            return bad("address '" + fields[0] + "' is not 1..247");
        }
        row.address = static_cast<std::uint8_t>(v);
        if (!wholeIn(fields[1], 0, 115200, v) || baudIndexOf(static_cast<std::uint32_t>(v)) < 0) {
            return bad("baud rate '" + fields[1] + "' is not one the device has");
        }
        row.line.baud = static_cast<std::uint32_t>(v);
        if (fields[2] == "none") {
            row.line.parity = Parity::None;
        } else if (fields[2] == "odd") {
            row.line.parity = Parity::Odd;
        } else if (fields[2] == "even") {
            row.line.parity = Parity::Even;
        } else {
            return bad("parity '" + fields[2] + "' is not none, odd or even");
        }
        const auto type = inputTypeOf(fields[3]);
        if (!type) {
            return bad("input type '" + fields[3] + "' is unknown");
        }
        row.measurement.inputType = *type;
        if (!wholeIn(fields[4], INT16_MIN, INT16_MAX, v)) {
            return bad("range low '" + fields[4] + "' is not a whole number");
        }
        row.measurement.low = static_cast<std::int16_t>(v);
        if (!wholeIn(fields[5], INT16_MIN, INT16_MAX, v)) {
            return bad("range high '" + fields[5] + "' is not a whole number");
        }
        row.measurement.high = static_cast<std::int16_t>(v);
        const auto tenths = scaledDecimal(fields[6], 1);
        if (!tenths || *tenths < INT16_MIN || *tenths > INT16_MAX) {
            return bad("offset '" + fields[6] + "' is not a number of degrees");
        }
        row.offsetTenths = static_cast<std::int16_t>(*tenths);
        for (const PlanRow& other : rows) {
            if (other.address == row.address) {
                return bad("address " + fields[0] + " is planned twice");
            }
        }
        rows.push_back(row);
    }
    if (rows.empty()) {
        error = "the plan has no rows";
        return std::nullopt;
    }
    return rows;
}

std::set<int> doneRows(std::istream& results) {
    std::set<int> done;
    std::string line;
    while (std::getline(results, line)) {
        const auto fields = splitCsv(line);
        long long row = 0;
        if (fields.size() < 3 || !wholeIn(fields[0], 1, 1'000'000, row)) {
            continue;
        }
        if (fields[2] == "done") {
            done.insert(static_cast<int>(row));
        } else {
            done.erase(static_cast<int>(row));
        }
    }
    return done;
}

std::string resultLine(const PlanRow& row, const Result& result) {
    std::string detail = result.error;
    std::replace(detail.begin(), detail.end(), ',', ';');
    return std::to_string(row.row) + "," + std::to_string(row.address) + "," +
           (result.ok ? "done" : "failed") + "," + detail;
}

std::string resultsPathFor(const std::string& planPath) {
    const auto slash = planPath.find_last_of('/');
    const auto dot = planPath.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? planPath.substr(0, dot) : planPath) + ".results.csv";
}

Result provisionDevice(Master& master, const PlanRow& row, std::uint16_t unlockCode) {
    auto step = [](const char* what, Result r) {
        if (!r.ok) {
            r.error = std::string(what) + ": " + r.error;
        }
        return r;
    };
    if (Result r = ask(master, unlockRequest(kFactoryAddress, unlockCode), "unlock"); !r.ok) {
        return r;
    }
    // Service frames reach every device that listens: a second one on the
    // bench would take this row's settings too.
    if (severalDevicesAnswer(master)) {
        return Result::failed("more than one device answers at the factory settings");
    }
    if (Result r = step("measurement settings", writeMeasurement(master, row.measurement)); !r.ok) {
        return r;
    }
    if (Result r = step("offset", writeOffset(master, row.offsetTenths)); !r.ok) {
        return r;
    }
    if (row.line != kFactorySetting) {
        if (Result r = step("line settings", writeLine(master, kFactoryAddress, row.line)); !r.ok) {
            return r;
        }
    }
    if (row.address != kFactoryAddress) {
        if (Result r = step("address", changeAddress(master, kFactoryAddress, row.address));
            !r.ok) {
            return r;
        }
    }
    return ask(master, lockRequest(row.address), "lock");
}

namespace {
bool waitForProbe(Master& master, bool wantAnswer, std::chrono::milliseconds interval,
                  const std::function<bool()>& stopped) {
    master.setSetting(kFactorySetting);
    std::string error;
    master.configure(error);
    while (!stopped()) {
        const Transaction t = master.transact(readTemperatureRequest(kFactoryAddress), 0);
        const bool answered = t.outcome == Outcome::Reply || t.outcome == Outcome::Exception;
        if (t.outcome == Outcome::LineGone) {
            return false;
        }
        if (answered == wantAnswer) {
            return true;
        }
        const auto until = Clock::now() + interval;
        while (Clock::now() < until && !stopped()) {
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(20), until - Clock::now()));
        }
    }
    return false;
}
}  // namespace

bool waitForFactoryDevice(Master& master, std::chrono::milliseconds interval,
                          const std::function<bool()>& stopped) {
    return waitForProbe(master, true, interval, stopped);
}

bool waitForFactoryLineEmpty(Master& master, std::chrono::milliseconds interval,
                             const std::function<bool()>& stopped) {
    return waitForProbe(master, false, interval, stopped);
}

}  // namespace rezuz::ctl
