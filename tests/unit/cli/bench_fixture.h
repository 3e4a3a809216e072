// The bench for provision's scenarios: the simulator on a pseudo-terminal,
// a plan in a temporary folder, the run's output readable while it runs, and
// a technician who takes devices away and puts fresh ones on the line as
// the bench asks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "ctl.h"
#include "provision.h"
#include "simulator.h"

namespace rezuz::ctl::testing {

using namespace std::chrono_literals;

constexpr const char* kPlan =
    "address,baud,parity,type,low,high,offset\n"
    "# the bench of line 4\n"
    "10,19200,even,Pt100,-50,150,0.5\n"
    "11,9600,none,TC_J,0,600,-1\n"
    "12,57600,odd,Cu50,-50,180,0\n";

// A device taken off the bench waits at this address, muted, until it is
// put back as a fresh one.
constexpr std::uint8_t kShelf = 200;

struct Held {
    std::uint8_t address;
    std::uint32_t baud;
    std::uint8_t parity;
    std::uint8_t type;
    std::int16_t low;
    std::int16_t high;
    std::int16_t offset;
    bool locked;
    bool operator==(const Held&) const = default;
};

const Held kRow1{10, 19200, 2, 8, -50, 150, 5, true};
const Held kRow2{11, 9600, 0, 4, 0, 600, -10, true};
const Held kRow3{12, 57600, 1, 10, -50, 180, 0, true};

inline Held held(const sim::Transmitter& d) {
    return {d.address(),  d.baudRate(),  d.parityIndex(),  d.inputType(),
            d.rangeLow(), d.rangeHigh(), d.offsetTenths(), d.locked()};
}

// What the bench prints, readable from the technician's thread while the
// run writes it.
class SharedLog : public std::streambuf {
  public:
    std::string text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }
    std::size_t count(const std::string& what) const {
        const std::string all = text();
        std::size_t n = 0;
        for (auto at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) {
            ++n;
        }
        return n;
    }

  protected:
    int overflow(int c) override {
        std::lock_guard lock(mutex_);
        text_ += static_cast<char>(c);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
};

// A guard against a hang when provisioning goes wrong, not a timing check.
constexpr auto kGiveUp = 30s;

template <typename Condition>
bool waitFor(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ProvisionBench : public ::testing::Test {
  protected:
    void SetUp() override { startBench({kFactoryAddress}); }
    void startBench(std::vector<std::uint8_t> addresses, sim::SimulatorOptions options = {}) {
        std::string error;
        options.addresses = std::move(addresses);
        sim_ = sim::Simulator::start(std::move(options), &error);
        ASSERT_TRUE(sim_) << error;
        sim_->addFault({.kind = sim::FaultKind::Mute, .device = kShelf});
        char dir[] = "/tmp/rezuz-provision-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        planPath_ = dir_ + "/plan.csv";
        writePlan(kPlan);
    }
    void TearDown() override {
        std::remove(resultsPath().c_str());
        std::remove(planPath_.c_str());
        ::rmdir(dir_.c_str());
    }

    void writePlan(const std::string& text) { std::ofstream(planPath_) << text; }
    std::string resultsPath() const { return dir_ + "/plan.results.csv"; }
    std::string results() const {
        std::ifstream in(resultsPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // How many of the results file's records are "row,address,event".
    long count(const std::string& record) const {
        const std::vector<std::string> all = events();
        return std::count(all.begin(), all.end(), record);
    }
    // The results file's records, each cut to "row,address,event".
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        std::istringstream in(results());
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream fields(line);
            for (std::string field; std::getline(fields, field, ',');) {
                f.push_back(field);
            }
            if (f.size() >= 10) {  // an empty detail gives no field
                out.push_back(f[1] + "," + f[2] + "," + f[9]);
            }
        }
        return out;
    }

    // The bench's quick timings, unless `more` sets its own removal period
    // (an option may be given only once).
    std::vector<std::string> args(std::vector<std::string> more = {}) const {
        std::vector<std::string> a{"provision",  planPath_, "--port", sim_->devicePath(),
                                   "--interval", "5",       "--json"};
        if (std::find(more.begin(), more.end(), "--removal") == more.end()) {
            a.insert(a.end(), {"--removal", "60"});
        }
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    int provision(const std::atomic<bool>* stop = nullptr, std::vector<std::string> more = {}) {
        std::ostream out(&log_);
        std::ostringstream err;
        Environment env{out, err};
        env.stop = stop;
        const int code = run(args(std::move(more)), env);
        err_ = err.str();
        return code;
    }
    std::string out() const { return log_.text() + err_; }
    bool saw(const std::string& event, int row) const {
        return log_.count("\"event\":\"" + event + "\",\"row\":" + std::to_string(row)) > 0;
    }
    bool waitForEvent(const std::string& event, int row) {
        const bool seen = waitFor([&] { return saw(event, row); });
        EXPECT_TRUE(seen) << "no " << event << " for row " << row << "\n" << out();
        return seen;
    }

    // The technician: once the bench asks for row `row`'s device to be
    // taken away, notes what the device at `address` holds, takes it off
    // and, when the bench saw it gone, puts a fresh one on the line.
    Held takeAway(int row, std::uint8_t address, bool presentNext) {
        if (!waitForEvent("remove", row)) {
            return {};
        }
        const auto device = sim_->device(address);
        EXPECT_TRUE(device) << "no device at " << int{address};
        const Held h = device ? held(*device) : Held{};
        shelve(address);
        if (presentNext && waitForEvent("removed", row)) {
            presentFresh();
        }
        return h;
    }
    // Runs the plan, the technician doing their part meanwhile, until the
    // bench waits for row `row`'s device; then stops it as Ctrl-C does.
    int provisionUntilWaitingFor(int row, const std::function<void()>& technician) {
        std::atomic<bool> stop{false};
        std::thread bench(technician);
        std::thread stopper([&] {
            waitForEvent("waiting", row);
            stop = true;
        });
        const int code = provision(&stop);
        bench.join();
        stopper.join();
        return code;
    }
    // The run after one that left row 1 unfinished: it says so, finishes the
    // row on its device wherever that is, and goes on to wait for row 2.
    void rerunFinishesRowOne() {
        log_.clear();
        Held finished{};
        EXPECT_EQ(provisionUntilWaitingFor(2, [&] { finished = takeAway(1, 10, false); }),
                  kExitDevice)
            << out();
        EXPECT_TRUE(saw("unfinished", 1)) << out();
        EXPECT_EQ(finished, kRow1);
        EXPECT_EQ(count("1,10,done"), 1) << results();
    }

    void shelve(std::uint8_t address) {
        sim_->withDevice(address, [](sim::Transmitter& t) { t.setAddress(kShelf); });
    }
    void presentFresh() {
        sim_->withDevice(kShelf, [](sim::Transmitter& t) {
            t.setAddress(kFactoryAddress);
            t.setLineSettings(0, 3);
            t.setMeasurement(0, 0, 1300);
            t.setLocked(true);
        });
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::string dir_;
    std::string planPath_;
    SharedLog log_;
    std::string err_;
};

}  // namespace rezuz::ctl::testing
