#include "LogViewer.h"

#include "CommLog.h"
#include "Errors.h"
#include "Globals.h"
#include "HL7Header.h"
#include "ServerMonitor.h"
#include "SessionConnection.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>

namespace {

// Line breaks as a text box holds them.
QString boxLineBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

void reportDatabaseFailure(const QString &description)
{
    ReportServerError(description);
    DisplayAndLogError(description);
}

} // namespace

const QStringList &LogViewer::logNames()
{
    static const QStringList names{QStringLiteral("Outgoing"), QStringLiteral("Incoming"), QStringLiteral("Errors"),
                                   QStringLiteral("Connection")};
    return names;
}

LogViewer::LogViewer(QObject *parent)
    : QObject(parent)
{
}

void LogViewer::open()
{
    m_keyword.clear();
    m_searchStart = 1;
    // One question to the server for both the date and the hour, so that they belong together.
    QDateTime when = QDateTime::currentDateTime();
    try {
        when = readHL7TimeStamp(GetServerDateTime(0));
    } catch (const DateError &) {
        // the workstation's clock, as when the server does not answer
    }
    setDateHour(when.date(), when.time().hour());
    loadDatabaseView();
}

void LogViewer::close()
{
    stopLoading();
}

void LogViewer::setDateHour(const QDate &date, int hour)
{
    if (date == m_date && hour == m_hour)
        return;
    m_date = date;
    m_hour = qBound(0, hour, 23);
    emit dateHourChanged();
}

// ---------------------------------------------------------------------------------------
// The database view

QString LogViewer::databaseViewStatement(const QDate &date, int hour)
{
    // The hour's first and last second, as every date goes into SQL.
    const QDateTime start(date, QTime(hour, 0), Qt::UTC);
    return QStringLiteral("Laboratory..Lab_Barcode_GetCommMessages ") + sqlDateTime(start) + u','
           + sqlDateTime(start.addSecs(3599));
}

QStringList LogViewer::renderMessage(const QString &source, const QString &message)
{
    if (message.isEmpty())
        return {};
    const QStringList pieces = message.split(QChar(13));
    if (pieces.size() == 1)
        return {source + u' ' + message};
    // The piece after the last carriage return is not shown.
    QStringList lines;
    lines.reserve(pieces.size() - 1);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        QString shown;
        if (piece.contains(QChar(11)))
            shown = QStringLiteral("<VT>") + piece.mid(1) + QStringLiteral("<CR>");
        else if (piece.contains(QChar(28)))
            shown = QStringLiteral("<FS><CR>");
        else
            shown = piece + QStringLiteral("<CR>");
        lines << source + u' ' + shown;
    }
    return lines;
}

void LogViewer::loadDatabaseView()
{
    stopLoading();
    const quint64 generation = ++m_generation;
    Recordset rows;
    try {
        rows = sessionConnection().open(databaseViewStatement(m_date, m_hour));
    } catch (const DbError &e) {
        reportDatabaseFailure(e.description());
        setText(e.description());
        emit loadFinished();
        return;
    }
    setText(QString());
    if (rows.recordCount() == 0) {
        emit loadFinished();
        return;
    }
    m_rows = std::move(rows);
    m_row = 0;
    m_loading = true;
    emit progressStarted(m_rows.recordCount());
    QTimer::singleShot(0, this, [this, generation] { renderNextRow(generation); });
}

void LogViewer::renderNextRow(quint64 generation)
{
    if (!m_loading || generation != m_generation)
        return;
    appendLines(renderMessage(m_rows.text(m_row, QStringLiteral("Sender")), m_rows.text(m_row, QStringLiteral("Message"))));
    ++m_row;
    emit progressValue(m_row);
    if (m_row < m_rows.recordCount()) {
        QTimer::singleShot(0, this, [this, generation] { renderNextRow(generation); });
        return;
    }
    m_loading = false;
    m_rows = Recordset();
    emit progressFinished();
    emit loadFinished();
}

void LogViewer::stopLoading()
{
    ++m_generation;
    if (!m_loading)
        return;
    m_loading = false;
    m_rows = Recordset();
    emit progressFinished();
}

// ---------------------------------------------------------------------------------------
// The log files

QString LogViewer::readLogText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
    const qint64 size = f.size();
    QByteArray bytes;
    QByteArray notice;
    if (size > kMaxShownBytes) {
        // The logs grow for months: the newest records are the ones looked for.
        if (!f.seek(size - kMaxShownBytes))
            throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
        bytes = f.read(kMaxShownBytes);
        const qsizetype firstBreak = bytes.indexOf('\n');
        if (firstBreak >= 0)
            bytes.remove(0, firstBreak + 1); // from the first whole line on
        notice = "The log file is " + QByteArray::number(size)
                 + " bytes long; only its last 16 MiB are shown, from the first whole line.\r\n";
    } else {
        bytes = f.readAll();
    }
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + f.errorString());
    return QString::fromLatin1(notice + bytes);
}

void LogViewer::showLog(int index)
{
    stopLoading();
    QString text;
    try {
        text = readLogText(commLogFile(index + 1));
    } catch (const FileError &e) {
        text = e.description();
    }
    setText(boxLineBreaks(text));
}

// ---------------------------------------------------------------------------------------
// The shown text and the search

void LogViewer::setText(const QString &text)
{
    m_text = text;
    // New text, new search: an old start would skip the beginning of the new text.
    m_searchStart = 1;
    m_selStart = 0;
    m_selLength = 0;
    emit textReset(m_text);
}

void LogViewer::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QString added = lines.join(u'\n');
    if (!m_text.isEmpty())
        added.prepend(u'\n');
    m_text += added;
    emit textAppended(added);
}

void LogViewer::setKeyword(const QString &keyword)
{
    if (keyword == m_keyword)
        return;
    m_keyword = keyword;
    m_searchStart = 1;
}

bool LogViewer::findNext()
{
    qsizetype at = -1;
    if (!m_keyword.isEmpty() && m_searchStart - 1 < m_text.size())
        at = m_text.indexOf(m_keyword, m_searchStart - 1, Qt::CaseInsensitive);
    if (at < 0) {
        m_searchStart = 1;
        m_selLength = 0;
        emit selectionChanged(m_selStart, 0);
        return false;
    }
    const qsizetype p = at + 1; // 1-based
    m_selStart = at;
    m_selLength = m_keyword.size();
    // The next search starts at the found text's last character; a one-character keyword
    // moves on by one, or it would find the same place again and again.
    m_searchStart = qMax(p - 1 + m_keyword.size(), p + 1);
    emit selectionChanged(m_selStart, m_selLength);
    return true;
}
