// "Build Examination" and the "Examinations" dialog on a demo hospital: the round trip of a
// search, the picked flag, saving a mapping (also for another instrument id), and the
// refusals.

#include "CodeTableFixture.h"
#include "ExaminationMapping.h"
#include "SearchDialogs.h"
#include "TestSupport.h"

#include <QtTest>

// init gives every slot a fresh demo hospital and mapping engine, and resets the shared search so
// the picked flag does not carry over. cleanup drops the engine before the hospital, whose
// destructor clears the session connection override.
class TestExaminations : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsTheMappingsOfTheChosenInstrumentId();
    void lineWithoutSectionCannotBeEdited();
    void searchRoundTripAndThePickedFlag();
    void blankSearchOpensNoDialog();
    void searchThatFindsNothing();
    void saveForAnotherInstrumentIdSwitchesTheList();
    void blankLisIdIsRefused();
    void failedSaveIsReported();

private:
    std::unique_ptr<LabHospital> m_lab;
    std::unique_ptr<ExaminationMapping> m_exams;
    BoxRecorder m_boxes;
    // Counts the calls to runExamSearch, which the tests use to check whether a search opened the
    // dialog.
    int m_dialogs = 0;
    // The line the fake dialog clicks and picks, 0 by default. Any negative value makes it press
    // cmdCancel instead.
    int m_pickLine = 0; // the dialog line picked, -1 to cancel
};

void TestExaminations::init()
{
    m_boxes.clear();
    m_dialogs = 0;
    m_pickLine = 0;
    CodeTableSearch::shared() = CodeTableSearch();
    m_lab = std::make_unique<LabHospital>();
    m_exams = std::make_unique<ExaminationMapping>();
    m_exams->boxes = m_boxes.boxes();
    // The dialog as the window shows it: activated, then a line picked or cancelled.
    m_exams->runExamSearch = [this] {
        ++m_dialogs;
        ExamSearch dialog;
        dialog.boxes = m_boxes.boxes();
        dialog.activate();
        if (dialog.closed())
            return;
        if (m_pickLine < 0) {
            dialog.press("cmdCancel");
            return;
        }
        dialog.clickLine(m_pickLine);
        dialog.pickSelected();
    };
    // Load comes before activate. Each test then starts with focus in txtSearch and the one line
    // shown for the empty instrument id.
    m_exams->load();
    m_exams->activate();
}

void TestExaminations::cleanup()
{
    m_exams.reset();
    m_lab.reset();
}

// Choosing id "1" loads six lines. The clicked line fills entries that stay locked until cmdEdit
// unlocks the LIS id and Save and moves focus to it.
void TestExaminations::listsTheMappingsOfTheChosenInstrumentId()
{
    QCOMPARE(m_exams->lines().size(), 1); // no mapping with an empty id
    QCOMPARE(m_exams->focus(), QString("txtSearch"));
    QCOMPARE(m_exams->control("cmbLIS").items, (QStringList{"1", "2", "3", "4"}));
    m_exams->choose("cmbLIS", 0);
    // Compares against the engine's own statement builder, so the check follows that builder's
    // text rather than a copy of it.
    QCOMPARE(m_lab->sentWith("tbLabInstrumentExams IE").last(), ExaminationMapping::mappingsSql("1"));
    QCOMPARE(m_exams->lines().size(), 6);
    QCOMPARE(m_exams->lines()[0], (QStringList{"", "1", "1001", "CBC", "COMPLETE BLOOD COUNT", "YES", "YES", "1"}));
    m_exams->clickLine(1);
    QCOMPARE(m_exams->text("txtCode"), QString("1003"));
    QCOMPARE(m_exams->text("txtLISID"), QString("HCT"));
    QVERIFY(!m_exams->checked("chkProfile"));
    QVERIFY(m_exams->checked("chkActive"));
    QVERIFY(m_exams->isEnabled("cmdEdit"));
    QVERIFY(!m_exams->isEnabled("txtLISID"));
    m_exams->press("cmdEdit");
    QVERIFY(m_exams->isEnabled("txtLISID"));
    QVERIFY(m_exams->isEnabled("cmdSave"));
    QCOMPARE(m_exams->focus(), QString("txtLISID"));
}

void TestExaminations::lineWithoutSectionCannotBeEdited()
{
    m_exams->edit("cmbLIS", "2");
    // Typing "2" and pressing Enter in the combo moves focus on by one and leaves the list of id 2
    // showing. In that list, code 2099 has no examination row.
    QCOMPARE(m_exams->key("cmbLIS", QChar(13)).moveFocus, 1);
    const int line = lineOf(*m_exams, 2, "2099"); // no examination row
    QVERIFY(line >= 0);
    m_exams->clickLine(line);
    QCOMPARE(m_exams->text("txtLISID"), QString("HBA1C"));
    // A line without an examination still fills its LIS id, but Edit stays off for it.
    QVERIFY(!m_exams->isEnabled("cmdEdit"));
}

void TestExaminations::searchRoundTripAndThePickedFlag()
{
    m_exams->edit("txtSearch", "HEM");
    m_pickLine = 1; // HEMOGLOBIN (HEMATOCRIT comes first by name)
    // Enter in the search box is consumed and opens the dialog exactly once, sending the search
    // procedure with the typed text quoted.
    QCOMPARE(m_exams->key("txtSearch", QChar(13)).consumed, true);
    QCOMPARE(m_dialogs, 1);
    QCOMPARE(m_lab->sentWith("SearchExams"), QStringList{"Laboratory..Lab_Barcode_SearchExams 'HEM'"});
    QCOMPARE(m_exams->text("txtSection"), QString("1"));
    QCOMPARE(m_exams->text("txtCode"), QString("1002"));
    QCOMPARE(m_exams->text("txtExamName"), QString("HEMOGLOBIN"));
    QCOMPARE(m_exams->text("txtLISID"), QString());
    QVERIFY(m_exams->isEnabled("txtLISID"));
    QVERIFY(m_exams->isEnabled("cmdSave"));
    QVERIFY(!m_exams->isEnabled("cmdEdit"));
    QCOMPARE(m_exams->focus(), QString("txtLISID"));
    // A pick from the dialog fills the section, code and name, clears the LIS id, opens the
    // entries for a new mapping and raises the shared picked flag.
    QVERIFY(CodeTableSearch::shared().picked);

    // A selection change by the program or by keys waits; the first click only lowers the flag.
    m_exams->choose("cmbLIS", 0);
    QCOMPARE(m_exams->text("txtCode"), QString("1002"));
    m_exams->clickLine(0);
    QVERIFY(!CodeTableSearch::shared().picked);
    QCOMPARE(m_exams->text("txtCode"), QString("1002"));
    m_exams->clickLine(0);
    QCOMPARE(m_exams->text("txtCode"), QString("1001"));

    // Typed letters are upper case.
    QCOMPARE(m_exams->key("txtSearch", QChar('h')).replacement, QString("H"));
}

void TestExaminations::blankSearchOpensNoDialog()
{
    // Blanks only count as an empty search, so no dialog opens.
    m_exams->edit("txtSearch", "   ");
    m_exams->press("cmdSearch");
    QCOMPARE(m_dialogs, 0);
}

void TestExaminations::searchThatFindsNothing()
{
    m_exams->edit("txtSearch", "HEM");
    // m_pickLine is still 0 from init, so the fake dialog picks the first line.
    m_exams->press("cmdSearch"); // picks HEMATOCRIT, section 1
    m_exams->edit("txtLISID", "X");
    m_exams->tick("chkProfile", true);
    m_exams->edit("txtSearch", "NOTHING");
    m_exams->press("cmdSearch");
    QCOMPARE(m_boxes.lastText(), QString("No examination found!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Search Examination"));
    QCOMPARE(m_boxes.shown.last().icon, BoxIcon::Exclamation);
    // A search that finds nothing clears the code, name, LIS id and profile tick, but keeps the
    // section of the earlier pick.
    QCOMPARE(m_exams->text("txtCode"), QString());
    QCOMPARE(m_exams->text("txtExamName"), QString());
    QCOMPARE(m_exams->text("txtLISID"), QString());
    QVERIFY(!m_exams->checked("chkProfile"));
    QCOMPARE(m_exams->text("txtSection"), QString("1"));
}

void TestExaminations::saveForAnotherInstrumentIdSwitchesTheList()
{
    m_exams->choose("cmbLIS", 0);
    m_exams->edit("txtSearch", "COOMBS");
    m_exams->press("cmdSearch");
    QCOMPARE(m_exams->text("txtCode"), QString("1006"));
    // The surrounding blanks are trimmed and the apostrophe is doubled in the statement. The grid
    // shows the text back without the doubling.
    m_exams->edit("txtLISID", " DAT'2 ");
    m_exams->focusIn("txtInstrumentId");
    // Entering the box fills it with the id chosen in the combo, "1"; the test then overwrites it
    // with 7.
    QCOMPARE(m_exams->text("txtInstrumentId"), QString("1"));
    m_exams->edit("txtInstrumentId", "7");
    m_exams->tick("chkActive", true);
    m_exams->press("cmdSave");
    // The statement ends with the typed id 7, not the listed id 1, and the save then switches the
    // combo to 7.
    QCOMPARE(m_lab->sentWith("SaveExam"), QStringList{"Laboratory..Lab_Barcode_SaveExam '1006','DAT''2',0,1,'7'"});
    QCOMPARE(m_boxes.lastText(), QString("Data saved successfully!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Examination Saving"));
    QCOMPARE(m_boxes.shown.last().icon, BoxIcon::Information);
    QCOMPARE(m_exams->text("cmbLIS"), QString("7"));
    // The empty id showed a single line with no mapping, so two lines here means id 7 holds the
    // one new mapping.
    QCOMPARE(m_exams->lines().size(), 2);
    QCOMPARE(m_exams->cell(0, 3), QString("DAT'2"));
    QCOMPARE(m_exams->text("txtSearch"), QString());
    QCOMPARE(m_exams->focus(), QString("txtSearch"));
    // Only after dropping the list down again does it include the new id.
    m_exams->dropDown("cmbLIS");
    QVERIFY(m_exams->control("cmbLIS").items.contains("7"));
}

void TestExaminations::blankLisIdIsRefused()
{
    m_exams->edit("txtSearch", "2002");
    m_exams->press("cmdSearch");
    m_exams->edit("txtLISID", "   ");
    // A LIS id of blanks only is refused before any SaveExam statement is sent, and focus returns
    // to the LIS id.
    m_exams->press("cmdSave");
    QCOMPARE(m_boxes.lastText(), QString("Blank value is invalid! Provide LIS ID before saving!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Examination Saving"));
    QCOMPARE(m_exams->focus(), QString("txtLISID"));
    QVERIFY(m_lab->sentWith("SaveExam").isEmpty());
    // At most ten characters.
    m_exams->edit("txtLISID", "ABCDEFGHIJKL");
    // The engine's edit cuts the text at ten characters.
    QCOMPARE(m_exams->text("txtLISID"), QString("ABCDEFGHIJ"));
}

void TestExaminations::failedSaveIsReported()
{
    // Every statement containing the procedure's name now throws a DbError carrying the UNIQUE KEY
    // message.
    m_lab->db->failOn = {"Lab_Barcode_SaveExam"};
    // Index 1 of the demo ids, which is "2".
    m_exams->choose("cmbLIS", 1);
    m_exams->edit("txtSearch", "2002");
    m_exams->press("cmdSearch");
    m_exams->edit("txtLISID", "CRE");
    m_exams->press("cmdSave");
    QCOMPARE(m_boxes.lastCaption(), QString("Examination Saving"));
    QCOMPARE(m_boxes.shown.last().icon, BoxIcon::Exclamation);
    QVERIFY(m_boxes.lastText().contains("Lab_Barcode_SaveExam"));
    // The refusal box names the procedure, and the DbError text is written to the error log.
    QVERIFY(errorLogText().contains("Violation of UNIQUE KEY constraint: Lab_Barcode_SaveExam"));
    QVERIFY(!m_exams->isEnabled("cmdSave"));
    // Still usable: another search opens the entries again.
    m_exams->press("cmdSearch");
    QVERIFY(m_exams->isEnabled("cmdSave"));
}

RELAYON_CORE_TEST_MAIN(TestExaminations)
#include "tst_examinations.moc"
