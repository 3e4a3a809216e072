#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "line_device.h"
#include "socket.h"

namespace rezuz::net {
namespace {

// Keep-alive: first probe after 10 s of silence, then every 5 s; 4 missed
// probes end the connection (ETIMEDOUT), some 30 s after the gateway went.
constexpr int kKeepIdleS = 10;
constexpr int kKeepIntervalS = 5;
constexpr int kKeepCount = 4;

void setUp(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

addrinfo* resolve(const std::string& host, const std::string& port, bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found) != 0) {
        errno = EHOSTUNREACH;
        return nullptr;
    }
    return found;
}

// A non-blocking connect finishes when the socket becomes writable; its
// result is then in SO_ERROR.
int connectOne(const addrinfo& address, std::chrono::milliseconds timeout) {
    const int s =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    int error = 0;
    if (::connect(s, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{s, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
            socklen_t size = sizeof error;
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
    }
    if (error != 0) {
        ::close(s);
        errno = error;
        return -1;
    }
    setUp(s);
    return s;
}

}  // namespace

int Connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeout) {
    addrinfo* found = resolve(host, port, false);
    if (!found) {
        return -1;
    }
    int s = -1;
    for (const addrinfo* a = found; a && s < 0; a = a->ai_next) {
        s = connectOne(*a, timeout);
    }
    const int error = errno;
    ::freeaddrinfo(found);
    errno = error;
    return s;
}

int Listen(const std::string& host, const std::string& port, std::string& boundPort) {
    addrinfo* found = resolve(host, port, true);
    if (!found) {
        return -1;
    }
    const int s = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    int error = 0;
    if (s < 0 || ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(s, found->ai_addr, found->ai_addrlen) != 0 || ::listen(s, 4) != 0) {
        error = errno;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (error == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = errno;
    }
    if (error != 0) {
        if (s >= 0) {
            ::close(s);
        }
        errno = error;
        return -1;
    }
    const in_port_t number = bound.ss_family == AF_INET6
                                 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                 : reinterpret_cast<sockaddr_in&>(bound).sin_port;
    boundPort = std::to_string(ntohs(number));
    return s;
}

int Accept(int listener, int wakeFd, std::chrono::milliseconds timeout) {
    line::WaitSeen seen;
    if (!Wait(listener, true, false, wakeFd, timeout, seen)) {
        return -1;
    }
    if (seen.woken || !seen.readable) {
        errno = seen.woken ? EINTR : ETIMEDOUT;
        return -1;
    }
    const int s = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) {
        setUp(s);
    }
    return s;
}

void Close(int socket) {
    if (socket >= 0) {
        ::close(socket);
    }
}

long Send(int socket, const std::uint8_t* data, std::size_t length) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that went away is an error here, not SIGPIPE.
        const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// A server that sends a reply in pieces as its UART delivers them (ser2net
// does) holds each piece after the first until that one is acknowledged
// (Nagle's rule), and a delayed acknowledgement waits up to 40 ms: a reply
// then arrives torn. Linux leaves quick-acknowledgement mode on its own, so
// it is asked for again after every read.
long Receive(int socket, std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, size, 0);
        if (n > 0) {
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
            return n;
        }
        if (n == 0) {
            errno = ENOTCONN;
            return -1;
        }
        if (errno == EAGAIN) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool Wait(int socket, bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
          line::WaitSeen& seen) {
    return line::device::WaitLine(socket, input, output, wakeFd, timeout, seen);
}

}  // namespace rezuz::net
