// provision against the simulator: devices presented one after another at
// the factory settings end at their planned settings; an interrupted run
// resumes at the right row; the plan and the results file read back.
#include "provision.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ctl.h"
#include "simulator.h"

namespace rezuz::ctl {
namespace {

constexpr const char* kPlan =
    "address,baud,parity,type,low,high,offset\n"
    "# the bench of line 4\n"
    "10,19200,even,Pt100,-50,150,0.5\n"
    "11,9600,none,TC_J,0,600,-1\n"
    "12,57600,odd,Cu50,-50,180,0\n";

struct Provisioned {
    std::uint8_t address;
    std::uint32_t baud;
    std::uint8_t parity;
    std::uint8_t type;
    std::int16_t low;
    std::int16_t high;
    std::int16_t offset;
    bool locked;
};

class ProvisionOnSimulator : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        sim_ = sim::Simulator::start({.addresses = {kFactoryAddress}}, &error);
        ASSERT_TRUE(sim_) << error;
        char dir[] = "/tmp/rezuz-provision-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        planPath_ = dir_ + "/plan.csv";
        std::ofstream(planPath_) << kPlan;
    }
    void TearDown() override {
        std::remove((dir_ + "/plan.results.csv").c_str());
        std::remove(planPath_.c_str());
        ::rmdir(dir_.c_str());
    }

    // The bench engineer: waits until the device on the line has been
    // provisioned and locked at `address`, notes what it holds and puts the
    // next one, fresh from the factory, in its place (unless it is the last).
    Provisioned takeAway(std::uint8_t address, bool presentNext) {
        std::optional<sim::Transmitter> d;
        // A guard against a hang when provisioning goes wrong, not a timing check.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            d = sim_->device(address);
            if (d && d->locked()) {
                break;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                ADD_FAILURE() << "device " << int{address} << " never provisioned";
                return {};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Provisioned p{d->address(),  d->baudRate(),  d->parityIndex(),  d->inputType(),
                            d->rangeLow(), d->rangeHigh(), d->offsetTenths(), d->locked()};
        if (presentNext) {
            sim_->withDevice(address, [](sim::Transmitter& t) {
                t.setAddress(kFactoryAddress);
                t.setLineSettings(0, 3);
                t.setMeasurement(0, 0, 1300);
                t.setLocked(true);
            });
        }
        return p;
    }

    int provision(std::string& out, const std::atomic<bool>* stop = nullptr) {
        std::ostringstream o;
        std::ostringstream e;
        Environment env{o, e};
        env.stop = stop;
        const std::vector<std::string> args{"provision",  planPath_, "--port", sim_->devicePath(),
                                            "--interval", "5",       "--json"};
        const int code = run(args, env);
        out = o.str() + e.str();
        return code;
    }

    std::string results() {
        std::ifstream in(dir_ + "/plan.results.csv");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::string dir_;
    std::string planPath_;
};

TEST_F(ProvisionOnSimulator, ThreeDevicesOneAfterAnotherEndAtTheirPlannedSettings) {
    std::vector<Provisioned> bench;
    std::thread engineer([&] {
        bench.push_back(takeAway(10, true));
        bench.push_back(takeAway(11, true));
        bench.push_back(takeAway(12, false));
    });
    std::string out;
    const int code = provision(out);
    engineer.join();
    ASSERT_EQ(code, kExitDone) << out;
    ASSERT_EQ(bench.size(), 3U);
    EXPECT_EQ(bench[0].baud, 19200U);
    EXPECT_EQ(bench[0].parity, 2);
    EXPECT_EQ(bench[0].type, 8);
    EXPECT_EQ(bench[0].low, -50);
    EXPECT_EQ(bench[0].high, 150);
    EXPECT_EQ(bench[0].offset, 5);
    EXPECT_EQ(bench[1].baud, 9600U);
    EXPECT_EQ(bench[1].type, 4);
    EXPECT_EQ(bench[1].offset, -10);
    EXPECT_EQ(bench[2].baud, 57600U);
    EXPECT_EQ(bench[2].parity, 1);
    EXPECT_EQ(bench[2].type, 10);
    EXPECT_EQ(bench[2].high, 180);
    EXPECT_EQ(results(), std::string(kResultsHeader) + "\n1,10,done,\n2,11,done,\n3,12,done,\n");
}

TEST_F(ProvisionOnSimulator, AnInterruptedRunResumesAtTheFirstRowNotDone) {
    std::atomic<bool> stop{false};
    std::thread first([&] {
        takeAway(10, false);
        stop = true;  // Ctrl-C while waiting for the second device
    });
    std::string out;
    EXPECT_EQ(provision(out, &stop), kExitDevice) << out;
    first.join();
    EXPECT_NE(out.find("\"event\":\"interrupted\",\"row\":2"), std::string::npos) << out;

    // The next device on the bench gets row 2, not row 1 again.
    sim_->withDevice(10, [](sim::Transmitter& t) {
        t.setAddress(kFactoryAddress);
        t.setLineSettings(0, 3);
        t.setLocked(true);
    });
    std::vector<Provisioned> bench;
    std::thread second([&] {
        bench.push_back(takeAway(11, true));
        bench.push_back(takeAway(12, false));
    });
    EXPECT_EQ(provision(out), kExitDone) << out;
    second.join();
    EXPECT_NE(out.find("\"provisioned\":2"), std::string::npos) << out;
    EXPECT_EQ(results(), std::string(kResultsHeader) + "\n1,10,done,\n2,11,done,\n3,12,done,\n");
}

TEST_F(ProvisionOnSimulator, AFailedRowIsRecordedAndTriedAgainNextRun) {
    // The device refuses the unlock code: the row fails, nothing else is sent.
    sim_->addFault({.kind = sim::FaultKind::Exception, .exceptionCode = 3});
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (results().find("failed") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
    });
    std::string out;
    EXPECT_EQ(provision(out, &stop), kExitDevice) << out;
    stopper.join();
    EXPECT_NE(results().find("1,10,failed,unlock: the device refused: value refused"),
              std::string::npos)
        << results();
    std::istringstream again(results());
    EXPECT_EQ(doneRows(again), std::set<int>{}) << "a failed row is tried again";
}

TEST(ProvisionResults, TheLastOutcomeOfARowCounts) {
    std::istringstream results(std::string(kResultsHeader) +
                               "\n1,10,done,\n2,11,failed,verify failed\n3,12,failed,x\n"
                               "3,12,done,\n");
    EXPECT_EQ(doneRows(results), (std::set<int>{1, 3}));
    EXPECT_EQ(resultsPathFor("/bench/line4.csv"), "/bench/line4.results.csv");
    EXPECT_EQ(resultsPathFor("./plans/line4"), "./plans/line4.results.csv");
}

struct BadPlan {
    const char* name;
    const char* text;
    const char* says;
};

class PlanErrors : public ::testing::TestWithParam<BadPlan> {};

TEST_P(PlanErrors, NameTheLineAndWhatIsWrong) {
    std::istringstream plan(GetParam().text);
    std::string error;
    EXPECT_EQ(parsePlan(plan, error), std::nullopt);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanErrors,
    ::testing::Values(BadPlan{"empty", "address,baud,parity,type,low,high,offset\n", "no rows"},
                      BadPlan{"fields", "10,19200,even,Pt100,-50,150\n", "line 1: 7 fields"},
                      BadPlan{"address", "\n0,9600,none,Pt100,0,100,0\n", "line 2: address"},
                      BadPlan{"baud", "10,9601,none,Pt100,0,100,0\n", "baud rate '9601'"},
                      BadPlan{"parity", "10,9600,mark,Pt100,0,100,0\n", "parity 'mark'"},
                      BadPlan{"type", "10,9600,none,Pt1000,0,100,0\n", "input type 'Pt1000'"},
                      BadPlan{"range", "10,9600,none,Pt100,0,40000,0\n", "range high"},
                      BadPlan{"offset", "10,9600,none,Pt100,0,100,x\n", "offset 'x'"},
                      BadPlan{"twice", "10,9600,none,Pt100,0,100,0\n10,9600,none,Pt100,0,100,0\n",
                              "address 10 is planned twice"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rezuz::ctl
