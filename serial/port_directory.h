// Port numbers for serial devices, as the tool's port list and OpenPort use
// them. A device gets a number (1..1024) the first time it is seen and keeps
// it for the life of the process, so port 3 stays the same adapter while the
// tool runs, whatever is plugged in later.
//
// A scan looks at /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*,
// /dev/rfcomm* (each group in natural order: ttyUSB2 before ttyUSB10), then
// at the paths listed in REZUZ_PORTS (colon-separated), which is how a
// simulator's pseudo-terminal, a /dev/serial/by-id link or a serial device
// server's line (tcp://HOST:PORT, rfc2217://HOST:PORT) is offered. A
// /dev/ttyS* whose driver reports no UART behind it gets no number.
//
// A device is known by its /dev/serial/by-id name where it has one (the name
// carries the adapter's serial number), else by the node its path resolves
// to: the same adapter keeps its number under another node, and another
// adapter on the same node gets its own. Links are resolved at every scan,
// so a re-pointed link stands for the device it names now. Paths that name
// the same device (a link and its target) share one number, and the list
// shows each device once, the path first seen being kept while it still
// names the device.
//
// Thread-safe: every member takes the directory's own lock.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace rezuz {

// One item of the port list.
struct PortListItem {
    int number = 0;
    std::string path;         // what OpenPort opens
    std::string displayName;  // the path without "/dev/"
    std::string byIdName;     // the /dev/serial/by-id name of the device, or empty
};

// A port the probe found but could not use, and why: the window says why a
// present adapter is missing from the list.
struct SkippedPort {
    std::string path;
    std::string displayName;
    int error = 0;  // errno of the probe's open: EACCES, EBUSY, ...
};

struct ProbeResult {
    std::vector<PortListItem> items;
    std::vector<SkippedPort> skipped;
};

class PortDirectory {
  public:
    static constexpr int kFirstNumber = 1;
    static constexpr int kLastNumber = 1024;
    static constexpr int kLastProbed = 20;  // the port list offers numbers 1..20 (not on Windows)

    // The directory the port object uses; lives as long as the process.
    static PortDirectory& instance();

    // patterns: glob patterns, scanned in order; byIdDir: where by-id links live.
    explicit PortDirectory(std::vector<std::string> patterns = DefaultPatterns(),
                           std::string byIdDir = "/dev/serial/by-id");

    static std::vector<std::string> DefaultPatterns();

    // Numbers every device the patterns and REZUZ_PORTS name that has none
    // yet, and follows links that now name another device.
    void Scan();
    // The number of the device at path, giving it the next free number when it
    // has none. -1 when the path does not exist or all numbers are taken.
    int numberFor(const std::string& path);
    // The path of a number, or empty when the number names no device.
    std::string pathFor(int number) const;
    // Scan, then the numbers 1..20 of the devices the scan found that open,
    // are not held by another port and answer tcgetattr, in ascending order.
    // On Windows every COM port the system knows, whatever its number.
    std::vector<PortListItem> Probe();
    // As Probe, and also the numbers 1..20 whose device is there but failed
    // its probe, with the reason. A device that is gone is in neither list.
    ProbeResult ProbeWithSkipped();

    static std::string DisplayName(const std::string& path);

    // Natural order of names: digit runs compare by value.
    static bool NaturalLess(const std::string& a, const std::string& b);

  private:
    using ByIdNames = std::map<std::string, std::string>;  // resolved node -> by-id name
    struct Found {
        int number;
        std::string path;
        std::string byIdName;
    };

    std::vector<std::string> candidatePaths() const;
    std::vector<Found> scanLocked();
    int numberForKeyLocked(const std::string& key, const std::string& path);
    ByIdNames byIdNames() const;
    static std::string keyFor(const std::string& node, const ByIdNames& byId);
    static std::string keyOfPath(const std::string& path, const ByIdNames& byId);
    std::string pathOfKey(const std::string& key) const;

    mutable std::mutex lock_;
    std::vector<std::string> patterns_;
    std::string byIdDir_;
    std::map<std::string, int> numberByKey_;  // "id:" by-id name or "node:" path -> number
    std::map<int, std::string> keyByNumber_;
    std::map<int, std::string> pathByNumber_;
    int nextNumber_ = kFirstNumber;
};

}  // namespace rezuz
