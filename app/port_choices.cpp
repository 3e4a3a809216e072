/*
 * Turns the port directory's probe into the combo's choices: one entry for each listed port, plus
 * a text that names each skipped port and the reason for its error. portFailureReason checks the
 * port server's socket errors first, then the serial line's error kinds, and otherwise falls back
 * to the C library's message.
 */
#include "port_choices.h"

#include <cerrno>
#include <cstring>

#include "port_directory.h"
#include "serial/line.h"

namespace rezuz {

PortChoices probePortChoices() {
    const ProbeResult probe = PortDirectory::instance().ProbeWithSkipped();
    PortChoices choices;
    for (const PortListItem& item : probe.items) {
        choices.ports.push_back({item.number, item.displayName, item.byIdName});
    }
    for (const SkippedPort& port : probe.skipped) {
        // The heading is written once, before the first skipped port, and each later port starts
        // on a new line.
        choices.leftOut += (choices.leftOut.empty() ? "Не показаны:\n" : "\n") + port.displayName +
                           ": " + portFailureReason(port.error);
    }
    return choices;
}

std::string portFailureReason(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "Сервер портов отклонил соединение.";
        case ETIMEDOUT:
            return "Сервер портов не ответил вовремя.";
        case ECONNRESET:
            return "Сервер портов разорвал соединение.";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "Сервер портов недоступен.";
        default:
            break;
    }
    // Errors not matched above are sorted by line::KindOf, and Other falls through to strerror.
    switch (line::KindOf(error)) {
        case line::ErrorKind::None:
            return {};
        case line::ErrorKind::Missing:
            return "Устройство не найдено.";
        case line::ErrorKind::Permission:
            return "Нет доступа к порту. Пользователь должен входить в группу, которой "
                   "принадлежит порт (dialout в Debian), и войти в систему заново.";
        case line::ErrorKind::Busy:
            return "Порт занят другой программой.";
        case line::ErrorKind::Other:
            break;
    }
    return std::strerror(error);
}

}  // namespace rezuz
