// The serial devices' side of the line layer: what line_posix.cpp and
// line_win32.cpp implement for a device of the machine. line.cpp sends each
// call on a descriptor here or to a remote line (line_remote.h); the
// meaning of every function is line.h's.
#pragma once

#include "line.h"

namespace rezuz::line::device {

int Open(const std::string& path);
void Close(int fd);
int Probe(const std::string& path);
bool GetLine(int fd, LineState& state);
bool SetLine(int fd, const LineState& state);
int Queued(int fd);
int OutputQueued(int fd);
bool ModemStatus(int fd, std::uint32_t& bits);
bool ReadErrorCounts(int fd, ErrorCounts& counts);
bool ClearBreak(int fd);
bool FlushInput(int fd);
bool FlushOutput(int fd);
IoResult ReadTimed(int fd, int wakeFd, std::uint8_t* buffer, std::uint32_t count,
                   std::chrono::milliseconds interval, std::chrono::milliseconds total,
                   std::uint32_t& got);
long ReadSome(int fd, std::uint8_t* buffer, std::uint32_t count);
long WriteSome(int fd, const std::uint8_t* data, std::uint32_t length);
IoResult WriteTimed(int fd, int wakeFd, const std::uint8_t* data, std::uint32_t length,
                    std::chrono::milliseconds total, std::uint32_t& sent);
bool WaitLine(int fd, bool input, bool output, int wakeFd, std::chrono::milliseconds timeout,
              WaitSeen& seen);

}  // namespace rezuz::line::device
