// The port directory on Windows: the numbers are the COM numbers
// themselves, port n is \\.\COMn, and the probe opens COM1 to COM20.
#include <windows.h>

#include <cstdlib>

#include "line.h"
#include "port_directory.h"

namespace rezuz {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kComPrefix[] = "COM";

// The number in "COMn" or "\\.\COMn"; -1 for any other name.
int comNumber(const std::string& path) {
    std::string name = path;
    if (name.rfind(kDevicePrefix, 0) == 0) {
        name = name.substr(sizeof kDevicePrefix - 1);
    }
    if (name.size() <= 3 || _strnicmp(name.c_str(), kComPrefix, 3) != 0) {
        return -1;
    }
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > PortDirectory::kLastNumber) {
            return -1;
        }
        number = number * 10 + (name[i] - '0');
    }
    return number >= PortDirectory::kFirstNumber && number <= PortDirectory::kLastNumber ? number
                                                                                         : -1;
}

// What QueryDosDevice maps COMn to (the driver's device object, such as
// \Device\Serial0 or \Device\VCP0): the tooltip tells two adapters apart by it.
std::string deviceObject(int number) {
    char target[512];
    const std::string name = kComPrefix + std::to_string(number);
    return ::QueryDosDeviceA(name.c_str(), target, sizeof target) ? std::string(target)
                                                                  : std::string();
}

}  // namespace

std::vector<std::string> PortDirectory::DefaultPatterns() {
    return {};
}

void PortDirectory::Scan() {}

int PortDirectory::numberFor(const std::string& path) {
    return comNumber(path);
}

std::string PortDirectory::pathFor(int number) const {
    if (number < kFirstNumber || number > kLastNumber) {
        return {};
    }
    return kDevicePrefix + std::string(kComPrefix) + std::to_string(number);
}

ProbeResult PortDirectory::ProbeWithSkipped() {
    ProbeResult result;
    for (int number = kFirstNumber; number <= kLastProbed; ++number) {
        const std::string path = pathFor(number);
        const int error = line::Probe(path);
        if (error == 0) {
            result.items.push_back({number, path, DisplayName(path), deviceObject(number)});
        } else if (line::KindOf(error) != line::ErrorKind::Missing) {
            result.skipped.push_back({path, DisplayName(path), error});
        }
    }
    return result;
}

std::string PortDirectory::DisplayName(const std::string& path) {
    const std::string prefix = kDevicePrefix;
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

}  // namespace rezuz
