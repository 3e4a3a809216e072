// rezuz-ctl provision as a child process, ended in the middle of a row: by
// kill -9 right after each step's record, or by SIGHUP or SIGTERM. The next
// run finds the row's device wherever the end left it and finishes the row.
#include <signal.h>
#include <sys/wait.h>

#include "bench_fixture.h"

namespace rezuz::ctl {
namespace {

using namespace testing;

class EndedMidRow : public ProvisionBench {
  protected:
    // Replies come 20 ms late, so a row's steps take long enough to be
    // caught between them.
    void SetUp() override { startBench({kFactoryAddress}, {.responseDelay = 20ms}); }

    pid_t spawn() {
        std::vector<std::string> arguments = args();
        arguments.insert(arguments.begin(), REZUZ_CTL_PROGRAM);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (std::string& a : arguments) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            std::freopen("/dev/null", "w", stdout);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // Waits until the results file holds row 1's record of `event`.
    bool recorded(const std::string& event) {
        return waitFor([&] { return count("1,10," + event) > 0; });
    }
    int endWith(pid_t pid, int signal) {
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

class KilledAfterStep : public EndedMidRow, public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledAfterStep, TheNextRunFindsTheDeviceAndFinishesTheRow) {
    const pid_t pid = spawn();
    ASSERT_TRUE(recorded(GetParam())) << results();
    const int status = endWith(pid, SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(count("1,10,done"), 0) << results();
    rerunFinishesRowOne();
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledAfterStep,
                         ::testing::Values("started", "unlock", "measurement", "offset", "line",
                                           "address"),
                         [](const auto& info) { return std::string(info.param); });

class StoppedBySignal : public EndedMidRow, public ::testing::WithParamInterface<int> {};

// The step under way finishes, the device is locked again, and the record
// says where it was left.
TEST_P(StoppedBySignal, TheStepEndsTheDeviceIsLockedAndTheStateRecorded) {
    const pid_t pid = spawn();
    ASSERT_TRUE(recorded("unlock")) << results();
    const int status = endWith(pid, GetParam());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal, not by itself";
    EXPECT_EQ(WEXITSTATUS(status), kExitDevice);
    EXPECT_EQ(count("1,10,stopped"), 1) << results();
    EXPECT_NE(results().find("its device is at address 1, 9600/none, steps done: unlock"),
              std::string::npos)
        << results();
    EXPECT_NE(results().find("locked again"), std::string::npos) << results();
    EXPECT_TRUE(sim_->device(1)->locked());
    rerunFinishesRowOne();
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal, ::testing::Values(SIGHUP, SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGHUP    ? "Hangup"
                                    : info.param == SIGTERM ? "Terminate"
                                                            : "Interrupt";
                         });

}  // namespace
}  // namespace rezuz::ctl
