// The simulator's end of the line on POSIX: a pseudo-terminal, or a device
// named by its path.
#include <fcntl.h>
#include <pty.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "line_port.h"
#include "serial/line.h"

namespace rezuz::sim {
namespace {

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

std::optional<LinePort> LinePort::openPseudoTerminal(std::string& error) {
    int master = -1;
    int slave = -1;
    std::array<char, 128> name{};
    if (openpty(&master, &slave, name.data(), nullptr, nullptr) != 0) {
        error = systemError("openpty");
        return std::nullopt;
    }
    LinePort port(master, slave, name.data());
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Until a client sets its own, the slave runs raw at 9600 baud 8N1: left
    // in cooked mode it would echo every reply back to us as a request.
    LineState state;
    state.SetToolFraming(9600, LineState::kNoParity);
    if (!rezuz::line::MakeRaw(slave) || !rezuz::line::SetLine(slave, state)) {
        error = systemError("pseudo-terminal settings");
        return std::nullopt;
    }
    return port;
}

std::string LinePort::devicePathOf(const std::string& name) {
    return name;
}

}  // namespace rezuz::sim
