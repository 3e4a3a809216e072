// provision against the simulator on a pseudo-terminal, with a technician
// thread that takes devices away and puts fresh ones on the line as the
// bench asks. Every scenario checks what each device holds and what the
// results file says afterwards, not only the exit status.
#include <signal.h>
#include <sys/resource.h>

#include "bench_fixture.h"

namespace rezuz::ctl {
namespace {

using namespace testing;

TEST_F(ProvisionBench, ThreeDevicesOneAfterAnotherEndAtTheirPlannedSettings) {
    std::vector<Held> bench;
    std::thread technician([&] {
        bench.push_back(takeAway(1, 10, true));
        bench.push_back(takeAway(2, 11, true));
        bench.push_back(takeAway(3, 12, false));
    });
    const int code = provision();
    technician.join();
    ASSERT_EQ(code, kExitDone) << out();
    EXPECT_EQ(bench, (std::vector<Held>{kRow1, kRow2, kRow3}));
    for (const std::string row : {"1,10", "2,11", "3,12"}) {
        EXPECT_EQ(count(row + ",done"), 1) << results();
    }
    EXPECT_EQ(events()[0], "1,10,started");
    EXPECT_EQ(events()[1], "1,10,unlock");
    EXPECT_EQ(results().rfind(kResultsHeader, 0), 0U) << results();
    EXPECT_NE(log_.text().find("\"provisioned\":3,\"failed\":0"), std::string::npos) << out();
}

TEST_F(ProvisionBench, ARunWithNothingLeftSaysEveryRowIsDone) {
    std::thread technician([&] {
        takeAway(1, 10, true);
        takeAway(2, 11, true);
        takeAway(3, 12, false);
    });
    ASSERT_EQ(provision(), kExitDone) << out();
    technician.join();
    const std::uint64_t requests = sim_->requestsHandled();
    EXPECT_EQ(provision(), kExitDone) << out();
    EXPECT_NE(log_.text().find("\"event\":\"all-done\",\"rows\":3"), std::string::npos) << out();
    EXPECT_EQ(sim_->requestsHandled(), requests) << "nothing is sent";
}

// A device left at the factory address that pauses for less than the
// removal period is still the same device: the next row waits for a real
// change of device.
TEST_F(ProvisionBench, ADeviceThatPausesBrieflyIsNotTakenForTheNextOne) {
    writePlan("1,9600,none,Pt100,0,100,0\n2,9600,none,TC_J,0,600,0\n");
    std::vector<Held> bench;
    std::thread technician([&] {
        if (!waitForEvent("remove", 1)) {
            return;
        }
        const sim::FaultId pause = sim_->addFault({.kind = sim::FaultKind::Mute, .device = 1});
        // Several probes go unanswered during the pause.
        const std::uint64_t before = sim_->requestsHandled();
        waitFor([&] { return sim_->requestsHandled() >= before + 4; });
        sim_->removeFault(pause);
        const std::uint64_t back = sim_->requestsHandled();
        waitFor([&] { return sim_->requestsHandled() >= back + 6; });
        bench.push_back(held(*sim_->device(1)));
        shelve(1);
        if (waitForEvent("removed", 1)) {
            presentFresh();
        }
        bench.push_back(takeAway(2, 2, false));
    });
    const int code = provision(nullptr, {"--removal", "400"});
    technician.join();
    EXPECT_EQ(code, kExitDone) << out();
    ASSERT_EQ(bench.size(), 2U);
    EXPECT_EQ(bench[0], (Held{1, 9600, 0, 8, 0, 100, 0, true})) << "row 1 kept its settings";
    EXPECT_EQ(bench[1], (Held{2, 9600, 0, 4, 0, 600, 0, true}));
    EXPECT_EQ(events().back(), "2,2,done") << results();
}

// The device refuses a range whose ends are equal: the row fails after its
// unlock, the device is locked again, and the next row waits until it is
// taken away instead of writing it at once.
TEST_F(ProvisionBench, AFailedRowLocksItsDeviceAgainAndWaitsForItToGo) {
    writePlan("10,9600,none,Pt100,100,100,0\n11,9600,none,TC_J,0,600,0\n");
    std::vector<Held> bench;
    std::thread technician([&] {
        bench.push_back(takeAway(1, 1, true));
        bench.push_back(takeAway(2, 11, false));
    });
    const int code = provision();
    technician.join();
    EXPECT_EQ(code, kExitDevice) << out();
    ASSERT_EQ(bench.size(), 2U);
    EXPECT_EQ(bench[0], (Held{1, 9600, 0, 0, 0, 1300, 0, true})) << "left as it came, locked";
    EXPECT_EQ(bench[1], (Held{11, 9600, 0, 4, 0, 600, 0, true}));
    EXPECT_NE(results().find("failed,\"measurement settings write: the device refused"),
              std::string::npos)
        << results();
    EXPECT_NE(results().find("its device is at address 1, 9600/none, steps done: unlock, locked "
                             "again"),
              std::string::npos)
        << results();
    EXPECT_NE(log_.text().find("\"provisioned\":1,\"failed\":1"), std::string::npos) << out();
}

// Two devices on the bench answering one after another: the row is refused
// before anything is written to either.
class TwoDevicesOnTheBench : public ProvisionBench {
  protected:
    void SetUp() override {
        startBench({kFactoryAddress, 7}, {.deviceDelays = {{1, 3ms}, {7, 40ms}}});
    }
};

TEST_F(TwoDevicesOnTheBench, AreRefusedBeforeAnyWrite) {
    sim_->withDevice(7, [](sim::Transmitter& t) { t.setLocked(false); });
    EXPECT_EQ(provisionUntilWaitingFor(2,
                                       [&] {
                                           waitForEvent("remove", 1);
                                           shelve(1);
                                           shelve(7);
                                       }),
              kExitDevice)
        << out();
    for (const sim::Transmitter& d : sim_->devices()) {
        EXPECT_EQ(d.inputType(), 0);
        EXPECT_EQ(d.rangeHigh(), 1300);
        EXPECT_EQ(d.offsetTenths(), 0);
    }
    EXPECT_NE(results().find("failed,\"more than one device answers (2 replies"), std::string::npos)
        << results();
}

TEST_F(ProvisionBench, AVanishedLineIsSaidSo) {
    std::thread vanish([&] {
        waitForEvent("waiting", 1);
        sim_->vanishLine();
    });
    sim_->withDevice(1, [](sim::Transmitter& t) { t.setAddress(kShelf); });
    EXPECT_EQ(provision(), kExitDevice) << out();
    vanish.join();
    EXPECT_TRUE(saw("line-gone", 1)) << out();
    EXPECT_NE(log_.text().find("the port went away"), std::string::npos) << out();
    EXPECT_EQ(log_.text().find("interrupted before"), std::string::npos) << out();
}

// Rows are known by what they ask, so a row inserted at the top between
// runs is provisioned, and the neighbour that is done is not done again.
TEST_F(ProvisionBench, DoneRowsAreKnownByTheirContentNotTheirNumber) {
    EXPECT_EQ(provisionUntilWaitingFor(2, [&] { takeAway(1, 10, false); }), kExitDevice) << out();

    writePlan("9,9600,none,Cu100,0,150,0\n" + std::string(kPlan));
    presentFresh();
    log_.clear();
    std::vector<Held> bench;
    std::thread second([&] {
        bench.push_back(takeAway(1, 9, true));
        bench.push_back(takeAway(3, 11, true));
        bench.push_back(takeAway(4, 12, false));
    });
    EXPECT_EQ(provision(), kExitDone) << out();
    second.join();
    EXPECT_EQ(bench, (std::vector<Held>{{9, 9600, 0, 9, 0, 150, 0, true}, kRow2, kRow3}));
    EXPECT_EQ(count("2,10,done"), 0) << results();
    EXPECT_EQ(count("1,10,done"), 1) << results();
}

// A crash mid-record leaves a last line without its end: it is removed,
// and the run says so, before anything is appended.
TEST_F(ProvisionBench, ATornLastLineIsRepairedAndSaidSo) {
    std::ofstream(resultsPath()) << kResultsHeader << "\n"
                                 << "2026-12-13T08:00:00Z,1,10,19200,even,Pt100,-50,150,0.5,"
                                    "done,\n"
                                 << "2026-12-13T08:01:00Z,2,11,9600,none,TC_J,0,6";
    std::vector<Held> bench;
    std::thread technician([&] {
        bench.push_back(takeAway(2, 11, true));
        bench.push_back(takeAway(3, 12, false));
    });
    EXPECT_EQ(provision(), kExitDone) << out();
    technician.join();
    EXPECT_EQ(bench, (std::vector<Held>{kRow2, kRow3}));
    EXPECT_NE(log_.text().find("\"event\":\"repaired\""), std::string::npos) << out();
    EXPECT_EQ(results().find("TC_J,0,62026"), std::string::npos) << results();
    EXPECT_EQ(events()[1].substr(0, 5), "2,11,") << results();
}

// A results file of another make could be misread as rows done or not:
// refused before anything is sent.
TEST_F(ProvisionBench, AResultsFileOfAnotherMakeIsRefused) {
    std::ofstream(resultsPath()) << "row,address,outcome,detail\n1,10,done,\n";
    EXPECT_EQ(provision(), kExitUsage);
    EXPECT_NE(out().find("is not a results file of this rezuz-ctl"), std::string::npos) << out();
    EXPECT_EQ(sim_->requestsHandled(), 0U);
    EXPECT_EQ(results(), "row,address,outcome,detail\n1,10,done,\n");
}

// Writes to the results file fail (the file may not grow past its size
// limit, as on a full disk): the run stops before the first write to the
// device, or right after the step whose record failed, with the device
// locked again; the next run finishes the row.
TEST_F(ProvisionBench, AResultsFileThatCannotBeWrittenStopsTheRun) {
    std::ofstream(resultsPath()) << kResultsHeader << "\n";
    ::signal(SIGXFSZ, SIG_IGN);
    // Room for part of the first record, then for a few records.
    for (const long room : {10L, 250L}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " more bytes");
        log_.clear();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = static_cast<rlim_t>(static_cast<long>(results().size()) + room);
        ::setrlimit(RLIMIT_FSIZE, &small);
        const int code = provision();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(code, kExitDevice) << out();
        EXPECT_TRUE(saw("results-failed", 1)) << out();
        const Held device = held(*sim_->device(1));
        EXPECT_TRUE(device.locked) << "locked again";
        EXPECT_EQ(device.address, 1);
        if (room == 10) {
            EXPECT_EQ(device, (Held{1, 9600, 0, 0, 0, 1300, 0, true})) << "nothing written";
        }
    }
    rerunFinishesRowOne();
}

}  // namespace
}  // namespace rezuz::ctl
