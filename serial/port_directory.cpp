#include "port_directory.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "posix_line.h"

namespace rezuz {

namespace {

constexpr char kDevPrefix[] = "/dev/";
constexpr char kPortsVariable[] = "REZUZ_PORTS";

std::vector<std::string> globSorted(const std::string& pattern) {
    std::vector<std::string> paths;
    glob_t found{};
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    }
    ::globfree(&found);
    std::sort(paths.begin(), paths.end(), PortDirectory::NaturalLess);
    return paths;
}

std::vector<std::string> splitPorts(const char* list) {
    std::vector<std::string> paths;
    std::string current;
    for (const char* c = list; c && *c; ++c) {
        if (*c == ':') {
            if (!current.empty())
                paths.push_back(current);
            current.clear();
        } else {
            current += *c;
        }
    }
    if (!current.empty())
        paths.push_back(current);
    return paths;
}

// The same device under two paths (a link and its target) has one identity:
// its device number for a device file, its resolved path otherwise.
bool deviceIdentity(const std::string& path, std::string& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISCHR(info.st_mode)) {
        identity = "c:" + std::to_string(info.st_rdev);
        return true;
    }
    char resolved[PATH_MAX];
    identity = std::string("f:") + (::realpath(path.c_str(), resolved) ? resolved : path.c_str());
    return true;
}

// The 8250 driver creates /dev/ttyS0..N whether or not a UART answers; its
// sysfs "type" is 0 (unknown port) for the empty ones, which can never open.
bool emptyUartSlot(const std::string& path) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.rfind("ttyS", 0) != 0) {
        return false;
    }
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = -1;
    return (type >> value) && value == 0;
}

// Errors of a probe that say the device is not there (unplugged, a closed
// pty, a node with no hardware behind it) rather than why it is unusable.
bool deviceAbsent(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

}  // namespace

PortDirectory& PortDirectory::instance() {
    static PortDirectory directory;
    return directory;
}

PortDirectory::PortDirectory(std::vector<std::string> patterns, std::string byIdDir)
    : patterns_(std::move(patterns)), byIdDir_(std::move(byIdDir)) {}

std::vector<std::string> PortDirectory::DefaultPatterns() {
    return {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "/dev/ttyAMA*", "/dev/rfcomm*"};
}

void PortDirectory::Scan() {
    std::lock_guard guard(lock_);
    for (const std::string& pattern : patterns_) {
        for (const std::string& path : globSorted(pattern)) {
            if (!emptyUartSlot(path)) {
                numberForLocked(path);
            }
        }
    }
    for (const std::string& path : splitPorts(std::getenv(kPortsVariable))) {
        numberForLocked(path);
    }
}

int PortDirectory::numberFor(const std::string& path) {
    std::lock_guard guard(lock_);
    return numberForLocked(path);
}

int PortDirectory::numberForLocked(const std::string& path) {
    std::string identity;
    if (!deviceIdentity(path, identity)) {
        return -1;
    }
    if (auto known = numberByDevice_.find(identity); known != numberByDevice_.end()) {
        return known->second;
    }
    if (nextNumber_ > kLastNumber) {
        return -1;
    }
    const int number = nextNumber_++;
    numberByDevice_[identity] = number;
    pathByNumber_[number] = path;
    return number;
}

std::string PortDirectory::pathFor(int number) const {
    std::lock_guard guard(lock_);
    auto found = pathByNumber_.find(number);
    return found == pathByNumber_.end() ? std::string() : found->second;
}

std::vector<PortListItem> PortDirectory::Probe() {
    return ProbeWithSkipped().items;
}

ProbeResult PortDirectory::ProbeWithSkipped() {
    Scan();
    ProbeResult result;
    for (int number = kFirstNumber; number <= kLastProbed; ++number) {
        const std::string path = pathFor(number);
        if (path.empty()) {
            continue;
        }
        const int error = line::Probe(path);
        if (error == 0) {
            result.items.push_back({number, path, DisplayName(path), byIdNameFor(path)});
        } else if (!deviceAbsent(error)) {
            result.skipped.push_back({path, DisplayName(path), error});
        }
    }
    return result;
}

std::string PortDirectory::DisplayName(const std::string& path) {
    const std::string prefix = kDevPrefix;
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

std::string PortDirectory::byIdNameFor(const std::string& path) const {
    std::string wanted;
    if (!deviceIdentity(path, wanted)) {
        return {};
    }
    DIR* dir = ::opendir(byIdDir_.c_str());
    if (!dir) {
        return {};
    }
    std::string name;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string link = byIdDir_ + "/" + entry->d_name;
        std::string identity;
        if (entry->d_name[0] != '.' && deviceIdentity(link, identity) && identity == wanted) {
            name = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return name;
}

bool PortDirectory::NaturalLess(const std::string& a, const std::string& b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd]))
                ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd]))
                ++jEnd;
            // Compare by value: strip leading zeros, then length, then digits.
            std::string_view x(a.data() + i, iEnd - i);
            std::string_view y(b.data() + j, jEnd - j);
            x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
            y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace rezuz
