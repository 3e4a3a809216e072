// Numbering and naming of the port directory, over plain files standing in
// for device nodes (the probe, which needs ttys, is tested over ptys).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "port_directory.h"

namespace rezuz {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, named by process id and test name, so concurrent
// runs share no files. REZUZ_PORTS is cleared before and after each test, so the outer environment
// adds no ports.
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("rezuz-dir-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root);
        ::unsetenv("REZUZ_PORTS");
    }
    void TearDown() override {
        ::unsetenv("REZUZ_PORTS");
        fs::remove_all(root);
    }
    // Creates an empty file to stand for a device node and returns its full path.
    std::string touch(const std::string& name) {
        const fs::path path = root / name;
        std::ofstream{path};
        return path.string();
    }
    // Places a glob inside the test's own directory.
    std::string pattern(const std::string& glob) const { return (root / glob).string(); }

    fs::path root;
};

// Patterns are numbered in the order given, and within a pattern in natural order, so ttyUSB2
// comes before ttyUSB10. The colon-separated REZUZ_PORTS entries follow. usb2 is also in the
// variable, yet only bus gets the next number, so a path is never numbered twice. Numbers start at
// 1, and 0 or a number past the last gives an empty path.
TEST_F(DirectoryTest, NumbersFollowThePatternsInNaturalOrderThenTheVariable) {
    const std::string usb10 = touch("ttyUSB10");
    const std::string usb2 = touch("ttyUSB2");
    const std::string acm0 = touch("ttyACM0");
    const std::string extra = touch("bus");
    ::setenv("REZUZ_PORTS", (extra + ":" + usb2).c_str(), 1);
    PortDirectory directory({pattern("ttyUSB*"), pattern("ttyACM*")});
    directory.Scan();
    EXPECT_EQ(directory.pathFor(1), usb2);
    EXPECT_EQ(directory.pathFor(2), usb10);
    EXPECT_EQ(directory.pathFor(3), acm0);
    EXPECT_EQ(directory.pathFor(4), extra);
    EXPECT_EQ(directory.pathFor(5), "");
    EXPECT_EQ(directory.pathFor(0), "");
}

// Numbers survive rescans. Removing ttyUSB0 keeps 1 reserved for it, and the new ttyUSB3 takes the
// next free number, 3. A symlink resolves to its target's number.
TEST_F(DirectoryTest, ADeviceKeepsItsNumberForTheLifeOfTheDirectory) {
    const std::string usb0 = touch("ttyUSB0");
    const std::string usb1 = touch("ttyUSB1");
    PortDirectory directory({pattern("ttyUSB*")});
    directory.Scan();
    ASSERT_EQ(directory.numberFor(usb1), 2);

    fs::remove(usb0);  // unplugged
    const std::string usb3 = touch("ttyUSB3");
    directory.Scan();
    EXPECT_EQ(directory.numberFor(usb1), 2);
    EXPECT_EQ(directory.numberFor(usb3), 3);
    EXPECT_EQ(directory.pathFor(1), usb0) << "a gone device's number is not given away";
    EXPECT_EQ(directory.numberFor(usb0), -1) << "a missing path is not numbered";

    const std::string link = (root / "by-id-link").string();
    fs::create_symlink(usb3, link);
    EXPECT_EQ(directory.numberFor(link), 3) << "a link names the same device";
}

// With no patterns, numberFor numbers each new path on first sight, from 1 up to kLastNumber. The
// path after that gets -1.
TEST_F(DirectoryTest, NumbersEndAt1024) {
    PortDirectory directory(std::vector<std::string>{});
    for (int i = 1; i <= PortDirectory::kLastNumber; ++i) {
        ASSERT_EQ(directory.numberFor(touch("port" + std::to_string(i))), i);
    }
    EXPECT_EQ(directory.numberFor(touch("one-too-many")), -1);
}

TEST(PortDirectoryNames, DisplayNamesDropTheDevicePrefix) {
    // Only a leading /dev/ is dropped; other paths come back whole.
    EXPECT_EQ(PortDirectory::DisplayName("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(PortDirectory::DisplayName("/dev/pts/7"), "pts/7");
    EXPECT_EQ(PortDirectory::DisplayName("/tmp/rezuz-bus"), "/tmp/rezuz-bus");
}

// Digit runs compare by value, so 9 sorts before 10. When two runs have the same value, as 1 and
// 01, the text after them decides. A string that is a prefix of another sorts first.
TEST(PortDirectoryNames, NaturalOrderComparesDigitRunsByValue) {
    const std::pair<const char*, const char*> ordered[] = {
        {"ttyUSB2", "ttyUSB10"}, {"ttyS9", "ttyS10"},       {"ttyACM0", "ttyACM1"},
        {"ttyS1", "ttyS01x"},    {"tty", "tty0"},           {"ttyA", "ttyB"},
        {"ttyS2a", "ttyS2b"},    {"ttyUSB9", "ttyUSB009x"},
    };
    for (const auto& [less, more] : ordered) {
        SCOPED_TRACE(std::string(less) + " < " + more);
        EXPECT_TRUE(PortDirectory::NaturalLess(less, more));
        EXPECT_FALSE(PortDirectory::NaturalLess(more, less));
    }
    // A string is never less than itself, as a strict ordering requires.
    EXPECT_FALSE(PortDirectory::NaturalLess("ttyS3", "ttyS3"));
}

}  // namespace
}  // namespace rezuz
