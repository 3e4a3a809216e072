#include "port_directory.h"

#include <dirent.h>
#include <glob.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>

#include "line.h"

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

// Where the item of a colon-separated list that starts at `start` ends. A
// remote line's name (tcp://HOST:PORT, rfc2217://[::1]:PORT) holds colons
// of its own: it runs to the colon after its port.
std::size_t itemEnd(const std::string& list, std::size_t start) {
    if (line::KindOfName(list.substr(start)) == line::LineKind::Device) {
        return list.find(':', start);
    }
    std::size_t host = list.find("://", start) + 3;
    if (list.compare(host, 1, "[") == 0) {
        host = list.find(']', host);
    }
    const std::size_t portColon = list.find(':', host);
    return portColon == std::string::npos ? portColon : list.find(':', portColon + 1);
}

std::vector<std::string> splitPorts(const char* text) {
    std::vector<std::string> paths;
    const std::string list = text ? text : "";
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(itemEnd(list, start), list.size());
        if (end > start) {
            paths.push_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return paths;
}

// The node a path names once every link is followed; false when it names
// nothing. A remote line's name is its own node: nothing is looked up
// until it is opened.
bool resolveNode(const std::string& path, std::string& node) {
    if (line::KindOfName(path) != line::LineKind::Device) {
        node = path;
        return true;
    }
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        return false;
    }
    node = resolved;
    return true;
}

constexpr char kByIdKey[] = "id:";
constexpr char kNodeKey[] = "node:";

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

}  // namespace

std::vector<std::string> PortDirectory::DefaultPatterns() {
    return {"/dev/ttyUSB*", "/dev/ttyACM*", "/dev/ttyS*", "/dev/ttyAMA*", "/dev/rfcomm*"};
}

void PortDirectory::Scan() {
    std::lock_guard guard(lock_);
    scanLocked();
}

std::vector<std::string> PortDirectory::candidatePaths() const {
    std::vector<std::string> paths;
    for (const std::string& pattern : patterns_) {
        for (const std::string& path : globSorted(pattern)) {
            if (!emptyUartSlot(path)) {
                paths.push_back(path);
            }
        }
    }
    for (const std::string& path : splitPorts(std::getenv(kPortsVariable))) {
        paths.push_back(path);
    }
    return paths;
}

// Each device once, under the first path seen for it in this scan unless the
// path it had still names it. Devices this scan did not see keep their
// numbers; a link that now names another device no longer stands for them.
std::vector<PortDirectory::Found> PortDirectory::scanLocked() {
    const ByIdNames byId = byIdNames();
    std::vector<Found> found;
    std::set<int> seen;
    for (const std::string& path : candidatePaths()) {
        std::string node;
        if (!resolveNode(path, node)) {
            continue;
        }
        const std::string key = keyFor(node, byId);
        const int number = numberForKeyLocked(key, path);
        if (number < 0 || !seen.insert(number).second) {
            continue;
        }
        if (keyOfPath(pathByNumber_[number], byId) != key) {
            pathByNumber_[number] = path;
        }
        const auto name = byId.find(node);
        found.push_back({number, pathByNumber_[number], name == byId.end() ? "" : name->second});
    }
    for (auto& [number, path] : pathByNumber_) {
        const std::string& key = keyByNumber_[number];
        const std::string named = keyOfPath(path, byId);
        if (!seen.count(number) && !named.empty() && named != key) {
            path = pathOfKey(key);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& x, const Found& y) { return x.number < y.number; });
    return found;
}

int PortDirectory::numberFor(const std::string& path) {
    std::lock_guard guard(lock_);
    std::string node;
    if (!resolveNode(path, node)) {
        return -1;
    }
    return numberForKeyLocked(keyFor(node, byIdNames()), path);
}

int PortDirectory::numberForKeyLocked(const std::string& key, const std::string& path) {
    if (auto known = numberByKey_.find(key); known != numberByKey_.end()) {
        return known->second;
    }
    if (nextNumber_ > kLastNumber) {
        return -1;
    }
    const int number = nextNumber_++;
    numberByKey_[key] = number;
    keyByNumber_[number] = key;
    pathByNumber_[number] = path;
    return number;
}

// A device with a by-id link is the adapter the link names (its serial
// number is in the name); any other device is its node.
std::string PortDirectory::keyFor(const std::string& node, const ByIdNames& byId) {
    const auto name = byId.find(node);
    return name != byId.end() ? kByIdKey + name->second : kNodeKey + node;
}

// The key of the device a path names now; empty when it names nothing.
std::string PortDirectory::keyOfPath(const std::string& path, const ByIdNames& byId) {
    std::string node;
    return resolveNode(path, node) ? keyFor(node, byId) : std::string();
}

// A path that names the device, for a number whose own path was re-pointed.
std::string PortDirectory::pathOfKey(const std::string& key) const {
    if (key.rfind(kByIdKey, 0) == 0) {
        return byIdDir_ + "/" + key.substr(sizeof kByIdKey - 1);
    }
    return key.substr(sizeof kNodeKey - 1);
}

std::string PortDirectory::pathFor(int number) const {
    std::lock_guard guard(lock_);
    auto found = pathByNumber_.find(number);
    return found == pathByNumber_.end() ? std::string() : found->second;
}

ProbeResult PortDirectory::ProbeWithSkipped() {
    std::vector<Found> found;
    {
        std::lock_guard guard(lock_);
        found = scanLocked();
    }
    ProbeResult result;
    for (const Found& device : found) {
        if (device.number > kLastProbed) {
            break;
        }
        const int error = line::Probe(device.path);
        if (error == 0) {
            result.items.push_back(
                {device.number, device.path, DisplayName(device.path), device.byIdName});
        } else if (line::KindOf(error) != line::ErrorKind::Missing) {
            result.skipped.push_back({device.path, DisplayName(device.path), error});
        }
    }
    return result;
}

std::string PortDirectory::DisplayName(const std::string& path) {
    const std::string prefix = kDevPrefix;
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// The by-id names by the node each link resolves to; where two name one
// node, the first in name order.
PortDirectory::ByIdNames PortDirectory::byIdNames() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(byIdDir_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    ByIdNames byNode;
    for (const std::string& name : names) {
        std::string node;
        if (resolveNode(byIdDir_ + "/" + name, node)) {
            byNode.emplace(node, name);
        }
    }
    return byNode;
}

}  // namespace rezuz
