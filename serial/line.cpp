// What the line layer does alike on every platform; the rest lives in
// line_<platform>.cpp.
#include "line.h"

#include <cerrno>
#include <cstring>

namespace rezuz::line {

ErrorKind KindOf(int error) {
    switch (error) {
        case 0:
            return ErrorKind::None;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return ErrorKind::Missing;
        case EACCES:
        case EPERM:
            return ErrorKind::Permission;
        case EBUSY:
        case EWOULDBLOCK:
            return ErrorKind::Busy;
        default:
            return ErrorKind::Other;
    }
}

std::string Describe(int error) {
    switch (KindOf(error)) {
        case ErrorKind::None:
            return {};
        case ErrorKind::Missing:
            return "no such device";
        case ErrorKind::Permission:
            return "permission denied (join the port's group, dialout on Debian, and log in "
                   "again)";
        case ErrorKind::Busy:
            return "another program holds the port";
        case ErrorKind::Other:
            break;
    }
    return std::strerror(error);
}

std::uint32_t ErrorBits(const ErrorCounts& before, const ErrorCounts& after) {
    std::uint32_t bits = 0;
    if (after.rxOver != before.rxOver)
        bits |= kCeRxOver;
    if (after.overrun != before.overrun)
        bits |= kCeOverrun;
    if (after.parity != before.parity)
        bits |= kCeRxParity;
    if (after.frame != before.frame)
        bits |= kCeFrame;
    if (after.brk != before.brk)
        bits |= kCeBreak;
    return bits;
}

}  // namespace rezuz::line
