// relayon-hospital: creates and inspects the embedded hospital.
//
//   relayon-hospital create DIR [--demo]
//   relayon-hospital adduser DIR NAME PASSWORD
//   relayon-hospital sql DIR STATEMENT
//   relayon-hospital demo-ris REQUESTDIR COMPLETEDDIR RESULTDIR [--delay SECONDS] [--once]
//   relayon-hospital demo-lis REQUESTPORT RESULTPORT [--host HOST] [--rate PER_SECOND] [--count N]

#include "Accounts.h"
#include "DemoLis.h"
#include "DemoRis.h"
#include "Hospital.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Prints the synopsis to standard error and returns 2, so a malformed command line exits with a
// different status than a failed statement, which returns 1.
int usage(QTextStream &err)
{
    err << "usage: relayon-hospital create DIR [--demo]\n"
           "       relayon-hospital adduser DIR NAME PASSWORD\n"
           "       relayon-hospital sql DIR STATEMENT\n"
           "       relayon-hospital demo-ris REQUESTDIR COMPLETEDDIR RESULTDIR [--delay SECONDS] [--once]\n"
           "       relayon-hospital demo-lis REQUESTPORT RESULTPORT [--host HOST] [--rate PER_SECOND] [--count N]\n";
    return 2;
}

// A null value becomes an empty cell, and tabs and line breaks become spaces so each row stays on
// one tab-separated line; for example "a\tb" prints as "a b".
QString cellText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    QString s = v.toString();
    s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name; every command takes at least one more argument, so a bare command
    // name goes to usage.
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(err);

    const QString command = args[0];
    // The demo commands are handled first and outside the try block; with too few arguments they
    // fall through and end in usage because no later form matches them.
    if (command == u"demo-ris" && args.size() >= 4) {
        int delay = 5;
        bool once = false;
        // Options start after the three directories; an unknown option, or --delay with no value
        // after it, aborts with usage, and a non-numeric delay reads as 0.
        for (int i = 4; i < args.size(); ++i) {
            if (args[i] == u"--once")
                once = true;
            else if (args[i] == u"--delay" && i + 1 < args.size())
                delay = args[++i].toInt();
            else
                return usage(err);
        }
        return hospitaldb::runDemoRis(args[1], args[2], args[3], delay, once);
    }
    if (command == u"demo-lis" && args.size() >= 3) {
        hospitaldb::DemoLisOptions o;
        // toUInt gives 0 for text that is no number, and the cast keeps the low 16 bits: 65536
        // becomes 0 and is rejected below, while 70000 becomes 4464.
        o.requestPort = quint16(args[1].toUInt());
        o.resultPort = quint16(args[2].toUInt());
        for (int i = 3; i < args.size(); ++i) {
            if (args[i] == u"--host" && i + 1 < args.size())
                o.host = args[++i];
            else if (args[i] == u"--rate" && i + 1 < args.size())
                o.rate = qMax(0.01, args[++i].toDouble());
            else if (args[i] == u"--count" && i + 1 < args.size())
                o.count = args[++i].toInt();
            else
                return usage(err);
        }
        if (o.requestPort == 0 || o.resultPort == 0)
            return usage(err);
        return hospitaldb::runDemoLis(o);
    }
    const QString dir = args[1];
    try {
        // The two-argument test is what selects the demo flag in the call below.
        if (command == u"create" && (args.size() == 2 || (args.size() == 3 && args[2] == u"--demo"))) {
            hospitaldb::Hospital::create(dir, args.size() == 3);
            return 0;
        }
        if (command == u"adduser" && args.size() == 4) {
            hospitaldb::Hospital hospital(dir);
            hospitaldb::addUser(hospital, args[2], args[3]);
            return 0;
        }
        if (command == u"sql" && args.size() == 3) {
            hospitaldb::Hospital hospital(dir);
            const hospitaldb::ResultSet rs = hospital.run(args[2]);
            // A statement that returns no columns prints nothing; otherwise a header line precedes
            // the rows.
            if (!rs.columns.isEmpty()) {
                out << rs.columns.join(u'\t') << '\n';
                for (const QVariantList &row : rs.rows) {
                    QStringList cells;
                    cells.reserve(row.size());
                    for (const QVariant &v : row)
                        cells << cellText(v);
                    out << cells.join(u'\t') << '\n';
                }
            }
            return 0;
        }
    } catch (const hospitaldb::SqlError &e) {
        err << e.description() << '\n';
        return 1;
    }
    // Reached when the command name is unknown or its argument count fits no form above.
    return usage(err);
}
