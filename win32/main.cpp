// rezuz-config for Windows: configures RS-485 temperature transmitters over
// a serial port. One window; the program ends when it closes. With
// --service the tree has the "Сервис" branch with the calibration pages.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string_view>

#include "main_window.h"

namespace {

bool serviceModeAsked() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    bool asked = false;
    for (int index = 1; index < count; ++index) {
        asked = asked || std::wstring_view(arguments[index]) == L"--service";
    }
    LocalFree(arguments);
    return asked;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int showCommand) {
    const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    rezuz::WindowOptions options;
    options.serviceMode = serviceModeAsked();
    rezuz::Win32MainWindow window(module, options);
    window.show(showCommand);
    window.run();
    return 0;
}
