// Finding things: the serial ports, and the devices on a line.
#include <cstring>
#include <ostream>
#include <set>

#include "command_table.h"
#include "device.h"
#include "port_directory.h"

namespace rezuz::ctl {
namespace {

// Every baud rate and parity the lists name, each setting once, in the
// order given.
std::vector<LineSetting> scanSettings(const Args& args) {
    // For bauds, "all" takes every rate in kBaudRates, an empty list falls back to the single
    // --baud value, and otherwise each item goes through baudRate with the option's name for its
    // messages.
    std::vector<std::uint32_t> bauds;
    if (args.bauds == "all") {
        bauds.assign(kBaudRates.begin(), kBaudRates.end());
    } else if (args.bauds.empty()) {
        bauds.push_back(args.setting.baud);
    } else {
        for (const std::string& item : splitList(args.bauds)) {
            bauds.push_back(baudRate("--bauds", item));
        }
    }
    std::vector<Parity> parities;
    if (args.parities == "all") {
        // "all" means the three parities in this fixed order.
        parities = {Parity::None, Parity::Odd, Parity::Even};
    } else if (args.parities.empty()) {
        parities.push_back(args.setting.parity);
    } else {
        for (const std::string& item : splitList(args.parities)) {
            parities.push_back(parity("--parities", item));
        }
    }
    // This guards against a list that yields no items.
    if (bauds.empty() || parities.empty()) {
        throw UsageError{"scan: no line setting to try"};
    }
    std::vector<LineSetting> settings;
    // Baud rates form the outer loop. With --bauds 9600,19200 and --parities none,even the order
    // is 9600/none, 9600/even, 19200/none, 19200/even, and a repeated item such as 9600,9600 adds
    // nothing.
    for (const std::uint32_t baud : bauds) {
        for (const Parity p : parities) {
            if (std::find(settings.begin(), settings.end(), LineSetting{baud, p}) ==
                settings.end()) {
                settings.push_back({baud, p});
            }
        }
    }
    return settings;
}

std::string findingText(const ProbeEvent& e) {
    const std::string where = std::to_string(e.address) + " at " + settingText(e.setting);
    // A late reply still counts as a finding; the note only says it came after its probe's
    // time-out.
    const std::string late = e.late ? " (a late reply, after its probe's time-out)" : "";
    switch (e.verdict) {
        case ProbeVerdict::Valid:
            // tenths holds tenths of a degree, so 215 prints as 21.5 °C.
            return "found " + where + ": " + fixed(e.tenths / 10.0, 1) + " °C" + late;
        case ProbeVerdict::Exception:
            return "found " + where + ": it refuses the read, code " +
                   std::to_string(e.exceptionCode) + late;
        // Any other verdict is shown as garbage. Silence never reaches this function, because the
        // probed callback returns on it first.
        default:
            return "garbage at address " + std::to_string(e.address) + ", " +
                   settingText(e.setting);
    }
}

Json findingJson(const ProbeEvent& e) {
    // The event name is the verdict's own name; temperature and exception_code are added only for
    // the verdicts that carry them.
    Json line = {{"event", verdictName(e.verdict)},
                 {"address", e.address},
                 {"baud", e.setting.baud},
                 {"parity", parityName(e.setting.parity)}};
    if (e.verdict == ProbeVerdict::Valid) {
        line["temperature"] = jsonReal(e.tenths / 10.0, 1);
    }
    if (e.verdict == ProbeVerdict::Exception) {
        line["exception_code"] = e.exceptionCode;
    }
    if (e.late) {
        line["late"] = true;
    }
    return line;
}

// A device found at several settings (a pseudo-terminal carries no parity)
// is still one device.
std::size_t devicesAmong(const std::vector<ProbeEvent>& found) {
    // Devices are counted by address alone, so address 5 answering at both 9600/none and 9600/even
    // is one device.
    std::set<int> addresses;
    for (const ProbeEvent& e : found) {
        addresses.insert(e.address);
    }
    return addresses.size();
}

}  // namespace

int commandPorts(Invocation& call) {
    // Ports that open are listed first with their number. Ports that do not open follow, marked
    // "-" and given the system's text for the error number kept for each.
    const ProbeResult probe = PortDirectory::instance().ProbeWithSkipped();
    Output& o = call.output;
    Json list = Json::array();
    for (const PortListItem& item : probe.items) {
        list.push_back({{"number", item.number},
                        {"name", item.displayName},
                        {"path", item.path},
                        {"by_id", item.byIdName},
                        {"opens", true}});
        // The by-id name appears in parentheses only when there is one.
        o.text += std::to_string(item.number) + "  " + item.displayName +
                  (item.byIdName.empty() ? "" : "  (" + item.byIdName + ")") + "  opens\n";
    }
    for (const SkippedPort& skipped : probe.skipped) {
        list.push_back({{"name", skipped.displayName},
                        {"path", skipped.path},
                        {"opens", false},
                        {"why", std::strerror(skipped.error)}});
        o.text +=
            "-  " + skipped.displayName + "  does not open: " + std::strerror(skipped.error) + "\n";
    }
    // The text stays empty only when both lists are empty, since every item adds a line.
    if (o.text.empty()) {
        o.text = "no serial ports found\n";
    }
    // JSON output always carries the ports array, which is empty when nothing was found.
    o.json["ports"] = list;
    return kExitDone;
}

void setUpScan(CLI::App& command, Args& args) {
    const auto address = [](const std::string& what, const std::string& text) {
        // An address outside kMinAddress..kMaxAddress is refused while the options are parsed, and
        // the message names the option.
        return static_cast<int>(wholeNumberIn(what, text, kMinAddress, kMaxAddress));
    };
    addOption(command, "--from A", args.from, address, "first address probed", "1");
    addOption(command, "--to B", args.to, address, "last address probed", "247");
    // The lists stay as raw text here and scanSettings parses them later, which lets "all"
    // through.
    const auto keepText = [](const std::string&, const std::string& text) { return text; };
    addOption(command, "--bauds LIST", args.bauds, keepText,
              "baud rates to sweep, comma-separated, or all (default: --baud)");
    addOption(command, "--parities LIST", args.parities, keepText,
              "parities to sweep, comma-separated, or all (default: --parity)");
}

int commandScan(Invocation& call) {
    const Args& args = call.args;
    Environment& env = call.env;
    // This check runs before the line is opened, so a reversed range never touches the port.
    if (args.from > args.to) {
        throw UsageError{"scan: --from " + std::to_string(args.from) + " is above --to " +
                         std::to_string(args.to)};
    }
    const ScanPlan plan{scanSettings(args), static_cast<std::uint8_t>(args.from),
                        static_cast<std::uint8_t>(args.to)};
    Master& master = call.session.master(kProbeAllowance, 0);
    if (plan.settings.size() > 1 && call.session.portKind() == line::LineKind::RawTcp) {
        throw UsageError{
            "scan --bauds/--parities: a tcp:// line runs at the speed and parity set on its "
            "server, so a sweep cannot work there; scan at the server's setting with --baud and "
            "--parity, or name the line rfc2217:// if the server speaks RFC 2217"};
    }
    const auto started = Clock::now();
    // The progress line is shown only when stderr is a terminal and tracing is off.
    const bool progress = env.errIsTerminal && !args.trace;
    ScanCallbacks callbacks;
    callbacks.probed = [&](const ProbeEvent& e) {
        if (progress) {
            // The leading \r returns to the start of the line, so each probe overwrites the
            // previous progress text.
            env.err << "\rscan " << settingText(e.setting) << ": address " << int{e.address} << "/"
                    << args.to << "   " << std::flush;
        }
        if (e.verdict == ProbeVerdict::Silence) {
            return;
        }
        if (progress) {
            // Before a finding is printed, \033[K erases the progress text on that terminal line
            // so the finding starts on a clean row.
            env.err << "\r\033[K";
        }
        env.out << (args.json ? jsonLine(findingJson(e)) : findingText(e)) << "\n" << std::flush;
    };
    std::string lost;
    callbacks.refused = [&](const LineSetting& s, const std::string& why) {
        env.err << "rezuz-ctl: " << settingText(s) << " skipped: " << why << "\n";
    };
    // A lost line is only remembered here. The scan returns, the progress line is cleared, and the
    // failure is thrown afterwards.
    callbacks.lost = [&](const std::string& why) { lost = why; };
    const std::size_t devices = devicesAmong(scan(master, plan, callbacks));
    if (progress) {
        env.err << "\r\033[K" << std::flush;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!lost.empty()) {
        throw Failure{kExitUsage, lost};
    }
    // A stop ends with the interrupted exit code and the count so far, in place of the done
    // summary.
    if (call.session.stopRequested()) {
        throw Failure{kExitInterrupted, "scan stopped with " + std::to_string(devices) + " device" +
                                            (devices == 1 ? "" : "s") + " found"};
    }
    if (args.json) {
        env.out << jsonLine(
                       {{"event", "done"}, {"found", devices}, {"seconds", jsonReal(seconds, 3)}})
                << "\n";
    } else {
        env.out << "found " << devices << " device" << (devices == 1 ? "" : "s") << " in "
                << fixed(seconds, 2) << " s\n";
    }
    // Finding no device gives the device exit code, even when every probe ran.
    return devices == 0 ? kExitDevice : kExitDone;
}

}  // namespace rezuz::ctl
