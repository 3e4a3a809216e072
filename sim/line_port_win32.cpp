// The simulator's end of the line on Windows: a COM port (--device COMn).
// Windows has no pseudo-terminals.
#include "line_port.h"

namespace rezuz::sim {

std::optional<LinePort> LinePort::openPseudoTerminal(std::string& error) {
    error = "Windows has no pseudo-terminals: serve a COM port with --device COMn";
    return std::nullopt;
}

// COM10 and above open only by their device path; COM1..COM9 either way.
std::string LinePort::devicePathOf(const std::string& name) {
    constexpr char kDevicePrefix[] = "\\\\.\\";
    return name.rfind(kDevicePrefix, 0) == 0 ? name : kDevicePrefix + name;
}

}  // namespace rezuz::sim
