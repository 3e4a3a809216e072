// Port numbers for serial devices, as the tool's port list and OpenPort use
// them. A device gets a number (1..1024) the first time it is seen and keeps
// it for the life of the process, so port 3 stays the same adapter while the
// tool runs, whatever is plugged in later.
//
// A scan looks at /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*,
// /dev/rfcomm* (each group in natural order: ttyUSB2 before ttyUSB10), then
// at the paths listed in REZUZ_PORTS (colon-separated), which is how a
// simulator's pseudo-terminal or a /dev/serial/by-id link is offered. A
// /dev/ttyS* whose driver reports no UART behind it gets no number.
// Paths that name the same device (a by-id link and its target, a symlink to
// a pty) share one number, the path first seen being kept.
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
    static constexpr int kLastProbed = 20;  // the port list offers numbers 1..20

    // The directory the port object uses; lives as long as the process.
    static PortDirectory& instance();

    // patterns: glob patterns, scanned in order; byIdDir: where by-id links live.
    explicit PortDirectory(std::vector<std::string> patterns = DefaultPatterns(),
                           std::string byIdDir = "/dev/serial/by-id");

    static std::vector<std::string> DefaultPatterns();

    // Numbers every device the patterns and REZUZ_PORTS name that has none yet.
    void Scan();
    // The number of the device at path, giving it the next free number when it
    // has none. -1 when the path does not exist or all numbers are taken.
    int numberFor(const std::string& path);
    // The path of a number, or empty when the number names no device.
    std::string pathFor(int number) const;
    // Scan, then the numbers 1..20 whose device opens, is not held by another
    // port and answers tcgetattr, in ascending order.
    std::vector<PortListItem> Probe();
    // As Probe, and also the numbers 1..20 whose device is there but failed
    // its probe, with the reason. A device that is gone is in neither list.
    ProbeResult ProbeWithSkipped();

    static std::string DisplayName(const std::string& path);

    // Natural order of names: digit runs compare by value.
    static bool NaturalLess(const std::string& a, const std::string& b);

  private:
    int numberForLocked(const std::string& path);
    std::string byIdNameFor(const std::string& path) const;

    mutable std::mutex lock_;
    std::vector<std::string> patterns_;
    std::string byIdDir_;
    std::map<std::string, int> numberByDevice_;  // device identity -> number
    std::map<int, std::string> pathByNumber_;
    int nextNumber_ = kFirstNumber;
};

}  // namespace rezuz
