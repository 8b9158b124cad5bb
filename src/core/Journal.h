#pragma once
// What an engine remembers across a killed process about work under way: for each key (a file,
// an order), the state it reached (one letter) and a text, until the work is finished.
//
// The journal is a text file in the program's directory, appended a line at a time; a line
// reaches the operating system before the next step of the work, so it outlives a killed
// process (a power loss is another matter: the steps that must survive one are synced by
// their owners). Only the open entries are kept in memory, and the file is written anew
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

    explicit Journal(QString path);

    // The state of key (0 when it is not open) and its text.
    char state(const QString &key);
    QString text(const QString &key);
    // Opens or moves on entries, with one write for all of them.
    void set(const QList<Entry> &entries);
    void set(const QString &key, char state, const QString &text = QString()) { set({{key, state, text}}); }
    // Closes entries, with one write for all of them.
    void finish(const QStringList &keys);
    void finish(const QString &key) { finish(QStringList{key}); }

    QList<Entry> openEntries();
    QString path() const { return m_path; }

private:
    void load();
    void append(const QByteArray &lines);
    void rewrite();

    QString m_path;
    bool m_loaded = false;
    QHash<QString, Entry> m_open;
    QFile m_file;
    int m_closedSinceRewrite = 0;
};
