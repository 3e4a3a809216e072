// The Windows window's command line: --service, and --help and --version,
// which are answered without a window on the console that started the
// program (or in a box when there is none).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rezuz {

struct WindowArguments {
    bool service = false;
    bool help = false;
    bool version = false;
    std::string unknown;  // the first argument not understood, UTF-8
};

WindowArguments readWindowArguments(const std::vector<std::wstring>& arguments);

// The usage, the window's purpose and its options.
std::string windowHelpText();

// Answers --help, --version or a wrong argument where the user reads it.
// Returns the program's exit code, or -1 when the window should start.
int answerOnConsole(const WindowArguments& arguments);

}  // namespace rezuz
