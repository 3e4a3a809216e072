// rezuz-sim on Windows: Ctrl-C, Ctrl-Break and closing the console stop it;
// there are no symbolic links to offer a port by (a COM port has its name).
#include <windows.h>

#include <cstdio>

#include "program_platform.h"

namespace rezuz::sim::program {
namespace {

HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    ::SetEvent(stopEvent);
    return TRUE;  // handled: the main thread stops the simulator itself
}

}  // namespace

void CatchStopSignals() {
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool WaitForStop(std::chrono::milliseconds timeout) {
    if (stopEvent == nullptr) {
        ::Sleep(static_cast<DWORD>(timeout.count()));
        return false;
    }
    return ::WaitForSingleObject(stopEvent, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void LocalTime(std::time_t seconds, std::tm& local) {
    localtime_s(&local, &seconds);
}

bool MakeLink(const std::string&, const std::string& link) {
    std::fprintf(stderr, "rezuz-sim: cannot make the link %s: --link is for pseudo-terminals\n",
                 link.c_str());
    return false;
}

void RemoveLink(const std::string&) {}

}  // namespace rezuz::sim::program
