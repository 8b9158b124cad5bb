#pragma once
// Every test runs with its own configuration and data directories, so nothing it does
// reaches the operator's settings, logs or hospital.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

namespace testsupport {

// The program's own settings file in its configuration directory.
inline const QString kProgramSettings = QStringLiteral("KALDRA HL7 Relayon.ini");

// Writes one of the settings files of a program a test runs; configHome is the program's
// XDG_CONFIG_HOME. The program serves its monitoring endpoint on a fixed port unless told
// otherwise, and two tests running side by side would both want that port: the program's own
// settings turn the endpoint off unless they set it up themselves ("[Monitor]").
inline bool writeSettingsFile(const QString &configHome, const QString &name, QByteArray text)
{
    if (name == kProgramSettings && !text.contains("[Monitor]")) {
        if (!text.isEmpty() && !text.endsWith('\n'))
            text += '\n';
        text += "[Monitor]\nEnabled=0\n";
    }
    // Owner-only, as the program keeps a file that holds a password.
    const QString dir = configHome + QStringLiteral("/relayon");
    QFile f(dir + u'/' + name);
    return QDir().mkpath(dir) && f.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && f.write(text) == text.size();
}

// The test's own configuration, data, cache and runtime directories. A test that runs the
// program's engines in its own process (RELAYON_TEST_RUNS_ENGINES) starts with the program's
// settings holding the monitoring endpoint off, as above.
inline QTemporaryDir &isolatedHome()
{
    static QTemporaryDir dir;
    static bool done = [] {
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toLocal8Bit());
#ifdef RELAYON_TEST_RUNS_ENGINES
        if (!writeSettingsFile(dir.path() + QStringLiteral("/config"), kProgramSettings, {}))
            qFatal("cannot write the test's settings");
#endif
        return true;
    }();
    Q_UNUSED(done);
    return dir;
}

// The statement labelled "-- @ name" in the statement corpus (tests/fixtures/corpus/*.sql):
// the line after the label. Empty when no statement has that label.
inline QString corpusStatement(const QString &name)
{
    const QDir corpus(QStringLiteral(RELAYON_FIXTURES "/corpus"));
    const QString label = QStringLiteral("-- @ ") + name;
    for (const QString &file : corpus.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
        QFile f(corpus.filePath(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].trimmed() == label)
                return lines[i + 1];
    }
    return QString();
}

} // namespace testsupport

// QTEST_MAIN with isolated XDG directories set before the application object exists
// (RELAYON_TEST_MAIN needs <QApplication> included by the test).
#define RELAYON_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char **argv)                                                           \
    {                                                                                         \
        testsupport::isolatedHome();                                                          \
        QApplication app(argc, argv);                                                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                              \
        TestClass tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                            \
        return QTest::qExec(&tc, argc, argv);                                                 \
    }

#define RELAYON_CORE_TEST_MAIN(TestClass)                                                     \
    int main(int argc, char **argv)                                                           \
    {                                                                                         \
        testsupport::isolatedHome();                                                          \
        QCoreApplication app(argc, argv);                                                     \
        TestClass tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                            \
        return QTest::qExec(&tc, argc, argv);                                                 \
    }
