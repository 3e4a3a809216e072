// The port directory over real pseudo-terminals offered in REZUZ_PORTS.
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Links re-pointed between pseudo-terminals, as an adapter that returns
// under another node re-points its by-id link and a restarted simulator its
// own link.
TEST(PortDirectoryPtyTest, NumbersFollowTheAdapterAndLinksAreResolvedAtEveryProbe) {
    PtyPair a, b, c, d;
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
    const fs::path dir =
        fs::temp_directory_path() / ("rezuz-repoint-" + std::to_string(::getpid()));
    fs::create_directories(dir / "by-id");
    const fs::path adapterLink = dir / "by-id" / "usb-Rezuz_RS485_A1-if00-port0";
    const fs::path bus = dir / "bus";
    fs::create_symlink(a.path(), adapterLink);
    fs::create_symlink(c.path(), bus);
    PortDirectory directory(std::vector<std::string>{}, (dir / "by-id").string());
    PortsVariable ports(a.path() + ":" + b.path() + ":" + bus.string());
    ASSERT_EQ(directory.Probe().size(), 3u);
    const int adapter = directory.numberFor(a.path());
    const int busBefore = directory.numberFor(bus.string());

    // The adapter comes back on b's node, another device sits on a's node,
    // and the simulator behind the bus link now runs on d.
    fs::remove(adapterLink);
    fs::create_symlink(b.path(), adapterLink);
    fs::remove(bus);
    fs::create_symlink(d.path(), bus);
    const std::vector<PortListItem> items = directory.Probe();

    EXPECT_EQ(directory.numberFor(b.path()), adapter) << "the adapter keeps its number";
    EXPECT_NE(directory.numberFor(a.path()), adapter) << "its old node is another device";
    const PortListItem* moved = find(items, adapter);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->path, b.path());
    EXPECT_EQ(moved->byIdName, adapterLink.filename().string());
    const auto busItems = std::count_if(
        items.begin(), items.end(), [&](const auto& item) { return item.path == bus.string(); });
    EXPECT_EQ(busItems, 1) << "a re-pointed link is listed once";
    EXPECT_NE(directory.numberFor(bus.string()), busBefore) << "it names another device now";
    EXPECT_EQ(items.size(), 3u);

    fs::remove_all(dir);
}

// A port whose far side goes away right after the open.
class VanishingAtSetup : public CnComm {
  public:
    explicit VanishingAtSetup(PtyPair& pty) : pty_(pty) {}
    bool SetupPort() override {
        pty_.CloseMaster();
        return CnComm::SetupPort();
    }

  private:
    PtyPair& pty_;
};

// Runs f on a thread whose file access is that of an unprivileged user (the
// file-system uid is the thread's own); a user who is no root already is one.
void asUnprivileged(const std::function<void()>& f) {
    std::thread thread([&] {
        ::setfsgid(65534);
        ::setfsuid(65534);
        f();
    });
    thread.join();
}

// The port says why it failed, with no stale code after a success, and the
// probe says why a present port is not listed.
TEST(PortDirectoryPtyTest, APortThatFailsItsProbeIsSkippedWithItsReason) {
    PtyPair held;
    PtyPair denied;
    PtyPair free;
    ASSERT_TRUE(held.ok() && denied.ok() && free.ok());
    // `denied` is closed to the probing user, as a root:dialout 0660 tty is
    // to a user outside the group; the others are open to everyone.
    ASSERT_EQ(::chmod(held.path().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(denied.path().c_str(), 0000), 0);
    ASSERT_EQ(::chmod(free.path().c_str(), 0666), 0);
    PortDirectory directory(std::vector<std::string>{});
    PortsVariable ports(held.path() + ":" + denied.path() + ":" + free.path());

    CnComm holder;
    holder.modeFlags = CnComm::ModeOverlapped;
    ASSERT_TRUE(holder.OpenPort(held.number()));
    CnComm port;
    EXPECT_FALSE(port.OpenPort(held.number()));
    EXPECT_EQ(port.LastError(), EBUSY);

    ProbeResult probed;
    asUnprivileged([&] { probed = directory.ProbeWithSkipped(); });
    ASSERT_EQ(probed.items.size(), 1u);
    EXPECT_EQ(probed.items[0].path, free.path());
    ASSERT_EQ(probed.skipped.size(), 2u);
    EXPECT_EQ(probed.skipped[0].path, held.path());
    EXPECT_EQ(probed.skipped[0].displayName, held.path().substr(5));
    EXPECT_EQ(probed.skipped[0].error, EBUSY);
    EXPECT_EQ(probed.skipped[1].path, denied.path());
    EXPECT_EQ(probed.skipped[1].error, EACCES);

    holder.ClosePort(500);
    ASSERT_TRUE(port.OpenPort(held.number()));
    EXPECT_EQ(port.LastError(), 0) << "a success leaves no stale code";
    port.ClosePort(500);

    // The far side vanishes between the open and the set-up, whose purge
    // then fails: the reason is the set-up's, not the last one seen.
    VanishingAtSetup vanishing(free);
    EXPECT_FALSE(vanishing.OpenPort(free.number()));
    EXPECT_FALSE(vanishing.IsOpen());
    EXPECT_EQ(vanishing.LastError(), EIO);
}

}  // namespace
}  // namespace rezuz::test
