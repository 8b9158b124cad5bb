#pragma once
// A demo hospital on disk as the engines' session connection, a connection wrapper that
// records every statement and fails the ones asked for, and a recorder of the engines' boxes.

#include "CodeTableEngine.h"
#include "CommLog.h"
#include "Database.h"
#include "EmbeddedConnection.h"
#include "ForwardingConnection.h"
#include "Hospital.h"
#include "SessionConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class RecordingConnection : public ForwardingConnection {
public:
    explicit RecordingConnection(Connection *inner) : ForwardingConnection(*inner) {}
    QStringList failOn; // statements containing one of these fail
    QStringList sent;

protected:
    void check(const QString &sql) override
    {
        sent << sql;
        for (const QString &text : std::as_const(failOn))
            if (sql.contains(text))
                throw DbError(QStringLiteral("Violation of UNIQUE KEY constraint: ") + text);
    }
};

struct LabHospital {
    QTemporaryDir dir;
    std::unique_ptr<EmbeddedConnection> embedded;
    std::unique_ptr<RecordingConnection> db;

    LabHospital()
    {
        hospitaldb::Hospital::create(dir.path(), true);
        embedded = std::make_unique<EmbeddedConnection>(dir.path());
        db = std::make_unique<RecordingConnection>(embedded.get());
        setSessionConnectionOverride(db.get());
    }
    ~LabHospital() { setSessionConnectionOverride(nullptr); }

    // The statements sent that contain text.
    QStringList sentWith(const QString &text) const { return db->sent.filter(text); }
    QStringList column(const QString &sql, const QString &name) const
    {
        const Recordset rs = embedded->open(sql);
        QStringList out;
        for (int i = 0; i < rs.recordCount(); ++i)
            out << rs.text(i, name);
        return out;
    }
    QString value(const QString &sql) const
    {
        const Recordset rs = embedded->open(sql);
        return rs.recordCount() ? rs.text(0, 0) : QString();
    }
    void execute(const QString &sql) const { embedded->execute(sql); }
};

// Records every box; questions are answered from `answers` (Yes when it runs out).
struct BoxRecorder {
    QList<CodeTableBox> shown;
    QList<CodeTableBox> asked;
    QList<bool> answers;

    CodeTableBoxes boxes()
    {
        CodeTableBoxes b;
        b.show = [this](const CodeTableBox &box) { shown << box; };
        b.ask = [this](const CodeTableBox &box) {
            asked << box;
            return answers.isEmpty() ? true : answers.takeFirst();
        };
        return b;
    }
    void clear()
    {
        shown.clear();
        asked.clear();
        answers.clear();
    }
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    QString lastCaption() const { return shown.isEmpty() ? QString() : shown.last().caption; }
};

// The text of the error log (type 3 records).
inline QString errorLogText()
{
    QFile f(commLogFile(kLogError));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll());
}

// The line of the engine's grid whose column holds text, or -1.
inline int lineOf(const CodeTableEngine &e, int column, const QString &text)
{
    for (int i = 0; i < e.lines().size(); ++i)
        if (e.cell(i, column) == text)
            return i;
    return -1;
}
