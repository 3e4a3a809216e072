// The remote lines' sockets over Winsock. Waits watch one event per wait
// (WSAEventSelect) together with the wake event. Winsock ties one event to
// a socket at a time, so a thread whose event another thread's wait
// replaced would sleep through its data: every wait is therefore cut into
// short slices, after each of which the caller looks at the socket again.

// Winsock's headers go before windows.h, and mstcpip.h needs them first.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <cerrno>

#include "socket.h"

namespace rezuz::net {
namespace {

using std::chrono::milliseconds;

// The longest a single Wait sleeps. A thread whose socket event was replaced by another thread's
// wait loses at most this long before it checks the socket again: Accept with a 1000 ms timeout,
// for instance, runs through up to about 100 slices.
constexpr DWORD kWaitSliceMs = 10;
// Keep-alive: first probe after 10 s of silence, then every 5 s (Windows
// gives up after 10 missed probes).
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 5000;

// The int goes through unsigned first, so on 64-bit builds it is zero-extended into SOCKET rather
// than sign-extended. Close and Wait keep negative values away from it.
SOCKET socketOf(int s) {
    return static_cast<SOCKET>(static_cast<unsigned>(s));
}

// Turns a Winsock error code into the POSIX errno that socket.h promises. Any code not listed
// becomes EIO; for example, WSAEINVAL reads as EIO.
int errnoOf(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAECONNRESET:
        case WSAENETRESET:
            return ECONNRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAENOTCONN:
        case WSAESHUTDOWN:
            return ENOTCONN;
        case WSAEHOSTUNREACH:
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            return EHOSTUNREACH;
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return ENETUNREACH;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEACCES:
            return EACCES;
        default:
            return EIO;
    }
}

// WSAGetLastError holds the calling thread's last Winsock error, so this must run straight after
// the failing call and before any other Winsock call.
void setErrnoFromLast() {
    errno = errnoOf(::WSAGetLastError());
}

// WSAStartup runs once, on the first Connect or Listen; the function-local static makes that first
// run thread-safe. A failure is remembered, and every later call gets ENETUNREACH without trying
// again.
bool started() {
    static const bool ok = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!ok) {
        errno = ENETUNREACH;
    }
    return ok;
}

// With FIONBIO set to nonzero, connect, accept, send and recv return WSAEWOULDBLOCK instead of
// waiting.
bool setNonBlocking(SOCKET s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Best effort throughout: each option's result is ignored, and a refused option leaves the system
// default in place.
void setUp(SOCKET s) {
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // The fields are on/off, idle and interval. With Windows' 10 missed probes, a silent peer is
    // dropped after about 10 s + 10 × 5 s = 60 s.
    tcp_keepalive keep{1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
    // Every segment acknowledged at once: a server that sends a reply in
    // pieces holds each piece after the first until that one is
    // acknowledged (Nagle's rule), and Windows delays an ACK up to 200 ms.
    // Best effort: Windows 8 and later.
    TCP_ACK_FREQUENCY_PARAMETERS ackEvery{1};
    ::WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &ackEvery, sizeof ackEvery, nullptr, 0, &returned,
               nullptr, nullptr);
}

// An empty host passes null, so Listen with AI_PASSIVE binds the wildcard address. Every
// getaddrinfo failure becomes EHOSTUNREACH. The caller frees the list with freeaddrinfo.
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

// A non-blocking connect has finished when the socket is writable (done)
// or in the exception set (failed, the reason in SO_ERROR).
int connectOne(const addrinfo& address, milliseconds timeout) {
    // The socket starts out blocking; it is made non-blocking before connect so that connect
    // cannot stall past `timeout`.
    const SOCKET s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s == INVALID_SOCKET) {
        setErrnoFromLast();
        return -1;
    }
    int error = 0;
    if (!setNonBlocking(s)) {
        error = ::WSAGetLastError();
    } else if (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            // The timeout is split into seconds and microseconds; for example, 2500 ms becomes 2 s
            // and 500000 µs.
            timeval limit{static_cast<long>(timeout.count() / 1000),
                          static_cast<long>(timeout.count() % 1000 * 1000)};
            // Winsock ignores select's first argument. A socket in the writable set has connected;
            // a socket in the exception set has failed.
            const int ready = ::select(0, nullptr, &writable, &failed, &limit);
            int size = sizeof error;
            if (ready == 0) {
                error = WSAETIMEDOUT;
            } else if (FD_ISSET(s, &failed)) {
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
                // A failed socket whose SO_ERROR reads 0 still counts as refused, so Connect moves
                // on to the next address.
                error = error != 0 ? error : WSAECONNREFUSED;
            } else {
                // Here the socket was in neither the exception set nor a timeout: a negative
                // `ready` is select's own failure, and otherwise the socket connected.
                error = ready < 0 ? ::WSAGetLastError() : 0;
            }
        }
    }
    // A socket that did not connect is closed here, so the caller never holds a half-open one.
    if (error != 0) {
        ::closesocket(s);
        errno = errnoOf(error);
        return -1;
    }
    setUp(s);
    return static_cast<int>(s);
}

}  // namespace

int Connect(const std::string& host, const std::string& port, milliseconds timeout) {
    if (!started()) {
        return -1;
    }
    addrinfo* found = resolve(host, port, false);
    if (!found) {
        return -1;
    }
    int s = -1;
    // Tries the addresses in order and stops at the first that connects. If all fail, errno is
    // left from the last attempt.
    for (const addrinfo* a = found; a && s < 0; a = a->ai_next) {
        s = connectOne(*a, timeout);
    }
    // freeaddrinfo may change errno, so the last attempt's errno is saved and put back.
    const int error = errno;
    ::freeaddrinfo(found);
    errno = error;
    return s;
}

int Listen(const std::string& host, const std::string& port, std::string& boundPort) {
    if (!started()) {
        return -1;
    }
    addrinfo* found = resolve(host, port, true);
    if (!found) {
        return -1;
    }
    // Listen uses only the first resolved address, with a backlog of 4.
    const SOCKET s = ::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
    int error = 0;
    if (s == INVALID_SOCKET || !setNonBlocking(s) ||
        ::bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0 ||
        ::listen(s, 4) != 0) {
        error = ::WSAGetLastError();
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    int size = sizeof bound;
    if (error == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        error = ::WSAGetLastError();
    }
    if (error != 0) {
        if (s != INVALID_SOCKET) {
            ::closesocket(s);
        }
        errno = errnoOf(error);
        return -1;
    }
    // The port comes from the address family's own field, in network byte order. With port "0",
    // for instance, getsockname reports whatever port the system chose, such as 50123.
    const USHORT number = bound.ss_family == AF_INET6
                              ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                              : reinterpret_cast<sockaddr_in&>(bound).sin_port;
    boundPort = std::to_string(ntohs(number));
    return static_cast<int>(s);
}

// Accept tries accept before any wait, so a connection already queued is taken at once. After each
// slice of Wait it tries again, until the deadline or a wake.
int Accept(int listener, int wakeFd, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const SOCKET s = ::accept(socketOf(listener), nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            // The non-blocking mode is set explicitly, so it does not depend on what the new
            // socket inherits from the listener.
            setNonBlocking(s);
            setUp(s);
            return static_cast<int>(s);
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            setErrnoFromLast();
            return -1;
        }
        // Rounded up, so a fraction of a millisecond still left (0.3 ms, say) buys one more wait
        // instead of an early ETIMEDOUT.
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        line::WaitSeen seen;
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        // Wait returns after at most one slice whether or not a connection came; the loop learns
        // which by calling accept again.
        if (!Wait(listener, true, false, wakeFd, left, seen)) {
            return -1;
        }
        if (seen.woken) {
            errno = EINTR;
            return -1;
        }
    }
}

void Close(int socket) {
    if (socket >= 0) {
        ::closesocket(socketOf(socket));
    }
}

long Send(int socket, const std::uint8_t* data, std::size_t length) {
    // One attempt only: WSAEWOULDBLOCK becomes 0, meaning no room, and the caller waits for
    // FD_WRITE.
    const int n =
        ::send(socketOf(socket), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n >= 0) {
        return n;
    }
    if (::WSAGetLastError() == WSAEWOULDBLOCK) {
        return 0;
    }
    setErrnoFromLast();
    return -1;
}

long Receive(int socket, std::uint8_t* buffer, std::size_t size) {
    const int n =
        ::recv(socketOf(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n > 0) {
        return n;
    }
    // recv returning 0 means the peer closed. That is reported as ENOTCONN, so a return of 0 keeps
    // its meaning of nothing waiting.
    if (n == 0) {
        errno = ENOTCONN;
        return -1;
    }
    if (::WSAGetLastError() == WSAEWOULDBLOCK) {
        return 0;
    }
    setErrnoFromLast();
    return -1;
}

// One slice at most: the caller looks at the socket and waits again.
bool Wait(int socket, bool input, bool output, int wakeFd, milliseconds timeout,
          line::WaitSeen& seen) {
    // Cleared first, so no flag from an earlier call survives into this one.
    seen = {};
    // The wake descriptor carries an event HANDLE in an int; it goes back through intptr_t to
    // restore the pointer width.
    const HANDLE wake =
        wakeFd >= 0 ? reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(wakeFd)) : nullptr;
    // A negative timeout waits one full slice. Otherwise the wait is the shorter of the two: 3 ms
    // gives 3, 250 ms gives 10, and 0 only polls.
    const DWORD ms = timeout.count() < 0
                         ? kWaitSliceMs
                         : std::min<DWORD>(kWaitSliceMs, static_cast<DWORD>(timeout.count()));
    // FD_ACCEPT lets the same wait serve a listener, and FD_CLOSE ends the wait on hang-up.
    const long events = (input ? FD_READ | FD_ACCEPT | FD_CLOSE : 0) | (output ? FD_WRITE : 0);
    WSAEVENT event = WSA_INVALID_EVENT;
    if (socket >= 0 && events != 0) {
        event = ::WSACreateEvent();
        if (event == WSA_INVALID_EVENT || ::WSAEventSelect(socketOf(socket), event, events) != 0) {
            if (event != WSA_INVALID_EVENT) {
                ::WSACloseEvent(event);
            }
            setErrnoFromLast();
            return false;
        }
    }
    HANDLE handles[2];
    DWORD count = 0;
    if (event != WSA_INVALID_EVENT) {
        handles[count++] = event;
    }
    if (wake) {
        handles[count++] = wake;
    }
    // The wait's result is ignored: what happened is read afterwards from the socket's network
    // events and the wake event, so a timeout and a signal lead to the same checks.
    if (count > 0) {
        ::WaitForMultipleObjects(count, handles, FALSE, ms);
    } else {
        ::Sleep(ms);
    }
    // Enumerating resets the event and collects what was recorded. The socket is then detached
    // from the event before the event is closed, so no later wait inherits it.
    if (event != WSA_INVALID_EVENT) {
        WSANETWORKEVENTS happened{};
        ::WSAEnumNetworkEvents(socketOf(socket), event, &happened);
        ::WSAEventSelect(socketOf(socket), nullptr, 0);
        ::WSACloseEvent(event);
        seen.readable = (happened.lNetworkEvents & (FD_READ | FD_ACCEPT)) != 0;
        seen.writable = (happened.lNetworkEvents & FD_WRITE) != 0;
        seen.gone = (happened.lNetworkEvents & FD_CLOSE) != 0;
    }
    // Polled with a zero timeout after the wait, so `woken` reports the wake event's state
    // whichever handle ended the wait; the event is not reset here.
    seen.woken = wake && ::WaitForSingleObject(wake, 0) == WAIT_OBJECT_0;
    return true;
}

}  // namespace rezuz::net
