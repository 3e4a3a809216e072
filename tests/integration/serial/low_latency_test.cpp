// The low-latency request of the open, against a fake driver. A pty refuses
// TIOCGSERIAL and TIOCSSERIAL, so this test program's own ioctl() plays a
// USB-serial driver that keeps serial flags for one pseudo-terminal and
// passes every other request to the kernel. It lives in a program of its
// own so that no other test runs over the fake.
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>

#include "pty_fixture.h"

namespace {

std::atomic<dev_t> servedDevice{0};  // the pty the fake driver serves; 0: none
std::atomic<int> servedFlags{0};     // its serial_struct flags

bool served(int fd) {
    struct stat info {};
    return servedDevice != 0 && ::fstat(fd, &info) == 0 && info.st_rdev == servedDevice;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && served(fd)) {
        auto* serial = static_cast<serial_struct*>(argument);
        if (request == TIOCGSERIAL) {
            *serial = {};
            serial->flags = servedFlags;
        } else {
            servedFlags = serial->flags;
        }
        return 0;
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}

namespace rezuz::test {
namespace {

// A driver flag the open must keep while it adds low latency.
constexpr int kSkipTest = ASYNC_SKIP_TEST;

struct DriverCase {
    const char* name;
    bool knowsSerialFlags;
};

TEST(LowLatencyTest, TheOpenAsksForLowLatencyWhereTheDriverAllowsIt) {
    const DriverCase cases[] = {
        {"a USB-serial driver", true},
        {"a driver that refuses (a pty)", false},
    };
    for (const DriverCase& driver : cases) {
        SCOPED_TRACE(driver.name);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        struct stat info {};
        ASSERT_EQ(::fstat(pty.slaveHeld(), &info), 0);
        servedDevice = driver.knowsSerialFlags ? info.st_rdev : 0;
        servedFlags = kSkipTest;
        CnComm port;
        port.modeFlags = CnComm::ModeOverlapped;
        ASSERT_TRUE(port.OpenPort(pty.number())) << port.LastError();
        EXPECT_EQ(servedFlags.load(),
                  driver.knowsSerialFlags ? (kSkipTest | ASYNC_LOW_LATENCY) : kSkipTest);
        port.ClosePort(500);
        servedDevice = 0;
    }
}

}  // namespace
}  // namespace rezuz::test
