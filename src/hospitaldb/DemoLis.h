#pragma once
// The demo laboratory workstation: plays a laboratory workstation of the demo hospital against
// Relayon's socket links. It listens on the request port (where Relayon's outbound link comes
// in), connects to Relayon's result port (again and again until Relayon listens there), and
// sends laboratory result messages (ORU^R01, framed VT ... FS CR) at a chosen rate, one at a
// time: each waits for its acknowledgement, which must be "AA" with the message's control id.
// A message answered otherwise, or not answered in time, is sent again on a new connection.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace hospitaldb {

// The framed laboratory result with this serial (its control id "LIS" + serial).
QByteArray demoLisMessage(int serial, const QDateTime &now);

struct DemoLisOptions {
    QString host = QStringLiteral("127.0.0.1"); // where Relayon runs
    quint16 requestPort = 1988;                 // listened on here
    quint16 resultPort = 1987;                  // Relayon's
    double rate = 1.0;                          // messages per second
    int count = 0;                              // 0: until interrupted
    int ackTimeoutMs = 10000;
};

// Runs until count messages are acknowledged (or forever); returns 0 when every message
// was acknowledged "AA".
int runDemoLis(const DemoLisOptions &options);

} // namespace hospitaldb
