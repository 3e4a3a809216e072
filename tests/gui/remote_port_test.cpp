// A serial device server's line typed into the port panel: the simulator's
// own raw TCP listener, and an RFC 2217 port of ser2net in front of the
// simulator's pseudo-terminal. The line opens, a page's request is answered
// through it, and a server that goes away is a lost line with its reason.
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "page_com.h"
#include "status_line.h"
#include "window_fixture.h"

using namespace rezuz;
using namespace rezuz::testing;

namespace {

// The simulator as a program, stopped with its test.
struct SimProgram {
    QProcess process;
    explicit SimProgram(const QStringList& arguments) {
        process.start(REZUZ_SIM_PROGRAM, arguments);
    }
    ~SimProgram() {
        process.terminate();
        process.waitForFinished(5000);
    }
    // The first line it prints, the --listen line's name.
    QString firstLine() {
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        return QString::fromUtf8(process.readLine()).trimmed();
    }
};

int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Types name over the port list and presses "Открыть".
void openTyped(CRezuzModbusConfigDlg& window, const QString& name) {
    QLineEdit* field = portCombo(window)->lineEdit();
    field->clear();
    QTest::keyClicks(field, name);
    pressOpen(window);
}

// "Читать" of the Modbus page at address 1 is answered: the status line
// says how fast.
bool lineSettingsAnswered(CRezuzModbusConfigDlg& window) {
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kReadLine)->click();
    return QTest::qWaitFor(
        [&window] { return window.statusLine()->outcomeText().startsWith("ответ за"); }, 5000);
}

}  // namespace

class RemotePortTest : public QObject {
    Q_OBJECT
  private slots:
    void aTypedTcpLineOpensIsAnsweredAndIsLostWithItsReason();
    void aTypedRfc2217LineThroughSer2netIsAnswered();
    void aNameThatIsNoPortIsSaid();
};

void RemotePortTest::aTypedTcpLineOpensIsAnsweredAndIsLostWithItsReason() {
    auto sim =
        std::make_unique<SimProgram>(QStringList{"--devices", "1,5,9", "--listen", "127.0.0.1:0"});
    const QString name = sim->firstLine();
    QVERIFY2(name.startsWith("tcp://127.0.0.1:"), qPrintable(name));
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    openTyped(window, name);
    QVERIFY(window.port().IsOpen());
    QCOMPARE(boxes.texts(), QStringList{"COM OK!"});
    QVERIFY(lineSettingsAnswered(window));
    // Writing the same settings back: the server keeps its own.
    window.modbusPage()->controlAs<QPushButton>(CPageCOM::kWriteLine)->click();
    QVERIFY(boxes.waitFor(kServerKeepsLine) != nullptr);

    boxes.clear();
    sim.reset();
    const BoxRequest* lost = boxes.waitFor("Ош.COM!");
    QVERIFY(lost != nullptr);
    QVERIFY2(lost->reason.startsWith("Связь с сервером портов потеряна: "),
             qPrintable(lost->reason));
    QVERIFY(!window.port().IsOpen());
}

void RemotePortTest::aTypedRfc2217LineThroughSer2netIsAnswered() {
    if (QStandardPaths::findExecutable("ser2net").isEmpty()) {
        QSKIP("no ser2net");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("bus");
    SimProgram sim({"--devices", "1,5,9", "--link", link});
    QVERIFY(QTest::qWaitFor([&link] { return QFile::exists(link); }, 5000));
    const int port = freePort();
    QFile config(dir.filePath("ser2net.yaml"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QString("connection: &rfc2217\n"
                         "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                         "  connector: serialdev,%2,9600n81,local\n")
                     .arg(port)
                     .arg(QFileInfo(link).canonicalFilePath())
                     .toUtf8());
    config.close();
    QProcess server;
    server.start("ser2net", {"-n", "-u", "-c", config.fileName()});
    QVERIFY(server.waitForStarted());
    QTcpSocket probe;
    QVERIFY(QTest::qWaitFor(
        [&] {
            probe.abort();
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(100);
        },
        5000));
    probe.disconnectFromHost();
    // ser2net drops a client that comes while it still closes for the last.
    QTest::qWait(200);

    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    openTyped(window, QString("rfc2217://127.0.0.1:%1").arg(port));
    QVERIFY2(window.port().IsOpen(), qPrintable(boxes.texts().join(" | ")));
    QVERIFY(lineSettingsAnswered(window));
    window.done(0);
    server.terminate();
    server.waitForFinished(5000);
}

void RemotePortTest::aNameThatIsNoPortIsSaid() {
    BoxRecorder boxes;
    CRezuzModbusConfigDlg window(testWindowOptions());
    window.show();
    openTyped(window, "tcp://no-port-here");
    QVERIFY(!window.port().IsOpen());
    QCOMPARE(boxes.texts(), QStringList{"Ош.COM!"});
    QVERIFY(!boxes.boxes()[0].reason.isEmpty());
}

QTEST_MAIN(RemotePortTest)
#include "remote_port_test.moc"
