/*
 * Tests parseCommandLine through a thin wrapper. One test passes every option at once and reads
 * each parsed field back. One confirms the defaults that an empty argument list gives. One runs a
 * table of bad inputs, each of which must give no commandLine and an error text containing a
 * stated fragment. CommandLineResult carries either the parsed CommandLine or the error string,
 * and the tests check both.
 */
#include "command_line.h"

#include <gtest/gtest.h>

namespace rezuz::sim {
namespace {

using namespace std::chrono_literals;

// Takes the vector by value so that a braced list of string literals can be passed straight in as
// the argument list.
CommandLineResult parse(std::vector<std::string_view> arguments) {
    return parseCommandLine(arguments);
}

// Traced values: --delay 12,40@5 gives a general 12 ms delay plus 40 ms for address 5 alone.
// split=150@5 is expected to default to 2 pieces. noise=16%25 reads as 16 noise bytes at share
// 0.25 with no device. Eight fault items are given but only seven reach faults, because
// vanish=3000 is checked in vanishAfter instead.
TEST(CommandLine, ReadsAFullServeCommand) {
    const CommandLineResult result = parse(
        {"--devices", "1,5,9", "--link", "/tmp/bus", "--baud", "19200", "--parity", "even",
         "--delay", "12,40@5", "--pace", "--seed", "77", "--unlocked", "--verbose", "--faults",
         "split=150@5,noise=16%25,mute@9,crc%50@1,exception=2,drop,vanish=3000,late=900@9"});
    // ASSERT ends the test here, so the dereference below never meets an empty result; the
    // streamed error text shows why parsing failed.
    ASSERT_TRUE(result.commandLine) << result.error;
    const CommandLine& options = *result.commandLine;
    EXPECT_EQ(options.addresses, (std::vector<std::uint8_t>{1, 5, 9}));
    EXPECT_EQ(options.link, "/tmp/bus");
    EXPECT_EQ(options.line, (LineSettings{19200, Parity::Even}));
    EXPECT_EQ(options.responseDelay, 12ms);
    EXPECT_EQ(options.deviceDelays, (std::map<std::uint8_t, std::chrono::microseconds>{{5, 40ms}}));
    // --unlocked clears locked, while --pace and --verbose each set their own flag.
    EXPECT_TRUE(options.pacing && options.verbose && !options.locked);
    EXPECT_EQ(options.seed, 77U);
    EXPECT_EQ(options.vanishAfter, 3000ms);
    ASSERT_EQ(options.faults.size(), 7U);
    EXPECT_EQ(options.faults[0].kind, FaultKind::Split);
    EXPECT_EQ(options.faults[0].device, 5);
    EXPECT_EQ(options.faults[0].gap, 150ms);
    EXPECT_EQ(options.faults[0].pieces, 2U);
    EXPECT_EQ(options.faults[1].kind, FaultKind::Noise);
    EXPECT_EQ(options.faults[1].noiseBytes, 16U);
    EXPECT_DOUBLE_EQ(options.faults[1].share, 0.25);
    // Without an @address the fault is tied to no particular device, so device stays empty.
    EXPECT_FALSE(options.faults[1].device);
    EXPECT_EQ(options.faults[2].kind, FaultKind::Mute);
    EXPECT_EQ(options.faults[3].kind, FaultKind::CorruptCrc);
    EXPECT_EQ(options.faults[3].device, 1);
    EXPECT_DOUBLE_EQ(options.faults[3].share, 0.5);
    EXPECT_EQ(options.faults[4].exceptionCode, 2);
    EXPECT_EQ(options.faults[5].kind, FaultKind::Drop);
    EXPECT_EQ(options.faults[6].kind, FaultKind::Late);
    EXPECT_EQ(options.faults[6].delay, 900ms);
    EXPECT_EQ(options.faults[6].device, 9);
}

TEST(CommandLine, DefaultsServeDeviceOneLockedAt9600) {
    const CommandLineResult result = parse({});
    ASSERT_TRUE(result.commandLine);
    EXPECT_EQ(result.commandLine->addresses, (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(result.commandLine->line, (LineSettings{9600, Parity::None}));
    EXPECT_TRUE(result.commandLine->locked);
    EXPECT_TRUE(result.commandLine->faults.empty());
}

// Each case pairs an argument list with a fragment the error must contain, so the test pins both
// the refusal and the part of the input it names. For example, giving --link together with
// --device must be refused with a message naming --link. A trailing --devices with no value is
// refused as needing one.
TEST(CommandLine, RefusesBadArgumentsWithAReason) {
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--devices", "0"}, "1..247"},
        {{"--devices", "1,248"}, "1..247"},
        {{"--devices", "1,x"}, "'x'"},
        {{"--devices", "5,5"}, "twice"},
        {{"--devices", ""}, "no address"},
        {{"--baud", "9601"}, "9601"},
        {{"--parity", "mark"}, "'mark'"},
        {{"--delay", "-1"}, "--delay"},
        {{"--delay", "5,40@0"}, "no address 1..247"},
        {{"--delay", "5,x@2"}, "'x@2'"},
        {{"--faults", "smoke"}, "unknown fault"},
        {{"--faults", "split=fast"}, "split"},
        {{"--faults", "late"}, "late takes"},
        {{"--faults", "drop@300"}, "1..247"},
        {{"--faults", "drop%150"}, "0..100"},
        {{"--faults", "vanish=100@5"}, "vanish"},
        {{"--faults", "drop@5@6"}, "drop@5@6"},
        {{"--faults", ""}, "empty"},
        {{"--link", "/tmp/x", "--device", "/dev/ttyUSB0"}, "--link"},
        {{"--devices"}, "needs a value"},
        {{"--frobnicate", "1"}, "unknown argument"},
        {{"stray"}, "unknown argument"},
    };
    for (const auto& [arguments, mention] : cases) {
        const CommandLineResult result = parse(arguments);
        // Streaming the fragment labels which case failed; without it every case in the loop
        // reports the same source location.
        EXPECT_FALSE(result.commandLine) << mention;
        EXPECT_NE(result.error.find(mention), std::string::npos) << result.error;
    }
}

}  // namespace
}  // namespace rezuz::sim
