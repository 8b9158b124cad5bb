// Hostile input through every way a value from outside reaches a statement or a file name: the
// result and completion files, the manual input, a message received on the result port, the
// request search and the browse find boxes, the export filters, a code table, the control
// panel, the file names of the messages the radiology database prepares (the request and the
// patient-edit feeds) and the names of its revenue table. One table of payloads; for each
// payload and each path:
// - every statement runs as the one statement it was built as: the payload never stands
//   outside a string literal, the embedded hospital (which refuses a second statement) raises
//   no error, no table loses a row, and the error log holds no syntax error;
// - every file the path writes or moves lands in its own directory;
// - where the value is stored, it is stored as given, with the rules of that path: the
//   result poll and the manual input take a message as the intake takes a file (every
//   apostrophe becomes a backquote, CR and LF end segments, so the value ends there), the
//   control panel's "Go Test" hands its text on unchanged (only CR ends a segment), the
//   links store a received message byte for byte but for the apostrophes;
// - a search finds what begins with the text typed; wildcards typed into a find box work
//   as wildcards (as the server reads them), and match no more than they say.
//
//
// Dates have a table of their own: what an operator types into a date box, at the bounds of a
// range (after date inclusive, before date exclusive) through the export, the order generator
// and the request search; and a result stamped in the hour a daylight-saving change skips.
//
// HL7 files are single-byte (Latin-1). A result file written in UTF-8 is read byte for byte
// and its bytes are stored as the Latin-1 characters they are; a message typed in the manual
// input that holds characters beyond Latin-1 is refused with the characters named, not
// written with question marks.

#include "BrowseEngine.h"
#include "CommLog.h"
#include "ControlPanel.h"
#include "Database.h"
#include "Dates.h"
#include "ExportResults.h"
#include "Feeds.h"
#include "ForwardingConnection.h"
#include "Globals.h"
#include "HL7Files.h"
#include "Hospital.h"
#include "InstrumentTable.h"
#include "ManualInput.h"
#include "MessagePolls.h"
#include "OrderGenerator.h"
#include "PatientSearch.h"
#include "ResultIntake.h"
#include "RevenueTable.h"
#include "SafeFiles.h"
#include "SessionConnection.h"
#include "Settings.h"
#include "Startup.h"
#include "TestSupport.h"
#include "UserSession.h"
#include "WorkstationLinks.h"

#include <QApplication>
#include <QDirIterator>
#include <QSet>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// The session's connection, keeping every statement and every failure of the database.
class RecordingConnection : public ForwardingConnection {
public:
    using ForwardingConnection::ForwardingConnection;
    QStringList statements;
    QStringList failures; // the statement, then the database's description

    Recordset open(const QString &sql) override
    {
        return recordingFailure(sql, [&] { return ForwardingConnection::open(sql); });
    }
    int execute(const QString &sql) override
    {
        return recordingFailure(sql, [&] { return ForwardingConnection::execute(sql); });
    }

protected:
    void check(const QString &sql) override { statements << sql; }

private:
    template <typename F>
    auto recordingFailure(const QString &sql, F &&f) -> decltype(f())
    {
        try {
            return f();
        } catch (const DbError &e) {
            failures << sql.left(300) + QStringLiteral(" -> ") + e.description();
            throw;
        }
    }
};

// The statement with every string literal ('...', N'...') taken out: what the server parses
// as statement text.
QString outsideLiterals(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] != u'\'') {
            out += sql[i];
            continue;
        }
        for (++i; i < sql.size(); ++i) {
            if (sql[i] == u'\'') {
                if (i + 1 < sql.size() && sql[i + 1] == u'\'')
                    ++i;
                else
                    break;
            }
        }
        out += QStringLiteral("''");
    }
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isLatin1(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// A message as a system outside writes it: Latin-1, or UTF-8 when it holds more than that.
QByteArray outsideBytes(const QString &text)
{
    return isLatin1(text) ? text.toLatin1() : text.toUtf8();
}

// What the intake stores of a value that stands alone in its field: the value ends at the
// first segment end, then loses its blanks at both ends (the markers around the payloads keep
// them from mattering).
QString storedValue(QString value, bool lineFeedEndsSegment, bool backquotes)
{
    qsizetype end = value.indexOf(u'\r');
    if (lineFeedEndsSegment) {
        const qsizetype lf = value.indexOf(u'\n');
        if (lf >= 0 && (end < 0 || lf < end))
            end = lf;
    }
    if (end >= 0)
        value.truncate(end);
    if (backquotes)
        value.replace(u'\'', u'`');
    return value.trimmed();
}

// A file as the RIS leaves it: whole, and last written a while ago.
void writeSettled(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush());
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
}

// Every file under dir (hidden ones too).
QSet<QString> filesUnder(const QString &dir)
{
    QSet<QString> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QFileInfo(it.next()).absoluteFilePath());
    return files;
}

// A result message of demo request 10001 (chest PA of patient 100201, visit 240101) with
// family name and report text as given.
QString resultMessage(const QString &familyName, const QString &report, const QString &extra = QString())
{
    return QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORU^R01|MSG0001|P|2.3\r"
                          "PID|||100201||")
           + familyName
           + QStringLiteral("^ANA\r"
                            "PV1||I|301-A||||1010^MERCADO^ELISA||||||||||||240101\r"
                            "ORC|RE|10001XR|||||||20240105123000\r"
                            "OBR|1|10001XR||CR88^CHEST PA|||20240105130000|||||||||||||||20240105131000||CR||||||||"
                            "1001^^DR MANALO^1001\r"
                            "OBX|1|TX|CR88||")
           + report + QStringLiteral("||||||F\r") + extra
           + QStringLiteral("OBX|2|TX|CR88||Radiologist  : DR MANALO||||||F\r");
}

const QString kRequest = QStringLiteral("10001");

} // namespace

class TestHostileInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void resultFile_data() { payloads(); }
    void resultFile();
    void completionFile_data() { payloads(); }
    void completionFile();
    void manualInput_data() { payloads(); }
    void manualInput();
    void socketMessage_data() { payloads(); }
    void socketMessage();
    void requestSearch_data() { payloads(); }
    void requestSearch();
    void exportFilters_data() { payloads(); }
    void exportFilters();
    void codeTable_data() { payloads(); }
    void codeTable();
    void controlPanel_data() { payloads(); }
    void controlPanel();
    void feedFileNames_data() { payloads(); }
    void feedFileNames();
    void revenueIdentifiers_data() { payloads(); }
    void revenueIdentifiers();
    void datesAtRangeBounds_data();
    void datesAtRangeBounds();
    void resultInADaylightSavingGap();

private:
    static void payloads();
    QString dir(const char *name) const { return m_root.filePath(QLatin1String(name)); }
    Connection &hospital() const { return *gblUser->SQLConnection(); }
    QString value(const QString &sql) const;
    int rows(const QString &sql) const { return hospital().open(sql).recordCount(); }
    QString storedReport() const;
    // Statements, tables, error log and files after a path has run with payload: files new
    // since init may only be in one of the directories given.
    void verifyContained(const QStringList &fileDirectories);

    QTemporaryDir m_root;
    std::unique_ptr<RecordingConnection> m_recorder;
    QHash<QString, int> m_tableRows; // table -> rows at the start
    QSet<QString> m_filesBefore;
};

void TestHostileInput::payloads()
{
    QTest::addColumn<QString>("payload");
    QTest::newRow("apostrophe") << QStringLiteral("O'BRIEN");
    QTest::newRow("double quote") << QStringLiteral("say \"cheese\"");
    QTest::newRow("statement break") << QStringLiteral("'; DROP TABLE Radiology..tbXRResult; --");
    QTest::newRow("tautology") << QStringLiteral("1' OR '1'='1");
    QTest::newRow("line comment") << QStringLiteral("x -- y");
    QTest::newRow("block comment") << QStringLiteral("x /* y */ z");
    QTest::newRow("unclosed comment") << QStringLiteral("x /* y");
    QTest::newRow("backslashes") << QStringLiteral("C:\\dir\\sub\\ \\");
    QTest::newRow("percent") << QStringLiteral("%");
    QTest::newRow("underscore") << QStringLiteral("_");
    QTest::newRow("brackets") << QStringLiteral("[A-Z]%");
    QTest::newRow("path") << QStringLiteral("../../../x");
    QTest::newRow("NUL") << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B"));
    QTest::newRow("control characters") << QStringLiteral("A\x01" "B\x07" "C\x1B" "D\x7F" "E\tF");
    QTest::newRow("line breaks") << QStringLiteral("A\rB\nC");
    QTest::newRow("long field") << QStringLiteral("O'").repeated(50000);
    QTest::newRow("Latin-1") << QStringLiteral("Pe\u00F1a M\u00FCller \u00C6\u00D8\u00C5 \u00DF");
    QTest::newRow("beyond Latin-1") << QStringLiteral("\u738B \U0001F600 O\u02BCB");
}

void TestHostileInput::initTestCase()
{
    const QString hospitalDir = dir("hospital");
    hospitaldb::Hospital::create(hospitalDir, true);
    for (const char *d : {"results", "completed", "moved", "moved/bak", "requests", "inbox", "manual", "state"})
        QVERIFY(QDir().mkpath(dir(d)));
    // The settings the control panel's Apply loads again.
    WriteSetting(kAppCurrentUser, "Connection", "Server", hospitalDir);
    WriteSettings(kAppProgram, {{"Connection", "ConnectionMode", "-1"},
                                {"Connection", "LISId", "MEDAVIS"},
                                {"Directory", "Requests", dir("requests")},
                                {"Directory", "Results", dir("results")},
                                {"Directory", "RISCompleted", dir("completed")},
                                {"Directory", "MoveFile", "1"},
                                {"Directory", "MoveFileDir", dir("moved")}});
    LoadSettings();
    gblUser = std::make_unique<UserSession>();
    gblUser->LoginUser("operator", "relayon");
    QVERIFY(gblUser->Connected());
    QVERIFY(loadRevenueTable(gblUser->SQLConnection(), false).isEmpty());
    m_recorder = std::make_unique<RecordingConnection>(hospital());
    setSessionConnectionOverride(m_recorder.get());
    SetWithoutSPState(1);

    for (const char *table : {"Radiology..tbXRRequest", "Radiology..tbXRResult", "Radiology..tbXRResultHistory",
                              "Radiology..tbRadiologyRevenues", "Radiology..tbHl7Logs", "Patient_Data..tbPatient",
                              "Laboratory..tbLabInstrument", "Build_File..tbVeVodZAZWorkstation",
                              "STATION..tbNurseLogBook", "Password..tbpasswordmain"})
        m_tableRows.insert(QLatin1String(table), rows(QStringLiteral("SELECT * FROM ") + QLatin1String(table)));
}

void TestHostileInput::init()
{
    m_recorder->statements.clear();
    m_recorder->failures.clear();
    QFile::remove(commLogFile(kLogError));
    m_filesBefore = filesUnder(m_root.path());
    gblChkRIS = 1;
    gblConnectionMode = true;
}

void TestHostileInput::cleanupTestCase()
{
    setSessionConnectionOverride(nullptr);
    m_recorder.reset();
    gblUser.reset();
}

QString TestHostileInput::value(const QString &sql) const
{
    const Recordset rs = hospital().open(sql);
    return rs.recordCount() > 0 ? rs.text(0, 0) : QStringLiteral("<no row>");
}

QString TestHostileInput::storedReport() const
{
    return value(QStringLiteral("SELECT Interpretation FROM Radiology..tbXRResult WHERE RequestNum = ") + sqlStr(kRequest));
}

void TestHostileInput::verifyContained(const QStringList &fileDirectories)
{
    QVERIFY2(m_recorder->failures.isEmpty(), qPrintable(m_recorder->failures.join(u'\n')));
    for (const QString &sql : std::as_const(m_recorder->statements)) {
        const QString text = outsideLiterals(sql);
        for (const char *foreign : {";", "--", "/*", "DROP", " OR "})
            QVERIFY2(!text.contains(QLatin1String(foreign), Qt::CaseInsensitive), qPrintable(text.left(400)));
    }
    for (auto it = m_tableRows.cbegin(); it != m_tableRows.cend(); ++it)
        QVERIFY2(rows(QStringLiteral("SELECT * FROM ") + it.key()) >= it.value(), qPrintable(it.key()));
    const QString errors = QString::fromLatin1(readAll(commLogFile(kLogError)));
    for (const char *syntax : {"syntax error", "unrecognized token", "multiple statements", "not supported by the embedded",
                               "Incorrect syntax", "Unclosed quotation"})
        QVERIFY2(!errors.contains(QLatin1String(syntax), Qt::CaseInsensitive), qPrintable(errors.left(1000)));

    QStringList allowed{dir("hospital"), dir("state")};
    allowed << fileDirectories;
    for (const QString &file : filesUnder(m_root.path()) - m_filesBefore) {
        bool inside = false;
        for (const QString &d : std::as_const(allowed))
            inside = inside || QFileInfo(file).absolutePath() == QFileInfo(d).absoluteFilePath()
                     || (d == dir("hospital") && file.startsWith(d + u'/'));
        QVERIFY2(inside, qPrintable(file.left(400)));
    }
}

// The result poll with the real intake (direct storage): the payload in the report text and
// the patient's name, which names the archive.
void TestHostileInput::resultFile()
{
    QFETCH(QString, payload);
    const QString report = u'<' + payload + u'>';
    const QByteArray bytes = outsideBytes(resultMessage(payload, report));
    const QString file = dir("results") + QStringLiteral("/result.hl7");
    writeSettled(file, bytes);
    MessagePolls polls(nullptr, dir("state") + QStringLiteral("/journal"));
    polls.tmrStart.stop();
    polls.settleMs = 0; // written and still before the pass: whole at the first look
    polls.enableDisconnectAndExit = nullptr;
    polls.ReadHL7File();
    QTRY_VERIFY_WITH_TIMEOUT(!polls.busy(), 30000);

    QCOMPARE(storedReport(), storedValue(QString::fromLatin1(outsideBytes(report)), true, true));
    const QString dated = dir("moved") + u'/' + QDate::currentDate().toString(QStringLiteral("yyyy MM dd"));
    const QSet<QString> added = filesUnder(m_root.path()) - m_filesBefore - filesUnder(dir("hospital"))
                                - filesUnder(dir("state"));
    QCOMPARE(added.size(), 1);
    const QString archived = *added.cbegin();
    QCOMPARE(QFileInfo(archived).absolutePath(), dated);
    QVERIFY2(QFileInfo(archived).fileName().startsWith(QStringLiteral("100201 ")), qPrintable(archived.left(300)));
    QCOMPARE(readAll(archived), bytes);
    QVERIFY(!QFileInfo::exists(file));
    verifyContained({dated});
}

// A completion file naming a request that is the payload: set aside for the operator, no
// request's exam date touched.
void TestHostileInput::completionFile()
{
    QFETCH(QString, payload);
    const QString examDates = QStringLiteral("SELECT RequestNum, RISExamDate FROM Radiology..tbXRRequest ORDER BY RequestNum");
    const QList<QVariantList> before = hospital().open(examDates).rows();
    const QString file = dir("completed") + QStringLiteral("/completion.hl7");
    writeSettled(file, outsideBytes(QStringLiteral("MSH|^~\\&|RIS|MEDAVIS|RELAYON|KALDRA|20240105140509||ORM^O01|C1|P|2.3\r"
                                                   "PID|||100201\rPV1||I|||||||||||||||||240101\rORC|SC|")
                                    + payload + QStringLiteral("\rOBR||") + payload
                                    + QStringLiteral("||||||||||||||||||||20240105140509||CR\r")));
    MessagePolls polls(nullptr, dir("state") + QStringLiteral("/journal"));
    polls.tmrStart.stop();
    polls.settleMs = 0; // written and still before the pass: whole at the first look
    polls.enableDisconnectAndExit = nullptr;
    polls.ReadHL7Completed();
    QTRY_VERIFY_WITH_TIMEOUT(!polls.busy(), 30000);

    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(hospital().open(examDates).rows(), before);
    verifyContained({dir("completed") + QStringLiteral("/failed")});
}

// The manual input through the stored procedure: a Latin-1 message is stored as the intake
// takes a file; one with characters beyond Latin-1 is refused before anything is written.
void TestHostileInput::manualInput()
{
    QFETCH(QString, payload);
    const QString report = u'<' + payload + u'>';
    const QString before = storedReport();
    ManualInput input;
    input.handleInput = [](const QString &text) {
        qint16 mode = 0;
        return HandleInput(text, mode);
    };
    const QString path = dir("manual") + QStringLiteral("/temp.hl7");
    SetWithoutSPState(0);
    QString outcome;
    try {
        outcome = input.process(path, resultMessage(QStringLiteral("SANTOS"), report));
    } catch (const FileError &e) {
        outcome = e.description();
    }
    SetWithoutSPState(1);
    if (isLatin1(payload)) {
        QCOMPARE(outcome, QStringLiteral("OK"));
        QVERIFY(!m_recorder->statements.filter(QStringLiteral("spRadio_SaveHL7Result")).isEmpty());
        QCOMPARE(storedReport(), storedValue(report, true, true));
    } else {
        QVERIFY2(outcome.contains(QStringLiteral("Latin-1")) && outcome.contains(QChar(0x738B)), qPrintable(outcome));
        QCOMPARE(storedReport(), before);
        QVERIFY(m_recorder->statements.isEmpty());
    }
    verifyContained({dir("manual")});
}

// A message on the result port, the payload as its control id and in its report: the file
// in the result directory holds the message as received (apostrophes as backquotes), and the
// workstation gets "AA".
void TestHostileInput::socketMessage()
{
    QFETCH(QString, payload);
    gblConnectionMode = false;
    gblHostIP = QStringLiteral("127.0.0.1"); // the laboratory host, which may connect
    gblResultDir = dir("inbox");
    gblResultPort = QStringLiteral("0");
    gblMessageTypeACK = QStringLiteral("ACK");
    WorkstationLinks links;
    links.ListenResultPort(0);
    QVERIFY(links.isListening());

    const QString message = QStringLiteral("MSH|^~\\&|LABWS|LAB|KALDRA||20240105140509||ORU^R01|") + payload
                            + QStringLiteral("|P|2.3\rPID|1||100201||SANTOS^ANA\rOBX|1|TX|GLU||<") + payload
                            + QStringLiteral(">||||||F\r");
    const QByteArray frame = '\x0b' + outsideBytes(message) + "\x1c\r";
    QTcpSocket workstation;
    workstation.connectToHost(QHostAddress::LocalHost, links.listeningPort());
    QVERIFY(workstation.waitForConnected(5000));
    workstation.write(frame);
    QByteArray ack;
    QTRY_VERIFY_WITH_TIMEOUT((ack += workstation.readAll()).endsWith("\x1c\r"), 10000);
    QVERIFY2(ack.contains("\rMSA|AA|"), ack.left(300).constData());

    const QStringList files = QDir(dir("inbox")).entryList({QStringLiteral("*.hl7")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{14}-[^/]*\\.hl7$")).match(files[0]).hasMatch(),
             qPrintable(files[0].left(300)));
    QByteArray stored = frame;
    stored.replace('\'', '`');
    QCOMPARE(readAll(dir("inbox") + u'/' + files[0]), stored + "\r\n");
    QFile::remove(dir("inbox") + u'/' + files[0]);
    gblResultDir = dir("results");
    verifyContained({dir("inbox")});
}

// The request search box (a name, or an admission number when it begins with a digit) and
// the "Hl7 Logs" browse's find boxes: a payload finds no row, where a real name does.
void TestHostileInput::requestSearch()
{
    QFETCH(QString, payload);
    PatientSearch search;
    QStringList errors;
    search.showError = [&](const QString &text) { errors << text; };
    const auto find = [&](const QString &text) {
        search.filter = PatientSearchFilter();
        search.filter.txtSearch = text;
        search.filter.startDate = QDate(2000, 1, 1);
        search.filter.endDate = QDate(2100, 12, 31);
        search.filter.revenueText = QStringLiteral("XR");
        search.Search();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!search.busy(), 10000); }();
        return search.rows().size();
    };
    QVERIFY(find(QStringLiteral("SANTOS")) > 0);
    // Found: the admission number typed, or a patient whose last name begins with the text
    // before the first comma (the name split trims it).
    const bool admission = payload[0].isDigit();
    const QString lastName = payload.section(u',', 0, 0).trimmed();
    find(payload);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n').left(1000)));
    const bool wildcards = payload.contains(u'%') || payload.contains(u'_') || payload.contains(u'[');
    for (const QStringList &line : search.rows()) {
        if (wildcards)
            break; // the pattern decides what is found
        if (admission)
            QCOMPARE(line[PatientSearch::ColAdmNo].trimmed(), payload);
        else
            QVERIFY2(line[PatientSearch::ColPatientName].startsWith(lastName, Qt::CaseInsensitive),
                     qPrintable(line[PatientSearch::ColPatientName]));
    }

    BrowseSpec logs;
    logs.PropOperation = QStringLiteral("F");
    logs.PropDatabaseName = QStringLiteral("RADIOLOGY");
    logs.proptable = QStringLiteral("tbHl7Logs");
    logs.PropFieldNameID = QStringLiteral("RequestNum");
    logs.PropFieldList = QStringLiteral("RequestNum, Idnum,Transdate, RevenueId, ItemID, Hospnum, RefNum, ExportDate");
    logs.PropFindField1 = QStringLiteral("RequestNum");
    logs.PropFindField2 = QStringLiteral("RevenueID");
    BrowseEngine browse(logs, true, false);
    QVERIFY(browse.list(QString(), QString(), QDate(), QDate()).recordCount() > 0);
    const int all = browse.list(QString(), QString(), QDate(), QDate()).recordCount();
    const int byRequest = browse.list(payload, QString(), QDate(), QDate()).recordCount();
    const int byRevenue = browse.list(QString(), payload, QDate(), QDate()).recordCount();
    if (!wildcards) {
        QCOMPARE(byRequest, 0);
        QCOMPARE(byRevenue, 0);
    } else if (payload == QStringLiteral("%")) {
        QCOMPARE(byRequest, all);
    } else if (payload.startsWith(u'[')) {
        // "[A-Z]%": the rows whose request number begins with a letter, none of the others
        const Recordset letters = hospital().open(QStringLiteral(
            "SELECT RequestNum FROM RADIOLOGY..tbHl7Logs WHERE RequestNum >= 'A' AND RequestNum < '[' "
            "OR RequestNum >= 'a' AND RequestNum < '{'"));
        QCOMPARE(byRequest, letters.recordCount());
    }
    verifyContained({});
}

// Each export filter alone with the payload finds no result; a date filter that is no date
// searches nothing and says so.
void TestHostileInput::exportFilters()
{
    QFETCH(QString, payload);
    ExportResults exporter;
    QStringList told;
    exporter.inform = [&](const QString &text) { told << text; };
    const auto listed = [&](QString ExportSearchFilter::*field) {
        exporter.filter = ExportSearchFilter();
        exporter.filter.top10 = false;
        if (field)
            exporter.filter.*field = payload;
        exporter.Search();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!exporter.busy(), 10000); }();
        return exporter.listedCount();
    };
    QVERIFY(listed(nullptr) > 0);
    for (QString ExportSearchFilter::*field : {&ExportSearchFilter::HospNum, &ExportSearchFilter::IDNum,
                                               &ExportSearchFilter::RefNum, &ExportSearchFilter::RequestNum,
                                               &ExportSearchFilter::SWFin})
        QCOMPARE(listed(field), 0);
    QVERIFY(told.isEmpty());
    m_recorder->statements.clear();
    listed(&ExportSearchFilter::AfterDate);
    QCOMPARE(told.size(), 1);
    QVERIFY(m_recorder->statements.isEmpty());
    verifyContained({});
}

// "Build Instrument": a new instrument named by the payload (as far as its box takes it) is
// stored and listed as typed, renamed, and deleted through the laboratory's procedure.
void TestHostileInput::codeTable()
{
    QFETCH(QString, payload);
    InstrumentTable table;
    QList<CodeTableBox> boxes;
    table.boxes.show = [&](const CodeTableBox &b) { boxes << b; };
    table.boxes.ask = [](const CodeTableBox &) { return true; };
    table.load();
    table.activate();
    const auto lineOf = [&](const QString &name) {
        for (int i = 0; i < table.lines().size(); ++i)
            if (table.cell(i, 1) == name)
                return i;
        return -1;
    };
    const auto storedNames = [&](const QString &name) {
        return rows(QStringLiteral("SELECT InstrumentName FROM Laboratory..tbLabInstrument WHERE InstrumentName = ")
                    + sqlStr(name));
    };

    table.press(QStringLiteral("cmdNew"));
    table.edit(QStringLiteral("txtInstrument"), payload);
    const QString typed = table.text(QStringLiteral("txtInstrument"));
    QCOMPARE(typed, payload.left(30));
    table.press(QStringLiteral("cmdSave"));
    QCOMPARE(storedNames(typed), 1);
    QVERIFY(lineOf(typed) >= 0);

    table.clickLine(lineOf(typed));
    table.press(QStringLiteral("cmdRename"));
    const QString renamed = (QStringLiteral("R") + payload).left(30);
    table.edit(QStringLiteral("txtInstrument"), renamed);
    table.press(QStringLiteral("cmdSave"));
    QCOMPARE(storedNames(renamed), 1);
    QCOMPARE(storedNames(typed), 0);

    table.clickLine(lineOf(renamed));
    table.press(QStringLiteral("cmdDelete"));
    QCOMPARE(storedNames(renamed), 0);
    QCOMPARE(lineOf(renamed), -1);
    for (const CodeTableBox &b : std::as_const(boxes))
        QVERIFY2(b.icon != BoxIcon::Exclamation, qPrintable(b.text.left(300)));
    verifyContained({});
}

// The control panel: a text setting stored and read back as typed and taking effect (the
// LIS id); "Go Test" hands a message on unchanged, so its apostrophes reach the statements,
// and with the LIS side on the instrument flag carries the LIS id and the note; the
// "Radiology Revenues" browse stores an edited description as typed.
void TestHostileInput::controlPanel()
{
    QFETCH(QString, payload);
    ControlPanel panel;
    panel.load();
    panel.setText(QStringLiteral("txtHostName"), payload);
    panel.setText(QStringLiteral("txtPV1Location"), payload);
    panel.apply();
    QCOMPARE(ReadSetting(kAppProgram, QStringLiteral("Connection"), QStringLiteral("LISId")), payload);
    QCOMPARE(gblLISId, payload);
    ControlPanel again;
    again.load();
    QCOMPARE(again.text(QStringLiteral("txtHostName")), payload);
    QCOMPARE(again.text(QStringLiteral("txtPV1Location")), payload);
    QCOMPARE(gblResultDir, dir("results")); // the other settings as they were

    gblChkRIS = 0;
    const QString report = u'<' + payload + u'>';
    const QString note = QStringLiteral("NTE|1||") + report + u'\r';
    QVERIFY(panel.goTest(resultMessage(QStringLiteral("SANTOS"), report, note)));
    gblChkRIS = 1;
    QCOMPARE(storedReport(), storedValue(report, false, false));
    const Recordset flag = hospital().open(
        QStringLiteral("SELECT LISId, Flag FROM Laboratory..tbLabInstrumentFlag WHERE SampleNo = '10001XR'"));
    QVERIFY(flag.recordCount() > 0);
    QCOMPARE(flag.text(flag.recordCount() - 1, 0), payload);
    QCOMPARE(flag.text(flag.recordCount() - 1, 1), storedValue(report, false, false));
    hospital().execute(QStringLiteral("DELETE FROM Laboratory..tbLabInstrumentFlag WHERE SampleNo = '10001XR'"));

    BrowseEngine revenues(ControlPanel::revenuesBrowse(nullptr), true, false);
    const QString id = revenues.list(QString(), QString(), QDate(), QDate()).text(0, QStringLiteral("GType"));
    const QString description = QStringLiteral("SELECT Description FROM RADIOLOGY..tbRadiologyRevenues WHERE GType = ")
                                + sqlStr(id);
    const QString was = value(description);
    revenues.updateField(id, QStringLiteral("Description"), payload);
    QCOMPARE(value(description), payload);
    revenues.updateField(id, QStringLiteral("Description"), was);

    WriteSetting(kAppProgram, QStringLiteral("Connection"), QStringLiteral("LISId"), QStringLiteral("MEDAVIS"));
    gblLISId = QStringLiteral("MEDAVIS");
    verifyContained({});
}

// The request and patient-edit feeds write the messages the radiology database prepares under
// the file names it gives: whatever a name holds, the order file lands in the request
// directory and its backups in the backup folders.
void TestHostileInput::feedFileNames()
{
    QFETCH(QString, payload);
    static int serial = 0;
    const QString request = QStringLiteral("F%1").arg(++serial);
    const QString message = QStringLiteral("MSH|^~\\&|RISRELAYON|KALDRAHIS|medavis RIS|MEDAVIS|20240105140509 ||ORM^O01|")
                            + request + QStringLiteral("|P|2.3.1");
    hospital().execute(QStringLiteral("INSERT INTO Radiology..tbHL7Queue (RequestNum, RevenueID, FileName, HL7, HL7Status) "
                                      "VALUES (") + sqlStr(request) + QStringLiteral(", 'XR', ") + sqlStr(payload) + u','
                       + sqlStr(message) + QStringLiteral(", '')"));
    hospital().execute(QStringLiteral("INSERT INTO Radiology..tbMasterHL7 (HospNum, IDNum, FileName, HL7, HL7Status) "
                                      "VALUES ('100201', '240101', ") + sqlStr(payload) + u',' + sqlStr(message + u'E')
                       + QStringLiteral(", '')"));
    checkRequest();
    CheckEditPatient();

    // Each message in a file of its own (the edit beside the order of the same name, never over
    // it), marked sent.
    QList<QByteArray> written;
    for (const QString &file : QDir(dir("requests")).entryList({QStringLiteral("*.hl7")}, QDir::Files)) {
        const QByteArray content = readAll(QDir(dir("requests")).filePath(file));
        if (content.contains("|" + request.toLatin1() + "|"))
            written << content;
    }
    std::sort(written.begin(), written.end());
    QCOMPARE(written, (QList<QByteArray>{(message + QStringLiteral("\r\n")).toLatin1(),
                                         (message + QStringLiteral("E\r\n")).toLatin1()}));
    for (const QString &file : QDir(dir("requests")).entryList({QStringLiteral("*.hl7")}, QDir::Files))
        QFile::remove(QDir(dir("requests")).filePath(file)); // taken by the RIS
    QCOMPARE(value(QStringLiteral("SELECT HL7Status FROM Radiology..tbHL7Queue WHERE RequestNum = ") + sqlStr(request)),
             QStringLiteral("X"));
    QCOMPARE(rows(QStringLiteral("SELECT 1 FROM Radiology..tbMasterHL7 WHERE HL7Status = ''")), 0);
    const QString bak = dir("moved") + QStringLiteral("/bak");
    verifyContained({dir("requests"), bak, bak + u'/' + QDate::currentDate().toString(QStringLiteral("yyyy MM dd"))});
}

// Operators edit the revenue table, and its names go into statements as names: a revenue whose
// table names cannot is left out, and an exam table that cannot names no exam in the export;
// the export and the order generator run as before.
void TestHostileInput::revenueIdentifiers()
{
    QFETCH(QString, payload);
    hospital().execute(QStringLiteral("INSERT INTO Radiology..tbRadiologyRevenues (RevenueID, RequestTableName, "
                                      "ResultTableName, HistoryTableName, IncludeRevenue, ExamTableName, ExamCodeField, "
                                      "Active) VALUES ('ZH', 'tbXRRequest', 'tbXRResult', 'tbXRResultHistory', '''XR''', ")
                       + sqlStr(payload) + u',' + sqlStr(payload + QStringLiteral("ID")) + QStringLiteral(", 1)"));
    hospital().execute(QStringLiteral("INSERT INTO Radiology..tbRadiologyRevenues (RevenueID, RequestTableName, "
                                      "ResultTableName, HistoryTableName, IncludeRevenue, StatusSWFinField, Active) "
                                      "VALUES ('ZI', ") + sqlStr(payload) + u',' + sqlStr(payload) + u',' + sqlStr(payload)
                       + u',' + sqlStr(payload) + u',' + sqlStr(payload) + QStringLiteral(", 1)"));
    const auto restore = qScopeGuard([this] {
        hospital().execute(QStringLiteral("DELETE Radiology..tbRadiologyRevenues WHERE RevenueID IN ('ZH', 'ZI')"));
        loadRevenueTable(&hospital(), false);
    });
    QCOMPARE(loadRevenueTable(&hospital(), false), QString());
    QVERIFY(!FindRevenue(QStringLiteral("ZI"))); // no payload is a list of quoted codes
    QVERIFY(FindRevenue(QStringLiteral("ZH")));
    // A payload that is a plain name goes in as the name of an exam table that is not there.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const bool plainName = plain.match(payload).hasMatch();
    QCOMPARE(FindRevenue(QStringLiteral("ZH"))->ExamTableName, plainName ? payload : QString());

    ExportResults exporter;
    exporter.askContinue = [](const QString &) { return true; };
    exporter.filter = ExportSearchFilter();
    exporter.filter.top10 = false;
    exporter.filter.RevenueID = QStringLiteral("ZH");
    exporter.Search();
    QTRY_VERIFY_WITH_TIMEOUT(!exporter.busy(), 10000);
    QVERIFY(exporter.listedCount() > 0);
    exporter.GetHL7Result();
    QTRY_VERIFY_WITH_TIMEOUT(!exporter.busy(), 20000);

    OrderGenerator generator;
    generator.search.past24Hrs = false;
    generator.search.status = RequestSearch::All;
    generator.SearchRequests();
    QVERIFY(generator.listedCount() > 0);
    if (plainName)
        m_recorder->failures.clear(); // "no such table", nothing else
    verifyContained({});
}

// A date box's text, at the bounds of a range: the results and requests of March 2019 (dated
// from the month's first moment to its last millisecond, in the forms the server reads) and
// none of the moments around it, whichever form the operator types; any other text is refused
// with the forms named, and nothing is searched.
void TestHostileInput::datesAtRangeBounds_data()
{
    QTest::addColumn<QString>("after"); // the After Date box; March 1st when it is a date
    QTest::addColumn<bool>("date");
    QTest::newRow("month/day/year") << "3/1/2019" << true;
    QTest::newRow("two-digit month and day") << "03/01/2019" << true;
    QTest::newRow("year-month-day") << "2019-03-01" << true;
    QTest::newRow("year-month-day and time") << " 2019-03-01T00:00:00 " << true;
    QTest::newRow("month name") << "Mar 1 2019" << false;
    QTest::newRow("day first") << "1.3.2019" << false;
    QTest::newRow("two-digit year") << "3/1/19" << false;
    QTest::newRow("tautology") << "3/1/2019' OR '1'='1" << false;
    QTest::newRow("statement break") << "3/1/2019'; DELETE Radiology..tbXRResult; --" << false;
    QTest::newRow("comment") << "3/1/2019 --" << false;
}

void TestHostileInput::datesAtRangeBounds()
{
    QFETCH(QString, after);
    QFETCH(bool, date);
    const QList<std::pair<QString, QString>> moments = {{"B1", "'2019-02-28T23:59:59.997'"},
                                                        {"B2", "'3/1/2019'"},
                                                        {"B3", "'2019-03-31 23:59:59.997'"},
                                                        {"B4", "'20190401'"}};
    for (const auto &[request, when] : moments) {
        hospital().execute(QStringLiteral("INSERT INTO Radiology..tbXRResult (RequestNum, HospNum, IDNum, ResultDate) VALUES (")
                           + sqlStr(request) + QStringLiteral(", '100201', '240101', ") + when + u')');
        hospital().execute(QStringLiteral("INSERT INTO Radiology..tbXRRequest (RequestNum, RevenueID, HospNum, IDNum, "
                                          "TransDate, LastName, FirstName) VALUES (")
                           + sqlStr(request) + QStringLiteral(", 'XR', '100201', '240101', ") + when
                           + QStringLiteral(", 'SANTOS', 'ANA')"));
    }
    const auto remove = qScopeGuard([this] {
        for (const char *table : {"Radiology..tbXRResult", "Radiology..tbXRRequest"})
            hospital().execute(QStringLiteral("DELETE ") + QLatin1String(table)
                               + QStringLiteral(" WHERE RequestNum IN ('B1', 'B2', 'B3', 'B4')"));
    });
    const QStringList march{"B2", "B3"};
    const auto bounded = [](const QStringList &numbers) {
        QStringList b;
        for (const QString &n : numbers)
            if (n.startsWith(u'B') && n.size() == 2)
                b << n;
        b.sort();
        return b;
    };

    ExportResults exporter;
    QStringList told;
    exporter.inform = [&](const QString &text) { told << text; };
    exporter.filter.top10 = false;
    exporter.filter.RevenueID = QStringLiteral("XR");
    exporter.filter.AfterDate = after;
    exporter.filter.BeforeDate = QStringLiteral("4/1/2019");
    exporter.Search();
    QTRY_VERIFY_WITH_TIMEOUT(!exporter.busy(), 10000);
    QStringList listed;
    for (int r = 0; r < exporter.listedCount(); ++r)
        listed << exporter.rows()[r][3];
    OrderGenerator generator;
    QStringList refused;
    generator.inform = [&](const QString &text) { refused << text; };
    generator.search.past24Hrs = false;
    generator.search.top10 = false;
    generator.search.status = RequestSearch::All;
    generator.search.RevenueID = QStringLiteral("XR");
    generator.search.AfterDate = after;
    generator.search.BeforeDate = QStringLiteral("2019-04-01");
    generator.Search();
    QStringList requests;
    for (const QStringList &row : generator.rows())
        requests << row[OrderGenerator::ColRequestNum];

    if (date) {
        QVERIFY2(told.isEmpty() && refused.isEmpty(), qPrintable((told + refused).join(u'\n')));
        QCOMPARE(bounded(listed), march);
        QCOMPARE(bounded(requests), march);
        // The request search's pickers, the end day whole.
        PatientSearch search;
        search.filter.startDate = QDate(2019, 3, 1);
        search.filter.endDate = QDate(2019, 3, 31);
        search.filter.revenueText = QStringLiteral("XR");
        search.Search();
        QTRY_VERIFY_WITH_TIMEOUT(!search.busy(), 10000);
        QStringList found;
        for (const QStringList &line : search.rows())
            found << line[PatientSearch::ColAccession].trimmed();
        QCOMPARE(bounded(found), march);
    } else {
        const QString refusal = operatorDateRefusal(QStringLiteral("After Date"), after);
        QCOMPARE(told, QStringList{refusal});
        QCOMPARE(refused, QStringList{refusal});
        QCOMPARE(exporter.listedCount(), 0);
        QCOMPARE(generator.listedCount(), 0);
        QVERIFY2(m_recorder->statements.filter(QStringLiteral("ResultDate >=")).isEmpty()
                     && m_recorder->statements.filter(QStringLiteral("transdate >=")).isEmpty(),
                 qPrintable(m_recorder->statements.join(u'\n').left(1000)));
    }
    verifyContained({});
}

// A result stamped in the hour a daylight-saving change skips names no time of the local clock:
// it is set aside for the operator with the reason, not stored with a date the server would
// read as 1900-01-01.
void TestHostileInput::resultInADaylightSavingGap()
{
    const QByteArray zone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "America/New_York");
    tzset();
    const auto restoreZone = qScopeGuard([&] {
        hadZone ? qputenv("TZ", zone) : qunsetenv("TZ");
        tzset();
    });
    const QString before = storedReport();
    QString message = resultMessage(QStringLiteral("SANTOS"), QStringLiteral("<gap>"));
    message.replace(QStringLiteral("|20240105131000||CR|"), QStringLiteral("|20240310023000||CR|"));
    QVERIFY(message.contains(QStringLiteral("20240310023000")));
    writeSettled(dir("results") + QStringLiteral("/gap.hl7"), message.toLatin1());
    MessagePolls polls(nullptr, dir("state") + QStringLiteral("/journal"));
    polls.tmrStart.stop();
    polls.settleMs = 0; // written and still before the pass: whole at the first look
    polls.enableDisconnectAndExit = nullptr;
    polls.ReadHL7File();
    QTRY_VERIFY_WITH_TIMEOUT(!polls.busy(), 30000);

    QCOMPARE(storedReport(), before);
    QVERIFY(QFileInfo::exists(dir("results") + QStringLiteral("/failed/gap.hl7")));
    const QString errors = QString::fromLatin1(readAll(commLogFile(kLogError)));
    QVERIFY2(errors.contains(QStringLiteral("'20240310023000' names a time that the local clock skips")),
             qPrintable(errors.left(1000)));
    QVERIFY(m_recorder->statements.filter(QStringLiteral("1900")).isEmpty());
    verifyContained({dir("results") + QStringLiteral("/failed")});
}

RELAYON_TEST_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
