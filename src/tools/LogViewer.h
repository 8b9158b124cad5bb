#pragma once
// The work of the log viewer, without widgets: the communication messages the laboratory
// database holds for one hour (shown when the viewer opens, for the server's current hour),
// one of the four communication log files instead, and the keyword search over what is shown.
//
// The shown text uses "\n" between lines, as a text box shows them, so that the positions of
// the search are the box's positions. The database view renders one row per turn of the event
// loop; the load reports its progress for the main window's progress bar.

#include "Database.h"

#include <QDate>
#include <QObject>
#include <QStringList>

class LogViewer : public QObject {
    Q_OBJECT
public:
    // The list of logs, by position: the request, result, error and general log (types 1 to 4).
    static const QStringList &logNames();
    // A log file larger than this is shown from its last kMaxShownBytes.
    static constexpr qint64 kMaxShownBytes = 16 * 1024 * 1024;

    explicit LogViewer(QObject *parent = nullptr);

    // The viewer opens: the server's current date and hour, the database view of that hour,
    // and the search from the beginning.
    void open();
    // The viewer closes: a load in progress stops.
    void close();

    QDate date() const { return m_date; }
    int hour() const { return m_hour; }
    void setDateHour(const QDate &date, int hour);

    // Starts the database view of the date and hour set (the rows follow, one per turn).
    void loadDatabaseView();
    static QString databaseViewStatement(const QDate &date, int hour);
    bool loading() const { return m_loading; }
    // The lines a communication message shows as: like the message box, one line per carriage
    // return piece with <VT>, <FS> and <CR>, its line feeds kept.
    static QStringList renderMessage(const QString &source, const QString &message);

    // Shows the log of the list's position (0 "Outgoing" .. 3 "Connection") unchanged, or
    // the error's description when it cannot be read.
    void showLog(int index);
    static QString readLogText(const QString &path); // throws FileError

    QString text() const { return m_text; }

    // The keyword search. A changed keyword starts again at the beginning, as does a miss.
    QString keyword() const { return m_keyword; }
    void setKeyword(const QString &keyword);
    // Finds the keyword, without regard to case, from the search start on; True when found,
    // with the selection's start (0-based) and length.
    bool findNext();
    qsizetype selectionStart() const { return m_selStart; }
    qsizetype selectionLength() const { return m_selLength; }
    qsizetype searchStart() const { return m_searchStart; } // 1-based

signals:
    void textReset(const QString &text);       // the whole text replaced
    void textAppended(const QString &lines);   // lines added at the end
    void selectionChanged(qsizetype start, qsizetype length); // length 0: nothing selected
    void dateHourChanged();
    void progressStarted(int maximum);
    void progressValue(int value);
    void progressFinished();
    void loadFinished();

private:
    void setText(const QString &text);
    void appendLines(const QStringList &lines);
    void renderNextRow(quint64 generation);
    void stopLoading();

    QDate m_date;
    int m_hour = 0;
    QString m_text;
    QString m_keyword;
    qsizetype m_searchStart = 1;
    qsizetype m_selStart = 0;
    qsizetype m_selLength = 0;

    Recordset m_rows;
    int m_row = 0;
    bool m_loading = false;
    quint64 m_generation = 0;
};
