// The line layer over pseudo-terminals: what closing a line leaves behind.
// The settings are read from the fixture's own descriptor on the slave side,
// as another program would find them.
#include <gtest/gtest.h>
#include <termios.h>

#include "pty_fixture.h"
#include "serial/line.h"

namespace rezuz::test {
namespace {

// Reads through the slave descriptor the fixture keeps open, as another program would; it uses
// EXPECT rather than ASSERT because a gtest fatal assertion cannot be used in a function that
// returns a value.
termios settingsOf(const PtyPair& pty) {
    termios t{};
    EXPECT_EQ(::tcgetattr(pty.slaveHeld(), &t), 0);
    return t;
}

// Sets input and output speed alike; a failed ASSERT here ends only this helper, not the calling
// test.
void setSpeed(const PtyPair& pty, speed_t speed) {
    termios t = settingsOf(pty);
    ::cfsetospeed(&t, speed);
    ::cfsetispeed(&t, speed);
    ASSERT_EQ(::tcsetattr(pty.slaveHeld(), TCSANOW, &t), 0);
}

// Opens the pty through the layer and runs it raw at 19200 baud.
int openAt19200(const PtyPair& pty) {
    // Callers check the returned descriptor is non-negative themselves.
    const int fd = line::Open(pty.path());
    LineState state;
    EXPECT_TRUE(line::GetLine(fd, state));
    state.SetToolFraming(19200, LineState::kNoParity);
    EXPECT_TRUE(line::SetLine(fd, state));
    return fd;
}

// Compares the four flag words and the output speed only; control characters and input speed are
// not checked.
void expectSameSettings(const termios& actual, const termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(::cfgetospeed(&actual), ::cfgetospeed(&expected));
}

TEST(LinePtyTest, ClosingPutsBackTheSettingsTheLineHadBeforeOpening) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    const termios before = settingsOf(pty);
    // A cooked start makes the check meaningful: were the line left raw after closing, ICANON
    // would be missing.
    ASSERT_TRUE(before.c_lflag & ICANON) << "a new pty starts in cooked mode";

    const int fd = openAt19200(pty);
    ASSERT_GE(fd, 0);
    const termios open = settingsOf(pty);
    EXPECT_FALSE(open.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(::cfgetospeed(&open), B19200);

    line::Close(fd);
    expectSameSettings(settingsOf(pty), before);
}

TEST(LinePtyTest, EachLineGetsBackItsOwnSettings) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.ok() && second.ok());
    // Distinct speeds (2400 and 4800) let a restore that took the other line's saved settings show
    // up as a mismatch.
    setSpeed(first, B2400);
    setSpeed(second, B4800);
    const termios firstBefore = settingsOf(first);
    const termios secondBefore = settingsOf(second);

    const int firstFd = openAt19200(first);
    const int secondFd = openAt19200(second);
    ASSERT_GE(firstFd, 0);
    ASSERT_GE(secondFd, 0);
    line::Close(firstFd);
    expectSameSettings(settingsOf(first), firstBefore);
    const termios secondOpen = settingsOf(second);
    EXPECT_EQ(::cfgetospeed(&secondOpen), B19200) << "the other line is still open";
    line::Close(secondFd);
    expectSameSettings(settingsOf(second), secondBefore);
}

}  // namespace
}  // namespace rezuz::test
