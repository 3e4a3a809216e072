// The parts of PortSerialLine that ask the driver itself, on Windows.
#include <windows.h>

#include "line.h"
#include "serial/line.h"

namespace rezuz::ctl {

namespace {

// wine exports its version from its ntdll; Windows does not.
bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// A COM driver hands received bytes on as they come; the latency timer of a
// USB adapter of the FTDI kind is the driver's own business here, and the
// reply allowance of a Windows round trip already covers it.
bool PortSerialLine::mayHoldBytes() const {
    return false;
}

// Windows has no pseudo-terminals, but wine may map a COM port to one (the
// simulator's line): a port without modem lines under wine is one, and like
// a pty on Linux it carries the speed but drops the parity.
bool PortSerialLine::isPseudoTerminal() const {
    std::uint32_t modem = 0;
    return fd_ >= 0 && kind_ == line::LineKind::Device && underWine() &&
           !line::ModemStatus(fd_, modem);
}

// A device path given whole (\\.\COM12, \\.\CNCA0); COM names and numbers
// are the port directory's.
std::string PortSerialLine::devicePath(const std::string& name) {
    return name.rfind("\\\\.\\", 0) == 0 ? name : std::string();
}

}  // namespace rezuz::ctl
