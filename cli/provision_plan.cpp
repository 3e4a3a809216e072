/*
 * Turns the text of a plan into PlanRows, all or nothing. readCsv splits the text into records,
 * and blank, '#' and header lines are skipped. Each remaining record goes through RowReader, which
 * reads its seven fields in column order, and then through checkRow, which tests it against the
 * rules and against the rows accepted before it. The first refusal empties the plan and leaves a
 * message naming the plan line and field. PlanRow::key and title give each accepted row the text
 * forms used by the results file and by messages.
 */
#include "provision_plan.h"

#include <algorithm>
#include <cctype>

#include "csv.h"
#include "ctl.h"

namespace rezuz::ctl {
namespace {

// This is the column order of a plan row. The same names appear in refusals, and the first one
// also marks the header row in isSkipped.
constexpr const char* kFieldNames[] = {"address", "baud", "parity", "type",
                                       "low",     "high", "offset"};
constexpr std::size_t kFieldCount = std::size(kFieldNames);

std::string trimmed(const std::string& text) {
    // Spaces, tabs and the carriage return of a CRLF line end are cut from both ends; an all-blank
    // field becomes empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Each char goes through unsigned char so that bytes above 127 never reach tolower
               // as negative values.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isSkipped(const std::vector<std::string>& fields) {
    const std::string first = fields.empty() ? "" : trimmed(fields[0]);
    // Only a line that reads as a single empty field counts as blank. A line of bare commas has
    // several fields, is not skipped here and goes on to RowReader.
    const bool blank = fields.size() == 1 && first.empty();
    // A first field of "address" in any letter case marks a header row, wherever it appears and
    // however often.
    return blank || first.starts_with('#') || sameLetters(first, kFieldNames[0]);
}

// One field of one row; `refuse` builds the message naming both.
struct Field {
    int line;
    std::size_t index;
    std::string text;

    std::string refuse(const std::string& expected) const {
        return "plan line " + std::to_string(line) + ", field " + kFieldNames[index] + ": '" +
               text + "' " + expected;
    }
};

std::optional<long long> wholeNumber(const std::string& text) {
    // Text with a decimal point or a comma is refused before scaledDecimal sees it, so "10.0" is
    // not taken as a whole number.
    if (text.find_first_of(".,") != std::string::npos) {
        return std::nullopt;
    }
    return scaledDecimal(text, 0);
}

std::string fieldValue(const Field& f, long long low, long long high, long long& value) {
    const auto number = wholeNumber(f.text);
    if (!number) {
        return f.refuse("is not a whole number");
    }
    // Both bounds are inclusive: with -32768..32767, -32768 is taken and -32769 refused.
    if (*number < low || *number > high) {
        return f.refuse("is outside " + std::to_string(low) + ".." + std::to_string(high));
    }
    // On any refusal, value is left as the caller set it.
    value = *number;
    return "";
}

std::string tenthsText(long long tenths) {
    const std::string sign = tenths < 0 ? "-" : "";
    const long long magnitude = tenths < 0 ? -tenths : tenths;
    // The sign and the magnitude are handled apart so that both parts share one sign: -5 gives
    // "-0.5" and 1234 gives "123.4". Plain / and % on -5 would print "0.-5".
    return sign + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

class RowReader {
  public:
    RowReader(const CsvRecord& record, int row) : record_(record) {
        result_.planLine = record.line;
        result_.row = row;
    }

    // Empty when the row reads; the refusal otherwise.
    std::string read() {
        if (record_.fields.size() != kFieldCount) {
            return "plan line " + std::to_string(record_.line) + ": " +
                   std::to_string(kFieldCount) + " fields expected " +
                   "(address,baud,parity,type,low,high,offset), " +
                   std::to_string(record_.fields.size()) + " found";
        }
        // Steps run in column order and stop at the first refusal, so a row with several bad
        // fields reports only the leftmost one; range covers both low and high.
        for (auto step : {&RowReader::address, &RowReader::baud, &RowReader::parity,
                          &RowReader::type, &RowReader::range, &RowReader::offset}) {
            if (std::string error = (this->*step)(); !error.empty()) {
                return error;
            }
        }
        return "";
    }
    const PlanRow& row() const { return result_; }

  private:
    Field field(std::size_t index) const {
        return {record_.line, index, trimmed(record_.fields[index])};
    }

    std::string address() {
        long long v = 0;
        std::string error = fieldValue(field(0), kMinAddress, kMaxAddress, v);
        result_.address = static_cast<std::uint8_t>(v);
        return error;
    }
    std::string baud() {
        const Field f = field(1);
        const auto v = wholeNumber(f.text);
        // The bounds test comes before the casts, so a negative or oversized number cannot wrap
        // into a listed rate. A negative baudIndexOf means the rate is not in its table.
        if (!v || *v < 0 || *v > 115200 || baudIndexOf(static_cast<std::uint32_t>(*v)) < 0) {
            return f.refuse("is not one of 1200 2400 4800 9600 19200 57600 115200");
        }
        result_.setting.baud = static_cast<std::uint32_t>(*v);
        return "";
    }
    std::string parity() {
        const Field f = field(2);
        for (const Parity p : {Parity::None, Parity::Odd, Parity::Even}) {
            // Names are matched through parityName, so the plan accepts the same words that
            // messages and the results file print, in any letter case.
            if (sameLetters(f.text, parityName(p))) {
                result_.setting.parity = p;
                return "";
            }
        }
        return f.refuse("is not none, odd or even");
    }
    std::string type() {
        const Field f = field(3);
        for (std::size_t i = 0; i < kInputTypeNames.size(); ++i) {
            if (sameLetters(f.text, kInputTypeNames[i])) {
                // The type is stored as its index into kInputTypeNames, and key turns that index
                // back into the name.
                result_.measurement.inputType = static_cast<std::uint8_t>(i);
                return "";
            }
        }
        std::string names;
        for (std::string_view name : kInputTypeNames) {
            names += (names.empty() ? "" : " ") + std::string(name);
        }
        return f.refuse("is not an input type (" + names + ")");
    }
    std::string range() {
        long long low = 0;
        long long high = 0;
        // Each end must fit an int16_t on its own; whether low lies above high is left to
        // checkRow.
        if (std::string error = fieldValue(field(4), INT16_MIN, INT16_MAX, low); !error.empty()) {
            return error;
        }
        if (std::string error = fieldValue(field(5), INT16_MIN, INT16_MAX, high); !error.empty()) {
            return error;
        }
        result_.measurement.low = static_cast<std::int16_t>(low);
        result_.measurement.high = static_cast<std::int16_t>(high);
        return "";
    }
    std::string offset() {
        const Field f = field(6);
        // The offset is read as tenths of a degree, so "0.5" becomes 5. The limit is the int16_t
        // range, which the refusal prints as -3276.8..3276.7.
        const auto tenths = scaledDecimal(f.text, 1);
        if (!tenths) {
            return f.refuse("is not a number of degrees");
        }
        if (*tenths < INT16_MIN || *tenths > INT16_MAX) {
            return "plan line " + std::to_string(f.line) + ", field offset: " + f.text +
                   " is outside " + tenthsText(INT16_MIN) + ".." + tenthsText(INT16_MAX);
        }
        result_.offsetTenths = static_cast<std::int16_t>(*tenths);
        return "";
    }

    const CsvRecord& record_;
    PlanRow result_;
};

std::string checkRow(const PlanRow& row, const std::vector<PlanRow>& before,
                     const PlanRules& rules) {
    const std::string where = "plan line " + std::to_string(row.planLine);
    // The checks run in this order, and only the first one that fails is reported.
    if (!rules.allowReversedRange && row.measurement.low > row.measurement.high) {
        return where + ", fields low and high: the range " + std::to_string(row.measurement.low) +
               ".." + std::to_string(row.measurement.high) +
               " runs backwards (low above high; --force to write it so)";
    }
    // Both baud and parity must equal the fixed setting for the row to pass.
    if (rules.fixedSetting && row.setting != *rules.fixedSetting) {
        return where + ", fields baud and parity: " + settingText(row.setting) +
               " cannot be reached over a tcp:// line: it stays at its server's setting, " +
               settingText(*rules.fixedSetting) +
               " for the bench (name the line rfc2217:// to change it from here)";
    }
    // before holds only rows already accepted, so of two rows sharing an address the later one is
    // refused, and the message names the earlier one's line.
    for (const PlanRow& other : before) {
        if (other.address == row.address) {
            return where + ", field address: " + std::to_string(row.address) +
                   " is planned already on line " + std::to_string(other.planLine);
        }
    }
    return "";
}

}  // namespace

std::string PlanRow::key() const {
    // The seven fields follow the results file's address..offset order. Parity and type come from
    // their name tables, so plan entries "EVEN" and "even" give the same key.
    return std::to_string(address) + "," + std::to_string(setting.baud) + "," +
           parityName(setting.parity) + "," + std::string(kInputTypeNames[measurement.inputType]) +
           "," + std::to_string(measurement.low) + "," + std::to_string(measurement.high) + "," +
           tenthsText(offsetTenths);
}

std::string PlanRow::title() const {
    return "row " + std::to_string(row) + " (address " + std::to_string(address) + ", " +
           settingText(setting) + ")";
}

Plan parsePlan(std::string_view text, const PlanRules& rules) {
    Plan plan;
    const CsvText csv = readCsv(text);
    if (!csv.error.empty()) {
        plan.error = "plan " + csv.error;
        return plan;
    }
    for (const CsvRecord& record : csv.records) {
        if (isSkipped(record.fields)) {
            continue;
        }
        // The row number counts accepted device rows only, so skipped lines leave no gaps: the
        // first data row after a header and a comment line is row 1.
        RowReader reader(record, static_cast<int>(plan.rows.size()) + 1);
        plan.error = reader.read();
        if (plan.error.empty()) {
            plan.error = checkRow(reader.row(), plan.rows, rules);
        }
        if (!plan.error.empty()) {
            // One bad row discards every row read so far, and the caller gets only the error.
            plan.rows.clear();
            return plan;
        }
        plan.rows.push_back(reader.row());
    }
    // A file holding only headers, comments and blank lines is refused as well.
    if (plan.rows.empty()) {
        plan.error = "the plan has no rows";
    }
    return plan;
}

}  // namespace rezuz::ctl
