// A provisioning plan: one transmitter a row, in the order they come to the
// bench, as a spreadsheet saves it (see csv.h):
//
//     address,baud,parity,type,low,high,offset
//     10,19200,even,Pt100,-50,150,0.5
//
// A header row and rows opening with '#' are skipped; parity and type
// names may be in any letter case. A refusal names the plan's line and
// field and says what was expected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

namespace rezuz::ctl {

struct PlanRow {
    int planLine = 0;  // the line of the plan file it was read from
    int row = 0;       // 1-based, counting the plan's device rows only
    std::uint8_t address = 0;
    LineSetting setting{};
    Measurement measurement{};
    std::int16_t offsetTenths = 0;

    // What the row asks of a device, as the results file keys it: two rows
    // with the same key give a device the same configuration.
    std::string key() const;
    // "row 2 (address 11, 9600/none)"
    std::string title() const;
};

struct PlanRules {
    bool allowReversedRange = false;  // --force: a range whose low end is above its high end
    // A raw tcp:// line runs at the setting of its server: every row must
    // keep it, since the bench could not follow a device elsewhere.
    std::optional<LineSetting> fixedSetting{};
};

struct Plan {
    std::vector<PlanRow> rows;
    std::string error;  // empty when the plan reads
};

Plan parsePlan(std::string_view text, const PlanRules& rules = {});

}  // namespace rezuz::ctl
