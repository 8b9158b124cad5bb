#pragma once
// What the result poll remembers across restarts, so that no result is stored twice: for
// each result file whose storage has begun, whether its result was committed, until the file
// is archived, deleted or set aside.
//
// A file is known by its name and the hash of its content. The journal is a text file in the
// program's directory, appended a line at a time ("S", "C" or "D", a blank and the key); a
// line reaches the operating system before the next step, so it outlives a killed process.
// Only the open entries are kept in memory, and the file is written anew without the closed
// ones at start and whenever they pile up.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>

class ResultJournal {
public:
    enum State : char {
        None = 0,      // never begun, or finished
        Storing = 'S', // storage begun: after a stop here, whether it was committed is unknown
        Stored = 'C',  // the result is committed; the file is still to be archived
    };

    explicit ResultJournal(QString path);

    static QString keyOf(const QString &fileName, const QByteArray &content);

    State state(const QString &key);
    void storing(const QString &key);
    void stored(const QString &key);
    void finished(const QString &key);

    QString path() const { return m_path; }
    int openEntries() { load(); return int(m_open.size()); }

private:
    void load();
    void append(char state, const QString &key);
    void rewrite();

    QString m_path;
    bool m_loaded = false;
    QHash<QString, char> m_open;
    QFile m_file;
    int m_closedSinceRewrite = 0;
};
