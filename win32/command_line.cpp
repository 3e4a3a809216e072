/*
 * Reads the window program's arguments and answers help, version and unknown options in text,
 * before any window exists. readWindowArguments sorts the arguments into flags and the first
 * unknown one. answerOnConsole decides what to say, builds the usage with windowHelpText and
 * folded, and hands it to tellUser. tellUser chooses between the standard output it was given, the
 * parent's console and a message box.
 */
#include "command_line.h"

#include <windows.h>

#include "plain_text.h"
#include "utf16.h"
#include "version.h"
#include "window_options.h"

namespace rezuz {

namespace {

constexpr std::string_view kProgram = "rezuz-config";

// A program of the GUI subsystem has no console of its own: it writes to
// the standard output it was given (a pipe, a file, or wine's terminal),
// else to the console of the command prompt that started it, else in a box.
void tellUser(std::string_view text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // The parent's console is attached only when there is no standard output; if attaching fails,
    // the handle stays invalid and the text goes to a box.
    if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    }
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        MessageBoxW(nullptr, toUtf16(text).c_str(), toUtf16(kProgram).c_str(), MB_OK);
        return;
    }
    DWORD mode = 0;
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console, which gets UTF-16 so that non-ASCII text shows; a
    // file or pipe gets the UTF-8 bytes unchanged.
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = toUtf16(text);
        WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// An option's description, folded at spaces to fit beside its name (widths
// in characters: the text is UTF-8).
std::string folded(std::string_view text, std::size_t indent, std::size_t width) {
    std::string lines;
    // Widths are counted in characters through characterCount, not in bytes. Example with indent
    // 17 and width 79: at column 74, a 5-character word needs 74+1+5=80, which is more than 79, so
    // it starts a new line of 17 spaces.
    std::size_t column = indent;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        const std::size_t length = characterCount(word);
        // The first word on a line is never moved, so a word longer than the room left stays alone
        // on its line.
        if (column > indent && column + 1 + length > width) {
            lines += '\n' + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            lines += ' ';
            ++column;
        }
        lines += word;
        column += length;
        // With no space left, the last word takes the rest of the text.
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    return lines;
}

}  // namespace

WindowArguments readWindowArguments(const std::vector<std::wstring>& arguments) {
    const std::wstring service = L"--" + toUtf16(kServiceOption);
    WindowArguments read;
    // Matches are exact and case-sensitive, repeated flags do no harm, and only the first
    // unrecognised argument is kept.
    for (const std::wstring& argument : arguments) {
        if (argument == service) {
            read.service = true;
        } else if (argument == L"--help" || argument == L"-h" || argument == L"/?") {
            read.help = true;
        } else if (argument == L"--version" || argument == L"-v") {
            read.version = true;
        } else if (read.unknown.empty()) {
            read.unknown = toUtf8(argument);
        }
    }
    return read;
}

std::string windowHelpText() {
    std::string text = "Usage: rezuz-config.exe [options]\n";
    text += kWindowPurpose;
    text +=
        "\nSerial ports: the COM ports Windows knows, and a serial device server's line\n"
        "typed in the port field as tcp://HOST:PORT or rfc2217://HOST:PORT.\n\n"
        "Options:\n"
        "  -h, --help     Displays this help.\n"
        "  -v, --version  Displays version information.\n"
        "  --";
    text += kServiceOption;
    text += "      ";
    // 17 is the column where the descriptions start in the lines above ("  -h, --help     " is 17
    // characters), so the folded lines of this description line up with them.
    text += folded(kServiceOptionHelp, 17, 79);
    text += '\n';
    return text;
}

int answerOnConsole(const WindowArguments& arguments) {
    // The order decides precedence: an unknown argument wins over --help, which wins over
    // --version. So --help --x prints the error with the usage and exits with 1.
    if (!arguments.unknown.empty()) {
        tellUser("Unknown option '" + arguments.unknown + "'.\n\n" + windowHelpText());
        return 1;
    }
    if (arguments.help) {
        tellUser(windowHelpText());
        return 0;
    }
    if (arguments.version) {
        tellUser(std::string(kProgram) + ' ' + std::string(kVersion) + '\n');
        return 0;
    }
    return -1;
}

}  // namespace rezuz
