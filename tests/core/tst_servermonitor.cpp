// The reconnection machinery under a stream of errors: a timer that runs keeps its countdown.

#include "CommLog.h"
#include "Globals.h"
#include "ServerMonitor.h"
#include "TestSupport.h"

#include <QtTest>

class TestServerMonitor : public QObject {
    Q_OBJECT
private slots:
    void errorsQuickerThanTheIntervalDoNotPutTheRetryOff();
};

// Every failing call reports: errors 100 ms apart must not postpone a 300 ms retry (and the
// alarm) for ever.
void TestServerMonitor::errorsQuickerThanTheIntervalDoNotPutTheRetryOff()
{
    ServerMonitor &m = ServerMonitor::instance();
    m.tmrReconnectServer.setInterval(300);
    m.tmrAlarm.setInterval(300);
    gblAutoReconnect = true;
    gblAlarmEnabled = true;
    int tests = 0, alarms = 0;
    m.testServerConnection = [&](const ConnectionParams &) {
        ++tests;
        return false;
    };
    connect(&m, &ServerMonitor::alarmTick, this, [&] { ++alarms; });
    QTimer errors;
    errors.setInterval(100);
    connect(&errors, &QTimer::timeout, this, [] { ReportServerError("the server went away"); });
    errors.start();
    QTRY_VERIFY_WITH_TIMEOUT(tests >= 3 && alarms >= 3, 3000);
    errors.stop();
    m.tmrReconnectServer.stop();
    m.tmrAlarm.stop();
    m.Show_Warning_Symbol(false);
}

RELAYON_CORE_TEST_MAIN(TestServerMonitor)
#include "tst_servermonitor.moc"
