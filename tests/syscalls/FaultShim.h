#pragma once
// The fault shim (faultshim.c) in a test: preloaded into the test itself, or into a program the
// test runs, and told which call to fail on which file.

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace faultshim {

inline const char *library()
{
    return RELAYON_FAULTSHIM;
}

// The variables that preload the shim into a process (the sanitizers let it come first).
inline void preloadInto(QProcessEnvironment &env)
{
    env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(library()));
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
}

// Starts the test again with the shim preloaded, unless it is.
inline void preloadIntoThisTest(char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, library()))
        return;
    ::setenv("LD_PRELOAD", library(), 1);
    const char *asan = std::getenv("ASAN_OPTIONS");
    const QByteArray options = (asan && *asan ? QByteArray(asan) + ':' : QByteArray()) + "verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", options.constData(), 1);
    ::execv("/proc/self/exe", argv);
}

// While it lives, the next `times` calls of `calls` (comma-separated) on a file whose path
// matches pattern fail with EIO, in this process and the programs it starts.
class Fault {
public:
    Fault(const QString &calls, const QString &pattern, int times = 1)
    {
        ::setenv("RELAYON_FAULT_CALLS", calls.toLocal8Bit().constData(), 1);
        ::setenv("RELAYON_FAULT_PATH", pattern.toLocal8Bit().constData(), 1);
        ::setenv("RELAYON_FAULT_TIMES", QByteArray::number(times).constData(), 1);
        ::setenv("RELAYON_FAULT_LOG", QFile::encodeName(m_dir.filePath(QStringLiteral("log"))).constData(), 1);
        ++generation(); // a Fault of the same settings again counts afresh
        ::setenv("RELAYON_FAULT_GENERATION", QByteArray::number(generation()).constData(), 1);
    }
    ~Fault()
    {
        for (const char *v : {"RELAYON_FAULT_CALLS", "RELAYON_FAULT_PATH", "RELAYON_FAULT_TIMES", "RELAYON_FAULT_LOG",
                              "RELAYON_FAULT_DELAY_MS", "RELAYON_FAULT_ERRNO"})
            ::unsetenv(v);
    }
    // The matching calls first wait ms (a slow disk); then they fail, or, with made, are made.
    // Set before the calls come (the variables are read at every call).
    void slow(int ms, bool made)
    {
        ::setenv("RELAYON_FAULT_DELAY_MS", QByteArray::number(ms).constData(), 1);
        if (made)
            ::setenv("RELAYON_FAULT_ERRNO", "0", 1);
    }
    Fault(const Fault &) = delete;
    Fault &operator=(const Fault &) = delete;

    // The calls made to fail so far, one line each ("fdatasync /path").
    QStringList failed() const
    {
        QFile f(m_dir.filePath(QStringLiteral("log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    static int &generation()
    {
        static int n = 0;
        return n;
    }
    QTemporaryDir m_dir;
};

} // namespace faultshim

// RELAYON_CORE_TEST_MAIN with the shim preloaded.
#define RELAYON_FAULT_TEST_MAIN(TestClass)                                                    \
    int main(int argc, char **argv)                                                           \
    {                                                                                         \
        faultshim::preloadIntoThisTest(argv);                                                 \
        testsupport::isolatedHome();                                                          \
        QCoreApplication app(argc, argv);                                                     \
        TestClass tc;                                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                                            \
        return QTest::qExec(&tc, argc, argv);                                                 \
    }
