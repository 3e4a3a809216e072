// rezuz-config: configures RS-485 temperature transmitters over a serial
// port. One window; the program ends when it closes.
#include <QApplication>
#include <QCommandLineParser>

#include "main_window.h"

namespace rezuz {

class CRezuzModbusConfigApp : public QApplication {
  public:
    using QApplication::QApplication;

    // Runs the main window modally; its result is not used.
    int run() {
        QCommandLineParser options;
        options.setApplicationDescription(
            QStringLiteral("Configures RS-485 temperature transmitters over a serial port.\n"
                           "Serial ports: /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/ttyAMA*,\n"
                           "/dev/rfcomm* and the colon-separated paths in REZUZ_PORTS."));
        options.addHelpOption();
        const QCommandLineOption service(
            QStringLiteral("service"),
            QStringLiteral("Adds the \"Сервис\" branch to the tree, with the calibration of "
                           "the ADC, of the excitation current and cold junction, and of the "
                           "current-loop output."));
        options.addOption(service);
        options.process(*this);

        WindowOptions windowOptions;
        windowOptions.serviceMode = options.isSet(service);
        CRezuzModbusConfigDlg window(windowOptions);
        window.exec();
        return 0;
    }
};

}  // namespace rezuz

int main(int argc, char* argv[]) {
    rezuz::CRezuzModbusConfigApp app(argc, argv);
    rezuz::CRezuzModbusConfigApp::setApplicationName(QStringLiteral("rezuz-config"));
    return app.run();
}
