// relayon-hospital: creates and inspects the embedded hospital.
//
//   relayon-hospital create DIR [--demo]
//   relayon-hospital adduser DIR NAME [--employee ID]
//   relayon-hospital adduser --server HOST [--database DB] [--user LOGIN] NAME [--employee ID]
//   relayon-hospital sql DIR STATEMENT
//   relayon-hospital add-requests DIR COUNT
//   relayon-hospital demo-ris REQUESTDIR COMPLETEDDIR RESULTDIR [--delay SECONDS] [--once]
//   relayon-hospital demo-lis REQUESTPORT RESULTPORT [--host HOST] [--rate PER_SECOND] [--count N]

#include "Accounts.h"
#include "DemoLis.h"
#include "Database.h"
#include "DemoRequests.h"
#include "DemoRis.h"
#include "Hospital.h"
#include "OperatorAccounts.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// Prints the synopsis to standard error and returns 2, the exit status that every malformed
// command line passes straight back from main.
int usage(QTextStream &err)
{
    err << "usage: relayon-hospital create DIR [--demo]\n"
           "       relayon-hospital adduser DIR NAME [--employee ID]\n"
           "       relayon-hospital adduser --server HOST [--database DB] [--user LOGIN] NAME [--employee ID]\n"
           "         (the operator's password asked on the terminal, or one line of standard input; with\n"
           "         --server the login's password first, unless RELAYON_DB_PASSWORD holds it)\n"
           "       relayon-hospital sql DIR STATEMENT\n"
           "       relayon-hospital add-requests DIR COUNT   (about COUNT pending requests, copied from the demo's)\n"
           "       relayon-hospital demo-ris REQUESTDIR COMPLETEDDIR RESULTDIR [--delay SECONDS] [--once]\n"
           "       relayon-hospital demo-lis REQUESTPORT RESULTPORT [--host HOST] [--rate PER_SECOND] [--count N]\n";
    return 2;
}

// A null value becomes an empty cell. Tabs and line ends become spaces so that each row stays on
// one line and its columns stay split by tabs; for example "a\tb\nc" prints as "a b c".
QString cellText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    QString s = v.toString();
    s.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return s;
}

// Secrets read from the terminal without echo, or, when standard input is not a terminal, one
// line each from it: never from the arguments, which every user of the machine can see.
class SecretInput {
public:
    explicit SecretInput(QTextStream &err) : m_err(err), m_terminal(isatty(STDIN_FILENO)) {}
    bool terminal() const { return m_terminal; }

    // Echo is switched off only around the one readLine, and the saved settings are put back right
    // after it. A newline is then written because the Enter the user typed was not echoed. A
    // trailing CR is dropped so that piped text with CRLF line ends gives the same password.
    QString read(const QString &prompt)
    {
        termios saved{};
        if (m_terminal) {
            m_err << prompt << Qt::flush;
            tcgetattr(STDIN_FILENO, &saved);
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        QString line = m_in.readLine();
        if (m_terminal) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            m_err << "\n" << Qt::flush;
        }
        if (line.endsWith(u'\r'))
            line.chop(1);
        return line;
    }

private:
    QTextStream &m_err;
    // One stream serves every read, so with piped input the second read takes the line after the
    // first.
    QTextStream m_in{stdin};
    bool m_terminal;
};

// adduser: on the embedded hospital in a directory, or on the SQL Server the options name.
int addUser(const QStringList &args, QTextStream &err)
{
    QStringList positional;
    QString employee;
    ConnectionParams params;
    bool server = false;
    // An option counts only when another argument follows it. Otherwise a trailing "--employee"
    // falls through to the startsWith("--") branch and the usage is shown.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == u"--employee" && hasValue)
            employee = args[++i];
        else if (a == u"--server" && hasValue) {
            params.server = args[++i];
            server = true;
        } else if (a == u"--database" && hasValue)
            params.database = args[++i];
        else if (a == u"--user" && hasValue)
            params.user = args[++i];
        else if (a.startsWith(u"--"))
            return usage(err);
        else
            positional << a;
    }
    // One positional more than expected is taken as a password typed on the command line. For
    // example, "adduser DIR NAME PASS" gives three without --server, and it gets its own refusal
    // rather than the usage.
    if (positional.size() == (server ? 2 : 3)) {
        err << "relayon-hospital adduser: the password is not taken from the command line; it is asked on the "
               "terminal, or read from standard input\n";
        return 2;
    }
    if (positional.size() != (server ? 1 : 2))
        return usage(err);
    const QString name = positional.last();
    SecretInput input(err);
    // The login's password first (from the environment when it is there), then the operator's.
    if (server && !params.user.isEmpty() && !params.isEmbedded())
        params.password = qEnvironmentVariableIsSet("RELAYON_DB_PASSWORD") ? qEnvironmentVariable("RELAYON_DB_PASSWORD")
                                                                           : input.read(QStringLiteral("Password of the database login: "));
    const QString password = input.read(QStringLiteral("Password for ") + name + QStringLiteral(": "));
    if (password.isEmpty()) {
        err << "relayon-hospital adduser: no password given\n";
        return 1;
    }
    // The confirmation is asked only on a terminal; piped input gives exactly one line for each
    // password.
    if (input.terminal() && input.read(QStringLiteral("The same password again: ")) != password) {
        err << "relayon-hospital adduser: the two passwords differ\n";
        return 1;
    }
    try {
        // With neither --server nor --employee, the directory is opened as a Hospital. With
        // --employee, the directory goes through openConnection in the same way a server name
        // does.
        if (!server && employee.isEmpty()) {
            hospitaldb::Hospital hospital(positional[0]);
            hospitaldb::addUser(hospital, name, password);
            return 0;
        }
        if (!server)
            params.server = positional[0];
        std::unique_ptr<Connection> connection;
        // This inner catch names the target of a failed connection. A DbError from
        // setOperatorPassword reaches the outer catch instead, which prints only its description.
        try {
            connection = openConnection(params);
        } catch (const DbError &e) {
            err << "Cannot connect to " << (params.isEmbedded() ? params.embeddedDirectory() : params.server) << ": "
                << e.description() << '\n';
            return 1;
        }
        setOperatorPassword(*connection, name, password, employee);
        return 0;
    } catch (const DbError &e) {
        err << e.description() << '\n';
    } catch (const hospitaldb::SqlError &e) {
        err << e.description() << '\n';
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The program's own name is dropped. Every command needs at least its first operand, so fewer
    // than two arguments means usage.
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage(err);

    const QString command = args[0];
    // demo-ris needs its three directories at indexes 1 to 3, and its options start at 4. The
    // delay defaults to 5 seconds, and a --delay value that is not a number gives 0.
    if (command == u"demo-ris" && args.size() >= 4) {
        int delay = 5;
        bool once = false;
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
        // toUInt gives 0 for text that is not a number, and the cast keeps only the low 16 bits,
        // so 70000 becomes 4464. A 0 port is refused after the options are read.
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
    // The remaining commands take args[1] as the directory. The exception is adduser, which parses
    // args.mid(1) itself because with --server there is no directory.
    const QString dir = args[1];
    try {
        // Only "create DIR" and "create DIR --demo" match; the demo flag is simply whether a third
        // argument is present.
        if (command == u"create" && (args.size() == 2 || (args.size() == 3 && args[2] == u"--demo"))) {
            hospitaldb::Hospital::create(dir, args.size() == 3);
            return 0;
        }
        if (command == u"add-requests" && args.size() == 3) {
            hospitaldb::Hospital hospital(dir);
            // A COUNT below 1, or one that is not a number, becomes 1. The exit status is 1 when
            // no request ends up pending.
            const int pending = hospitaldb::addDemoRequests(hospital, qMax(1, args[2].toInt()));
            out << pending << " requests pending" << Qt::endl;
            return pending > 0 ? 0 : 1;
        }
        if (command == u"adduser")
            return addUser(args.mid(1), err);
        if (command == u"sql" && args.size() == 3) {
            hospitaldb::Hospital hospital(dir);
            const hospitaldb::ResultSet rs = hospital.run(args[2]);
            // A statement that returns no columns prints nothing and still succeeds; otherwise a
            // tab-separated header precedes the rows.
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
    // A known command with the wrong number of arguments, or an unknown command, ends here.
    return usage(err);
}
