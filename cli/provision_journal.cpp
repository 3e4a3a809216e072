/*
 * Keeps the results file of a provisioning plan. open reads any existing file and cuts away a last
 * line left without its end. It then checks the header, replays every whole record into an
 * in-memory map from row key to history, and keeps the file open for appending. record appends one
 * line per step, flushed and synced before it returns, and feeds the same map, so history answers
 * for earlier runs and for this one. Rows are matched by the seven-field text PlanRow::key builds,
 * which must line up with the address..offset columns.
 */
#include "provision_journal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "csv.h"
#include "file_sync.h"

namespace rezuz::ctl {
namespace {

// A record's fields 2 to 8 (address, baud, parity, type, low, high, offset) form the key; fields
// 0, 1, 9 and 10 are time, row, event and detail.
constexpr std::size_t kKeyFirst = 2;  // address .. offset are the row's key
constexpr std::size_t kKeyFields = 7;
constexpr std::size_t kRecordFields = 11;

std::string now() {
    const std::time_t t = std::time(nullptr);
    char text[32];
    // UTC to the second, which is what the trailing Z in the time column says.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return text;
}

std::string keyOf(const CsvRecord& record) {
    std::string key;
    for (std::size_t i = kKeyFirst; i < kKeyFirst + kKeyFields; ++i) {
        key += (i == kKeyFirst ? "" : ",") + record.fields[i];
    }
    return key;
}

std::string systemError() {
    return std::strerror(errno);
}

}  // namespace

std::string resultsPathFor(const std::string& planPath) {
    const auto slash = planPath.find_last_of("/\\");
    const auto dot = planPath.find_last_of('.');
    // A dot counts as an extension only after the last separator: "plan.csv" gives
    // "plan.results.csv", and "dir.v2/plan" gives "dir.v2/plan.results.csv".
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? planPath.substr(0, dot) : planPath) + ".results.csv";
}

bool Journal::open(const std::string& path, std::string& error, std::string& repaired) {
    path_ = path;
    std::string text;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    // A crash in the middle of a record leaves a line without its end.
    if (!text.empty() && text.back() != '\n') {
        const auto lastEnd = text.find_last_of('\n');
        // With no newline at all the whole text is one torn line, so keep is 0, the file is cut to
        // nothing and gets a fresh header below.
        const std::size_t keep = lastEnd == std::string::npos ? 0 : lastEnd + 1;
        repaired = "the last line of " + path +
                   " was cut short (the run writing it ended "
                   "mid-record) and is removed: '" +
                   text.substr(keep) + "'";
        text.resize(keep);
        std::error_code failure;
        // The file on disk is shortened as well, so the append stream opened below continues after
        // the last whole line and not after the fragment.
        std::filesystem::resize_file(path, keep, failure);
        if (failure) {
            error = "cannot repair " + path + ": " + failure.message();
            return false;
        }
    }
    // An empty file passes here and gets the header at the end; any other file must begin with the
    // exact header line.
    if (!text.empty() && !text.starts_with(std::string(kResultsHeader) + "\n")) {
        error = path + " is not a results file of this rezuz-ctl (its first line is not '" +
                std::string(kResultsHeader) + "'); move it away to start afresh";
        return false;
    }
    for (const CsvRecord& record : readCsv(text).records) {
        // Only 11-field records are replayed, and the header is told apart by its first field.
        // Replay runs in file order, so a row's latest record sets its state.
        if (record.fields.size() == kRecordFields && record.fields[0] != "time") {
            remember(keyOf(record), record.fields[0], record.fields[9], record.fields[10]);
        }
    }
    file_.reset(std::fopen(path.c_str(), "ab"));
    if (!file_) {
        error = "cannot write " + path + ": " + systemError();
        return false;
    }
    // The header is written only when nothing was kept, as for a new file or one whose only line
    // was torn.
    return !text.empty() || append(std::string(kResultsHeader), error);
}

RowHistory Journal::history(const PlanRow& row) const {
    const auto found = rows_.find(row.key());
    return found == rows_.end() ? RowHistory{} : found->second;
}

bool Journal::record(const PlanRow& row, std::string_view event, std::string_view detail,
                     std::string& error) {
    const std::string time = now();
    const std::string line = time + "," + std::to_string(row.row) + "," + row.key() + "," +
                             std::string(event) + "," + csvField(detail);
    if (!append(line, error)) {
        return false;
    }
    // The map changes only after the line is on disk, so history never reports a step the file
    // does not hold.
    remember(row.key(), time, event, detail);
    return true;
}

bool Journal::append(const std::string& line, std::string& error) {
    const std::string record = line + "\n";
    const bool written = std::fwrite(record.data(), 1, record.size(), file_.get()) == record.size();
    if (!written || std::fflush(file_.get()) != 0 || !syncToDisk(file_.get())) {
        error = "cannot write " + path_ + ": " + systemError();
        // Clearing the stream's error flag lets a later record be tried on the same handle.
        std::clearerr(file_.get());
        return false;
    }
    return true;
}

void Journal::remember(const std::string& key, std::string_view time, std::string_view event,
                       std::string_view detail) {
    RowHistory& history = rows_[key];
    history.lastEvent = event;
    history.lastDetail = detail;
    // startedAt keeps the time of the last start; later step records change only lastEvent,
    // lastDetail and state.
    if (event == "started") {
        history.startedAt = time;
    }
    history.state = event == "done"     ? RowState::Done
                    : event == "failed" ? RowState::Failed
                                        : RowState::Unfinished;
}

}  // namespace rezuz::ctl
