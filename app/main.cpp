// rezuz-config: configures RS-485 temperature transmitters over a serial
// port. One window; the program ends when it closes.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "main_window.h"
#include "qt_translation.h"
#include "utf8_text.h"
#include "version.h"
#include "window_options.h"

namespace rezuz {

// The window's command line. --help and --version are answered before the
// window's application exists, so that they need no display: help2man and
// a user on a bare console run them.
struct WindowCommandLine {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption service{fromUtf8(kServiceOption), fromUtf8(kServiceOptionHelp)};

    WindowCommandLine() {
        parser.setApplicationDescription(
            fromUtf8(kWindowPurpose) +
            QStringLiteral("\nSerial ports: /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*,\n"
                           "/dev/rfcomm* and the colon-separated paths in REZUZ_PORTS."));
        parser.addOption(service);
    }
};

// Prints the help or the version when the command line asks for either.
// Returns whether it printed.
bool answeredOnConsole(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    WindowCommandLine options;
    // The toolkit's own options (-platform, -style) are unknown here; they
    // are read, and refused if wrong, once the window's application exists.
    options.parser.parse(arguments);
    const bool help = options.parser.isSet(options.help);
    if (!help && !options.parser.isSet(options.version)) {
        return false;
    }
    // A console application, which needs no display, names the program in
    // the usage line.
    QCoreApplication console(argc, argv);
    const QString text = help ? options.parser.helpText()
                              : QCoreApplication::applicationName() + u' ' +
                                    QCoreApplication::applicationVersion() + u'\n';
    std::fputs(text.toUtf8().constData(), stdout);
    return true;
}

class CRezuzModbusConfigApp : public QApplication {
  public:
    using QApplication::QApplication;

    // Runs the main window modally; its result is not used.
    int run() {
        WindowCommandLine options;
        options.parser.process(*this);
        installQtTranslation(*this);

        WindowOptions windowOptions;
        windowOptions.serviceMode = options.parser.isSet(options.service);
        CRezuzModbusConfigDlg window(windowOptions);
        window.exec();
        return 0;
    }
};

}  // namespace rezuz

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName(QStringLiteral("rezuz-config"));
    QCoreApplication::setApplicationVersion(rezuz::fromUtf8(rezuz::kVersion));
    if (rezuz::answeredOnConsole(argc, argv)) {
        return 0;
    }
    rezuz::CRezuzModbusConfigApp app(argc, argv);
    return app.run();
}
