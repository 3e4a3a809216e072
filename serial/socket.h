// TCP sockets for the remote lines, the one thing about them that differs
// between platforms: socket_posix.cpp over BSD sockets, socket_win32.cpp
// over Winsock. A socket is an int, as a line descriptor is (a Winsock
// SOCKET is a kernel handle, small like the others); -1 is none. Failures
// return -1 (or false) with errno set to the POSIX name of the error
// (ECONNREFUSED, ETIMEDOUT, ECONNRESET, EHOSTUNREACH for a name that does
// not resolve), on both platforms.
//
// Every socket here is non-blocking; waits go through Wait, which also
// watches a wake descriptor as the line layer's waits do.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "line.h"

namespace rezuz::net {

// Connects within `timeout`, trying each address the host resolves to;
// then sets TCP_NODELAY (requests are small and the reply waits for them)
// and keep-alive probes, so that a gateway that vanished without a word is
// found out within a minute.
int Connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeout);
// Listens on host:port (port "0": any free one); `boundPort` is the port
// taken.
int Listen(const std::string& host, const std::string& port, std::string& boundPort);
// Takes the next connection, set up as Connect sets its own; -1 with
// errno ETIMEDOUT when none came within `timeout`, EINTR when woken.
int Accept(int listener, int wakeFd, std::chrono::milliseconds timeout);
void Close(int socket);

// The count sent (0 when the socket has no room), or -1.
long Send(int socket, const std::uint8_t* data, std::size_t length);
// The count received, 0 when nothing waits, or -1: errno ENOTCONN when the
// peer closed the connection, ECONNRESET and the like otherwise.
long Receive(int socket, std::uint8_t* buffer, std::size_t size);
// Waits for input and/or room, or the wake descriptor (wakeFd < 0: none),
// up to `timeout`. `seen.gone` is an error or hang-up on the socket.
bool Wait(int socket, bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
          line::WaitSeen& seen);

}  // namespace rezuz::net
