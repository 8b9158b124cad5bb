#pragma once
// What an engine remembers across a stop (a kill, a power cut) about work under way: for each
// key (a file, an order), the state it reached (one letter) and a text, until the work is
// finished.
//
// The journal is a text file in the program's directory, its owner's alone, appended a line at
// a time. What a write promises:
// - Sync::Now (the default): the lines are on the disk when the call returns, so a step taken
//   after it (a commit, a rename) is never found after a power cut without them.
// - Sync::Later: the lines reach the operating system (they outlive a killed process) and the
//   disk with the next Sync::Now write; a power cut may take them. For a state that only saves
//   work after a power cut, never one that another step relies on.
// A finish line is on the disk no sooner than the work it ends only when that work is: a
// caller whose finish must not outlive a removal or a rename flushes that first.
//
// A write that fails throws FileError and changes nothing the journal answers: set() opens or
// moves on no entry, finish() closes its entries all the same (the work is done). The file may
// then hold part of what failed; it is written anew from what the journal holds before the
// next line is added. Only the open entries are kept in memory, and the file is written anew
// without the finished ones at the first use and whenever they pile up.

#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class Journal {
public:
    struct Entry {
        QString key;
        char state = 0;
        QString text;
    };
    enum class Sync { Now, Later };

    explicit Journal(QString path);
    ~Journal();
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // The state of key (0 when it is not open) and its text. The first use reads the file and
    // throws FileError when it is there but cannot be read or written anew: what is open is
    // then not known, and no work that relies on it may go on.
    char state(const QString &key);
    QString text(const QString &key);
    // Opens or moves on entries, with one write for all of them. Throws FileError.
    void set(const QList<Entry> &entries, Sync sync = Sync::Now);
    void set(const QString &key, char state, const QString &text = QString(), Sync sync = Sync::Now)
    {
        set({{key, state, text}}, sync);
    }
    // Closes entries, with one write for all of them. Throws FileError (the entries are closed).
    void finish(const QStringList &keys, Sync sync = Sync::Now);
    void finish(const QString &key, Sync sync = Sync::Now) { finish(QStringList{key}, sync); }

    QList<Entry> openEntries();
    QString path() const { return m_path; }

private:
    void load();
    void append(const QByteArray &lines, Sync sync);
    void rewrite();
    void closeFile();

    QString m_path;
    bool m_loaded = false;
    bool m_stale = false; // the file may not say what the journal holds: written anew first
    QHash<QString, Entry> m_open;
    int m_fd = -1;
    int m_closedSinceRewrite = 0;
};
