// The results file beside a plan ("plan.csv" gives "plan.results.csv"): a
// journal of every row's steps, written as they happen. Each record is
// flushed and synced to disk before the step it announces begins or right
// after the step it reports ends, so a run killed at any moment leaves a
// file that says which device was left in which state.
//
//     time,row,address,baud,parity,type,low,high,offset,event,detail
//     2026-12-13T09:12:01Z,1,10,19200,even,Pt100,-50,150,0.5,started,
//     2026-12-13T09:12:01Z,1,10,19200,even,Pt100,-50,150,0.5,unlock,ok
//     ...
//     2026-12-13T09:12:02Z,1,10,19200,even,Pt100,-50,150,0.5,done,
//
// Rows are known by what they ask of a device (address and settings), not
// by their number, so rows inserted into the plan between runs do not shift
// which rows are done. A row's last record decides its state: "done",
// "failed" (tried again on the next run), or anything else: started and
// never finished.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "provision_plan.h"

namespace rezuz::ctl {

inline constexpr std::string_view kResultsHeader =
    "time,row,address,baud,parity,type,low,high,offset,event,detail";

std::string resultsPathFor(const std::string& planPath);

enum class RowState { New, Done, Failed, Unfinished };

struct RowHistory {
    RowState state = RowState::New;
    std::string startedAt;  // the time of the last "started" record
    std::string lastEvent;  // the event of the last record
    std::string lastDetail;
};

class Journal {
  public:
    // Opens the results file for appending, writing the header to a new one.
    // A last line cut short by a crash is removed; `repaired` then says
    // what was removed. False with `error` when the file cannot be used.
    bool open(const std::string& path, std::string& error, std::string& repaired);

    RowHistory history(const PlanRow& row) const;

    // Appends one record, flushed and synced to disk. False with `error`
    // (the system's reason) when it could not be made to last.
    bool record(const PlanRow& row, std::string_view event, std::string_view detail,
                std::string& error);

  private:
    bool append(const std::string& line, std::string& error);
    void remember(const std::string& key, std::string_view time, std::string_view event,
                  std::string_view detail);

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::string path_;
    std::map<std::string, RowHistory> rows_;
};

}  // namespace rezuz::ctl
