/*
 * Builds the MSH and MSA segments of acknowledgements through MessageDef, and supplies the server
 * time and the message control ids they need. A control id is either given by the caller, drawn
 * from the laboratory's counter, or made from the server time plus the rolling gblMsgCount; the
 * one taken is also stored in gblMsgCtrlID. Server time is either asked for on each call
 * (GetServerDateTime) or derived from ServerClock's stored offset, which refresh() updates. The
 * header queries report a DbError and fall back to local values instead of passing it on;
 * CheckSero lets it through.
 */
#include "HL7Header.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "MessageDef.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"

#include <QDateTime>


namespace {

Connection &connectionOrThrow()
{
    return sessionConnection();
}

// What a failing header query does: the reconnection machinery, the message box and the
// error log. The caller then goes on with its local fallback.
void reportQueryFailure(const QString &description)
{
    ReportServerError(description);
    DisplayAndLogError(description);
}

QDateTime serverDateTimeValue(const Recordset &rs)
{
    const QVariant v = rs.value(QStringLiteral("ServerDateTime"));
    // A driver value that is already a date-time is used directly. Otherwise the text is tried as
    // "yyyy-MM-dd HH:mm:ss.zzz", then without milliseconds, then as ISO with milliseconds, and
    // anything else becomes a DbError for the callers' fallback.
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString text = Recordset::toText(v).trimmed();
    for (const QString &format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime dt = QDateTime::fromString(text, format);
        if (dt.isValid())
            return dt;
    }
    const QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    throw DbError(QStringLiteral("The server's date and time could not be read: ") + text);
}

// The thirteen-digit control id from the laboratory's counter; empty when it has none.
QString counterControlId(Connection &db)
{
    // The counter is advanced before it is read, so the id returned is the counter's new value
    // rather than the one an earlier call received.
    db.execute(QStringLiteral("Laboratory..Lab_Barcode_IncrementControlID"));
    const Recordset rs = db.open(QStringLiteral("Laboratory..Lab_Barcode_GetControlID"));
    if (rs.recordCount() == 0)
        return QString();
    const QString value = rs.text(0, QStringLiteral("MsgCtrlID")).trimmed();
    if (value.isEmpty())
        return QString();
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    // Numeric values are zero-padded to thirteen digits: 42 gives "0000000000042", or
    // "0000000000042C" without gblNumericMsgControlId. A negative or non-numeric value is kept as
    // read.
    QString id = ok && n >= 0 ? QStringLiteral("%1").arg(n, 13, 10, QLatin1Char('0')) : value;
    if (!gblNumericMsgControlId)
        id += u'C';
    return id;
}

// Server time "YYYYMMDDhhmm" and the local counter, which runs from 0 to 60 and round again.
QString fallbackControlId()
{
    // Mode 3 gives twelve digits. If the server query fails, GetServerDateTime has already
    // reported it and used the local clock.
    const QString t = GetServerDateTime(3);
    // The counter is padded to two digits, so 7 gives "...07" and 42 gives "...42".
    const QString id = gblMsgCount < 10 ? t + u'0' + QString::number(gblMsgCount) : t + QString::number(gblMsgCount);
    // The counter is advanced after use and wraps after 60, so ids made within the same minute
    // repeat after 61 calls.
    gblMsgCount = gblMsgCount >= 60 ? 0 : qint16(gblMsgCount + 1);
    return id;
}

} // namespace

QString formatServerDateTime(const QDateTime &when, qint16 mode)
{
    switch (mode) {
    case 1: return when.toString(QStringLiteral("MM/dd/yyyy HH"));
    case 2: return when.toString(QStringLiteral("HH"));
    case 3: return when.toString(QStringLiteral("yyyyMMddHHmm"));
    case 4: return when.toString(QStringLiteral("M/d/yyyy"));
    case 5: return when.toString(QStringLiteral("H"));
    default: return when.toString(QStringLiteral("yyyyMMddHHmmss"));
    }
}

QString GetServerDateTime(qint16 mode)
{
    QDateTime now;
    try {
        // The server is asked on every call, unlike ServerClock. An empty result is turned into a
        // DbError so that it takes the same fallback.
        const Recordset rs = connectionOrThrow().open(QStringLiteral("Select getdate() as ServerDateTime"));
        if (rs.recordCount() == 0)
            throw DbError(QStringLiteral("The server returned no date and time."));
        now = serverDateTimeValue(rs);
    } catch (const DbError &e) {
        reportQueryFailure(e.description());
        // Falling back to the local time keeps the caller going; the chosen format is applied to
        // whichever time was obtained.
        now = QDateTime::currentDateTime();
    }
    return formatServerDateTime(now, mode);
}

bool CheckSero(const QString &testCode)
{
    // Unlike the header queries, this one passes DbError on to its caller. Any returned row counts
    // as a serology test.
    const Recordset rs = connectionOrThrow().open(QStringLiteral("Laboratory..Lab_Relayon_CheckSero ") + sqlStr(testCode));
    return rs.recordCount() > 0;
}

namespace {

void takeControlId(const QString &MsgCtrlID)
{
    if (!MsgCtrlID.isEmpty()) {
        gblMsgCtrlID = MsgCtrlID;
    } else {
        QString id;
        try {
            // A failing counter leaves id empty, which sends the code to the time-based fallback
            // below; that fallback may ask the server for its time again.
            id = counterControlId(connectionOrThrow());
        } catch (const DbError &e) {
            reportQueryFailure(e.description());
        }
        gblMsgCtrlID = id.isEmpty() ? fallbackControlId() : id;
    }
}

QString header(const QString &MsgType, const QString &messageTime)
{
    const QString none;
    // After the encoding characters come, in order: the sending application, an empty facility,
    // receiving application gblLISId, an empty facility, the message time, empty security, the
    // type, the control id, processing id "P", the version, two empty fields, the two
    // acknowledgement types, an empty country, character set "8859/1" and an empty language.
    return MessageDef::instance().Create_MSH(QStringLiteral("MSH"), QStringLiteral("^~\\&"), QStringLiteral("KALDRA"),
                                             none, gblLISId, none, messageTime, none, MsgType, gblMsgCtrlID,
                                             QStringLiteral("P"), gblHL7Version, none, none, gblAccAckType,
                                             gblAppAckType, none, QStringLiteral("8859/1"), none);
}

} // namespace

QString NewMessageControlId()
{
    // An empty id forces a fresh one, so every call advances the counter or the fallback sequence.
    takeControlId(QString());
    return gblMsgCtrlID;
}

QString GetMSH(const QString &MsgType, const QString &MsgCtrlID)
{
    takeControlId(MsgCtrlID);
    // The control id is taken before the time is asked for, so one header costs at least two
    // database queries, and more when the counter fails.
    return header(MsgType, GetServerDateTime(0));
}

QString GetMSHAt(const QString &MsgType, const QString &MsgCtrlID, const QString &messageTime)
{
    // Only the control id may still reach the database; messageTime goes into the header as given.
    takeControlId(MsgCtrlID);
    return header(MsgType, messageTime);
}

ServerClock &ServerClock::instance()
{
    static ServerClock clock; // the database server's time as last read: one server, one clock for the program
    return clock;
}

QDateTime ServerClock::now() const
{
    const QDateTime local = QDateTime::currentDateTime();
    // The offset is read once, so a single consistent value is used even if refresh() stores a new
    // one meanwhile.
    const qint64 offset = m_offsetMs;
    return offset == 0 ? local : local.addMSecs(offset);
}

bool ServerClock::refresh()
{
    // Without a session nothing is asked and nothing is reported, and the last offset stays.
    Connection *db = sessionConnectionOrNull();
    if (!db)
        return false;
    try {
        const QDateTime asked = QDateTime::currentDateTime();
        const Recordset rs = db->open(QStringLiteral("Select getdate() as ServerDateTime"));
        if (rs.recordCount() == 0)
            throw DbError(QStringLiteral("The server returned no date and time."));
        const QDateTime server = serverDateTimeValue(rs);
        // The answer is taken as the time half way through the question.
        const QDateTime answered = QDateTime::currentDateTime();
        // Example: asked at T and answered at T+200 ms, the reply is taken as T+100 ms. A server
        // reading of T+1100 ms then gives an offset of +1000 ms, which now() adds to the local
        // clock.
        m_offsetMs = asked.addMSecs(asked.msecsTo(answered) / 2).msecsTo(server);
        // The offset is stored before known is set, so a reader that sees known as true also finds
        // the refreshed offset.
        m_known = true;
        return true;
    } catch (const DbError &e) {
        reportQueryFailure(e.description());
        return false;
    }
}

void ServerClock::reset()
{
    m_offsetMs = 0;
    m_known = false;
}

// Example: AckCode "AA" and id "123" give "MSA|AA|123||||" followed by CR.
QString GetMSA(const QString &AckCode, const QString &MsgCtrlID)
{
    const QString none;
    return MessageDef::instance().Create_MSA(QStringLiteral("MSA"), AckCode, MsgCtrlID, none, none, none, none);
}
