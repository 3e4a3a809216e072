// rezuz-ctl run in-process against the simulator on a pseudo-terminal: each
// command's main path, device error and usage error, JSON read back, exit
// codes; the scan across settings and the verify-after-write on a fake line.
#include "ctl.h"
#include "version.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "device.h"
#include "fake_line.h"
#include "json_reader.h"
#include "simulator.h"

namespace rezuz::ctl {
namespace {

using test::JsonReader;
using test::JsonValue;

// Holds one in-process run: the exit code and what went to each stream. json() parses all of
// stdout as one document; jsonLines() parses each line on its own, for commands such as scan and
// watch that print one JSON object per line.
struct Ran {
    int code;
    std::string out;
    std::string err;
    JsonValue json() const { return JsonReader::parse(out); }
    std::vector<JsonValue> jsonLines() const {
        std::vector<JsonValue> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(JsonReader::parse(line));
        }
        return lines;
    }
};

// Runs the command-line entry point in-process, with string streams in place of stdout and stderr.
// unlockCode fills the environment's code that lock and unlock use. With none given, unlock still
// succeeds against the default device; see the lock test below.
Ran ctl(std::vector<std::string> args, std::optional<std::string> unlockCode = std::nullopt) {
    std::ostringstream out;
    std::ostringstream err;
    Environment env{out, err};
    env.unlockCode = std::move(unlockCode);
    const int code = run(args, env);
    return {code, out.str(), err.str()};
}

// Each test must call start before on, device or unlock, because sim_ stays empty until then.
// Tests pick their addresses, delays and lock state through the options.
class CtlOnSimulator : public ::testing::Test {
  protected:
    void start(sim::SimulatorOptions options) {
        std::string error;
        sim_ = sim::Simulator::start(std::move(options), &error);
        ASSERT_TRUE(sim_) << error;
    }
    // The command with --port naming the simulator's line.
    Ran on(std::vector<std::string> args, std::optional<std::string> unlockCode = std::nullopt) {
        // The port goes after the command's own arguments. After a "--" it would no longer read as
        // an option, so the double-dash test below builds its arguments by hand.
        args.push_back("--port");
        args.push_back(sim_->devicePath());
        return ctl(std::move(args), std::move(unlockCode));
    }
    // Looks the device up at that address in the simulator. When nobody is there, the EXPECT
    // records the failure and a placeholder transmitter is returned, so later checks fail on
    // values instead of on an empty optional.
    sim::Transmitter device(std::uint8_t address) {
        const auto d = sim_->device(address);
        EXPECT_TRUE(d) << "no device at " << int{address};
        return d.value_or(sim::Transmitter(0, 0));
    }
    // Clears the lock straight in the simulator, so write tests do not depend on the unlock
    // command's own path.
    void unlock(std::uint8_t address) {
        sim_->withDevice(address, [](sim::Transmitter& t) { t.setLocked(false); });
    }

    std::unique_ptr<sim::Simulator> sim_;
};

// ---- usage errors: exit 2 before anything reaches the line

struct UsageCase {
    // name becomes the test's suffix. says is a piece of text that stderr must contain.
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

class UsageErrors : public CtlOnSimulator, public ::testing::WithParamInterface<UsageCase> {};

// A request count of zero shows the arguments are refused before the port sees any frame.
// start({}) gives the simulator's defaults.
TEST_P(UsageErrors, ExitTwoAndSendNothing) {
    start({});
    const Ran r = on(GetParam().args);
    EXPECT_EQ(r.code, kExitUsage) << r.err;
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    EXPECT_EQ(sim_->requestsHandled(), 0U);
}

// The name lambda turns each case's name into its test name, so names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageErrors,
    ::testing::Values(
        UsageCase{"unknown_command", {"frobnicate"}, "unknown command"},
        UsageCase{"unknown_option", {"line", "--fast"}, "line does not take --fast"},
        UsageCase{"option_of_another_command",
                  {"line", "--type", "Pt100"},
                  "line does not take --type Pt100"},
        UsageCase{"option_given_twice", {"line", "--baud", "9600", "--baud=19200"}, "--baud"},
        UsageCase{"flag_given_twice", {"status", "--json", "--json"}, "--json"},
        UsageCase{"whole_number_with_fraction", {"line", "--address", "1.5"}, "has a fraction"},
        UsageCase{"option_without_value", {"line", "--address"}, "--address"},
        UsageCase{"bad_baud", {"line", "--baud", "9601"}, "--baud"},
        UsageCase{"bad_parity", {"line", "--set-parity", "mark"}, "--set-parity"},
        UsageCase{"address_zero", {"address", "0"}, "address NEW: 0 is outside"},
        UsageCase{"address_too_high", {"address", "248"}, "address NEW: 248 is outside"},
        UsageCase{"address_missing", {"address"}, "NEW is required"},
        UsageCase{"config_bad_type", {"config", "--type", "TC_Q"}, "--type"},
        UsageCase{"config_range_beyond_16_bits", {"config", "--low", "40000"}, "--low"},
        UsageCase{"offset_not_a_number", {"offset", "abc"}, "not a number"},
        UsageCase{"offset_beyond_16_bits", {"offset", "3276.8"}, "outside -3276.8..3276.7"},
        UsageCase{"loop_beyond_register", {"loop", "test", "70"}, "out of range"},
        UsageCase{"loop_end_value_is_no_current", {"loop", "test", "65.535"}, "out of range"},
        UsageCase{"loop_unknown_action", {"loop", "6ma"}, "unknown action"},
        UsageCase{"cj_correct_without_value", {"cj", "correct"}, "cj correct takes a value"},
        UsageCase{"scan_empty_range", {"scan", "--from", "9", "--to", "3"}, "--from"},
        UsageCase{"config_range_upside_down",
                  {"config", "--low", "100", "--high", "-50"},
                  "low end above its high end"},
        UsageCase{"scan_bad_baud_list", {"scan", "--bauds", "9600,300"}, "--bauds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes both spellings of an option. The "--" keeps "-1.5" from being taken for an option, and
// -1.5 at one decimal digit gives the -15 tenths checked below.
TEST_F(CtlOnSimulator, OptionsTakeTheirValueAfterAnEqualsSignAndDoubleDashEndsThem) {
    start({.addresses = {5}, .locked = false});
    const Ran line = ctl({"line", "--port=" + sim_->devicePath(), "--address=5", "--json"});
    EXPECT_EQ(line.code, kExitDone) << line.err;
    EXPECT_EQ(line.json()["address"].number(), 5);
    const Ran offset = ctl({"offset", "--port", sim_->devicePath(), "--", "-1.5"});
    EXPECT_EQ(offset.code, kExitDone) << offset.err;
    EXPECT_EQ(device(5).offsetTenths(), -15);
}

TEST(CtlVersion, PrintsTheProjectVersion) {
    const Ran r = ctl({"--version"});
    EXPECT_EQ(r.code, kExitDone);
    // The whole of stdout is compared, trailing newline included.
    EXPECT_EQ(r.out, "rezuz-ctl " + std::string(kVersion) + "\n");
}

TEST(CtlPort, AMissingOrUnusablePortIsAUsageError) {
    // Leaving out --port is a usage error, and so is a path that cannot be opened. With --json
    // that failure still comes out as a JSON object carrying ok, exit and the path in the error.
    EXPECT_EQ(ctl({"line"}).code, kExitUsage);
    const Ran r = ctl({"line", "--port", "/nonexistent/tty", "--json"});
    EXPECT_EQ(r.code, kExitUsage);
    const JsonValue j = r.json();
    EXPECT_FALSE(j["ok"].boolean());
    EXPECT_EQ(j["exit"].number(), kExitUsage);
    EXPECT_NE(j["error"].text().find("/nonexistent/tty"), std::string::npos);
}

TEST(CtlHelp, ProgramAndEachCommandHaveHelp) {
    Ran all = ctl({"--help"});
    EXPECT_EQ(all.code, kExitDone);
    // This marks the start of the help's section on JSON output. The second search starts here, so
    // each command must be listed there as well, on a line of its own with a two-space indent.
    const std::size_t jsonPart = all.out.find("With --json");
    ASSERT_NE(jsonPart, std::string::npos) << all.out;
    for (const char* command :
         {"ports", "scan", "line", "address", "config", "offset", "lock", "unlock", "status",
          "watch", "provision", "adc", "excitation", "cj", "loop"}) {
        EXPECT_NE(all.out.find(std::string("  ") + command + " "), std::string::npos) << command;
        EXPECT_NE(all.out.find(std::string("\n  ") + command + " ", jsonPart), std::string::npos)
            << "what --json prints for " << command;
        const Ran one = ctl({command, "--help"});
        EXPECT_EQ(one.code, kExitDone);
        // rfind with position 0 only looks at the very start, so a result of 0 means one's help
        // begins with "Usage: rezuz-ctl <command>". "help X" must print exactly the same text.
        EXPECT_EQ(one.out.rfind(std::string("Usage: rezuz-ctl ") + command, 0), 0U) << one.out;
        EXPECT_EQ(ctl({"help", command}).out, one.out);
    }
    // Flattening newlines lets an exit-status phrase match even where the help wraps it across
    // lines.
    std::replace(all.out.begin(), all.out.end(), '\n', ' ');
    for (const char* status : {"0 done", "1 device error", "2 usage", "130 interrupted"}) {
        EXPECT_NE(all.out.find(status), std::string::npos) << status;
    }
    EXPECT_EQ(ctl({}).code, kExitUsage) << "no command at all is a usage error";
}

TEST(CtlHelp, ACommandsOwnOptionsAndDefaultsComeBeforeTheSharedOnes) {
    // Each pair is a command and how its help shows one of its own options with the default. That
    // text must come before the "Options of every command" heading, and the shared --baud default
    // must come after it.
    const std::vector<std::pair<const char*, const char*>> ownOptions = {
        {"scan", "--from A=1"},  {"scan", "--to B=247"},   {"provision", "--interval MS=1000"},
        {"watch", "--cycles N"}, {"line", "--set-baud N"}, {"config", "--type TYPE"},
        {"address", "NEW"}};
    for (const auto& [command, option] : ownOptions) {
        const std::string help = ctl({command, "--help"}).out;
        const std::size_t own = help.find(option);
        const std::size_t shared = help.find("Options of every command");
        ASSERT_NE(own, std::string::npos) << command << " " << option << "\n" << help;
        EXPECT_LT(own, shared) << command << " " << option;
        EXPECT_NE(help.find("--baud N=9600", shared), std::string::npos) << help;
    }
}

// ---- device errors: exit 1 with the reason, in JSON too

struct DeviceErrorCase {
    const char* name;
    std::vector<std::string> args;
};

class DeviceErrors : public CtlOnSimulator,
                     public ::testing::WithParamInterface<DeviceErrorCase> {};

TEST_P(DeviceErrors, ASilentDeviceIsExitOne) {
    start({});
    // A mute fault with no device silences the line. The --timeout of 20 is in milliseconds, going
    // by the Ctrl-C test where 60000 stands for 60 s, so each case fails quickly.
    sim_->addFault({.kind = sim::FaultKind::Mute});
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--timeout", "20", "--json"});
    const Ran r = on(args);
    EXPECT_EQ(r.code, kExitDevice) << r.out << r.err;
    const JsonValue j = r.json();
    EXPECT_FALSE(j["ok"].boolean());
    EXPECT_EQ(j["exit"].number(), kExitDevice);
    EXPECT_NE(j["error"].text().find("no reply (time-out)"), std::string::npos)
        << j["error"].text();
}

// Write commands are listed too: a silent device must end each of them with the same time-out
// reason and exit 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, DeviceErrors,
    ::testing::Values(DeviceErrorCase{"line", {"line"}},
                      DeviceErrorCase{"line_write", {"line", "--set-baud", "19200"}},
                      DeviceErrorCase{"address", {"address", "9"}},
                      DeviceErrorCase{"config", {"config"}},
                      DeviceErrorCase{"config_write", {"config", "--high", "99"}},
                      DeviceErrorCase{"offset", {"offset", "1"}}, DeviceErrorCase{"lock", {"lock"}},
                      DeviceErrorCase{"unlock", {"unlock"}}, DeviceErrorCase{"status", {"status"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- main paths and device errors

TEST_F(CtlOnSimulator, LineReadsTheDevicesSettings) {
    // Two devices are on the line; --address 5 picks one, and it reports the simulator's default
    // line of 9600 baud with no parity.
    start({.addresses = {1, 5}});
    const Ran r = on({"line", "--address", "5", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.out << r.err;
    const JsonValue j = r.json();
    EXPECT_TRUE(j["ok"].boolean());
    EXPECT_EQ(j["address"].number(), 5);
    EXPECT_EQ(j["baud"].number(), 9600);
    EXPECT_EQ(j["parity"].text(), "none");

    // Nobody is at 6, so this is a device error, not a usage one. The 30 ms time-out keeps the
    // wait short.
    const Ran missing = on({"line", "--address", "6", "--json", "--timeout", "30"});
    EXPECT_EQ(missing.code, kExitDevice);
    EXPECT_NE(missing.json()["error"].text().find("no reply"), std::string::npos);
}

TEST_F(CtlOnSimulator, LineWriteFollowsTheDeviceAndVerifies) {
    start({});
    unlock(1);
    // The write moves the device to 19200. "verified" and the reported baud show the master
    // followed it and read the setting back there.
    const Ran r = on({"line", "--set-baud", "19200", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.out << r.err;
    EXPECT_TRUE(r.json()["verified"].boolean());
    EXPECT_EQ(r.json()["baud"].number(), 19200);
    EXPECT_EQ(device(1).baudRate(), 19200U);
    // The old setting no longer reaches it; the new one does.
    EXPECT_EQ(on({"line", "--timeout", "30"}).code, kExitDevice);
    EXPECT_EQ(on({"line", "--baud", "19200"}).code, kExitDone);
}

TEST_F(CtlOnSimulator, ALockedDeviceRefusesAndSaysWhy) {
    start({});
    // The default device is locked, so the device refuses the write. The error must say why, and
    // the baud must stay at 9600.
    const Ran r = on({"line", "--set-baud", "19200"});
    EXPECT_EQ(r.code, kExitDevice);
    EXPECT_NE(r.err.find("configuration locked: unlock first"), std::string::npos) << r.err;
    EXPECT_EQ(device(1).baudRate(), 9600U);
}

TEST_F(CtlOnSimulator, AddressMovesTheDeviceAndVerifiesItAnswersThere) {
    start({.addresses = {1, 5}});
    unlock(5);
    // Moves device 5 to 7. The simulator then has a device at 7 and none at 5.
    const Ran r = on({"address", "7", "--address", "5", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.out << r.err;
    EXPECT_EQ(r.json()["address"].number(), 7);
    EXPECT_TRUE(sim_->device(7).has_value());
    EXPECT_FALSE(sim_->device(5).has_value());
    // Nobody at 5 any more: a device error.
    EXPECT_EQ(on({"address", "9", "--address", "5", "--timeout", "30"}).code, kExitDevice);
}

TEST_F(CtlOnSimulator, LockAndUnlockUseTheCodeFromTheEnvironment) {
    start({});
    // With no code given, unlock and lock both succeed, and the simulator's lock state follows
    // each.
    ASSERT_EQ(on({"unlock"}).code, kExitDone);
    EXPECT_FALSE(device(1).locked());
    ASSERT_EQ(on({"lock"}).code, kExitDone);
    EXPECT_TRUE(device(1).locked());
    // A wrong code is refused by the device; a malformed one never sent.
    EXPECT_EQ(on({"unlock"}, "1234").code, kExitDevice);
    EXPECT_TRUE(device(1).locked());
    EXPECT_EQ(on({"unlock"}, "0xc4d9").code, kExitDone);
    EXPECT_FALSE(device(1).locked());
    // "C4D9Z" fails to parse, which is a usage error. The unchanged request count proves it never
    // reached the line.
    const auto before = sim_->requestsHandled();
    EXPECT_EQ(on({"unlock"}, "C4D9Z").code, kExitUsage);
    EXPECT_EQ(sim_->requestsHandled(), before);
}

TEST_F(CtlOnSimulator, ConfigReadsAndWritesWithVerification) {
    start({});
    // As read from an untouched device: type TC_K with a high end of 1300.
    const Ran read = on({"config", "--json"});
    ASSERT_EQ(read.code, kExitDone) << read.out << read.err;
    EXPECT_EQ(read.json()["type"].text(), "TC_K");
    EXPECT_EQ(read.json()["high"].number(), 1300);

    // Still locked at this point, so the write is a device error. Unlocking afterwards lets the
    // same write through.
    EXPECT_EQ(on({"config", "--type", "Pt100", "--low", "-50", "--high", "150"}).code, kExitDevice)
        << "locked";
    unlock(1);
    // The type name is matched without regard to case: "pt100" is stored as input type 8, the same
    // index the provisioning bench expects for Pt100.
    const Ran write = on({"config", "--type", "pt100", "--low", "-50", "--high", "150", "--json"});
    ASSERT_EQ(write.code, kExitDone) << write.out << write.err;
    EXPECT_TRUE(write.json()["verified"].boolean());
    EXPECT_EQ(device(1).inputType(), 8);
    EXPECT_EQ(device(1).rangeLow(), -50);
    EXPECT_EQ(device(1).rangeHigh(), 150);
    // Only the high end given: the rest is kept as read.
    ASSERT_EQ(on({"config", "--high", "200"}).code, kExitDone);
    EXPECT_EQ(device(1).inputType(), 8);
    EXPECT_EQ(device(1).rangeLow(), -50);
    EXPECT_EQ(device(1).rangeHigh(), 200);
}

// ---- service frames with several devices on the line

struct SeveralDevices {
    // delays gives each address its own reply delay. PrintTo lets gtest show a case by its name
    // instead of dumping the struct.
    const char* name;
    std::map<std::uint8_t, std::chrono::microseconds> delays;
    std::vector<std::string> args;
    friend void PrintTo(const SeveralDevices& c, std::ostream* os) { *os << c.name; }
};

class SeveralDevicesAnswer : public CtlOnSimulator,
                             public ::testing::WithParamInterface<SeveralDevices> {};

// Devices 1 and 2 answer together (their replies collide) or one after
// another (3 ms and 40 ms after the request, each reply whole): either way
// no service write reaches them, and --force sends it to both.
TEST_P(SeveralDevicesAnswer, RefuseBeforeAnyServiceWriteUnlessForced) {
    // Both devices are unlocked, so any refusal can only come from seeing more than one reply.
    start({.addresses = {1, 2}, .deviceDelays = GetParam().delays});
    unlock(1);
    unlock(2);
    const Ran refused = on(GetParam().args);
    EXPECT_EQ(refused.code, kExitDevice) << refused.out;
    EXPECT_NE(refused.err.find("more than one device answers"), std::string::npos) << refused.err;
    // Neither device's offset, type or high end may change while refused; 0, 0 and 1300 are the
    // untouched values.
    for (const std::uint8_t address : {1, 2}) {
        EXPECT_EQ(device(address).offsetTenths(), 0) << int{address};
        EXPECT_EQ(device(address).inputType(), 0) << int{address};
        EXPECT_EQ(device(address).rangeHigh(), 1300) << int{address};
    }
    // With --force the write goes out anyway. Its exit code is left unchecked, and only the
    // devices' state is checked.
    std::vector<std::string> forced = GetParam().args;
    forced.push_back("--force");
    on(forced);
    // The offset case ends with 15 tenths (1.5) on both devices and the range untouched. The
    // config case leaves the offset alone and sets the high end to 100.
    const bool writesOffset = GetParam().args[0] == "offset";
    for (const std::uint8_t address : {1, 2}) {
        EXPECT_EQ(device(address).offsetTenths(), writesOffset ? 15 : 0) << int{address};
        EXPECT_EQ(device(address).rangeHigh(), writesOffset ? 1300 : 100) << int{address};
    }
}

// No delays, so both devices reply at once and their replies collide. In kStaggered, device 1
// replies 3 ms after the request and device 2 after 40 ms.
const std::map<std::uint8_t, std::chrono::microseconds> kTogether{};
const std::map<std::uint8_t, std::chrono::microseconds> kStaggered{
    {1, std::chrono::milliseconds(3)}, {2, std::chrono::milliseconds(40)}};

INSTANTIATE_TEST_SUITE_P(
    Ctl, SeveralDevicesAnswer,
    ::testing::Values(SeveralDevices{"OffsetCollide", kTogether, {"offset", "1.5"}},
                      SeveralDevices{"OffsetOneAfterAnother", kStaggered, {"offset", "1.5"}},
                      SeveralDevices{"ConfigCollide",
                                     kTogether,
                                     {"config", "--type", "TC_K", "--low", "0", "--high", "100"}},
                      SeveralDevices{"ConfigOneAfterAnother",
                                     kStaggered,
                                     {"config", "--type", "TC_K", "--low", "0", "--high", "100"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlOnSimulator, StatusWithDevicesAnsweringOneAfterAnotherIsRefused) {
    start({.addresses = {1, 2}, .deviceDelays = kStaggered});
    // With staggered replies both arrive whole, and the output counts them as "2 replies".
    const Ran r = on({"status", "--json"});
    EXPECT_EQ(r.code, kExitDevice) << r.out;
    EXPECT_NE(r.out.find("2 replies"), std::string::npos) << r.out;
}

TEST_F(CtlOnSimulator, OneSlowDeviceAloneIsNoSecondDevice) {
    // A single device 40 ms late is still one device, so the offset write goes through.
    start({.addresses = {1}, .deviceDelays = {{1, std::chrono::milliseconds(40)}}});
    unlock(1);
    const Ran r = on({"offset", "1.5"});
    EXPECT_EQ(r.code, kExitDone) << r.err;
    EXPECT_EQ(device(1).offsetTenths(), 15);
}

TEST_F(CtlOnSimulator, OffsetAndStatus) {
    start({});
    unlock(1);
    // Pins the measured temperature so the offset's effect can be read back exactly.
    sim_->withDevice(1, [](sim::Transmitter& t) { t.holdProcessTemperature(21.5); });
    // A comma as the decimal mark is taken: -0,25 at one decimal digit gives -2 tenths, as
    // scaledDecimal below shows.
    const Ran offset = on({"offset", "-0,25", "--json"});
    ASSERT_EQ(offset.code, kExitDone) << offset.out << offset.err;
    EXPECT_EQ(device(1).offsetTenths(), -2);
    const Ran status = on({"status", "--json"});
    ASSERT_EQ(status.code, kExitDone) << status.out << status.err;
    // The status reading is the held 21.5 plus the -0.2 offset, that is 21.3.
    EXPECT_NEAR(status.json()["process_value"].number(), 21.3, 0.05);
    EXPECT_TRUE(status.json().has("cold_junction"));
}

TEST_F(CtlOnSimulator, CalibrationCommandsReachTheirRegisters) {
    start({.addresses = {3}});
    unlock(3);
    // Appends the address and --json. It returns the parsed reply only when the command succeeded;
    // a failure gives an empty value instead of parsing error output.
    auto ok = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--address", "3", "--json"});
        const Ran r = on(args);
        EXPECT_EQ(r.code, kExitDone) << args[0] << ": " << r.out << r.err;
        return r.code == kExitDone ? r.json() : JsonValue{};
    };
    ok({"adc", "zero"});
    EXPECT_TRUE(device(3).adcZeroRecorded());
    ok({"adc", "span"});
    EXPECT_TRUE(device(3).adcSpanRecorded());
    ok({"adc", "read"});
    EXPECT_GT(ok({"excitation", "read"})["ohms"].number(), 0);
    ok({"excitation", "calibrate"});
    ok({"cj", "correct", "25.5"});
    EXPECT_NEAR(ok({"cj", "read"})["cold_junction"].number(), 25.5, 0.2);
    ok({"loop", "4ma"});
    EXPECT_EQ(device(3).forcedMicroamps(), 4000);
    // Calibration values are scaled by three decimal digits: 4.012 gives 4012, 19.98 gives 19980,
    // and the loop test of 8.001 forces 8001 µA.
    ok({"loop", "calibrate", "4.012"});
    EXPECT_EQ(device(3).outputCalibration4mA(), 4012) << "scaled as decimal digits";
    ok({"loop", "20ma"});
    ok({"loop", "calibrate", "19.98"});
    EXPECT_EQ(device(3).outputCalibration20mA(), 19980);
    ok({"loop", "test", "8.001"});
    EXPECT_EQ(device(3).forcedMicroamps(), 8001);
    ok({"loop", "reset"});
    // After reset no current is forced any more.
    EXPECT_EQ(device(3).forcedMicroamps(), std::nullopt);

    // Each fails as a device error when the device does not answer.
    sim_->addFault({.kind = sim::FaultKind::Mute});
    // Muted, each command family must fail as a device error. With a 20 ms time-out and no
    // retries, each fails fast.
    for (std::vector<std::string> args : {std::vector<std::string>{"adc", "read"},
                                          {"excitation", "calibrate"},
                                          {"cj", "read"},
                                          {"loop", "reset"}}) {
        args.insert(args.end(), {"--address", "3", "--timeout", "20", "--retries", "0"});
        EXPECT_EQ(on(args).code, kExitDevice) << args[0];
    }
}

TEST_F(CtlOnSimulator, TraceShowsEveryFrameInHexAndInWords) {
    start({});
    // Trace goes to stderr. ">>" lines show each frame sent, in hex and then in words, and "<<"
    // lines show the bytes received.
    const Ran r = on({"line", "--trace"});
    ASSERT_EQ(r.code, kExitDone);
    EXPECT_NE(r.err.find(" >> 01 03 00 01 00 03 54 0B  device 1: read 3 registers from 1"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" << 01 03 06 "), std::string::npos) << r.err;
}

TEST_F(CtlOnSimulator, TraceSaysAnOffsetWriteWasAcknowledged) {
    // Created unlocked, so the write succeeds. The trace must call the reply an acknowledgement
    // and must not blame the configuration lock.
    start({.locked = false});
    const Ran r = on({"offset", "--trace", "0.5"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    EXPECT_NE(r.err.find("device 1: acknowledged the input offset write"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("configuration lock"), std::string::npos) << r.err;
}

TEST_F(CtlOnSimulator, PortsListsTheLineAndItsNumberNamesIt) {
    // REZUZ_PORTS makes the ports command list the simulator's line. It is unset right after the
    // run so no other test sees it.
    start({.addresses = {4}});
    ::setenv("REZUZ_PORTS", sim_->devicePath().c_str(), 1);
    const Ran r = ctl({"ports", "--json"});
    ::unsetenv("REZUZ_PORTS");
    ASSERT_EQ(r.code, kExitDone) << r.err;
    const JsonValue json = r.json();
    // Points into json, which lives to the end of the test, so the pointer stays valid.
    const JsonValue* listed = nullptr;
    for (const JsonValue& port : json["ports"].array()) {
        if (port["path"].text() == sim_->devicePath()) {
            listed = &port;
        }
    }
    ASSERT_NE(listed, nullptr) << r.out;
    EXPECT_TRUE((*listed)["opens"].boolean());
    // The number the listing gives a port is accepted in place of its path by --port. A name that
    // matches nothing is a usage error.
    const std::string number = std::to_string(static_cast<int>((*listed)["number"].number()));
    const Ran line = ctl({"line", "--address", "4", "--port", number});
    EXPECT_EQ(line.code, kExitDone) << line.err;
    EXPECT_EQ(ctl({"line", "--port", "no-such-port"}).code, kExitUsage);
}

// ---- watch

TEST_F(CtlOnSimulator, WatchMarksADeviceStaleAfterThreeMissedReadsAndCountsErrors) {
    start({.addresses = {1, 5}});
    Ran r;
    // watch runs on its own thread so the test can mute device 5 partway through. r is read only
    // after join.
    std::thread watch([&] {
        r = on(
            {"watch", "1", "5", "--cycles", "10", "--interval", "0", "--timeout", "20", "--json"});
    });
    // Two whole cycles answered, then device 5 falls silent.
    while (sim_->requestsHandled() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim_->addFault({.kind = sim::FaultKind::Mute, .device = 5});
    watch.join();
    ASSERT_EQ(r.code, kExitDone) << r.err;
    std::vector<JsonValue> five;
    int ones = 0;
    // Device 1 is never muted: all 10 of its lines must be fresh. Every other line belongs to
    // device 5.
    for (const JsonValue& line : r.jsonLines()) {
        if (line["address"].number() == 1) {
            ++ones;
            EXPECT_FALSE(line["stale"].boolean());
        } else {
            five.push_back(line);
        }
    }
    EXPECT_EQ(ones, 10);
    ASSERT_EQ(five.size(), 10U);
    // Find the first miss: its value still stands for two more misses.
    std::size_t first = 0;
    while (first < five.size() && five[first]["errors"].number() == 0) {
        ++first;
    }
    ASSERT_LE(first + 3, five.size()) << "device 5 was muted too late";
    ASSERT_GE(first, 2U);
    // The last value still stands through two misses, and the third marks the device stale with a
    // null temperature. The error count then grows by one per missed cycle, for example 8 when
    // first is 2.
    EXPECT_FALSE(five[first]["stale"].boolean());
    EXPECT_FALSE(five[first + 1]["stale"].boolean());
    EXPECT_TRUE(five[first + 2]["stale"].boolean());
    EXPECT_TRUE(five[first + 2]["temperature"].value.index() == 0) << "null when stale";
    EXPECT_EQ(five.back()["errors"].number(), static_cast<double>(five.size() - first));
    EXPECT_EQ(five.back()["problem"].text(), "silence");
}

TEST_F(CtlOnSimulator, WatchsTableGoesByTheSameStaleRuleInDegreesCelsius) {
    start({.addresses = {1, 5}});
    Ran r;
    std::thread watch([&] {
        // The same run without --json prints a table; device 5's rows are the lines starting with
        // "    5  ".
        r = on({"watch", "1", "5", "--cycles", "6", "--interval", "0", "--timeout", "20"});
    });
    // Two whole cycles answered, then device 5 falls silent.
    while (sim_->requestsHandled() < 4) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim_->addFault({.kind = sim::FaultKind::Mute, .device = 5});
    watch.join();
    ASSERT_EQ(r.code, kExitDone) << r.err;
    // Device 5's row of each cycle, in order.
    std::vector<std::string> five;
    std::istringstream table(r.out);
    for (std::string row; std::getline(table, row);) {
        if (row.rfind("    5  ", 0) == 0) {
            five.push_back(row);
        }
    }
    ASSERT_EQ(five.size(), 6U) << r.out;
    std::size_t first = 0;
    // Rows with "errors 0/" come before the first miss. The next two rows still show a value in
    // °C, and the third shows "---".
    while (first < five.size() && five[first].find("errors 0/") != std::string::npos) {
        ++first;
    }
    ASSERT_LE(first + 3, five.size()) << "device 5 was muted too late\n" << r.out;
    EXPECT_NE(five[first].find(" °C"), std::string::npos) << five[first];
    EXPECT_NE(five[first + 1].find(" °C"), std::string::npos) << five[first + 1];
    EXPECT_NE(five[first + 2].find("---"), std::string::npos) << five[first + 2];
}

TEST_F(CtlOnSimulator, WatchWithoutAddressesWatchesWhatTheScanFinds) {
    start({.addresses = {2, 5}});
    // With no addresses, watch first scans up to 6, then watches the two devices it found, one
    // JSON line each.
    const Ran r = on({"watch", "--to", "6", "--cycles", "1", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    const auto lines = r.jsonLines();
    ASSERT_EQ(lines.size(), 2U) << r.out;
    EXPECT_EQ(lines[0]["address"].number(), 2);
    EXPECT_EQ(lines[1]["address"].number(), 5);
    // Nothing lives at 6..8, so the scan finds nobody and watch ends as a device error.
    EXPECT_EQ(on({"watch", "--from", "6", "--to", "8", "--cycles", "1"}).code, kExitDevice);
}

// ---- scan

TEST_F(CtlOnSimulator, ScanFindsEveryDeviceAmongAllAddresses) {
    // The fastest line keeps the 247 probes short.
    start({.addresses = {1, 5, 9}, .line = {115200, Parity::None}});
    // Each found device gives a "valid" event with its baud, and the last line is "done" with the
    // number found.
    const Ran r = on({"scan", "--baud", "115200", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    std::vector<int> found;
    const auto lines = r.jsonLines();
    for (const JsonValue& line : lines) {
        if (line["event"].text() == "valid") {
            found.push_back(static_cast<int>(line["address"].number()));
            EXPECT_EQ(line["baud"].number(), 115200);
        }
    }
    EXPECT_EQ(found, (std::vector<int>{1, 5, 9}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"].text(), "done");
    EXPECT_EQ(lines.back()["found"].number(), 3);
    // 247 requests means a single probe per address, with no retry for the silent ones.
    EXPECT_EQ(sim_->requestsHandled(), 247U) << "one probe an address";
}

TEST_F(CtlOnSimulator, ScanNamesExceptionsAndGarbageAndFindsNothingAsADeviceError) {
    start({.addresses = {2, 4}});
    // Device 2 answers with exception code 4, and device 4's reply fails its CRC.
    sim_->addFault({.kind = sim::FaultKind::Exception, .device = 2, .exceptionCode = 4});
    sim_->addFault({.kind = sim::FaultKind::CorruptCrc, .device = 4});
    const Ran r = on({"scan", "--to", "5", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    const auto lines = r.jsonLines();
    // Just three lines: the exception at 2, the garbage at 4 and the summary. The summary's count
    // of one keeps the exit code at 0.
    ASSERT_EQ(lines.size(), 3U) << r.out;
    EXPECT_EQ(lines[0]["event"].text(), "exception");
    EXPECT_EQ(lines[0]["address"].number(), 2);
    EXPECT_EQ(lines[1]["event"].text(), "garbage");
    EXPECT_EQ(lines[1]["address"].number(), 4);
    EXPECT_EQ(lines[2]["found"].number(), 1);

    // Nobody is at 6..8, so finding nothing is a device error.
    EXPECT_EQ(on({"scan", "--from", "6", "--to", "8"}).code, kExitDevice);
}

TEST_F(CtlOnSimulator, ScanAcrossBaudRatesFindsTheDeviceThatMovedAway) {
    start({.addresses = {1, 5, 7}});
    // Device 7 alone moves, keeping no parity, so only the 19200 pass finds it.
    sim_->withDevice(7, [](sim::Transmitter& t) { t.setLineSettings(0, 4); });  // 19200
    const Ran r = on({"scan", "--to", "8", "--bauds", "9600,19200", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    std::vector<std::string> found;
    for (const JsonValue& line : r.jsonLines()) {
        if (line["event"].text() == "valid") {
            found.push_back(std::to_string(static_cast<int>(line["address"].number())) + "@" +
                            std::to_string(static_cast<int>(line["baud"].number())));
        }
    }
    // Each device is reported at the setting where it answered.
    EXPECT_EQ(found, (std::vector<std::string>{"1@9600", "5@9600", "7@19200"}));
}

TEST(ScanOnFakeLine, TheParitySweepFindsADeviceAtEvenParity) {
    // The fake line, unlike a pseudo-terminal, tells parities apart, so each device answers only
    // at its own setting. Device 7 is set to even parity at 19200.
    testing::FakeLine line;
    line.devices.emplace_back(1, 1);
    line.devices.emplace_back(5, 2);
    line.devices.emplace_back(7, 3);
    line.devices.back().setLineSettings(2, 4);  // even, 19200
    // A 2 ms time-out with no retries keeps the 48 silent-or-valid probes quick.
    Master master(line, {.timeout = std::chrono::milliseconds(2), .retries = 0});
    ScanPlan plan;
    for (const std::uint32_t baud : {9600u, 19200u}) {
        for (const Parity parity : {Parity::None, Parity::Odd, Parity::Even}) {
            plan.settings.push_back({baud, parity});
        }
    }
    plan.to = 8;
    std::map<std::string, int> verdicts;
    const auto found =
        scan(master, plan,
             {.probed = [&](const ProbeEvent& e) { ++verdicts[verdictName(e.verdict)]; },
              .refused = {},
              .lost = {}});
    ASSERT_EQ(found.size(), 3U);
    EXPECT_EQ(found[2].address, 7);
    EXPECT_EQ(found[2].setting, (LineSetting{19200, Parity::Even}));
    EXPECT_EQ(verdicts["valid"], 3);
    // Six settings times eight addresses is 48 probes. Three are answered, and the other 45 are
    // silence.
    EXPECT_EQ(verdicts["silence"], 6 * 8 - 3);
    // The line is set up once per setting: six times.
    EXPECT_EQ(line.configured.size(), 6U);
}

// ---- verify after write

TEST(VerifyOnFakeLine, ADeviceThatAcknowledgesButDoesNotChangeIsCaught) {
    testing::FakeLine line;
    line.devices.emplace_back(1, 1);
    line.devices.back().setLocked(false);
    Master master(line, {.timeout = std::chrono::milliseconds(5), .retries = 0});
    std::string error;
    ASSERT_TRUE(master.configure(error));

    // Here the fake device acknowledges a line write but keeps its old setting, so only the
    // read-back catches it.
    line.ignoreLineWrites = true;
    const Result stuck = writeLine(master, 1, {19200, Parity::Even});
    EXPECT_FALSE(stuck.ok);
    EXPECT_NE(stuck.error.find("verify failed"), std::string::npos) << stuck.error;
    // After the failed verify the master stays at 9600 without parity, where the device still is.
    EXPECT_EQ(master.options().setting, (LineSetting{9600, Parity::None}))
        << "the master stays where the device is";

    line.ignoreLineWrites = false;
    const Result moved = writeLine(master, 1, {19200, Parity::Even});
    EXPECT_TRUE(moved.ok) << moved.error;
    // Parity index 2 is even, as requested, and the master now talks at the new setting.
    EXPECT_EQ(line.devices[0].parityIndex(), 2);
    EXPECT_EQ(master.options().setting, (LineSetting{19200, Parity::Even}));
}

// ---- device 170: its Modbus replies begin with the service frames' marker

struct At170Case {
    const char* name;
    std::vector<std::string> args;
};

class CommandsAt170 : public CtlOnSimulator, public ::testing::WithParamInterface<At170Case> {};

// Every command is run against a lone, unlocked device at 170, and each must end with exit 0.
TEST_P(CommandsAt170, ReachTheDevice) {
    start({.addresses = {170}, .locked = false});
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--address", "170", "--json"});
    const Ran r = on(args);
    EXPECT_EQ(r.code, kExitDone) << r.out << r.err;
    // Neither a failed read nor a lost acknowledgement on the way.
    EXPECT_EQ(r.out.find("\"problem\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"note\""), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandsAt170,
    ::testing::Values(At170Case{"line", {"line"}},
                      At170Case{"line_write", {"line", "--set-parity", "even"}},
                      At170Case{"address", {"address", "171"}}, At170Case{"lock", {"lock"}},
                      At170Case{"unlock", {"unlock"}}, At170Case{"config", {"config"}},
                      At170Case{"config_write", {"config", "--high", "900"}},
                      At170Case{"offset", {"offset", "0.5"}}, At170Case{"status", {"status"}},
                      At170Case{"watch", {"watch", "170", "--cycles", "1"}},
                      At170Case{"scan", {"scan", "--from", "169", "--to", "171"}},
                      At170Case{"adc", {"adc", "read"}},
                      At170Case{"excitation", {"excitation", "read"}},
                      At170Case{"cj", {"cj", "read"}}, At170Case{"loop", {"loop", "4ma"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CtlOnSimulator, AScanOfAFullBusFindsAll247Devices) {
    // Fills every address from kMinAddress to kMaxAddress, 247 devices in all.
    std::vector<std::uint8_t> all;
    for (int a = kMinAddress; a <= kMaxAddress; ++a) {
        all.push_back(static_cast<std::uint8_t>(a));
    }
    start({.addresses = all, .line = {115200, Parity::None}});
    const Ran r = on({"scan", "--baud", "115200", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    const auto lines = r.jsonLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["found"].number(), 247) << r.out;
    // With every address answering, the scan must find all 247 and never report garbage.
    EXPECT_EQ(r.out.find("garbage"), std::string::npos) << r.out;
}

// ---- Ctrl-C: every command stops, closes the port and says so

// Sets the stop flag once the simulator has dealt with `requests` requests.
class StopAfter {
  public:
    // The thread checks the simulator's request count every millisecond and sets stop once it
    // reaches requests. stop and done_ are declared before thread_, so they exist before the
    // thread starts reading them.
    StopAfter(const sim::Simulator& sim, std::uint64_t requests)
        : thread_([this, &sim, requests] {
              while (sim.requestsHandled() < requests && !done_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              stop = true;
          }) {}
    // done_ ends the wait when the count is never reached. The join keeps the thread from
    // outliving the simulator it reads.
    ~StopAfter() {
        done_ = true;
        thread_.join();
    }
    std::atomic<bool> stop{false};

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(CtlOnSimulator, CtrlCEndsALongScanAndAWaitForAReply) {
    start({.addresses = {1, 5}});
    struct Case {
        std::vector<std::string> args;
        std::uint64_t requestsBefore;
    };
    // A sweep of every setting takes minutes; a 60 s time-out with 3
    // retries four minutes.
    for (const Case& c :
         {Case{{"scan", "--bauds", "all", "--parities", "all"}, 30},
          Case{{"line", "--address", "9", "--timeout", "60000", "--retries", "3"}, 1}}) {
        const auto before = sim_->requestsHandled();
        StopAfter signal(*sim_, before + c.requestsBefore);
        std::ostringstream out;
        std::ostringstream err;
        Environment env{out, err};
        env.stop = &signal.stop;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", sim_->devicePath()});
        // Each run must end with the interrupted exit code and say so. It must also report the
        // port closed and send fewer than 3 requests past the stop point.
        EXPECT_EQ(run(args, env), kExitInterrupted) << err.str();
        EXPECT_NE(err.str().find("interrupted"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(sim_->devicePath() + " closed"), std::string::npos) << err.str();
        EXPECT_LT(sim_->requestsHandled(), before + c.requestsBefore + 3) << "stopped at once";
    }
}

// ---- address NEW: never two devices at one address

TEST_F(CtlOnSimulator, AddressRefusesAnAddressInUseUnlessForced) {
    start({.addresses = {1, 7}, .locked = false});
    // Another device already answers at 7, so the move is refused and device 1 stays where it is.
    const Ran r = on({"address", "7"});
    EXPECT_EQ(r.code, kExitDevice);
    EXPECT_NE(r.err.find("address 7 is in use"), std::string::npos) << r.err;
    EXPECT_TRUE(sim_->device(1)) << "device 1 did not move";
    // Forced, device 1 does move, but the read-back at 7 then hears two devices, which makes it a
    // device error.
    EXPECT_EQ(on({"address", "7", "--force"}).code, kExitDevice) << "verify reads two devices";
    EXPECT_FALSE(sim_->device(1)) << "forced, it moved";
}

TEST_F(CtlOnSimulator, AddressReadsAtTheNewAddressWhenTheAcknowledgementIsLost) {
    start({.addresses = {1}, .locked = false});
    // Device 1's replies are lost; at its new address it answers again.
    sim_->addFault({.kind = sim::FaultKind::Drop, .device = 1});
    const Ran moved = on({"address", "9", "--timeout", "30", "--json"});
    ASSERT_EQ(moved.code, kExitDone) << moved.out << moved.err;
    EXPECT_TRUE(moved.json()["verified"].boolean());
    EXPECT_NE(moved.json()["note"].text().find("answers at 9"), std::string::npos) << moved.out;
    EXPECT_TRUE(sim_->device(9));

    // With 9 muted and no device at 12, the error names both addresses.
    sim_->addFault({.kind = sim::FaultKind::Mute, .device = 9});
    const Ran gone = on({"address", "12", "--address", "9", "--timeout", "30"});
    EXPECT_EQ(gone.code, kExitDevice);
    EXPECT_NE(gone.err.find("no device answers at 12 nor at 9"), std::string::npos) << gone.err;
}

// ---- the smaller ones

TEST_F(CtlOnSimulator, ScanReportsALateReplyForItsOwnAddressNotAsGarbage) {
    start({.addresses = {1, 2, 3}});
    // Device 2 replies 40 ms late, after the probe's wait. The scan must credit that reply to
    // address 2 with a late flag, not call it garbage.
    sim_->addFault(
        {.kind = sim::FaultKind::Late, .device = 2, .delay = std::chrono::milliseconds(40)});
    const Ran r = on({"scan", "--to", "4", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    EXPECT_EQ(r.out.find("garbage"), std::string::npos) << r.out;
    std::vector<int> found;
    bool twoLate = false;
    for (const JsonValue& line : r.jsonLines()) {
        if (line["event"].text() == "valid") {
            found.push_back(static_cast<int>(line["address"].number()));
            twoLate = twoLate || (line["address"].number() == 2 && line["late"].boolean());
        }
    }
    EXPECT_EQ(found, (std::vector<int>{1, 2, 3})) << r.out;
    EXPECT_TRUE(twoLate) << r.out;
}

TEST_F(CtlOnSimulator, ASweepCountsEachDeviceOnceAndEachSettingOnce) {
    // A pseudo-terminal carries no parity: every device answers at all three.
    start({.addresses = {1, 2, 3}});
    // The same baud listed twice is swept once. Three parities over four addresses make the 12
    // requests. Each device answers at all three parities yet counts once.
    const Ran r = on({"scan", "--to", "4", "--bauds", "9600,9600", "--parities", "all", "--json"});
    ASSERT_EQ(r.code, kExitDone) << r.err;
    EXPECT_EQ(r.jsonLines().back()["found"].number(), 3) << r.out;
    EXPECT_EQ(sim_->requestsHandled(), 3U * 4U) << "9600 twice is swept once";
}

TEST_F(CtlOnSimulator, StatusSaysWhatReallyHappened) {
    start({});
    // An exception reply must read as a refusal, not as a sign of more than one device.
    sim_->addFault({.kind = sim::FaultKind::Exception, .exceptionCode = 1});
    const Ran refused = on({"status"});
    EXPECT_EQ(refused.code, kExitDevice);
    EXPECT_EQ(refused.err.find("more than one device"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("refused"), std::string::npos) << refused.err;

    sim_->clearFaults();
    sim_->addFault({.kind = sim::FaultKind::Mute});
    // Silence must name the request that went unanswered: the process value request sent as a
    // service frame.
    const Ran silent = on({"status", "--timeout", "20"});
    EXPECT_EQ(silent.code, kExitDevice);
    EXPECT_NE(silent.err.find("process value request (service frame"), std::string::npos)
        << silent.err;
}

TEST_F(CtlOnSimulator, AnUnlockCodeOfZeroIsRefusedAsTheWindowRefusesIt) {
    start({});
    // A zero code, in any of three spellings, is a usage error that names the environment
    // variable, and no request is sent.
    for (const char* code : {"0", "0x0000", " 0 "}) {
        const Ran r = on({"unlock"}, code);
        EXPECT_EQ(r.code, kExitUsage) << code;
        EXPECT_NE(r.err.find("REZUZ_UNLOCK_CODE"), std::string::npos) << r.err;
    }
    EXPECT_EQ(sim_->requestsHandled(), 0U);
    // A blank code counts as no code and unlocks.
    EXPECT_EQ(on({"unlock"}, " ").code, kExitDone) << "blank is the factory code";
}

TEST(CtlJson, EveryLineIsUtf8WhateverBytesItCarries) {
    // The path's raw bytes are not valid UTF-8. The JSON must replace them with the replacement
    // character (EF BF BD) and still parse.
    const Ran r = ctl({"line", "--port", "/nonexistent/\xff\xfe-port", "--json"});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.out.find('\xff'), std::string::npos) << "raw byte passed into JSON";
    EXPECT_NE(r.out.find("\xEF\xBF\xBD"), std::string::npos) << r.out;
    EXPECT_FALSE(r.json()["ok"].boolean());
}

TEST(ScaledDecimal, ScalesByDigitsAndRefusesWhatIsNoNumber) {
    // The result is the value times 10 to the power of the digit count, with the rest of the
    // fraction dropped. For example, " 0.25 " at one digit gives 2, and "12.7" at zero digits
    // gives 12.
    EXPECT_EQ(scaledDecimal("4.012", 3), 4012);
    EXPECT_EQ(scaledDecimal("16.001", 3), 16001);
    EXPECT_EQ(scaledDecimal(" 0.25 ", 1), 2);
    EXPECT_EQ(scaledDecimal("-0,25", 1), -2);
    // This three-byte prefix is taken as a minus sign, going by the -15 expected.
    EXPECT_EQ(scaledDecimal("\xE2\x88\x92"
                            "1.5",
                            1),
              -15);
    EXPECT_EQ(scaledDecimal("12.7", 0), 12);
    EXPECT_EQ(scaledDecimal("20", 3), 20000);
    // An exponent is accepted: 1e3 at one digit is 1000 × 10.
    EXPECT_EQ(scaledDecimal("1e3", 1), 10000) << "link/'s typed-number rule takes exponents";
    // Empty text, a lone sign or point, two points, trailing letters and a doubled minus all give
    // no value.
    for (const char* bad : {"", "-", ".", "1.2.3", "5x", "--1"}) {
        EXPECT_EQ(scaledDecimal(bad, 1), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace rezuz::ctl
