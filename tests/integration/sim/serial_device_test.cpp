// The simulator serving a serial device it opens by path. A
// pseudo-terminal's slave stands in for the adapter: the simulator sets it
// up as a port, and the test talks from the master side and reads the
// port's settings there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "simulator.h"

namespace rezuz::sim {
namespace {

using namespace std::chrono_literals;

class SimulatorOnASerialDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
        termios settings{};
        ASSERT_EQ(tcgetattr(master_, &settings), 0);
        cfmakeraw(&settings);
        ASSERT_EQ(tcsetattr(master_, TCSANOW, &settings), 0);
    }
    void TearDown() override {
        sim_.reset();
        close(master_);
        close(slave_);
    }

    speed_t portSpeed() const {
        termios settings{};
        tcgetattr(master_, &settings);
        return cfgetospeed(&settings);
    }

    Frame exchange(const Frame& request, std::size_t replyLength) {
        EXPECT_EQ(write(master_, request.data(), request.size()),
                  static_cast<ssize_t>(request.size()));
        Frame reply;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (reply.size() < replyLength && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 100) == 1) {
                std::uint8_t chunk[64];
                const ssize_t got = read(master_, chunk, sizeof chunk);
                if (got > 0) {
                    reply.insert(reply.end(), chunk, chunk + got);
                }
            }
        }
        return reply;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::unique_ptr<Simulator> sim_;
};

TEST_F(SimulatorOnASerialDevice, SetsThePortAndFollowsTheDevicesNewBaudRate) {
    std::string error;
    sim_ = Simulator::start(
        {.addresses = {3}, .serialDevice = path_, .line = {19200, Parity::None}, .locked = false},
        &error);
    ASSERT_NE(sim_, nullptr) << error;
    EXPECT_EQ(sim_->devicePath(), path_);
    EXPECT_EQ(portSpeed(), B19200);
    EXPECT_EQ(sim_->device(3)->baudRate(), 19200U);

    const std::optional<ReadReply> probe = parseReadReply(exchange(readTemperatureRequest(3), 7));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->address, 3);

    ASSERT_TRUE(parseWriteReply(exchange(writeLineRequest(3, 0, 3), 8)));  // to 9600
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (portSpeed() != B9600 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(portSpeed(), B9600);
    EXPECT_TRUE(parseReadReply(exchange(readTemperatureRequest(3), 7)));
}

TEST_F(SimulatorOnASerialDevice, RefusesSettingsThePortCannotTake) {
    // A pseudo-terminal drops parity, so it stands for a driver that
    // applies only part of the request.
    std::string error;
    sim_ = Simulator::start({.addresses = {3}, .serialDevice = path_, .line = {9600, Parity::Odd}},
                            &error);
    EXPECT_EQ(sim_, nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

}  // namespace
}  // namespace rezuz::sim
