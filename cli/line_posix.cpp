// The parts of PortSerialLine that ask the Linux tty driver itself.
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "line.h"

namespace rezuz::ctl {

bool PortSerialLine::mayHoldBytes() const {
    serial_struct serial{};
    return fd_ >= 0 && ::ioctl(fd_, TIOCGSERIAL, &serial) == 0 &&
           (serial.flags & ASYNC_LOW_LATENCY) == 0;
}

bool PortSerialLine::isPseudoTerminal() const {
    // Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
    struct stat info {};
    return ::fstat(fd_, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 &&
           major(info.st_rdev) <= 143;
}

std::string PortSerialLine::devicePath(const std::string& name) {
    struct stat info {};
    if (name.find('/') != std::string::npos) {
        return name;
    }
    for (const char* dir : {"/dev/", "/dev/serial/by-id/"}) {
        if (::stat((dir + name).c_str(), &info) == 0) {
            return dir + name;
        }
    }
    return {};
}

}  // namespace rezuz::ctl
