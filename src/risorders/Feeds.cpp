#include "Feeds.h"
#include "OrderFiles.h"
#include "OrderMessage.h"

#include "CommLog.h"
#include "Globals.h"
#include "HL7Files.h"
#include "Journal.h"
#include "Metrics.h"
#include "SafeFiles.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

Connection *db()
{
    return &sessionConnection();
}

enum class Feed { Orders, Edits };

RequestFileKind kindOf(Feed feed)
{
    return feed == Feed::Orders ? RequestFileKind::NewOrder : RequestFileKind::EditPatient;
}

// A feed's note in the order journal: its state, and its lines (the temporary file first, as
// every note of that journal has it; then this mark, the request directory, the name the file
// was meant to have and the statement that marks the row).
constexpr char kNoted = 'F';
const QString kFeedNote = QStringLiteral("feed");

struct Note {
    QString temporary;
    QString directory;
    QString name;
    QString mark;
};

QString noteText(const Note &note)
{
    return QStringList{note.temporary, kFeedNote, note.directory, note.name, note.mark}.join(u'\n');
}

std::optional<Note> readFeedNote(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    if (lines.size() != 5 || lines.at(1) != kFeedNote)
        return std::nullopt;
    return Note{lines.at(0), lines.at(2), lines.at(3), lines.at(4)};
}

QString keyPrefix(Feed feed)
{
    return feed == Feed::Orders ? QStringLiteral("feed order ") : QStringLiteral("feed edit ");
}

// The message's key in the order journal: what its mark names.
QString feedKey(Feed feed, const FeedRow &row)
{
    if (!row.noted.isEmpty())
        return row.noted;
    return keyPrefix(feed) + (feed == Feed::Orders ? row.requestNum + u' ' + row.revenueId : row.requestNum.trimmed());
}

// What was told of each message (and, under the empty key, of the journal), so that a fault
// that lasts is told once, not at every poll.
QHash<QString, QString> &told()
{
    static QHash<QString, QString> texts; // the feeds' own
    return texts;
}

void tellOnce(const QString &key, const QString &text)
{
    if (told().value(key) == text)
        return;
    told().insert(key, text);
    DisplayAndLogError(text);
}

// The messages a queue procedure lists (with the RevenueID column where withRevenue); on a
// failure none, the failure traced after failurePrefix and reported as the server's.
QList<FeedRow> readFeed(const QString &statement, const QString &failurePrefix, bool withRevenue)
{
    QList<FeedRow> rows;
    try {
        const Recordset rs = db()->open(statement);
        rows.reserve(rs.recordCount());
        for (int r = 0; r < rs.recordCount(); ++r)
            rows.append({trimSpaces(rs.text(r, QStringLiteral("HL7"))), rs.text(r, QStringLiteral("FileName")),
                         rs.text(r, QStringLiteral("RequestNum")),
                         withRevenue ? rs.text(r, QStringLiteral("RevenueID")) : QString(), QString()});
    } catch (const std::exception &e) {
        const QString text = errorDescription(e);
        TraceLog(failurePrefix + text);
        ReportServerError(text);
        rows.clear();
    }
    return rows;
}

// The feed's messages written but not marked (by their notes), then the listed ones that are not
// among them.
QList<FeedRow> pending(Feed feed, const QString &statement, const QString &failurePrefix, bool withRevenue)
{
    QList<FeedRow> rows;
    QSet<QString> noted;
    try {
        QList<Journal::Entry> entries = orderJournal().openEntries();
        std::sort(entries.begin(), entries.end(),
                  [](const Journal::Entry &a, const Journal::Entry &b) { return a.key < b.key; });
        for (const Journal::Entry &e : std::as_const(entries)) {
            if (e.state != kNoted || !e.key.startsWith(keyPrefix(feed)))
                continue;
            FeedRow row;
            row.noted = e.key;
            if (const std::optional<Note> note = readFeedNote(e.text))
                row.fileName = note->name;
            rows << row;
            noted << e.key;
        }
    } catch (const FileError &e) {
        // Listed all the same: each message is then left unwritten until the journal is read.
        tellOnce(QString(), QStringLiteral("Prepared messages are not written: ") + e.description());
    }
    for (const FeedRow &row : readFeed(statement, failurePrefix, withRevenue))
        if (!noted.contains(feedKey(feed, row)))
            rows << row;
    return rows;
}

// The row of a noted message marked, and its note closed.
void markSent(const QString &key, const QString &name, const QString &mark)
{
    try {
        db()->execute(mark);
        if (TraceEnabled())
            TraceLog(mark);
    } catch (const std::exception &e) {
        tellOnce(key, errorDescription(e) + QStringLiteral(" (the message ") + name
                          + QStringLiteral(" is written; it is marked as sent at the next poll, without a second file)"));
        return;
    }
    told().remove(key);
    try {
        orderJournal().finish(key);
    } catch (const FileError &e) {
        // Marked all the same; the journal is written anew before its next line.
        tellOnce(QString(), QStringLiteral("Prepared messages are not written: ") + e.description());
    }
}

// A noted message whose file did not reach the RIS: its note closed and its temporary file
// removed, so that the row, not marked, is written again at the next poll.
void dropNote(const QString &key, const QString &temporary)
{
    try {
        orderJournal().finish(key);
        QFile::remove(temporary);
    } catch (const FileError &) {
        removeWhenUnnoted(temporary);
    }
}

// A message written before a stop or a fault, whose row is not marked: its file placed when it
// was not yet, its directory entry put on the disk, and the row marked.
void finishNoted(Feed feed, const QString &key)
{
    const std::optional<Note> note = readFeedNote(orderJournal().text(key));
    if (!note) {
        orderJournal().finish(key); // not a note of this program's: nothing to finish
        return;
    }
    const QString path = QDir(note->directory).filePath(note->name);
    try {
        if (QFileInfo::exists(note->temporary)) {
            const QString placed = PlaceRequestFile(note->temporary, path);
            DisplayMessage(kSourceRelayon, QStringLiteral("Successfully Generated - > ") + placed);
            if (feed == Feed::Orders)
                metrics::orderWritten(false);
        } else {
            syncDirectory(note->directory); // placed before the stop
        }
    } catch (const FileError &e) {
        ReportGenerateFailure(kindOf(feed), e.description());
        if (QFileInfo::exists(note->temporary))
            dropNote(key, note->temporary);
        return;
    }
    TraceLog(QStringLiteral("The message ") + path + QStringLiteral(" was written before a stop: marked now"));
    markSent(key, path, note->mark);
}

void fileRow(Feed feed, const FeedRow &row)
{
    Journal &journal = orderJournal();
    const QString key = feedKey(feed, row);
    try {
        if (journal.state(key) == kNoted) {
            finishNoted(feed, key);
            return;
        }
    } catch (const FileError &e) {
        tellOnce(QString(), QStringLiteral("Prepared messages are not written: ") + e.description());
        return;
    }
    if (!row.noted.isEmpty())
        return; // marked and closed since it was listed
    QString why;
    const QString mark = feed == Feed::Orders ? MarkRequestStatement(row.requestNum, row.revenueId)
                                              : MarkEditPatientStatement(row.requestNum, &why);
    if (mark.isEmpty()) {
        tellOnce(key, why);
        return;
    }
    // Nowhere to write it: nothing is written, and nothing marked.
    if (gblRequestDir.trimmed().isEmpty())
        return;
    const RequestFileKind kind = kindOf(feed);
    QString temporary;
    try {
        WriteRequestFile(kind, row.hl7, row.fileName, [&](const QString &written) {
            temporary = written;
            journal.set(key, kNoted, noteText({written, gblRequestDir, requestFileName(row.fileName), mark}));
        });
    } catch (const FileError &e) {
        ReportGenerateFailure(kind, e.description());
        if (temporary.isEmpty())
            return; // nothing written
        if (journal.state(key) != kNoted)
            removeWhenUnnoted(temporary); // its note may be on the disk all the same
        else if (QFileInfo::exists(temporary))
            dropNote(key, temporary); // not placed
        // else placed, its directory entry not on the disk: the note stays, the next poll marks it
        return;
    }
    (kind == RequestFileKind::NewOrder ? gblGenerateFailed : gblEditGenerateFailed) = false;
    removeUnnotedTemporaries();
    if (feed == Feed::Orders)
        metrics::orderWritten(row.hl7.contains(QLatin1String("ORC|CA|")));
    markSent(key, QDir(gblRequestDir).filePath(requestFileName(row.fileName)), mark);
}

} // namespace

QList<FeedRow> PendingRequestMessages()
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("checkRequest"));
    return pending(Feed::Orders, QStringLiteral("RADIOLOGY..spRadioHL7Format '1'"), QStringLiteral("checkRequest  "),
                   true);
}

void FileRequestMessage(const FeedRow &row)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("GenerateHL7File FileName:") + row.fileName + QStringLiteral(" Location:") + gblRequestDir);
    fileRow(Feed::Orders, row);
}

QList<FeedRow> PendingEditPatientMessages()
{
    return pending(Feed::Edits, QStringLiteral("RADIOLOGY..spRadioHL7EditPatient '1'"),
                   QStringLiteral("CheckEditPatient "), false);
}

void FileEditPatientMessage(const FeedRow &row)
{
    if (TraceEnabled())
        TraceLog(QStringLiteral("Edit Patient Found.") + row.hl7 + QStringLiteral(" ") + row.fileName
                 + QStringLiteral(" ") + gblRequestDir);
    fileRow(Feed::Edits, row);
}

void checkRequest()
{
    for (const FeedRow &row : PendingRequestMessages())
        FileRequestMessage(row);
}

void CheckEditPatient()
{
    for (const FeedRow &row : PendingEditPatientMessages())
        FileEditPatientMessage(row);
}

QString MarkRequestStatement(const QString &requestNum, const QString &revenueId)
{
    return QStringLiteral("RADIOLOGY..spRadioHL7Format '2',") + sqlStr(requestNum) + QStringLiteral(",")
           + sqlStr(revenueId);
}

QString MarkEditPatientStatement(const QString &sequenceNo, QString *why)
{
    // The row's key is a number, and goes in as one.
    bool ok = false;
    const qint64 number = sequenceNo.trimmed().toLongLong(&ok);
    if (!ok) {
        if (why)
            *why = QStringLiteral("The patient edit \"") + sequenceNo
                   + QStringLiteral("\" is not written: its sequence number is no number");
        return QString();
    }
    return QStringLiteral("UPDATE  RADIOLOGY..tbMasterHL7 SET    HL7Status = 'X'  WHERE   SequenceNo = ") + sqlInt(number);
}

QDateTime GetServerDate()
{
    const Recordset rs = db()->open(QStringLiteral("SELECT GetDate() as ServerDate"));
    if (rs.recordCount() == 0)
        throw DbError(QStringLiteral("No server date"));
    const QString text = rs.text(0, QStringLiteral("serverdate"));
    return readDatabaseDateTime(text);
}

Recordset GetActiveRevenues()
{
    return db()->open(QStringLiteral(
        "SELECT Revenueid + '-' + Description[Description] FROM Radiology..tbradiologyrevenues WHERE active = '1'"));
}

void ResendOrder(const QString &requestNum, const QString &revenueId)
{
    db()->execute(QStringLiteral("RADIOLOGY..spRadioHL7Format '3',") + sqlStr(requestNum) + QStringLiteral(",")
                  + sqlStr(revenueId));
}
