// rezuz-sim: serves simulated transmitters on a pseudo-terminal or a serial
// port until SIGINT or SIGTERM. The first line of output is the device path.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

using rezuz::sim::TrafficEvent;

constexpr int kExitBadArguments = 2;
constexpr int kExitNoLine = 1;
// How often the main thread looks whether serving ended on its own (a
// serial adapter pulled out).
constexpr long kWatchIntervalMs = 200;

void printEvent(const TrafficEvent& event) {
    const auto since = event.when.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::string line(32, '\0');
    line.resize(std::strftime(line.data(), line.size(), "%H:%M:%S", &local));
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld ", static_cast<long long>(millis));
    line += fraction;
    switch (event.kind) {
        case TrafficEvent::Kind::Received:
            line += "rx";
            break;
        case TrafficEvent::Kind::Sent:
            line += "tx";
            break;
        case TrafficEvent::Kind::Note:
            line += "-- " + event.text;
            break;
    }
    for (std::uint8_t byte : event.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        line += hex;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Replaces a stale link from an earlier run, but never a file that is not a
// link.
bool makeLink(const std::string& target, const std::string& link) {
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            std::fprintf(stderr, "rezuz-sim: %s exists and is not a symbolic link\n", link.c_str());
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(target.c_str(), link.c_str()) != 0) {
        std::fprintf(stderr, "rezuz-sim: cannot make the link %s: %s\n", link.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// Waits for SIGINT or SIGTERM (blocked in every thread), for the vanish
// time, or for serving to end by itself.
void serveUntilDone(rezuz::sim::Simulator& simulator, const rezuz::sim::CommandLine& options) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    while (simulator.serving()) {
        const timespec interval{0, kWatchIntervalMs * 1'000'000};
        if (sigtimedwait(&stopSignals, nullptr, &interval) > 0) {
            return;
        }
        if (options.vanishAfter &&
            std::chrono::steady_clock::now() - started >= *options.vanishAfter) {
            simulator.vanishLine();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const rezuz::sim::CommandLineResult parsed = rezuz::sim::parseCommandLine(arguments);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "rezuz-sim: %s\nTry 'rezuz-sim --help'.\n", parsed.error.c_str());
        return kExitBadArguments;
    }
    const rezuz::sim::CommandLine& options = *parsed.commandLine;
    if (options.help) {
        std::fwrite(rezuz::sim::kUsage.data(), 1, rezuz::sim::kUsage.size(), stdout);
        return 0;
    }

    // Blocked before any thread starts, so only sigtimedwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    rezuz::sim::SimulatorOptions simulatorOptions{
        .addresses = options.addresses,
        .serialDevice = options.serialDevice,
        .line = options.line,
        .locked = options.locked,
        .responseDelay = options.responseDelay,
        .pacing = options.pacing,
        .seed = options.seed,
        .observer = options.verbose ? rezuz::sim::TrafficObserver(printEvent) : nullptr,
    };
    std::string error;
    auto simulator = rezuz::sim::Simulator::start(std::move(simulatorOptions), &error);
    if (!simulator) {
        std::fprintf(stderr, "rezuz-sim: %s\n", error.c_str());
        return kExitNoLine;
    }
    for (const rezuz::sim::FaultRule& rule : options.faults) {
        simulator->addFault(rule);
    }
    if (!options.link.empty() && !makeLink(simulator->devicePath(), options.link)) {
        return kExitNoLine;
    }
    std::printf("%s\n", simulator->devicePath().c_str());
    std::fflush(stdout);

    serveUntilDone(*simulator, options);
    const bool lineLost = !simulator->serving() && !options.vanishAfter;
    simulator->stop();
    if (!options.link.empty()) {
        unlink(options.link.c_str());
    }
    return lineLost ? kExitNoLine : 0;
}
