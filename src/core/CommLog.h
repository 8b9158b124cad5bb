#pragma once
// What the program reports, and where: the communication log files in the program's
// directory, the message window's message box, and the "Log" and "Error Log" trace windows.
// The message box and the trace windows are engines here; their windows bind to them.

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <vector>

class QTimer;

// The program's directory: $XDG_DATA_HOME/relayon (created on first use).
QString programDirectory();

// Communication log record types.
enum CommLogType { kLogRequest = 1, kLogResult = 2, kLogError = 3, kLogGeneral = 4 };

// The file a record of this type goes to, in the program's directory.
QString commLogFile(int type);

// Each file is rotated when the next record would take it past the limit: "X.log" becomes
// "X.log.1", the older ones move up one number to ".5", and the oldest goes; the record then
// starts the new "X.log". A record is never split between files, and when the rotation cannot
// be made the record is appended all the same.
inline constexpr qint64 kCommLogDefaultLimit = 64 * 1024 * 1024;
inline constexpr int kCommLogKeep = 5;
void SetCommLogLimit(qint64 maxBytes); // the process's limit; kCommLogDefaultLimit until set
qint64 CommLogLimit();

// Appends one record, or nothing when the description is empty or only blanks.
void WriteCommLog(const QString &sender, const QString &description, int type, const QString &socket,
                  const QString &receiver);

// The same with the description as Latin-1 pieces written one after the other, never copied.
void WriteCommLog(const QString &sender, const QByteArrayList &description, int type, const QString &socket,
                  const QString &receiver);

// The same record, written at the end of the current event-loop turn together with the
// other records of the turn (one append per file instead of one per record), so that a
// stream of messages is not limited by its log. Records of one thread keep their order, also
// with those that WriteCommLog writes at once. Without an application the record is written
// at once.
void WriteCommLogDeferred(const QString &sender, const QString &description, int type, const QString &socket,
                          const QString &receiver);
// The same with the description as Latin-1 pieces written one after the other (a received
// message and its acknowledgement go in without being copied or turned into text).
void WriteCommLogDeferred(const QString &sender, const QByteArrayList &description, int type, const QString &socket,
                          const QString &receiver);
// Writes the records still waiting of the calling thread (the end of the turn, the end of the
// process, tests). Any thread may log; each writes its own records at the end of its turns.
void FlushCommLog();

// The record text exactly as written (Latin-1 when stored), for the log viewer and tests.
QString commLogRecord(const QString &sender, const QString &description, int type, const QString &socket,
                      const QString &receiver, const QDateTime &when);

// The local date and time format of records and trace lines.
QString generalDateTime(const QDateTime &when);

// The message box of the message window: a bounded log of lines, the newest last. Adding a
// line costs an append to a ring of at most kMaxLines lines and kMaxChars characters (the
// oldest go), each cut at kMaxLineChars with a note of what was cut (the messages themselves
// stay whole on the wire and in the files). Any
// thread may add lines (the workstation links run on their own); changed() is emitted on the
// box's own thread at most kRefreshMs apart, and the window shows the lines through a view
// that lays out only those in sight.
class MessageBox : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10000;
    static constexpr qsizetype kMaxLineChars = 4096;
    static constexpr qsizetype kMaxChars = 4 * 1024 * 1024;
    static constexpr int kRefreshMs = 100;
    static MessageBox &instance();

    // What a text is: the program's own report, or the body of a message (HL7 text received
    // or sent), which the service leaves out of its standard output unless asked.
    enum class Content { Report, Body };

    // Adds Message with its source as the message window shows it (HL7 framing characters
    // rendered as <VT>, <FS> and <CR>). It processes no events: callers are in the middle of
    // a unit of work.
    void display(const QString &source, QStringView message, Content content = Content::Report);
    void clear();

    // The lines held, oldest first (a copy).
    QStringList lines() const;
    QString text() const { return lines().join(QStringLiteral("\r\n")); }

    // For a view: every line added gets the next sequence number. first() is the number of
    // the oldest line held, end() one past the newest; line(n) is empty for a number no
    // longer (or not yet) held. clears() counts the clears.
    quint64 first() const;
    quint64 end() const;
    QString line(quint64 sequence) const;
    quint64 clears() const;

    // Every line added is also written to standard output (the program without a display),
    // a batch at every refresh; bodies only when echoBodies is set.
    void setEchoToStdout(bool on, bool echoBodies = true);
    // Writes what waits for standard output (the end of the process).
    void flushEcho();

signals:
    void changed(); // lines added or the box cleared since the last signal
    void cleared();

private:
    MessageBox();
    void addLine(QString line, Content content); // with m_mutex held
    void scheduleRefresh();
    void refresh();

    struct Line {
        QString text;
        Content content = Content::Report;
    };
    mutable QMutex m_mutex;
    std::vector<Line> m_ring; // kMaxLines slots, filled in order
    quint64 m_first = 0;      // sequence number of the oldest line held
    quint64 m_end = 0;        // one past the newest
    quint64 m_clears = 0;
    qsizetype m_chars = 0; // of the lines held
    bool m_echo = false;
    bool m_echoBodies = true;
    QByteArray m_echoPending;
    std::atomic<bool> m_refreshPending{false};
    QTimer *m_refresh = nullptr;
    qint64 m_lastRefresh = 0;
};

void DisplayMessage(const QString &source, const QString &message);
// An error of the program's own: shown in the message box (as "RELAYON: ") and then written to
// the error log.
void DisplayAndLogError(const QString &description);
// The same for the body of a message: an HL7 message received or sent, an acknowledgement.
void DisplayBody(const QString &source, QStringView message);

// A trace window's text: newest line first, except lines appended at the bottom.
class TraceModel : public QObject {
    Q_OBJECT
public:
    static TraceModel &log();   // "Log"
    static TraceModel &error(); // "Error Log"

    // The window keeps at most kMaxLines lines and kMaxChars characters of them; the oldest
    // go first. A line is often a whole statement, with a report in it: a line count alone
    // does not bound the memory. A single line longer than the budget is cut to it.
    static constexpr int kMaxLines = 10000;
    static constexpr qsizetype kMaxChars = 1 << 20;

    void add(const QString &text, int position);
    void clear();
    QString text() const { return m_lines.join(QStringLiteral("\r\n")); }
    const QStringList &lines() const { return m_lines; }
    QString caption() const { return m_caption; }

signals:
    void changed(); // the window shows itself and its text
    void cleared();

private:
    explicit TraceModel(QString caption) : m_caption(std::move(caption)) {}
    QString m_caption;
    QStringList m_lines; // in the order shown
    qsizetype m_chars = 0; // of m_lines
};

void TraceLog(const QString &text, int position = 0);
void TraceError(const QString &text, int position = 0);

// The main window's "Trace" check box (setting HL7Relayon/Trace): steps of normal work are
// traced only while it is ticked.
bool TraceEnabled();
void SetTraceEnabled(bool on);
