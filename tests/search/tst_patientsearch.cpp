// The request search on the demo hospital: the request query for the name, admission-number
// and status-box cases, the status codes and their words and colours, the day boundaries, the
// 200-row limit, one search at a time, failures, and the resend that ends as an order file.

#include "CommLog.h"
#include "Feeds.h"
#include "PatientSearch.h"
#include "SessionConnection.h"
#include "TestSupport.h"
#include "risorders/OrdersFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using StatusBoxes = QList<bool>;

// Drives PatientSearch against the demo hospital through a FailingConnection installed as the
// session connection. Its ask, inform and error callbacks are replaced by recorders, so no dialog
// opens.
class TestPatientSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void loadResetsTheWindow();
    void requestQueryWordForWord();
    void requestQuery_data();
    void requestQuery();
    void statusWords_data();
    void statusWords();
    void statusesOfTheRequests();
    void limitIsTakenBeforeTheStatusFilter();
    void oneSearchAtATime();
    void failingStatementShowsItsErrorAndLeavesTheGridEmpty();
    void resendAsksAndQueuesTheOrder();
    void resendIsFiledByTheOrderFeed();

private:
    // Starts one search and waits up to ten seconds for searchFinished, because rows arrive across
    // turns of the event loop.
    void search();
    // A CT request (and its result, when status is not empty) on 15 June 2030.
    void addCtRequest(const QString &requestNum, const QString &time, const QString &swfin, const QString &status = {},
                      const QString &verifyDate = "NULL", const QString &released = "NULL");

    std::unique_ptr<DemoHospital> m_h;
    // Records every statement sent in sent, and fails the statements matched by failOn.
    std::unique_ptr<FailingConnection> m_db;
    std::unique_ptr<PatientSearch> m_search;
    // Each call to ask, inform or showError is appended as one line. Questions become "caption:
    // text" and errors become "error: text".
    QStringList m_boxes;
    // What ask answers. init resets it to yes.
    bool m_answer = true;
};

void TestPatientSearch::init()
{
    m_h = std::make_unique<DemoHospital>();
    m_db = std::make_unique<FailingConnection>(m_h->db());
    // Set before PatientSearch is built and loaded, so its statements go through m_db and are
    // recorded.
    setSessionConnectionOverride(m_db.get());
    m_search = std::make_unique<PatientSearch>();
    m_boxes.clear();
    m_answer = true;
    m_search->ask = [this](const QString &text, const QString &caption) {
        m_boxes << caption + ": " + text;
        return m_answer;
    };
    m_search->inform = [this](const QString &text) { m_boxes << text; };
    m_search->showError = [this](const QString &text) { m_boxes << "error: " + text; };
    m_search->load();
    // Forgets the statements sent by load, so tests count only their own.
    m_db->sent.clear();
}

void TestPatientSearch::cleanup()
{
    // Released in reverse order: the search first, then the override is cleared before the
    // connection it points to is destroyed.
    m_search.reset();
    setSessionConnectionOverride(nullptr);
    m_db.reset();
    m_h.reset();
}

void TestPatientSearch::search()
{
    QSignalSpy done(m_search.get(), &PatientSearch::searchFinished);
    // The spy is attached before Search() so that a quickly emitted signal is not missed.
    m_search->Search();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
}

void TestPatientSearch::addCtRequest(const QString &requestNum, const QString &time, const QString &swfin,
                                     const QString &status, const QString &verifyDate, const QString &released)
{
    // Request number, time and SWFin are quoted through sqlStr. The time is passed as text, so
    // callers can give either a month/day/year string or an ISO string.
    m_h->execute(QStringLiteral("INSERT INTO RADIOLOGY..tbCTRequest (RequestNum, RevenueID, HospNum, IDNum, TransDate, "
                                "code, LastName, FirstName, MiddleName, BirthDate, SWFin) VALUES (%1, 'CT', '100201', "
                                "'240101', %2, '30', 'TESTER', 'ANNA', 'B', '01/02/1980', %3)")
                     .arg(sqlStr(requestNum), sqlStr(time), sqlStr(swfin)));
    // A result row is added only when a status is given. verifyDate and released are inserted raw,
    // so callers pass either a quoted literal or NULL.
    if (!status.isEmpty())
        m_h->execute(QStringLiteral("INSERT INTO RADIOLOGY..tbCTResult (RequestNum, HospNum, IDNum, ResultDate, "
                                    "VerifyDate, Status, isReleased) VALUES (%1, '100201', '240101', '06/15/2030 12:00', "
                                    "%2, %3, %4)")
                         .arg(sqlStr(requestNum), verifyDate, sqlStr(status), released));
}

void TestPatientSearch::loadResetsTheWindow()
{
    m_search->filter.status[kDraft] = false;
    m_search->filter.revenueText = "XR-X-RAY";
    m_search->filter.startDate = QDate(2001, 1, 1);
    // load must undo every change above: both dates back to today, revenue back to CT, and the
    // Draft box ticked again.
    m_search->load();
    const QDate today = GetServerDate().date();
    QCOMPARE(m_search->filter.startDate, today);
    QCOMPARE(m_search->filter.endDate, today);
    QCOMPARE(m_search->filter.revenueText, QStringLiteral("CT"));
    QVERIFY(m_search->filter.status[kDraft]);
    QVERIFY(m_search->revenues().contains("CT-CT SCAN"));
    // Revenues marked inactive are left out of the list.
    QVERIFY(!m_search->revenues().contains("RI-MRI - ANNEX")); // inactive
    QVERIFY(m_search->rows().isEmpty());
}

void TestPatientSearch::requestQueryWordForWord()
{
    PatientSearchFilter f;
    f.startDate = QDate(2024, 1, 5);
    f.endDate = QDate(2024, 1, 6);
    f.revenueText = "CT-CT SCAN";
    PatientSearchNames names;
    names.lastName = "DELA CRUZ";
    names.firstName = "JUAN";
    // The full statement: top 200 is taken in the inner query and the status filter is applied
    // outside it. The end date is made whole by "< next day". Each name part becomes a prefix
    // LIKE.
    QCOMPARE(::requestQuery(f, names),
             QStringLiteral(
                 "Select * from (select  top 200  CASE WHEN A.[Status] = 'X' THEN 'X' WHEN A.swfin = 'C' THEN 'R' "
                 "WHEN A.[Status] = 'V' and A.verifydate is not null and isnull(A.isReleased,'') = '' THEN 'V' "
                 "WHEN A.[Status] = 'V' and A.verifydate is not null and A.isReleased = '1' THEN 'Re' "
                 "WHEN A.[Status] = 'Y' and A.verifydate is null THEN 'Y' Else 'X'END As [Status],A.RevenueID Section, "
                 "convert(varchar,A.transdate,12) + replace(convert(varchar,A.transdate,8),':','') As [SortingTransDate], "
                 " A.IdNum [Admission Number], A.Hospnum [Hosp #],  LastName + ', ' + FirstName + ' ' + MiddleName  as "
                 "[Patient Name],  A.ItemID [Item Code],  A.Description [Procedure Name],  convert(varchar,A.TransDate,100) "
                 "as [Transaction Date], A.RoomID,  A.RequestDoctorCode,  convert(varchar,Birthdate,101) as Birthdate,  "
                 "Age=Laboratory.dbo.fn_LabComputeAge(convert(varchar,Birthdate,101), convert(varchar,A.TransDate,100)),  "
                 "A.Sex,  A.refnum, A.RequestNum, A.editedby [Editedby],A.transcribedby [Transcribedby],"
                 "A.verifiedby [Verifiedby],A.RequestNum AS [ACCESSION NUMBER],A.MSSClassification AS [CLASSIFICATION],"
                 "'' AS [MACHINE], convert(varchar,A.VerifyDate,108) As [Time Verified], convert(varchar,A.ResultDate,108) "
                 "As [Time Drafted], A.isReleased As [IS RELEASED], A.transdate As [Trans Date],  A.isImageAvailable, "
                 "Convert(varchar(15),getdate(),101) AS [PROCEDURE DATE] from RADIOLOGY..tbRadiologyRequests A  where 1=1  "
                 " and A.transdate >= '2024-01-05T00:00:00' and A.transdate < '2024-01-07T00:00:00' and LastName like "
                 "'DELA CRUZ%' and FirstName like 'JUAN%' and A.RevenueID in ('CT') )x WHERE  [Status] in( "
                 "'X','Y','V','R','Re','','')"));
}

void TestPatientSearch::requestQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<StatusBoxes>("boxes"); // Pending, Cancelled, Verified, Draft, Released
    QTest::addColumn<QString>("filters");   // pieces 28 to 30, as sent
    QTest::addColumn<QString>("statuses");  // piece 33
    QTest::addColumn<int>("splits");        // name lookups sent

    const StatusBoxes all{true, true, true, true, true};
    const QString allCodes = " [Status] in( 'X','Y','V','R','Re','','')";
    // Empty or blank text adds no filter and sends no name-split look-up.
    QTest::newRow("empty box") << "" << all << "" << allCodes << 0;
    QTest::newRow("blanks only") << "   " << all << "" << allCodes << 0;
    // Digits are treated as an admission number and matched exactly.
    QTest::newRow("admission number") << "12345" << all << " and A.IDNum = '12345'" << allCodes << 0;
    // The text is kept exactly as typed, inner and trailing spaces included.
    QTest::newRow("admission number as typed") << "1 23 " << all << " and A.IDNum = '1 23 '" << allCodes << 0;
    // The comma splits last name from first name, and each part is trimmed. Two fn_LabSplit
    // look-ups are sent.
    QTest::newRow("last and first name")
        << "  DELA CRUZ ,  JUAN " << all << " and LastName like 'DELA CRUZ%' and FirstName like 'JUAN%'" << allCodes << 2;
    QTest::newRow("last name only") << "SANTOS" << all << " and LastName like 'SANTOS%'" << allCodes << 2;
    // The apostrophe is doubled inside the SQL literal.
    QTest::newRow("apostrophe") << "O'BRIEN, PAT" << all << " and LastName like 'O''BRIEN%' and FirstName like 'PAT%'"
                                << allCodes << 2;
    // Each unticked box leaves an empty code in its slot. The slots run X, Y, V, R, Re, followed
    // by two fixed empties.
    QTest::newRow("only Released") << "" << StatusBoxes{false, false, false, false, true} << ""
                                   << " [Status] in( '','','','','Re','','')" << 0;
    // Box order differs from slot order. Cancelled (box 2) fills slot 4 with R, and Draft (box 4)
    // fills slot 2 with Y.
    QTest::newRow("Draft and Cancelled") << "" << StatusBoxes{false, true, false, true, false} << ""
                                         << " [Status] in( '','Y','','R','','','')" << 0;
    // With no box ticked, the search ticks Pending itself, so X is requested.
    QTest::newRow("no box: Pending") << "" << StatusBoxes{false, false, false, false, false} << ""
                                     << " [Status] in( 'X','','','','','','')" << 0;
}

void TestPatientSearch::requestQuery()
{
    QFETCH(QString, text);
    QFETCH(StatusBoxes, boxes);
    QFETCH(QString, filters);
    QFETCH(QString, statuses);
    QFETCH(int, splits);
    m_search->filter.txtSearch = text;
    // Copies the five boxes in the order given by the column comment above.
    for (int i = 0; i < kStatusBoxes; ++i)
        m_search->filter.status[i] = boxes[i];
    QSignalSpy filterChanged(m_search.get(), &PatientSearch::filterChanged);
    search();
    QVERIFY(!m_boxes.join("\n").contains("error"));

    const QString sql = m_search->lastQuery();
    // The end day whole: up to the first moment of the day after.
    const QString between = " and A.transdate >= '" + m_search->filter.startDate.toString("yyyy-MM-dd")
                            + "T00:00:00' and A.transdate < '" + m_search->filter.endDate.addDays(1).toString("yyyy-MM-dd")
                            + "T00:00:00'";
    QVERIFY2(sql.contains(between + filters + " and A.RevenueID in ('CT') )x WHERE " + statuses), qPrintable(sql));
    // The number of fn_LabSplit statements shows whether the text was handled as a name.
    QCOMPARE(m_db->sent.filter("fn_LabSplit").size(), splits);
    // The query must be the last statement sent, with nothing sent after it.
    QCOMPARE(m_db->sent.last(), sql);
    // A search without a ticked box ticks "Pending Request" and says so.
    QCOMPARE(filterChanged.size(), boxes.contains(true) ? 0 : 1);
    // Pending ends up ticked if it was ticked already or if no box was.
    QCOMPARE(m_search->filter.status[kPendingRequest], boxes[0] || !boxes.contains(true));
}

void TestPatientSearch::statusWords_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("released");
    QTest::addColumn<QString>("word"); // empty: no word, plain background
    QTest::addColumn<QColor>("colour");
    QTest::newRow("X") << "X" << "0" << "Pending" << QColor(192, 192, 255);
    // A trailing blank after the code still gives Cancelled.
    QTest::newRow("R") << "R " << "0" << "Cancelled" << QColor(255, 192, 128);
    QTest::newRow("Y") << "Y" << "0" << "Draft" << QColor(255, 128, 255);
    QTest::newRow("V") << "V" << "1" << "Verified" << QColor(128, 255, 128);
    QTest::newRow("Re, released") << "Re" << "1" << "Released" << QColor(0, 255, 255);
    // Any released flag that is not "0" counts, even one with blanks around it, such as " 2 ".
    QTest::newRow("Re, flag 2") << "Re" << " 2 " << "Released" << QColor(0, 255, 255);
    // Re with the flag 0 gives no word and no colour, and statusWord returns false.
    QTest::newRow("Re, not released") << "Re" << "0" << "" << QColor();
    QTest::newRow("unknown code") << "Q" << "1" << "" << QColor();
}

void TestPatientSearch::statusWords()
{
    QFETCH(QString, code);
    QFETCH(QString, released);
    QFETCH(QString, word);
    QFETCH(QColor, colour);
    QString w;
    Rgb c;
    // statusWord returns whether it found a word. When it finds none, the Rgb stays invalid and is
    // compared as a default QColor.
    QCOMPARE(statusWord(code, released, &w, &c), !word.isEmpty());
    QCOMPARE(w, word);
    QCOMPARE(c.isValid() ? QColor(c.red, c.green, c.blue) : QColor(), colour);
}

void TestPatientSearch::statusesOfTheRequests()
{
    // Requests on 15 June 2030, the first and last moments of the day and the next day's first.
    addCtRequest("S1", "06/15/2030 00:00:00", "");                                     // no result
    addCtRequest("S2", "06/15/2030 08:00", "C");                                       // cancelled
    addCtRequest("S3", "06/15/2030 09:00", "C", "X");                                  // own status X wins
    addCtRequest("S4", "06/15/2030 10:00", "", "V", "'06/15/2030 13:00'");             // verified
    addCtRequest("S5", "06/15/2030 11:00", "", "V", "'06/15/2030 13:00'", "'1'");      // released
    addCtRequest("S6", "06/15/2030 12:00", "", "Y");                                   // draft
    addCtRequest("S7", "06/15/2030 13:00", "", "Y", "'06/15/2030 13:00'");             // draft with verify date
    addCtRequest("S8", "06/15/2030 23:59:00", "");                                     // last minute of the day
    // Given in ISO form, to the nearest moment the server keeps before midnight.
    addCtRequest("SL", "2030-06-15T23:59:59.997", "");                                 // its last moment
    addCtRequest("S9", "06/16/2030 00:00:00", "");                                     // the next day
    // S9 and S0 fall outside the one-day window, so they are missing from the expected map.
    addCtRequest("S0", "06/14/2030 23:59:59", "");                                     // the day before
    m_search->filter.startDate = m_search->filter.endDate = QDate(2030, 6, 15);
    search();

    QMap<QString, QString> words;
    QMap<QString, Rgb> colours;
    for (int r = 0; r < m_search->rows().size(); ++r) {
        const QStringList &line = m_search->rows()[r];
        // Every line must carry the full column count, even when cells are empty.
        QCOMPARE(line.size(), int(PatientSearch::ColumnCount));
        words[line[PatientSearch::ColAccession]] = line[PatientSearch::ColStatus];
        colours[line[PatientSearch::ColAccession]] = m_search->statusColour(r);
    }
    // S3 is Pending because the result status X is checked before SWFin C. S7 is Pending because Y
    // needs a null verify date, so it falls through to the final else.
    const QMap<QString, QString> expected{{"S1", "Pending"},  {"S2", "Cancelled"}, {"S3", "Pending"},
                                          {"S4", "Verified"}, {"S5", "Released"},  {"S6", "Draft"},
                                          {"S7", "Pending"},  {"S8", "Pending"},   {"SL", "Pending"}};
    QCOMPARE(words, expected);
    QVERIFY(colours["S5"] == Rgb(0, 255, 255));
    QVERIFY(colours["S2"] == Rgb(255, 192, 128));

    // The cells of one line as the grid shows them.
    for (const QStringList &line : m_search->rows()) {
        if (line[PatientSearch::ColAccession] != "S5")
            continue;
        // ColStatusCode keeps the raw code while ColStatus shows the word.
        QCOMPARE(line[PatientSearch::ColStatusCode], QStringLiteral("Re"));
        QCOMPARE(line[PatientSearch::ColTransDate], QStringLiteral("2030/06/15 11:00:00"));
        // The admission number arrives with one leading space.
        QCOMPARE(line[PatientSearch::ColAdmNo], QStringLiteral(" 240101"));
        QCOMPARE(line[PatientSearch::ColPatientName], QStringLiteral("TESTER, ANNA B"));
        QCOMPARE(line[PatientSearch::ColProcedure], QStringLiteral("CT BRAIN PLAIN"));
        QCOMPARE(line[PatientSearch::ColTransactionDate], QStringLiteral("Jun 15 2030 11:00AM"));
        QCOMPARE(line[PatientSearch::ColBirthdate], QStringLiteral("01/02/1980"));
        // The age is counted from the birth date up to the transaction date, not up to today.
        QCOMPARE(line[PatientSearch::ColAge], QStringLiteral("50Y"));
        QCOMPARE(line[PatientSearch::ColSection], QStringLiteral("CT"));
        QCOMPARE(line[PatientSearch::ColTimeVerified], QStringLiteral("13:00:00"));
        QCOMPARE(line[PatientSearch::ColIsReleased], QStringLiteral("1"));
        // This column is expected empty in the grid, although the query selects a sorting value.
        QCOMPARE(line[PatientSearch::ColSortingDate], QString());
    }
}

void TestPatientSearch::limitIsTakenBeforeTheStatusFilter()
{
    // The 213 inserts are wrapped in one transaction.
    m_h->db()->beginTrans();
    // 210 pending requests at an earlier hour, named P000 to P209, then three cancelled ones.
    for (int i = 0; i < 210; ++i)
        addCtRequest(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')), "06/15/2030 08:00", "");
    for (int i = 0; i < 3; ++i)
        addCtRequest(QStringLiteral("C%1").arg(i), "06/15/2030 20:00", "C");
    m_h->db()->commitTrans();
    m_search->filter.startDate = m_search->filter.endDate = QDate(2030, 6, 15);

    search();
    // Of 213 matching requests, only 200 are returned.
    QCOMPARE(m_search->rows().size(), 200);

    // Only the cancelled requests asked for: the 200 are taken first, the three are not among them.
    for (bool &on : m_search->filter.status)
        on = false;
    m_search->filter.status[kCancelledRequest] = true;
    search();
    // The limit applies in the inner query and the status filter outside it, so cancelled rows
    // outside the 200 taken are never seen.
    QCOMPARE(m_search->rows().size(), 0);
}

void TestPatientSearch::oneSearchAtATime()
{
    // The window starts three days back so that it holds the demo requests.
    m_search->filter.startDate = QDate::currentDate().addDays(-3);
    m_search->filter.revenueText = "XR";
    QSignalSpy done(m_search.get(), &PatientSearch::searchFinished);
    QSignalSpy added(m_search.get(), &PatientSearch::rowAdded);
    m_search->Search();
    // The grid fills between turns of the event loop: nothing is listed yet.
    QVERIFY(m_search->busy());
    QCOMPARE(added.size(), 0);
    // The second Search() is made while the first is running. It sends no statement and does not
    // change the result.
    const int sent = int(m_db->sent.size());
    m_search->filter.revenueText = "US";
    m_search->Search(); // ignored
    QCOMPARE(int(m_db->sent.size()), sent);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QCOMPARE(done.size(), 1);
    // Only the first search's XR rows arrive; the US revenue set afterwards is not used.
    QCOMPARE(added.size(), 8); // the eight demo X-ray requests
    for (const QStringList &line : m_search->rows())
        QCOMPARE(line[PatientSearch::ColSection], QStringLiteral("XR"));
}

void TestPatientSearch::failingStatementShowsItsErrorAndLeavesTheGridEmpty()
{
    m_search->filter.startDate = QDate::currentDate().addDays(-3);
    m_search->filter.revenueText = "XR";
    search();
    QVERIFY(!m_search->rows().isEmpty());
    // The name-split look-up fails first, then the main query. Each failure must leave the same
    // state.
    for (const char *failing : {"fn_LabSplit", "tbRadiologyRequests"}) {
        m_db->failOn = QStringList{QLatin1String(failing)};
        m_boxes.clear();
        m_search->filter.txtSearch = "SANTOS";
        search();
        // Exactly one error box, with the connection's message.
        QCOMPARE(m_boxes, QStringList{"error: Invalid object name"});
        QVERIFY(m_search->rows().isEmpty());
        // A failed search clears the busy state, so a later search can run.
        QVERIFY(!m_search->busy());
    }
}

void TestPatientSearch::resendAsksAndQueuesTheOrder()
{
    m_search->filter.startDate = QDate::currentDate().addDays(-3);
    m_search->filter.txtSearch = "O'BRIEN";
    search();
    QCOMPARE(m_search->rows().size(), 1);
    QCOMPARE(m_search->rows()[0][PatientSearch::ColStatus], QStringLiteral("Released"));
    m_db->sent.clear();

    // Row indexes outside the grid are ignored without any box: -1 is the header and 1 is past the
    // single line.
    m_search->resend(-1); // the header row
    m_search->resend(1);  // past the last line
    QVERIFY(m_boxes.isEmpty());

    m_answer = false;
    // A declined question sends nothing.
    m_search->resend(0);
    QCOMPARE(m_boxes, QStringList{"RESEND ORDER: Resend Order Message of patient: O'BRIEN, PATRICK MURPHY"});
    QVERIFY(m_db->sent.isEmpty());

    m_answer = true;
    m_boxes.clear();
    m_search->resend(0);
    // A yes sends exactly one procedure call in mode 3, with the row's request number and revenue.
    QCOMPARE(m_db->sent, QStringList{"RADIOLOGY..spRadioHL7Format '3','30005','CT'"});
    QCOMPARE(m_boxes.last(), QStringLiteral("Done."));

    // A failing resend shows its error and no "Done.".
    m_db->failOn << "spRadioHL7Format";
    m_boxes.clear();
    m_search->resend(0);
    // The failure's error box is the last line recorded, so no "Done." follows it.
    QCOMPARE(m_boxes.last(), QStringLiteral("error: Invalid object name"));
}

void TestPatientSearch::resendIsFiledByTheOrderFeed()
{
    m_search->filter.startDate = QDate::currentDate().addDays(-3);
    m_search->filter.txtSearch = "240103"; // O'BRIEN's admission
    search();
    QCOMPARE(m_search->rows().size(), 1);
    // The order file name is built like orderFileName: modality, request number, revenue and
    // status letter.
    const QString file = QDir(gblRequestDir).filePath("CT30005CTR.hl7");

    // The feed files what is due; the request was not due before the resend.
    checkRequest();
    QVERIFY(!QFile::exists(file));
    m_search->resend(0);
    QCOMPARE(m_boxes.last(), QStringLiteral("Done."));
    checkRequest();
    // Filing may finish after checkRequest returns, so the test waits up to five seconds for the
    // file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray order = f.readAll();
    QVERIFY(order.startsWith("MSH|"));
    // The filed order carries the patient segment exactly as the message tests expect.
    QVERIFY(order.contains("PID|1||100203||O'BRIEN^PATRICK MURPHY||19720721|M"));
    QVERIFY(order.contains("ORC|NW|30005CT|"));
    // Sent once: the next poll files nothing again.
    QFile::remove(file);
    // After the file is removed, another poll must not write it again.
    checkRequest();
    QVERIFY(!QFile::exists(file));
}

// Supplies main() for this test class.
RELAYON_TEST_MAIN(TestPatientSearch)
#include "tst_patientsearch.moc"
