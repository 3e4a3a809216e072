// The port directory on Windows: the numbers are the COM numbers
// themselves and port n is \\.\COMn (the only form that opens COM10 and
// above). The port list shows every COM port Windows knows, whatever its
// number: USB adapters often get numbers above 20.
#include <windows.h>

#include <cstdlib>
#include <iterator>
#include <set>

#include "line.h"
#include "port_directory.h"

namespace rezuz {

namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kComPrefix[] = "COM";
constexpr wchar_t kSerialDeviceMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Windows numbers its COM ports up to this.
constexpr int kLastComNumber = 256;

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

// Device names are ASCII; anything else becomes '?' and so names no COM port.
std::string narrow(const wchar_t* text, std::size_t length) {
    std::string result;
    for (std::size_t i = 0; i < length && text[i] != L'\0'; ++i) {
        result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    }
    return result;
}

// The COM numbers of the registry's serial device map: a value per port
// that a serial driver has started (device object -> "COMn").
void addDeviceMapPorts(std::set<int>& numbers) {
    HKEY map = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialDeviceMap, 0, KEY_QUERY_VALUE, &map) !=
        ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[256];
        DWORD nameLength = std::size(valueName);
        wchar_t data[64];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG status = ::RegEnumValueW(map, index, valueName, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // ERROR_MORE_DATA: a name or value too long to be a COM port's.
        if (status == ERROR_SUCCESS && type == REG_SZ) {
            const int number = comNumber(narrow(data, dataSize / sizeof(wchar_t)));
            if (number > 0) {
                numbers.insert(number);
            }
        }
    }
    ::RegCloseKey(map);
}

// The COM numbers among the DOS device names: every name a program can
// open, also of the virtual-port drivers that leave the device map alone.
void addDosDevicePorts(std::set<int>& numbers) {
    std::wstring names(1 << 16, L'\0');
    DWORD length = 0;
    while ((length = ::QueryDosDeviceW(nullptr, names.data(), names.size())) == 0) {
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 24)) {
            return;
        }
        names.resize(names.size() * 2);
    }
    // A list of zero-ended names, ended by an empty one.
    for (std::size_t start = 0; start < length && names[start] != L'\0';) {
        const std::size_t end = names.find(L'\0', start);
        const int number = comNumber(narrow(names.data() + start, end - start));
        if (number > 0) {
            numbers.insert(number);
        }
        start = end + 1;
    }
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

// A serial device server's line (tcp://, rfc2217://) gets a number from the
// top of the range down, above any COM number Windows gives (at most 256).
int PortDirectory::numberFor(const std::string& path) {
    if (line::KindOfName(path) == line::LineKind::Device) {
        return comNumber(path);
    }
    std::lock_guard guard(lock_);
    if (const auto known = numberByKey_.find(path); known != numberByKey_.end()) {
        return known->second;
    }
    const int number = kLastNumber - static_cast<int>(numberByKey_.size());
    if (number <= kLastComNumber) {
        return -1;
    }
    numberByKey_[path] = number;
    pathByNumber_[number] = path;
    return number;
}

std::string PortDirectory::pathFor(int number) const {
    if (number < kFirstNumber || number > kLastNumber) {
        return {};
    }
    if (number > kLastComNumber) {
        std::lock_guard guard(lock_);
        const auto remote = pathByNumber_.find(number);
        return remote == pathByNumber_.end() ? std::string() : remote->second;
    }
    return kDevicePrefix + std::string(kComPrefix) + std::to_string(number);
}

// The ports of the device map and of the DOS device names together, in
// ascending order, each probed once.
ProbeResult PortDirectory::ProbeWithSkipped() {
    std::set<int> numbers;
    addDeviceMapPorts(numbers);
    addDosDevicePorts(numbers);
    ProbeResult result;
    for (const int number : numbers) {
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
