// The mapping of the line settings record onto termios. A pseudo-terminal
// cannot carry parity or other data sizes, so they are checked here.
#include <gtest/gtest.h>
#include <termios.h>

#include <cerrno>

#include "serial/line.h"

namespace rezuz {
namespace {

// Builds a LineState with only the four framing fields set; every other field keeps LineState's
// default, DCBlength included.
LineState settings(std::uint32_t baud, std::uint8_t size, std::uint8_t parity, std::uint8_t stop) {
    LineState state;
    state.BaudRate = baud;
    state.ByteSize = size;
    state.Parity = parity;
    state.StopBits = stop;
    return state;
}

// One row: the record, the termios speed expected, the framing bits expected inside the masked
// set, and whether input parity checking (INPCK) must be on.
struct Mapping {
    const char* name;
    LineState state;
    speed_t speed;
    tcflag_t cflags;  // within CSIZE | PARENB | PARODD | CMSPAR | CSTOPB
    bool parityCheck;
};

// Each case starts from a termios that already holds 8-bit even framing plus CREAD, CLOCAL and
// IGNBRK. This shows ToTermios replaces the old framing while keeping unrelated flags. FromTermios
// must then rebuild the same record. For 4800 5N1.5, CS5 with CSTOPB must come back as
// kOne5StopBits, while 19200 7E2 turns CSTOPB into kTwoStopBits. So the data size decides which
// stop-bit code is read back.
TEST(LineSettingsTest, EachRecordMapsOntoTermiosAndBack) {
    const Mapping cases[] = {
        {"9600 8N1", settings(9600, 8, LineState::kNoParity, 0), B9600, CS8, false},
        {"1200 8E1", settings(1200, 8, LineState::kEvenParity, 0), B1200, CS8 | PARENB, true},
        {"115200 8O1", settings(115200, 8, LineState::kOddParity, 0), B115200,
         CS8 | PARENB | PARODD, true},
        {"19200 7E2", settings(19200, 7, LineState::kEvenParity, LineState::kTwoStopBits), B19200,
         CS7 | PARENB | CSTOPB, true},
        {"57600 8M1", settings(57600, 8, LineState::kMarkParity, 0), B57600,
         CS8 | PARENB | PARODD | CMSPAR, true},
        {"2400 6S1", settings(2400, 6, LineState::kSpaceParity, 0), B2400, CS6 | PARENB | CMSPAR,
         true},
        {"4800 5N1.5", settings(4800, 5, LineState::kNoParity, LineState::kOne5StopBits), B4800,
         CS5 | CSTOPB, false},
    };
    // Only these bits are compared, so flags outside the framing set cannot fail a case.
    constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    for (const Mapping& c : cases) {
        SCOPED_TRACE(c.name);
        termios t{};
        t.c_cflag = CS8 | PARENB | CREAD | CLOCAL;  // old framing, and flags that stay
        t.c_iflag = IGNBRK;
        ASSERT_TRUE(line::ToTermios(c.state, t));
        EXPECT_EQ(t.c_cflag & kFraming, c.cflags);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(bool(t.c_iflag & INPCK), c.parityCheck);
        EXPECT_TRUE(t.c_iflag & IGNBRK);
        // Both the input and the output speed must be set to the record's baud rate.
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(line::FromTermios(t), c.state);
    }
}

// Refused records: unknown or zero baud, data sizes 4 and 9, parity and stop codes past the named
// ones, and stop-bit choices that don't fit the data size.
TEST(LineSettingsTest, ValuesTermiosCannotCarryAreRefused) {
    const std::pair<const char*, LineState> cases[] = {
        {"speed no driver knows", settings(12345, 8, 0, 0)},
        {"no speed", settings(0, 8, 0, 0)},
        {"4 data bits", settings(9600, 4, 0, 0)},
        {"9 data bits", settings(9600, 9, 0, 0)},
        {"parity code 5", settings(9600, 8, 5, 0)},
        {"stop-bit code 3", settings(9600, 8, 0, 3)},
        {"1.5 stop bits with 8 data bits", settings(9600, 8, 0, LineState::kOne5StopBits)},
        {"2 stop bits with 5 data bits", settings(9600, 5, 0, LineState::kTwoStopBits)},
    };
    for (const auto& [name, state] : cases) {
        SCOPED_TRACE(name);
        termios t{};
        t.c_cflag = CS8;
        // A copy taken before the call shows that a refused record leaves t untouched. errno is
        // cleared first, so any EINVAL must come from ToTermios.
        const termios before = t;
        errno = 0;
        EXPECT_FALSE(line::ToTermios(state, t));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(t.c_cflag, before.c_cflag);
    }
}

TEST(LineSettingsTest, TheRecordCarriesItsOwnSize) {
    EXPECT_EQ(LineState{}.DCBlength, sizeof(LineState));
}

// ErrorBits compares two counter snapshots. Each counter that grew sets its one bit, whatever the
// amount: frame grows by 2 yet gives only kCeFrame. Equal snapshots give 0.
TEST(LineSettingsTest, ErrorBitsNameEachCounterThatGrew) {
    line::ErrorCounts before{1, 2, 3, 4, 5};
    EXPECT_EQ(line::ErrorBits(before, before), 0u);
    line::ErrorCounts after = before;
    after.overrun += 1;
    after.frame += 2;
    EXPECT_EQ(line::ErrorBits(before, after), kCeOverrun | kCeFrame);
    after = before;
    after.rxOver += 1;
    after.parity += 1;
    after.brk += 1;
    EXPECT_EQ(line::ErrorBits(before, after), kCeRxOver | kCeRxParity | kCeBreak);
}

}  // namespace
}  // namespace rezuz
