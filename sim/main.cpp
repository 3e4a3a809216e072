// rezuz-sim: serves simulated transmitters on a pseudo-terminal or a serial
// port until SIGINT or SIGTERM. The first line of output is the device path.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "command_line.h"
#include "program_platform.h"
#include "version.h"

namespace {

using rezuz::sim::TrafficEvent;

// Exit status 2 means the arguments could not be parsed. Status 1 means no line could be served,
// the link could not be made, or the line ended by itself.
constexpr int kExitBadArguments = 2;
constexpr int kExitNoLine = 1;
// How often the main thread looks whether serving ended on its own (a
// serial adapter pulled out).
constexpr long kWatchIntervalMs = 200;

// Prints one event as local "HH:MM:SS.mmm", then "rx", "tx" or "-- " with the note text, then each
// byte as a space and two hex digits. For example, bytes 01 03 received at 12:03:04.567 print as
// "12:03:04.567 rx 01 03". Flushing after each line lets a reader of a pipe see every event as it
// happens.
void printEvent(const TrafficEvent& event) {
    const auto since = event.when.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // Milliseconds since the epoch, modulo 1000, give the part below the whole second that
    // `seconds` already holds.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
    std::tm local{};
    rezuz::sim::program::LocalTime(seconds, local);
    // strftime returns how many characters it wrote, not counting the terminating NUL, so the
    // resize cuts the string to the 8 characters of "%H:%M:%S". It returns 0 if they did not fit,
    // which leaves the string empty.
    std::string line(32, '\0');
    line.resize(std::strftime(line.data(), line.size(), "%H:%M:%S", &local));
    char fraction[8];
    // ".mmm " takes 5 characters plus the NUL, within the 8-byte buffer.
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

// Waits for SIGINT or SIGTERM, for the vanish time, or for serving to end
// by itself.
void serveUntilDone(rezuz::sim::Simulator& simulator, const rezuz::sim::CommandLine& options) {
    const auto started = std::chrono::steady_clock::now();
    while (simulator.serving()) {
        // The wait paces the loop at kWatchIntervalMs and catches a stop signal at the same time;
        // on a signal it returns at once without vanishing the line.
        if (rezuz::sim::program::WaitForStop(std::chrono::milliseconds(kWatchIntervalMs))) {
            return;
        }
        // This is checked once per round, so the vanish comes up to one interval late. vanishLine
        // is called on every round past the time until serving() reports false.
        if (options.vanishAfter &&
            std::chrono::steady_clock::now() - started >= *options.vanishAfter) {
            simulator.vanishLine();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is the program's own name, which the parser does not take.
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
    if (options.version) {
        std::printf("rezuz-sim %.*s\n", static_cast<int>(rezuz::kVersion.size()),
                    rezuz::kVersion.data());
        return 0;
    }

    // Before any thread starts, so that only the main thread sees them.
    rezuz::sim::program::CatchStopSignals();

    // Without verbose the observer is null, so no traffic is printed.
    rezuz::sim::SimulatorOptions simulatorOptions{
        .addresses = options.addresses,
        .serialDevice = options.serialDevice,
        .listen = options.listen,
        .line = options.line,
        .locked = options.locked,
        .responseDelay = options.responseDelay,
        .deviceDelays = options.deviceDelays,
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
    // Rules are added after serving has started, so a request that arrives first is handled
    // without them.
    for (const rezuz::sim::FaultRule& rule : options.faults) {
        simulator->addFault(rule);
    }
    // When the link cannot be made, returning destroys the simulator, and its destructor stops
    // serving.
    if (!options.link.empty() &&
        !rezuz::sim::program::MakeLink(simulator->devicePath(), options.link)) {
        return kExitNoLine;
    }
    // The path is printed only after the link exists, so a script that reads this first line can
    // open the line at once.
    std::printf("%s\n", simulator->devicePath().c_str());
    std::fflush(stdout);

    serveUntilDone(*simulator, options);
    // This must be read before stop(), which ends serving. Serving that ended with no vanish time
    // set means the line was lost, so the exit is 1. A stop signal leaves serving true, so the
    // exit is 0.
    const bool lineLost = !simulator->serving() && !options.vanishAfter;
    simulator->stop();
    if (!options.link.empty()) {
        rezuz::sim::program::RemoveLink(options.link);
    }
    return lineLost ? kExitNoLine : 0;
}
