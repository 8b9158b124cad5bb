// Relayon as a service: the real relayon program, without a display, stopped with SIGTERM as
// the service manager stops it. It closes as File, "E&xit" does: the workstation links are
// disconnected (their records written) and the process ends by itself.

#include "CommLog.h"
#include "Hospital.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestService : public QObject {
    Q_OBJECT
private slots:
    void sigtermDisconnectsTheWorkstationsAndEnds();
};

void TestService::sigtermDisconnectsTheWorkstationsAndEnds()
{
    QTemporaryDir home;
    const QString config = home.filePath("config"), data = home.filePath("data");
    QDir().mkpath(config + "/relayon");
    QDir().mkpath(data + "/relayon/results");
    const QString hospital = home.filePath("hospital");
    hospitaldb::Hospital::create(hospital, true);

    // The workstation's side of the outbound link: Relayon connects to this request port.
    QTcpServer workstation;
    QVERIFY(workstation.listen(QHostAddress::LocalHost, 0));
    QTcpServer spare;
    QVERIFY(spare.listen(QHostAddress::LocalHost, 0));
    const quint16 resultPort = spare.serverPort();
    spare.close();

    const auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(config + "/relayon/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("KALDRA Current User.ini", "[Connection]\nServer=" + hospital.toUtf8() + "\n");
    write("KALDRA HL7 Relayon.ini",
          "[Options]\nUserName=operator\nUserPassword=relayon\n[Connection]\nConnectionMode=0\nHostIP=127.0.0.1\n"
          "RequestPort=" + QByteArray::number(workstation.serverPort()) + "\nResultPort=" + QByteArray::number(resultPort)
          + "\n[StartUp]\nAutoStart=1\n[Directory]\nResults=" + data.toUtf8() + "/relayon/results\n");

    QProcess relayon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("XDG_DATA_HOME", data);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    relayon.setProcessEnvironment(env);
    relayon.setProcessChannelMode(QProcess::MergedChannels);
    relayon.start(QStringLiteral(RELAYON_BIN "/relayon"), {});
    QVERIFY(relayon.waitForStarted());

    // The automatic start connects both demo workstations to the request port.
    QTRY_VERIFY_WITH_TIMEOUT(workstation.hasPendingConnections(), 20000);
    QTcpSocket *link = workstation.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(relayon.readAll().contains("successful!") || link->state() == QAbstractSocket::ConnectedState,
                             10000);

    ::kill(pid_t(relayon.processId()), SIGTERM);
    QVERIFY(relayon.waitForFinished(20000));
    QCOMPARE(relayon.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayon.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(link->state() == QAbstractSocket::UnconnectedState, 5000);

    QFile log(data + "/relayon/Relayon_Log.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray records = log.readAll();
    QVERIFY2(records.contains("has been closed!"), records.right(2000).constData());
    QVERIFY(records.contains("RELAYON DISCONNECTED"));
}

RELAYON_TEST_MAIN(TestService)
#include "tst_service.moc"
