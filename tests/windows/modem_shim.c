/* For the tests under wine only, never shipped: a pseudo-terminal has no
 * modem lines, so TIOCMGET fails on it, and wine then gives up every
 * WaitCommEvent at once. Preloaded into wine (with-ports --modem-lines), this
 * answers TIOCMGET on such a descriptor with CTS, DSR and carrier on, so the
 * overlapped wait for input really waits, as on Windows. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>

int ioctl(int fd, unsigned long request, ...) {
    static int (*real)(int, unsigned long, ...);
    if (!real) {
        real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    }
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int result = real(fd, request, arg);
    if (result != 0 && request == TIOCMGET && (errno == ENOTTY || errno == EINVAL)) {
        *(int*)arg = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
        return 0;
    }
    return result;
}
