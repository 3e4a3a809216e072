// rezuz-config for Windows: configures RS-485 temperature transmitters over
// a serial port. One window; the program ends when it closes. With
// --service the tree has the "Сервис" branch with the calibration pages;
// --help and --version are answered without a window.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "main_window.h"

namespace {

std::vector<std::wstring> programArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> read(arguments + (count > 0 ? 1 : 0), arguments + count);
    LocalFree(arguments);
    return read;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int showCommand) {
    const rezuz::WindowArguments arguments = rezuz::readWindowArguments(programArguments());
    if (const int answered = rezuz::answerOnConsole(arguments); answered >= 0) {
        return answered;
    }
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    rezuz::WindowOptions options;
    options.serviceMode = arguments.service;
    rezuz::Win32MainWindow window(module, options);
    window.show(showCommand);
    window.run();
    return 0;
}
