// The port directory over real pseudo-terminals offered in REZUZ_PORTS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "pty_fixture.h"

namespace rezuz::test {
namespace {

namespace fs = std::filesystem;

// Sets REZUZ_PORTS for one test and puts the old value back.
class PortsVariable {
  public:
    explicit PortsVariable(const std::string& value) {
        if (const char* old = std::getenv("REZUZ_PORTS"))
            old_ = old, had_ = true;
        ::setenv("REZUZ_PORTS", value.c_str(), 1);
    }
    ~PortsVariable() {
        if (had_) {
            ::setenv("REZUZ_PORTS", old_.c_str(), 1);
        } else {
            ::unsetenv("REZUZ_PORTS");
        }
    }

  private:
    std::string old_;
    bool had_ = false;
};

const PortListItem* find(const std::vector<PortListItem>& items, int number) {
    for (const PortListItem& item : items) {
        if (item.number == number)
            return &item;
    }
    return nullptr;
}

TEST(PortDirectoryPtyTest, NumbersAndListsThePseudoTerminalsNamedInTheVariable) {
    PtyPair first;
    PtyPair second;
    ASSERT_TRUE(first.ok() && second.ok());
    const fs::path dir = fs::temp_directory_path() / ("rezuz-ports-" + std::to_string(::getpid()));
    fs::create_directories(dir / "by-id");
    const fs::path link = dir / "bus";
    fs::create_symlink(second.path(), link);
    fs::create_symlink(first.path(), dir / "by-id" / "usb-Rezuz_RS485_A1-if00-port0");

    // No device patterns: only what the variable names.
    PortDirectory directory(std::vector<std::string>{}, (dir / "by-id").string());
    PortsVariable ports(first.path() + ":" + link.string() + "::" + second.path() +
                        ":/dev/rezuz-none");
    const std::vector<PortListItem> items = directory.Probe();

    const int firstNumber = directory.numberFor(first.path());
    const int secondNumber = directory.numberFor(link.string());
    EXPECT_EQ(firstNumber, 1);
    EXPECT_EQ(secondNumber, 2);
    EXPECT_EQ(directory.numberFor(second.path()), secondNumber)
        << "a link and its target are one device";
    EXPECT_EQ(directory.numberFor("/dev/rezuz-none"), -1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].number, firstNumber);
    EXPECT_EQ(items[0].path, first.path());
    EXPECT_EQ(items[0].displayName, first.path().substr(5));  // "pts/N"
    EXPECT_EQ(items[0].byIdName, "usb-Rezuz_RS485_A1-if00-port0");
    EXPECT_EQ(items[1].number, secondNumber);
    EXPECT_EQ(items[1].path, link.string()) << "the path first seen is kept";
    EXPECT_EQ(items[1].byIdName, "");

    fs::remove_all(dir);
}

TEST(PortDirectoryPtyTest, APortHeldOpenOrGoneIsNotListedButKeepsItsNumber) {
    auto gone = std::make_unique<PtyPair>();
    PtyPair held;
    PtyPair free;
    ASSERT_TRUE(gone->ok() && held.ok() && free.ok());
    PortDirectory directory(std::vector<std::string>{});
    PortsVariable ports(gone->path() + ":" + held.path() + ":" + free.path());
    directory.Scan();
    const int goneNumber = directory.numberFor(gone->path());
    gone.reset();

    // The tool's own port directory gives the numbers OpenPort uses.
    CnComm port;
    port.modeFlags = CnComm::ModeOverlapped;
    ASSERT_TRUE(port.OpenPort(held.number()));

    const std::vector<PortListItem> items = directory.Probe();
    EXPECT_EQ(find(items, goneNumber), nullptr);
    EXPECT_EQ(find(items, directory.numberFor(held.path())), nullptr);
    ASSERT_NE(find(items, directory.numberFor(free.path())), nullptr);
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(directory.pathFor(goneNumber).empty(), false) << "numbers last the process's life";

    port.ClosePort(500);
    EXPECT_NE(find(directory.Probe(), directory.numberFor(held.path())), nullptr);
}

}  // namespace
}  // namespace rezuz::test
