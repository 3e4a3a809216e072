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
        options.process(*this);

        CRezuzModbusConfigDlg window;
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
