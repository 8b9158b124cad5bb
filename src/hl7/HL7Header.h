#pragma once
// The acknowledgement of a received laboratory message (its MSH header with the message
// control id, and its MSA segment) and the two small questions to the database that the
// header and the parsers ask: the server's current date and time, and whether a test is a
// serology test.

#include "Globals.h"

#include <QDateTime>
#include <QString>

#include <atomic>

class Connection;

// The control id of the last header built; kept for the life of the process.

// The header for a message of MsgType. A non-empty MsgCtrlID is used as it is; otherwise the
// laboratory's control-id counter gives a thirteen-digit id ("C" appended unless numeric ids
// are set), and without a counter the server time "YYYYMMDDhhmm" and gblMsgCount (0 to 60)
// make one. A failing query is reported and the header is built with the local fallback (the
// counter-based id, the workstation's clock), so a received message can still be answered.
QString GetMSH(const QString &MsgType, const QString &MsgCtrlID);
QString GetMSA(const QString &AckCode, const QString &MsgCtrlID);

// A new message control id from the laboratory's counter (or the local fallback), as GetMSH
// takes one for a message that has none; also kept as gblMsgCtrlID. Asks the database.
QString NewMessageControlId();

// GetMSH with the message time given ("YYYYMMDDhhmmss") instead of asked of the server: the
// acknowledgements of the workstation links take it from the ServerClock. Only a missing
// control id still costs a trip to the database.
QString GetMSHAt(const QString &MsgType, const QString &MsgCtrlID, const QString &messageTime);

// The database server's clock as an offset to the local one, so that an acknowledgement does
// not ask the server for the time. refresh() asks the server (a failure is reported and the
// last known offset kept; without a session nothing is asked); its owner calls it about once
// a minute. Until the first successful refresh the offset is 0: the local clock.
class ServerClock {
public:
    static ServerClock &instance();
    QDateTime now() const;
    bool refresh();
    qint64 offsetMs() const { return m_offsetMs; }
    bool known() const { return m_known; }
    void reset(); // forget the offset (tests)

private:
    // Read by the workstation links' thread, refreshed on the application's.
    std::atomic<qint64> m_offsetMs{0};
    std::atomic<bool> m_known{false};
};

// The server's date and time by mode: 1 "MM/DD/YYYY hh", 2 "hh", 3 "YYYYMMDDhhmm",
// 4 "M/D/YYYY", 5 "H", any other "YYYYMMDDhhmmss" (24-hour clock). A failing query is
// reported and the workstation's clock is used instead.
QString GetServerDateTime(qint16 mode);
QString formatServerDateTime(const QDateTime &when, qint16 mode);

// True when the laboratory lists the test code as a serology test. Throws DbError.
bool CheckSero(const QString &testCode);
