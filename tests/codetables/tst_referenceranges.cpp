// "Build Reference Range" and the "Specimens" dialog on a demo hospital: the grid, the three
// save modes, delete, the refusals that still reset the window, the entry rules and the
// specimen searches by text and by number.

#include "CodeTableFixture.h"
#include "Globals.h"
#include "ReferenceRanges.h"
#include "SearchDialogs.h"
#include "TestSupport.h"

#include <QtTest>

// Drives a ReferenceRanges window against a LabHospital that init rebuilds before every test. The
// exam and specimen dialogs are scripted through hooks set in init, so a test chooses which dialog
// line gets picked by setting m_examLine or m_specimenLine before the action that opens the
// dialog.
class TestReferenceRanges : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gridShowsNumericAndTextRanges();
    void newNumericRange();
    void editNumericRange();
    void editTextRange();
    void refusedSaveStillResets_data();
    void refusedSaveStillResets();
    void deleteSelectedRange();
    void sexPreferenceEntries();
    void specimenByNumberIsPickedWithoutAList();
    void specimenByTextIsPickedFromTheList();
    void specimenNotFound();
    void keys_data();
    void keys();

private:
    // Demo database behind the window; sentWith and value let tests check the statements it
    // received and the rows it holds afterwards.
    std::unique_ptr<LabHospital> m_lab;
    std::unique_ptr<ReferenceRanges> m_rr;
    // Gets every message box shown or asked, because its hook is handed to the window and to each
    // search dialog; answers preset here reply to the yes/no questions.
    BoxRecorder m_boxes;
    // Dialog line the scripted exam search clicks and picks; startNewRange sets it each time.
    int m_examLine = 0;
    // Dialog line the scripted specimen search clicks; it stays 0 unless a test sets it, as
    // specimenByTextIsPickedFromTheList does to take the second entry.
    int m_specimenLine = 0;
    // Counts only dialogs that were still open after activate, so a search by number that resolves
    // at once leaves it at 0.
    int m_specimenLists = 0; // specimen dialogs that showed their list

    // Stores the line before pressing cmdSearch because the exam search hook reads m_examLine only
    // when the dialog opens.
    void startNewRange(const QString &search, int line)
    {
        m_examLine = line;
        m_rr->edit("txtSearch", search);
        m_rr->press("cmdSearch");
    }
    // Selects a combo entry by its visible text; a text missing from the list reaches choose as
    // index -1.
    void choose(const QString &list, const QString &text)
    {
        m_rr->choose(list, int(m_rr->control(list).items.indexOf(text)));
    }
    // Scans ranges() for a ReferenceID so tests do not depend on grid order; -1 when absent, which
    // deleteSelectedRange uses to show a range is gone.
    int rangeLine(const QString &referenceId) const
    {
        for (int i = 0; i < m_rr->ranges().size(); ++i)
            if (m_rr->ranges()[i].referenceId == referenceId)
                return i;
        return -1;
    }
    // Keeps the fixed button order, so comparing with a QStringList checks both which buttons are
    // on and that the rest are off.
    QStringList enabledButtons() const
    {
        QStringList out;
        for (const char *b : {"cmdEdit", "cmdDelete", "cmdCancel", "cmdSave"})
            if (m_rr->isEnabled(b))
                out << b;
        return out;
    }
    // The idle state every save, delete or refused save must return to; it matches the state right
    // after loading, so a later startNewRange begins from a blank form.
    void verifyReset()
    {
        QCOMPARE(enabledButtons(), QStringList{});
        QVERIFY(!m_rr->isEnabled("fraProperties"));
        QVERIFY(!m_rr->whiteLook());
        QCOMPARE(m_rr->text("lblCode"), QString());
        QCOMPARE(m_rr->index("cboInstrument"), 0);
        QVERIFY(!m_rr->checked("optRangeType(0)") && !m_rr->checked("optRangeType(1)"));
        QCOMPARE(m_rr->text("txtSearch"), QString());
        QCOMPARE(m_rr->focus(), QString("txtSearch"));
    }
};

// CodeTableSearch::shared() is global and outlives each test, so it is reassigned to a fresh value
// before the window is built; otherwise a specimen or barcode id picked in one test would carry
// into the next.
void TestReferenceRanges::init()
{
    m_boxes.clear();
    m_examLine = m_specimenLine = m_specimenLists = 0;
    CodeTableSearch::shared() = CodeTableSearch();
    m_lab = std::make_unique<LabHospital>();
    m_rr = std::make_unique<ReferenceRanges>();
    m_rr->boxes = m_boxes.boxes();
    // Called by the window on cmdSearch; the line is clicked and picked only if the dialog is
    // still open after activate.
    m_rr->runExamSearch = [this] {
        ExamSearch dialog;
        dialog.boxes = m_boxes.boxes();
        dialog.activate();
        if (!dialog.closed()) {
            dialog.clickLine(m_examLine);
            dialog.pickSelected();
        }
    };
    // Same pattern as the exam hook, but the choice is made by pressing Enter (char 13) on the
    // dialog grid instead of calling a pick method.
    m_rr->runSpecimenSearch = [this] {
        SpecimenSearch dialog;
        dialog.boxes = m_boxes.boxes();
        dialog.activate();
        if (!dialog.closed()) {
            ++m_specimenLists;
            dialog.clickLine(m_specimenLine);
            dialog.key("fgdSpecimen", QChar(13));
        }
    };
    // Loaded and activated as on opening, so every test starts from the idle state verifyReset
    // describes.
    m_rr->load();
    m_rr->activate();
}

// Destroys the window before the database it was built against, the reverse of the order in init.
void TestReferenceRanges::cleanup()
{
    m_rr.reset();
    m_lab.reset();
}

void TestReferenceRanges::gridShowsNumericAndTextRanges()
{
    // The demo data holds 12 ranges, one grid line each.
    QCOMPARE(m_rr->lines().size(), 12);
    const int numeric = rangeLine("7");
    QCOMPARE(m_rr->lines()[numeric], (QStringList{"", "CHEMISTRY ANALYZER CX-220", "2002", "CREATININE", "0.7-1.3", "0.7",
                                                  "1.3", "mg/dL", "SERUM", "M", "2"}));
    const int text = rangeLine("10");
    // Text ranges show <TEXT> in the range column; their text appears only in txtRefRange after
    // the line is clicked.
    QCOMPARE(m_rr->cell(text, 4), QString("<TEXT>"));
    QCOMPARE(enabledButtons(), QStringList{});
    QVERIFY(!m_rr->isEnabled("fraProperties"));
    QCOMPARE(m_rr->focus(), QString("txtSearch"));

    // A text line ticks option 1 and leaves the limit entries empty and disabled, since text
    // ranges carry no limits.
    m_rr->clickLine(text);
    QVERIFY(m_rr->checked("optRangeType(1)"));
    QCOMPARE(m_rr->text("txtRefRange"), QString("NON-REACTIVE"));
    QCOMPARE(m_rr->text("txtLowerLimit"), QString());
    QVERIFY(m_rr->isEnabled("txtRefRange") && !m_rr->isEnabled("txtLowerLimit"));
    // For the numeric line, sex M shows as cboSex index 1 with chkSex ticked, and the specimen
    // entries take SER and SERUM.
    m_rr->clickLine(numeric);
    QVERIFY(m_rr->checked("optRangeType(0)"));
    QCOMPARE(m_rr->text("txtLowerLimit"), QString("0.7"));
    QCOMPARE(m_rr->index("cboSex"), 1);
    QVERIFY(m_rr->checked("chkSex"));
    QCOMPARE(m_rr->text("txtSpecCode"), QString("SER"));
    QCOMPARE(m_rr->text("lblSpecimen"), QString("SERUM"));
    QCOMPARE(m_rr->control("cboInstrument").items.value(m_rr->index("cboInstrument")),
             QString("CHEMISTRY ANALYZER CX-220"));
    // A selected line offers only Edit and Delete; Save and Cancel wait until an edit starts.
    QCOMPARE(enabledButtons(), (QStringList{"cmdEdit", "cmdDelete"}));
}

void TestReferenceRanges::newNumericRange()
{
    startNewRange("SODIUM", 0);
    QCOMPARE(m_lab->sentWith("SearchExamsRR"), QStringList{"Laboratory..Lab_Barcode_SearchExamsRR 'SODIUM'"});
    QCOMPARE(m_rr->text("lblCode"), QString("2004"));
    QCOMPARE(m_rr->text("lblExam"), QString("SODIUM"));
    QCOMPARE(m_rr->mode(), ReferenceRanges::New);
    QVERIFY(m_rr->isEnabled("fraProperties"));
    QVERIFY(m_rr->whiteLook());
    QCOMPARE(enabledButtons(), (QStringList{"cmdCancel", "cmdSave"}));
    QCOMPARE(m_rr->focus(), QString("cboInstrument"));

    choose("cboInstrument", "CHEMISTRY ANALYZER CX-220");
    // Unit and limits are typed with surrounding blanks; the saved statement shows them trimmed,
    // and the range text is built as lower-upper, giving 3.5-5.0.
    m_rr->edit("txtUnit", " mmol/L ");
    // Specimen number 2 resolves straight to SER, so no list opens.
    m_rr->edit("txtSpecCode", "2");
    m_rr->press("cmdSearchSpecimen"); // by number: SER
    m_rr->tick("optRangeType(0)", true);
    m_rr->edit("txtLowerLimit", " 3.5");
    m_rr->edit("txtUpperLimit", "5.0 ");
    // No answer is preset, so the save question is taken as yes. The statement starts with 0 for a
    // new range and sends blank sex entries with 'F', where an edit of a sexed range sends 'T'.
    m_rr->press("cmdSave");

    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked[0].text, QString("Are your sure you want to save this new Reference Range?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Save Data"));
    QCOMPARE(m_lab->sentWith("SaveInstrumentReferenceRange"),
             QStringList{"Laboratory..Lab_Barcode_SaveInstrumentReferenceRange 0,2,'2004','3.5-5.0','3.5','5.0',"
                         "'mmol/L','', '','F', 'SER', '2'"});
    QCOMPARE(m_lab->value("SELECT RefRange FROM Laboratory..tbLabReferenceRange WHERE ItemID = '2004'"),
             QString("3.5-5.0"));
    // A successful save reloads the grid, which gains the new thirteenth line, then resets the
    // form.
    QCOMPARE(m_rr->lines().size(), 13);
    verifyReset();
}

void TestReferenceRanges::editNumericRange()
{
    m_rr->clickLine(rangeLine("7"));
    m_rr->press("cmdEdit");
    QCOMPARE(m_rr->mode(), ReferenceRanges::Edit);
    QVERIFY(m_rr->isEnabled("fraProperties"));
    QCOMPARE(m_rr->focus(), QString("cboInstrument"));
    m_rr->edit("txtUpperLimit", "1.2");
    // Before the update the window sends two gender queries: mode 1 for the edited ReferenceID 7,
    // then mode 0 for instrument 2, exam 2002 and sex M. The update starts with 1, appends the
    // instrument and reference ids, and rebuilds the range as 0.7-1.2 from the unchanged lower
    // limit.
    m_rr->press("cmdSave");
    QCOMPARE(m_boxes.asked[0].text, QString("Are your sure you want to update this Reference Range?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Update Data"));
    QCOMPARE(m_lab->sentWith("GetRefenceGender"),
             (QStringList{"Laboratory..Lab_Barcode_GetRefenceGender 1,'7'",
                          "Laboratory..Lab_Barcode_GetRefenceGender 0,'',2, '2002', 'M'"}));
    QCOMPARE(m_lab->sentWith("SaveInstrumentReferenceRange"),
             QStringList{"Laboratory..Lab_Barcode_SaveInstrumentReferenceRange 1,2,'2002','0.7-1.2','0.7','1.2',"
                         "'mg/dL','M','M', 'T', 'SER', '2',2,'7'"});
    QCOMPARE(m_lab->value("SELECT MaxVal FROM Laboratory..tbLabReferenceRange WHERE ReferenceID = 7"), QString("1.2"));
    verifyReset();
}

void TestReferenceRanges::editTextRange()
{
    m_rr->clickLine(rangeLine("10"));
    m_rr->press("cmdEdit");
    m_rr->edit("txtRefRange", "NON-REACTIVE (S/CO < 1.0)");
    // A text range goes with empty limits, unit and sex entries and leading 2, where the numeric
    // edit sent 1; its parentheses and '<' reach the statement verbatim.
    m_rr->press("cmdSave");
    QCOMPARE(m_lab->sentWith("SaveInstrumentReferenceRange"),
             QStringList{"Laboratory..Lab_Barcode_SaveInstrumentReferenceRange 2,3,'3001','NON-REACTIVE (S/CO < 1.0)',"
                         "'','','','','', 'F', 'SER', '2',3,'10'"});
    // The grid still shows <TEXT>, while ranges() keeps the new text.
    QCOMPARE(m_rr->cell(rangeLine("10"), 4), QString("<TEXT>"));
    QCOMPARE(m_rr->ranges()[rangeLine("10")].refRange, QString("NON-REACTIVE (S/CO < 1.0)"));

    // Limits typed before switching to Text are not saved: the range stays a text range.
    m_rr->clickLine(rangeLine("11"));
    m_rr->press("cmdEdit");
    m_rr->tick("optRangeType(0)", true);
    m_rr->edit("txtLowerLimit", "1");
    m_rr->edit("txtUpperLimit", "2");
    m_rr->tick("optRangeType(1)", true);
    // Switching back to Text disables the limit entries again.
    QVERIFY(!m_rr->isEnabled("txtLowerLimit") && m_rr->isEnabled("txtRefRange"));
    m_rr->edit("txtRefRange", "NEGATIVE");
    m_rr->press("cmdSave");
    // Checks the last statement, since the first edit in this test already sent one.
    QVERIFY(m_lab->sentWith("SaveInstrumentReferenceRange").last().contains("'NEGATIVE','',''"));
    QCOMPARE(m_rr->cell(rangeLine("11"), 4), QString("<TEXT>"));
}

void TestReferenceRanges::refusedSaveStillResets_data()
{
    // Rows follow the order of the checks, and each row passes the checks before its own: 'no
    // range type' has an instrument, and the later rows have valid limits against the fixed upper
    // limit 110.
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<int>("rangeType"); // -1 none, 0 numeric, 1 text
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("box");
    QTest::newRow("no instrument") << "" << 0 << "70" << "" << true << "Select Instrument before saving!";
    QTest::newRow("no range type") << "CHEMISTRY ANALYZER CX-220" << -1 << "" << "" << true
                                   << "Fill-up the Reference Range before saving!";
    // A lower limit of one blank counts as missing, so limits are trimmed before the empty check.
    QTest::newRow("no lower limit") << "CHEMISTRY ANALYZER CX-220" << 0 << " " << "" << true
                                    << "Fill-up the Reference Range before saving!";
    QTest::newRow("lower limit not a number") << "CHEMISTRY ANALYZER CX-220" << 0 << "x5" << "" << true
                                              << "Lower and upper limits must be numbers, such as 3.5!";
    // 200 against the upper limit 110 typed by the test.
    QTest::newRow("lower limit above the upper") << "CHEMISTRY ANALYZER CX-220" << 0 << "200" << "" << true
                                                 << "The lower limit is above the upper limit!";
    // Ticking MALE for an exam whose range on that instrument has no sex preference is refused
    // with a message naming the exam and instrument, captioned Message instead of Insufficient
    // Data.
    QTest::newRow("gender rule") << "CHEMISTRY ANALYZER CX-220" << 0 << "70" << "MALE" << true
                                 << "You can edit the FASTING BLOOD SUGAR exam under CHEMISTRY ANALYZER CX-220 and "
                                    "change its gender preference.";
    // Every check passes, but the save question is answered No; the form still resets.
    QTest::newRow("answered No") << "CHEMISTRY ANALYZER CX-220" << 0 << "70" << "" << false << "";
}

void TestReferenceRanges::refusedSaveStillResets()
{
    QFETCH(QString, instrument);
    QFETCH(int, rangeType);
    QFETCH(QString, lower);
    QFETCH(QString, sex);
    QFETCH(bool, answer);
    QFETCH(QString, box);
    startNewRange("FASTING", 0); // 2001, one range without preference on instrument 2, SER
    // The 'no instrument' row chooses the empty text here.
    choose("cboInstrument", instrument);
    if (!sex.isEmpty()) {
        m_rr->tick("chkSex", true);
        choose("cboSex", sex);
    }
    m_rr->edit("txtSpecCode", "3");
    m_rr->press("cmdSearchSpecimen"); // PLA: another specimen than the range held
    // rangeType -1 leaves both options unticked.
    if (rangeType >= 0)
        m_rr->tick(rangeType == 0 ? "optRangeType(0)" : "optRangeType(1)", true);
    m_rr->edit("txtLowerLimit", lower);
    m_rr->edit("txtUpperLimit", "110");
    // Rows refused before the question never use this answer.
    m_boxes.answers = {answer};
    // Clears the log so the checks below see only what cmdSave sent, including exactly one grid
    // reload.
    m_lab->db->sent.clear();
    m_rr->press("cmdSave");
    QVERIFY(m_lab->sentWith("SaveInstrumentReferenceRange").isEmpty());
    // An empty box marks the No answer: no message is shown and the only prompt is the save
    // question.
    if (box.isEmpty()) {
        QVERIFY(m_boxes.shown.isEmpty());
        QCOMPARE(m_boxes.asked.size(), 1);
    } else {
        QCOMPARE(m_boxes.lastText(), box);
        QCOMPARE(m_boxes.lastCaption(), QString(box.startsWith("You can") ? "Message" : "Insufficient Data"));
    }
    QCOMPARE(m_lab->sentWith(ReferenceRanges::kRangesSql).size(), 1); // the grid read again
    verifyReset();
}

void TestReferenceRanges::deleteSelectedRange()
{
    m_rr->clickLine(rangeLine("2"));
    // The first press is answered No and sends nothing; the second press finds no preset answer
    // left and goes ahead.
    m_boxes.answers = {false};
    m_rr->press("cmdDelete");
    QCOMPARE(m_boxes.asked[0].text, QString("Are you sure you want to delete this Reference Range"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Delete Data"));
    QVERIFY(m_lab->sentWith("DeleteReferenceRange").isEmpty());
    m_rr->press("cmdDelete");
    QCOMPARE(m_lab->sentWith("DeleteReferenceRange"),
             QStringList{"Laboratory..Lab_Barcode_DeleteReferenceRange 1,'1002','F', '2'"});
    // Only range 2 leaves the grid; range 1 is still listed.
    QCOMPARE(rangeLine("2"), -1);
    QCOMPARE(rangeLine("1") >= 0, true);
    QCOMPARE(m_boxes.lastText(), QString("Reference Range has been deleted!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Delete Data"));
    verifyReset();
}

void TestReferenceRanges::sexPreferenceEntries()
{
    startNewRange("POTASSIUM", 0);
    // The sex combo stays disabled until chkSex is ticked.
    QVERIFY(!m_rr->isEnabled("cboSex"));
    m_rr->tick("chkSex", true);
    QVERIFY(m_rr->isEnabled("cboSex"));
    choose("cboSex", "FEMALE");
    // Choosing the blank sex entry unticks chkSex and disables the combo again.
    choose("cboSex", "");
    QVERIFY(!m_rr->checked("chkSex"));
    QVERIFY(!m_rr->isEnabled("cboSex"));
    // Enter on the checkbox ticks it and asks to move focus one step on.
    const KeyResult r = m_rr->key("chkSex", QChar(13));
    QVERIFY(m_rr->checked("chkSex"));
    QCOMPARE(r.moveFocus, 1);
    choose("cboSex", "MALE");
    // Unticking puts the combo back on its blank entry, index 0.
    m_rr->tick("chkSex", false);
    QCOMPARE(m_rr->index("cboSex"), 0);

    // A new range starts without the specimen of the line shown before.
    m_rr->clickLine(rangeLine("7"));
    startNewRange("POTASSIUM", 0);
    QCOMPARE(m_rr->text("txtSpecCode"), QString());
    // The shared search state holds no specimen or barcode id after the new search either.
    QCOMPARE(CodeTableSearch::shared().specimenId, QString());
    QCOMPARE(CodeTableSearch::shared().barcodeId, QString());
}

void TestReferenceRanges::specimenByNumberIsPickedWithoutAList()
{
    startNewRange("CREATININE", 0);
    m_rr->edit("txtSpecCode", "12");
    // Enter in the specimen code box runs the search and is consumed.
    QCOMPARE(m_rr->key("txtSpecCode", QChar(13)).consumed, true);
    // A code of digits is searched with mode '1' and the exam code 2002; text searches send '0'.
    QCOMPARE(m_lab->sentWith("SearchSpecimen"), QStringList{"Laboratory..Lab_Barcode_SearchSpecimen '1', '2002', '12'"});
    QCOMPARE(m_specimenLists, 0);
    // Barcode 12 is SERC, picked without a list; the box shows the specimen code in place of the
    // typed number, and the shared barcodeId keeps 12.
    QCOMPARE(m_rr->text("txtSpecCode"), QString("SERC"));
    QCOMPARE(m_rr->text("lblSpecimen"), QString("SERUM, CHILLED"));
    QCOMPARE(CodeTableSearch::shared().barcodeId, QString("12"));
    // After the pick, focus moves on to the numeric range option.
    QCOMPARE(m_rr->focus(), QString("optRangeType(0)"));
    // The first grid click after the pick only lowers the flag.
    QVERIFY(CodeTableSearch::shared().picked);
    m_rr->clickLine(0);
    QVERIFY(!CodeTableSearch::shared().picked);
    QCOMPARE(m_rr->text("lblCode"), QString("2002"));
}

void TestReferenceRanges::specimenByTextIsPickedFromTheList()
{
    startNewRange("GLUCOSE", 0); // finds nothing: the entries stay closed
    QCOMPARE(m_boxes.lastText(), QString("No examination found!"));
    QVERIFY(!m_rr->isEnabled("fraProperties"));
    startNewRange("SGPT", 0);
    m_rr->edit("txtSpecCode", "ser");
    m_specimenLine = 1; // SER first, SERC second
    m_rr->press("cmdSearchSpecimen");
    // edit sets the text without the key filter, so the lower-case 'ser' reaches the query with
    // mode '0'.
    QCOMPARE(m_lab->sentWith("SearchSpecimen"), QStringList{"Laboratory..Lab_Barcode_SearchSpecimen '0', '2006', 'ser'"});
    // Only a text search opened the list, once.
    QCOMPARE(m_specimenLists, 1);
    QCOMPARE(m_rr->text("txtSpecCode"), QString("SERC"));
    QCOMPARE(CodeTableSearch::shared().barcodeId, QString("12"));
    // Typing over the picked specimen lets it go.
    m_rr->edit("txtSpecCode", "SERX");
    QCOMPARE(m_rr->text("lblSpecimen"), QString());
    QCOMPARE(CodeTableSearch::shared().barcodeId, QString());
}

void TestReferenceRanges::specimenNotFound()
{
    startNewRange("CREATININE", 0);
    m_rr->edit("txtSpecCode", "99");
    // Nothing matches 99: the typed code is emptied and keeps focus for another try.
    m_rr->press("cmdSearchSpecimen");
    QCOMPARE(m_boxes.lastText(), QString("No specimen found!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Search Specimen"));
    QCOMPARE(m_boxes.shown.last().icon, BoxIcon::Exclamation);
    QCOMPARE(m_rr->text("txtSpecCode"), QString());
    QCOMPARE(m_rr->focus(), QString("txtSpecCode"));
}

// The limits take the characters of a decimal number; the search boxes type upper case.
void TestReferenceRanges::keys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<QString>("entered"); // what the box gets: the key, its replacement, or nothing
    QTest::addColumn<int>("moveFocus");
    QTest::addColumn<QString>("box");
    // Digits, point, minus, plus and backspace pass unchanged.
    QTest::newRow("lower limit: digit") << "txtLowerLimit" << QChar('7') << "7" << 0 << "";
    QTest::newRow("lower limit: point") << "txtLowerLimit" << QChar('.') << "." << 0 << "";
    QTest::newRow("lower limit: minus") << "txtLowerLimit" << QChar('-') << "-" << 0 << "";
    QTest::newRow("upper limit: plus") << "txtUpperLimit" << QChar('+') << "+" << 0 << "";
    QTest::newRow("upper limit: backspace") << "txtUpperLimit" << QChar(8) << QString(QChar(8)) << 0 << "";
    // Letters, including an exponent 'e', and the comma are swallowed with a Numbers only box.
    QTest::newRow("upper limit: letter") << "txtUpperLimit" << QChar('e') << "" << 0 << "Numbers only";
    QTest::newRow("upper limit: comma") << "txtUpperLimit" << QChar(',') << "" << 0 << "Numbers only";
    // Enter is swallowed without a box and moves focus one step.
    QTest::newRow("upper limit: Enter") << "txtUpperLimit" << QChar(13) << "" << 1 << "";
    // The specimen box upper-cases letters through the replacement.
    QTest::newRow("specimen: letter") << "txtSpecCode" << QChar('s') << "S" << 0 << "";
    QTest::newRow("search: digit") << "txtSearch" << QChar('4') << "4" << 0 << "";
}

void TestReferenceRanges::keys()
{
    QFETCH(QString, control);
    QFETCH(QChar, typed);
    QFETCH(QString, entered);
    QFETCH(int, moveFocus);
    QFETCH(QString, box);
    const KeyResult r = m_rr->key(control, typed);
    // A consumed key enters its replacement, which is empty for swallowed keys; an unconsumed key
    // enters itself, so one column covers both cases.
    QCOMPARE(r.consumed ? r.replacement : QString(typed), entered);
    QCOMPARE(r.moveFocus, moveFocus);
    // Rows without a box rely on lastText being empty when no box was shown.
    QCOMPARE(m_boxes.lastText(), box);
    if (!box.isEmpty())
        QCOMPARE(m_boxes.lastCaption(), kProgramTitle);
}

RELAYON_CORE_TEST_MAIN(TestReferenceRanges)
#include "tst_referenceranges.moc"
