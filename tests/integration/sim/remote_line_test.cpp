// The port object over a remote line: the simulator's raw TCP listener
// offered in REZUZ_PORTS among other names, opened by its name under the
// number the port directory gives it, a request answered through it, and
// the connection's loss posted as a lost line with its reason.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cn_comm.h"
#include "frames.h"
#include "port_directory.h"
#include "pty_fixture.h"
#include "simulator.h"

namespace rezuz::test {
namespace {

constexpr std::uint32_t kToolModes =
    CnComm::ModeEventThread | CnComm::ModeOverlapped | CnComm::ModeReceiveBuffer;

class RemoteLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        sim_ = sim::Simulator::start({.addresses = {1, 5, 9}, .listen = "127.0.0.1:0"}, &error);
        ASSERT_TRUE(sim_) << error;
        const char* old = std::getenv("REZUZ_PORTS");
        oldPorts_ = old ? std::optional<std::string>(old) : std::nullopt;
    }
    void TearDown() override {
        if (oldPorts_) {
            ::setenv("REZUZ_PORTS", oldPorts_->c_str(), 1);
        } else {
            ::unsetenv("REZUZ_PORTS");
        }
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::optional<std::string> oldPorts_;
};

TEST_F(RemoteLineTest, RemoteNamesInTheListKeepTheirOwnColons) {
    const std::string names[] = {sim_->devicePath(), "rfc2217://[::1]:2217",
                                 "tcp://gateway.plant:4001"};
    ::setenv("REZUZ_PORTS", (names[0] + ":" + names[1] + ":" + names[2]).c_str(), 1);
    PortDirectory directory(std::vector<std::string>{});
    const ProbeResult probed = directory.ProbeWithSkipped();
    ASSERT_EQ(probed.items.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(probed.items[i].path, names[i]);
        EXPECT_EQ(probed.items[i].displayName, names[i]);
    }
}

// As the window opens a name typed into its port list.
TEST_F(RemoteLineTest, APortOpenedByItsNameAsksAndHearsAndLosesTheLineWithItsReason) {
    RecordingOwner owner;
    CnComm port;
    port.ownerWindow = &owner;
    port.modeFlags = kToolModes;
    ASSERT_TRUE(port.OpenPortNamed(sim_->devicePath())) << line::Describe(port.LastError());
    EXPECT_EQ(port.deviceName, sim_->devicePath());
    EXPECT_EQ(port.portNumber.load(), PortDirectory::instance().numberFor(sim_->devicePath()));

    const Frame request = readTemperatureRequest(5);
    EXPECT_EQ(port.Write(request.data(), static_cast<std::uint32_t>(request.size())),
              request.size());
    ASSERT_TRUE(owner.waitFor(kCommReceive));
    ASSERT_TRUE(waitUntil([&] { return receivedSize(port) >= 7; }));
    const std::vector<std::uint8_t> reply = takeReceived(port);
    ASSERT_EQ(reply.size(), 7u);
    EXPECT_EQ(reply[0], 5);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(port.LineLostReason(), "");

    sim_->vanishLine();
    ASSERT_TRUE(owner.waitFor(kCommLineLost));
    EXPECT_EQ(port.LineLostReason(), "the server closed the connection");
    port.ClosePort(500);
    EXPECT_EQ(port.LineLostReason(), "");
}

}  // namespace
}  // namespace rezuz::test
