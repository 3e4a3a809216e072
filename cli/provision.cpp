/*
 * Runs a provisioning bench from a plan file. provision reads and parses the plan, opens the
 * results journal beside it and hands the rows to Bench::run. For each row the journal does not
 * mark done, the bench waits for a device, writes it step by step and then waits until it is taken
 * away. Every step's outcome is recorded before the next one starts, so a killed run can go on: an
 * unfinished row searches each place its device may have reached. The Master's line setting is
 * switched for each probe and step, so each call first sets the setting it needs.
 */
#include "provision.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <string_view>
#include <thread>

namespace rezuz::ctl {
namespace {

// leave looks for these two names in the steps done to see whether a device was unlocked and not
// locked again, so they must match the names in the step table.
const char* const kStepUnlock = "unlock";
const char* const kStepLock = "lock";

// Comma-separated: {"unlock", "measurement"} gives "unlock, measurement"; an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Whole seconds when the period divides by 1000: 3000 ms prints "3 s", 2500 ms prints "2500 ms".
std::string duration(std::chrono::milliseconds period) {
    const long long ms = period.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// When every row is done, an empty plan included, only all-done is told. A failed row does not end
// the loop; only Stopped, LineGone or JournalFailed return early, with the counts made so far.
BenchOutcome Bench::run(const std::vector<PlanRow>& rows) {
    BenchOutcome outcome;
    const auto done = std::count_if(rows.begin(), rows.end(), [&](const PlanRow& row) {
        return journal_.history(row).state == RowState::Done;
    });
    if (done == static_cast<long>(rows.size())) {
        tell({"all-done",
              0,
              "every row of the plan is done (" + std::to_string(rows.size()) +
                  (rows.size() == 1 ? " row" : " rows") + "); nothing is left to provision",
              {},
              {{"rows", static_cast<long long>(rows.size())}}});
        return outcome;
    }
    for (const PlanRow& row : rows) {
        if (journal_.history(row).state == RowState::Done) {
            continue;
        }
        const RowEnd end = provisionRow(row, outcome);
        if (end == RowEnd::Stopped) {
            outcome.end = BenchEnd::Stopped;
            return outcome;
        }
        if (end == RowEnd::LineGone) {
            outcome.end = BenchEnd::LineGone;
            return outcome;
        }
        if (end == RowEnd::JournalFailed) {
            outcome.end = BenchEnd::JournalFailed;
            return outcome;
        }
    }
    return outcome;
}

// Waits for the row's device, runs its steps, counts the row, then waits for the device's removal.
// A stop or a lost port in the first wait or the steps returns before counting; in the removal
// wait, after it.
Bench::RowEnd Bench::provisionRow(const PlanRow& row, BenchOutcome& outcome) {
    const RowHistory history = journal_.history(row);
    const Place factory{kFactoryAddress, kFactorySetting};
    std::vector<Place> places{factory};
    // Searched in this order: fully provisioned, line changed but address not yet, untouched. When
    // the planned address or setting equals the factory one, neighbouring entries are equal and
    // std::unique leaves one of them.
    if (history.state == RowState::Unfinished) {
        // A killed run: its device may be anywhere between the factory
        // settings and the planned ones, the new line settings coming
        // before the new address.
        places = {{row.address, row.setting}, {kFactoryAddress, row.setting}, factory};
        places.erase(std::unique(places.begin(), places.end()), places.end());
        tell({"unfinished",
              row.row,
              row.title() + " was started at " + history.startedAt +
                  " and never finished (its last record: " + history.lastEvent +
                  (history.lastDetail.empty() ? "" : " " + history.lastDetail) +
                  "); its device is finished or redone from where it is found",
              {{"last_event", history.lastEvent}, {"started", history.startedAt}}});
    }
    Place place = factory;
    // waitForDevice overwrites place with wherever the device answered; the factory value only
    // fills it until then.
    const Wait came = waitForDevice(row, places, place);
    if (came != Wait::Done) {
        return came == Wait::Stopped ? RowEnd::Stopped : RowEnd::LineGone;
    }
    const RowEnd end = runSteps(row, place);
    // Stopped, LineGone and JournalFailed pass straight up; only Done and Failed are counted and
    // then wait for removal.
    if (end != RowEnd::Done && end != RowEnd::Failed) {
        return end;
    }
    // The conditional picks which counter is incremented.
    ++(end == RowEnd::Done ? outcome.provisioned : outcome.failed);
    const Wait gone = waitForRemoval(row, place);
    if (gone != Wait::Done) {
        return gone == Wait::Stopped ? RowEnd::Stopped : RowEnd::LineGone;
    }
    return end;
}

// place is updated after each step that succeeds, so leave locks and reports the device where it
// now answers, not where it was found.
Bench::RowEnd Bench::runSteps(const PlanRow& row, Place& place) {
    master_.setSetting(place.setting);
    std::string error;
    master_.configure(error);
    // A bus that does not hold exactly one device ends the row as failed before anything is
    // recorded as started.
    if (const Result one = requireOneDevice(master_); !one.ok) {
        return leave(row, place, "failed", one.error, {});
    }
    if (!journal(row, "started", "found at " + placeText(place))) {
        return leave(row, place, "", journalError_, {});
    }
    // A step whose needed is false is skipped; after is the place the device answers at once the
    // step succeeds.
    struct Step {
        const char* name;
        bool needed;
        std::function<Result()> run;
        Place after;
    };
    // The line setting changes before the address, the order the search for an unfinished row in
    // provisionRow assumes.
    const Place moved{place.address, row.setting};
    const Step steps[] = {
        {kStepUnlock, true,
         [&] { return ask(master_, unlockRequest(place.address, unlockCode_), "unlock"); }, place},
        {"measurement", true, [&] { return writeMeasurement(master_, row.measurement); }, place},
        {"offset", true, [&] { return writeOffset(master_, row.offsetTenths); }, place},
        {"line", place.setting != row.setting,
         [&] { return writeLine(master_, place.address, row.setting); }, moved},
        {"address",
         place.address != row.address,
         [&] { return changeAddress(master_, place.address, row.address); },
         {row.address, row.setting}},
        {kStepLock,
         true,
         [&] { return ask(master_, lockRequest(row.address), "lock"); },
         {row.address, row.setting}},
    };
    std::vector<std::string> done;
    for (const Step& step : steps) {
        if (!step.needed) {
            continue;
        }
        // The lambdas capture place by reference, so the address step reads the address as the
        // line step left it.
        const Result result = step.run();
        if (!result.ok) {
            if (!journal(row, step.name, result.error)) {
                return leave(row, place, "", journalError_, done);
            }
            // Keeps "unlock: unlock ..." from appearing when the error already begins with the
            // step's name.
            const bool named = result.error.starts_with(step.name);
            return leave(row, place, "failed",
                         named ? result.error : std::string(step.name) + ": " + result.error, done);
        }
        // place moves before the journal record, so a journal failure reports the device where it
        // is now.
        place = step.after;
        done.emplace_back(step.name);
        if (!journal(row, step.name, "ok")) {
            return leave(row, place, "", journalError_, done);
        }
        // A stop is honoured between steps, and leave then locks an unlocked device again; after
        // lock none is taken, since only the done record is left.
        if (stopped_() && std::string_view(step.name) != kStepLock) {
            return leave(row, place, "stopped", "a stop was asked for", done);
        }
    }
    if (!journal(row, "done", "")) {
        return leave(row, place, "", journalError_, done);
    }
    tell({"row",
          row.row,
          row.title() + ": done",
          {{"outcome", "done"}},
          {{"address", row.address}}});
    return RowEnd::Done;
}

// Ends a row that did not finish: locks the device again where it was
// unlocked, records and says in which state it was left. An empty `event`
// means the results file itself failed, so nothing more is recorded.
Bench::RowEnd Bench::leave(const PlanRow& row, Place place, const std::string& event,
                           const std::string& why, std::vector<std::string> stepsDone) {
    // Only a device unlocked by this run and not yet locked is locked again, at its current place
    // and setting; whether that worked goes into the state text.
    std::string lock = "locked, as it came";
    if (contains(stepsDone, kStepUnlock) && !contains(stepsDone, kStepLock)) {
        master_.setSetting(place.setting);
        std::string error;
        master_.configure(error);
        const Result relock = ask(master_, lockRequest(place.address), "lock");
        lock = relock.ok ? "locked again" : "left UNLOCKED (" + relock.error + ")";
    }
    const std::string state =
        "its device is at " + placeText(place) + ", " +
        (stepsDone.empty() ? "nothing written" : "steps done: " + joined(stepsDone)) + ", " + lock;
    if (event.empty()) {
        tell({"results-failed",
              row.row,
              row.title() + ": STOPPED, the results file cannot be written (" + why + "); " + state,
              {{"error", why}, {"state", state}}});
        return RowEnd::JournalFailed;
    }
    // When recording the failure itself fails, leave runs once more with an empty event, which
    // tells results-failed and returns JournalFailed.
    if (!journal(row, event, why + "; " + state)) {
        return leave(row, place, "", journalError_, std::move(stepsDone));
    }
    if (event == "stopped") {
        tell({"stopped",
              row.row,
              row.title() + ": stopped on request; " + state,
              {{"state", state}}});
        return RowEnd::Stopped;
    }
    tell({"row",
          row.row,
          row.title() + ": FAILED: " + why + "; " + state,
          {{"outcome", "failed"}, {"error", why}, {"state", state}},
          {{"address", row.address}}});
    return RowEnd::Failed;
}

// Probes each place in turn, pausing one interval between rounds, and returns only on a fitting
// reply or an exception, a lost port or a stop.
Bench::Wait Bench::waitForDevice(const PlanRow& row, const std::vector<Place>& places,
                                 Place& found) {
    std::vector<std::string> where;
    for (const Place& place : places) {
        where.push_back(placeText(place));
    }
    tell({"waiting",
          row.row,
          row.title() + ": waiting for " + (places.size() > 1 ? "its device" : "a device") +
              " at " + joined(where) + " (put it on the line)",
          {{"at", joined(where)}}});
    for (;;) {
        for (const Place& place : places) {
            const auto heard = probe(place);
            if (!heard) {
                tell({"line-gone", row.row,
                      "the port went away while waiting for " + row.title() +
                          "'s device (adapter unplugged?); nothing was written to it"});
                return Wait::LineGone;
            }
            // Only a reply that fits: stray bytes (the late reply to a
            // request of a run that was killed) are no device.
            if (*heard == Outcome::Reply || *heard == Outcome::Exception) {
                found = place;
                return Wait::Done;
            }
        }
        if (!pause()) {
            tell({"stopped", row.row,
                  "stopped while waiting for " + row.title() + "'s device; run again to go on"});
            return Wait::Stopped;
        }
    }
}

// The factory place is probed too unless the device is already there, so a device still at factory
// settings counts as present.
Bench::Wait Bench::waitForRemoval(const PlanRow& row, const Place& place) {
    std::vector<Place> places{place};
    const Place factory{kFactoryAddress, kFactorySetting};
    if (place != factory) {
        places.push_back(factory);
    }
    tell({"remove", row.row,
          row.title() + ": take the device away; waiting until nothing answers at " +
              placeText(place) + (place != factory ? " nor at " + placeText(factory) : "") +
              " for " + duration(timings_.removal)});
    // Removal needs kRemovalMisses silent rounds in a row and timings_.removal since the first of
    // them; any answer, or any byte, starts the count again.
    int misses = 0;
    auto silentSince = Clock::now();
    for (;;) {
        bool present = false;
        for (const Place& p : places) {
            const auto heard = probe(p);
            if (!heard) {
                tell({"line-gone", row.row,
                      "the port went away while waiting for " + row.title() +
                          "'s device to be taken away"});
                return Wait::LineGone;
            }
            // Any byte counts: something is still on the line there.
            present = present || *heard != Outcome::Silence;
        }
        if (present) {
            misses = 0;
        } else if (++misses == 1) {
            silentSince = Clock::now();
        }
        if (misses >= kRemovalMisses && Clock::now() - silentSince >= timings_.removal) {
            tell({"removed", row.row, row.title() + ": the device is gone"});
            return Wait::Done;
        }
        if (!pause()) {
            tell({"stopped", row.row, "stopped while waiting for the device to be taken away"});
            return Wait::Stopped;
        }
    }
}

// The line is set up again only when its setting differs. The probe reads the temperature with no
// retries. nullopt means the port went away; every other outcome, Silence and Garbage included,
// goes to the caller to judge.
std::optional<Outcome> Bench::probe(const Place& place) {
    if (master_.options().setting != place.setting) {
        master_.setSetting(place.setting);
        std::string error;
        master_.configure(error);
    }
    const Transaction t = master_.transact(readTemperatureRequest(place.address), 0);
    if (t.outcome == Outcome::LineGone) {
        return std::nullopt;
    }
    return t.outcome;
}

// Sleeps in slices of at most 20 ms so that a stop is noticed soon. Returns true once the interval
// has passed, and false when a stop was asked for, even before the first sleep.
bool Bench::pause() {
    const auto until = Clock::now() + timings_.interval;
    while (!stopped_()) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) {
            return true;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), left));
    }
    return false;
}

// On failure the reason is left in journalError_, which the callers pass to leave.
bool Bench::journal(const PlanRow& row, const std::string& event, const std::string& detail) {
    return journal_.record(row, event, detail, journalError_);
}

// A plan that cannot be read or parsed, or a journal that cannot be opened, is a usage error, and
// no bench runs. master() is called only after all three are ready.
ProvisionResult provision(const ProvisionRequest& request, const std::function<Master&()>& master,
                          const std::function<void(const BenchEvent&)>& report,
                          const std::function<bool()>& stopped) {
    ProvisionResult result;
    std::ifstream planFile(request.planPath, std::ios::binary);
    if (!planFile) {
        result.usageError = "cannot read " + request.planPath + ": " + std::strerror(errno);
        return result;
    }
    std::ostringstream text;
    // The whole file is read as binary into one string before it is parsed.
    text << planFile.rdbuf();
    const Plan plan = parsePlan(text.str(), request.rules);
    if (!plan.error.empty()) {
        result.usageError = request.planPath + ": " + plan.error;
        return result;
    }
    const std::string resultsPath = resultsPathFor(request.planPath);
    Journal journal;
    std::string repaired;
    // Any repair the journal made while opening is told before the bench starts.
    if (!journal.open(resultsPath, result.usageError, repaired)) {
        return result;
    }
    if (!repaired.empty()) {
        report({"repaired", 0, repaired, {{"file", resultsPath}}});
    }
    Bench bench(master(), journal, request.unlockCode, request.timings, report, stopped);
    const BenchOutcome outcome = bench.run(plan.rows);
    const std::string ending = outcome.end == BenchEnd::Finished  ? "finished"
                               : outcome.end == BenchEnd::Stopped ? "stopped"
                               : outcome.end == BenchEnd::LineGone
                                   ? "the port went away"
                                   : "the results file cannot be written";
    report({"done",
            0,
            ending + ": provisioned " + std::to_string(outcome.provisioned) + ", failed " +
                std::to_string(outcome.failed) + "; results in " + resultsPath,
            {{"ending", ending}},
            {{"provisioned", outcome.provisioned}, {"failed", outcome.failed}}});
    // A run succeeds only when it ends as finished and no row failed.
    result.ok = outcome.end == BenchEnd::Finished && outcome.failed == 0;
    return result;
}

// "address " and the number, then the setting as settingText gives it.
std::string Bench::placeText(const Place& place) {
    return "address " + std::to_string(place.address) + ", " + settingText(place.setting);
}

}  // namespace rezuz::ctl
