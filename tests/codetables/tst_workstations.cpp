// "Build Workstation" on a demo hospital: the grid, the entry and button states, the
// statements and messages of save, edit and delete, the key filters, and a refused statement.

#include "CodeTableFixture.h"
#include "Globals.h"
#include "TestSupport.h"
#include "WorkstationTable.h"

#include <QtTest>

// Drives a WorkstationTable against a LabHospital rebuilt before every test; tests that change
// rows with execute call open() again so the grid reads them.
class TestWorkstations : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gridListsNamedRowsAndEndsOnTheEmptyLine();
    void emptyTableGivesOnlyTheEmptyLine();
    void selectingLinesFillsOrClearsTheEntries();
    void newWorkstationIsSavedAsTyped();
    void missingEntryIsRefused_data();
    void missingEntryIsRefused();
    void socketIsAPort_data();
    void socketIsAPort();
    void editRenamesEveryRowOfThePreviousName();
    void refusedEditStillReplacesTheSelectedRow();
    void deleteRemovesOnlyThatNameAndSocket();
    void listedNameAndSocketIsRefused();
    void activationDropsUnsavedTyping();
    void keys_data();
    void keys();
    void refusedStatementIsReportedAndTheWindowStaysUsable();

private:
    std::unique_ptr<LabHospital> m_lab;
    std::unique_ptr<WorkstationTable> m_ws;
    BoxRecorder m_boxes;

    // Builds a new window, hands it the box hook, then loads and activates it as on opening.
    void open()
    {
        m_ws = std::make_unique<WorkstationTable>();
        m_ws->boxes = m_boxes.boxes();
        m_ws->load();
        m_ws->activate();
    }
    // The section is chosen by text; "" picks the blank first entry of the combo, and an unknown
    // text gives -1.
    void fill(const QString &name, const QString &socket, bool active, const QString &section)
    {
        m_ws->edit("txtWorkstation", name);
        m_ws->edit("txtSocket", socket);
        m_ws->tick("chkActive", active);
        m_ws->choose("cboSection", int(m_ws->control("cboSection").items.indexOf(section)));
    }
    // Keeps the fixed button order, so list comparisons also prove the other buttons are off.
    QStringList enabledButtons() const
    {
        QStringList out;
        for (const char *b : {"cmdNew", "cmdEdit", "cmdDelete", "cmdSave"})
            if (m_ws->isEnabled(b))
                out << b;
        return out;
    }
};

void TestWorkstations::init()
{
    m_boxes.clear();
    m_lab = std::make_unique<LabHospital>();
    open();
}

// Destroys the window before the database, the reverse of the order in init.
void TestWorkstations::cleanup()
{
    m_ws.reset();
    m_lab.reset();
}

void TestWorkstations::gridListsNamedRowsAndEndsOnTheEmptyLine()
{
    // The first grid query sent is exactly the window's kGridSql text.
    QCOMPARE(m_lab->sentWith("tbVeVodZAZWorkstation").first(), WorkstationTable::kGridSql);
    QCOMPARE(m_ws->lines().size(), 4); // three named rows with a socket, the empty line
    // The last column shows Active as YES or NO.
    QCOMPARE(m_ws->lines()[0], (QStringList{"", "2", "LABWS-CHEM", "5002", "YES"}));
    QCOMPARE(m_ws->lines()[2], (QStringList{"", "3", "LABWS-SERO", "5003", "NO"}));
    // The selection starts on the trailing empty line, so only New is offered and focus is on
    // cmdNew.
    QCOMPARE(m_ws->selectedLine(), 3);
    QCOMPARE(enabledButtons(), QStringList{"cmdNew"});
    QCOMPARE(m_ws->focus(), QString("cmdNew"));
    QCOMPARE(m_ws->control("cboSection").items,
             (QStringList{"", "CLINICAL CHEMISTRY", "CLINICAL MICROSCOPY", "HEMATOLOGY", "IMMUNOLOGY", "SEROLOGY"}));
}

void TestWorkstations::emptyTableGivesOnlyTheEmptyLine()
{
    // With every row removed, the grid holds only the empty line, selected at 0.
    m_lab->execute("DELETE FROM Build_File..tbVeVodZAZWorkstation");
    open();
    QCOMPARE(m_ws->lines().size(), 1);
    QCOMPARE(m_ws->selectedLine(), 0);
    QCOMPARE(m_ws->text("txtWorkstation"), QString());
}

void TestWorkstations::selectingLinesFillsOrClearsTheEntries()
{
    m_ws->clickLine(1); // LABWS-HEMA, 5001, active, section 1
    QCOMPARE(m_ws->text("txtWorkstation"), QString("LABWS-HEMA"));
    QCOMPARE(m_ws->text("txtSocket"), QString("5001"));
    QVERIFY(m_ws->checked("chkActive"));
    QCOMPARE(m_ws->control("cboSection").items.value(m_ws->index("cboSection")), QString("HEMATOLOGY"));
    // A selected row is shown read-only until Edit is pressed.
    QVERIFY(!m_ws->isEnabled("txtWorkstation"));
    QCOMPARE(enabledButtons(), (QStringList{"cmdNew", "cmdEdit", "cmdDelete"}));

    // A section id that is no section shows the blank entry.
    m_lab->execute("UPDATE Build_File..tbVeVodZAZWorkstation SET SectionID = 99 WHERE ComputerName = 'LABWS-SERO'");
    open();
    m_ws->clickLine(2);
    // The unknown section id 99 selects index 0, the blank entry.
    QCOMPARE(m_ws->index("cboSection"), 0);

    // Clicking the empty line clears the entries and leaves only New.
    m_ws->clickLine(3);
    QCOMPARE(m_ws->text("txtWorkstation"), QString());
    QVERIFY(!m_ws->checked("chkActive"));
    QCOMPARE(enabledButtons(), QStringList{"cmdNew"});
}

void TestWorkstations::newWorkstationIsSavedAsTyped()
{
    m_ws->press("cmdNew");
    QCOMPARE(enabledButtons(), (QStringList{"cmdNew", "cmdSave"}));
    QVERIFY(m_ws->isEnabled("txtWorkstation"));
    QCOMPARE(m_ws->focus(), QString("txtWorkstation"));
    // The INSERT trims the name and socket and doubles the apostrophe; a ticked Active goes as '1'
    // and IMMUNOLOGY as SectionID '5'.
    fill("  O'HARA-PC ", " 5005", true, "IMMUNOLOGY");
    m_ws->press("cmdSave");

    QCOMPARE(m_lab->sentWith("INSERT"),
             QStringList{"INSERT INTO Build_File..tbVeVodZAZWorkstation (ComputerName, SocketNum, Active, SectionID) "
                         "VALUES('O''HARA-PC','5005','1','5')"});
    QCOMPARE(m_lab->value("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'O''HARA-PC'"),
             QString("5005"));
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].icon, BoxIcon::Information);
    QCOMPARE(m_boxes.lastText(), QString("Workstation [O'HARA-PC - 5005] has been saved and added to list successfully!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Save Workstation"));
    QCOMPARE(m_ws->lines().size(), 5);
    QCOMPARE(m_ws->selectedLine(), 4);
    QVERIFY(!m_ws->isEnabled("txtWorkstation"));
    QCOMPARE(enabledButtons(), QStringList{"cmdNew"});
}

void TestWorkstations::missingEntryIsRefused_data()
{
    // Each row leaves one entry empty; a name of blanks counts as empty, so the name is trimmed
    // before the check. Edits are refused under the Update caption.
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("caption");
    QTest::newRow("new, name of blanks") << false << "   " << "5009" << "SEROLOGY" << "Save Workstation";
    QTest::newRow("new, no socket") << false << "PC-9" << "" << "SEROLOGY" << "Save Workstation";
    QTest::newRow("new, no section") << false << "PC-9" << "5009" << "" << "Save Workstation";
    QTest::newRow("edit, no section") << true << "PC-9" << "5009" << "" << "Update Workstation";
}

void TestWorkstations::missingEntryIsRefused()
{
    QFETCH(bool, edit);
    QFETCH(QString, name);
    QFETCH(QString, socket);
    QFETCH(QString, section);
    QFETCH(QString, caption);
    // An edit needs a selected row before Edit is offered.
    if (edit)
        m_ws->clickLine(0);
    m_ws->press(edit ? "cmdEdit" : "cmdNew");
    fill(name, socket, false, section);
    // Clears the log so the check below proves cmdSave sent nothing.
    m_lab->db->sent.clear();
    m_ws->press("cmdSave");
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].icon, BoxIcon::Exclamation);
    QCOMPARE(m_boxes.lastText(), QString("Fill-up all textboxes before saving!"));
    QCOMPARE(m_boxes.lastCaption(), caption);
    // Focus returns to the name box whichever entry was missing.
    QCOMPARE(m_ws->focus(), QString("txtWorkstation"));
    QVERIFY(m_lab->db->sent.isEmpty());
    QVERIFY(m_ws->isEnabled("cmdSave")); // the entries stay open for the missing value
}

void TestWorkstations::socketIsAPort_data()
{
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("saved");
    // 0 and 65536 lie just outside the accepted 1 to 65535; ten digits and letters set through
    // edit, which skips the key filter, are refused too.
    QTest::newRow("0") << "0" << false;
    QTest::newRow("65536") << "65536" << false;
    QTest::newRow("ten digits") << "9999999999" << false;
    QTest::newRow("pasted letters") << "50a1" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("65535") << "65535" << true;
}

void TestWorkstations::socketIsAPort()
{
    QFETCH(QString, socket);
    QFETCH(bool, saved);
    m_ws->press("cmdNew");
    fill("PC-PORT", socket, true, "SEROLOGY");
    m_lab->db->sent.clear();
    m_ws->press("cmdSave");
    // A refused save leaves no row, and value gives an empty string for that.
    QCOMPARE(m_lab->value("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'PC-PORT'"),
             saved ? socket : QString());
    // Exactly one box either way: the success message or the refusal.
    QCOMPARE(m_boxes.shown.size(), 1);
    if (saved)
        return;
    QCOMPARE(m_boxes.shown[0].icon, BoxIcon::Exclamation);
    QCOMPARE(m_boxes.lastText(),
             "Socket must be a port number from 1 to 65535, not \"" + socket + "\". Nothing was stored.");
    QCOMPARE(m_boxes.lastCaption(), QString("Save Workstation"));
    QCOMPARE(m_ws->focus(), QString("txtSocket"));
    QVERIFY(m_lab->db->sent.isEmpty());
    QVERIFY(m_ws->isEnabled("cmdSave"));
}

void TestWorkstations::editRenamesEveryRowOfThePreviousName()
{
    // A second LABWS-CHEM row with another socket shows how far the update reaches.
    m_lab->execute("INSERT INTO Build_File..tbVeVodZAZWorkstation (ComputerName, SocketNum, Active, SectionID) "
                   "VALUES ('LABWS-CHEM', '5102', 0, 2)");
    open();
    m_ws->clickLine(0);
    m_ws->press("cmdEdit");
    QCOMPARE(enabledButtons(), (QStringList{"cmdNew", "cmdSave"}));
    fill("labws-chem2", "5012", false, "CLINICAL CHEMISTRY");
    m_ws->press("cmdSave");
    // The UPDATE matches on the previous name only, so both LABWS-CHEM rows take the new name,
    // socket, Active and section. The name keeps the lower case it was typed in, and CLINICAL
    // CHEMISTRY goes as SectionID '2'.
    QCOMPARE(m_lab->sentWith("UPDATE"),
             QStringList{"UPDATE Build_File..tbVeVodZAZWorkstation  SET ComputerName ='labws-chem2',  SocketNum = "
                         "'5012', Active ='0', SectionID ='2' WHERE ComputerName =  'LABWS-CHEM'"});
    QCOMPARE(m_lab->column("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'labws-chem2' "
                           "ORDER BY SocketNum",
                           "SocketNum"),
             (QStringList{"5012", "5012"}));
    QVERIFY(m_boxes.shown.isEmpty()); // an edit ends without a message
    // previousName still holds the name the edit started from, even after the save.
    QCOMPARE(m_ws->previousName(), QString("LABWS-CHEM"));
}

void TestWorkstations::refusedEditStillReplacesTheSelectedRow()
{
    m_ws->clickLine(1);
    m_ws->press("cmdEdit");
    fill("PC-NEW", "", true, "HEMATOLOGY");
    m_ws->press("cmdSave"); // refused: no socket
    m_ws->edit("txtSocket", "5001");
    m_ws->press("cmdSave");
    // The second save still targets LABWS-HEMA, so the refused save did not replace previousName
    // with the typed PC-NEW.
    QCOMPARE(m_lab->sentWith("UPDATE").size(), 1);
    QVERIFY(m_lab->sentWith("UPDATE").first().endsWith("WHERE ComputerName =  'LABWS-HEMA'"));
    QCOMPARE(m_lab->column("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'PC-NEW'",
                           "SocketNum"),
             QStringList{"5001"});
}

void TestWorkstations::deleteRemovesOnlyThatNameAndSocket()
{
    // A second LABWS-SERO row on socket 5103, which the delete must leave alone.
    m_lab->execute("INSERT INTO Build_File..tbVeVodZAZWorkstation (ComputerName, SocketNum, Active, SectionID) "
                   "VALUES ('LABWS-SERO', '5103', 1, 3)");
    open();
    // Finds the line whose column 3, the socket, reads 5003.
    const int line = lineOf(*m_ws, 3, "5003");
    m_ws->clickLine(line);

    // The first press is answered No and sends nothing; the second press finds no answer left and
    // deletes.
    m_boxes.answers = {false};
    m_ws->press("cmdDelete");
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked[0].text, QString("Delete Workstation [LABWS-SERO - 5003]?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Delete Workstation"));
    QVERIFY(m_lab->sentWith("DELETE").isEmpty());

    m_ws->press("cmdDelete");
    // The DELETE matches both name and socket, so the 5103 row survives.
    QCOMPARE(m_lab->sentWith("DELETE"),
             QStringList{"DELETE Build_File..tbVeVodZAZWorkstation WHERE ComputerName =  'LABWS-SERO' and SocketNum = '5003'"});
    QCOMPARE(m_lab->column("SELECT SocketNum FROM Build_File..tbVeVodZAZWorkstation WHERE ComputerName = 'LABWS-SERO'",
                           "SocketNum"),
             QStringList{"5103"});
    QCOMPARE(m_boxes.lastText(), QString("LIS Workstation [LABWS-SERO - 5003] has been deleted successfully!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Delete Workstation"));
    QCOMPARE(enabledButtons(), QStringList{"cmdNew"});
}

void TestWorkstations::listedNameAndSocketIsRefused()
{
    // A second row of one name and socket could not be deleted alone.
    m_ws->press("cmdNew");
    // The lower-case name still collides with LABWS-CHEM 5002, so the duplicate check ignores
    // case.
    fill("labws-chem", "5002", true, "SEROLOGY");
    m_lab->db->sent.clear();
    m_ws->press("cmdSave");
    QCOMPARE(m_boxes.lastText(), QString("Workstation [labws-chem - 5002] is already in the list!"));
    QCOMPARE(m_boxes.shown[0].icon, BoxIcon::Exclamation);
    QCOMPARE(m_boxes.lastCaption(), QString("Save Workstation"));
    QVERIFY(m_lab->db->sent.isEmpty());
    QVERIFY(m_ws->isEnabled("cmdSave"));

    // Nor may an edit turn one workstation into another...
    m_boxes.clear();
    m_ws->clickLine(1); // LABWS-HEMA
    m_ws->press("cmdEdit");
    fill("LABWS-CHEM", "5002", true, "HEMATOLOGY");
    m_ws->press("cmdSave");
    QCOMPARE(m_boxes.lastCaption(), QString("Update Workstation"));
    // The edit is refused under the Update caption, and no UPDATE is sent.
    QVERIFY(m_lab->sentWith("UPDATE").isEmpty());

    // ...but it may keep its own name and socket.
    m_boxes.clear();
    fill("LABWS-HEMA", "5001", false, "HEMATOLOGY");
    m_ws->press("cmdSave");
    // Keeping the selected row's own name and socket is no duplicate, so the edit saves without a
    // box.
    QVERIFY(m_boxes.shown.isEmpty());
    QCOMPARE(m_lab->sentWith("UPDATE").size(), 1);
}

void TestWorkstations::activationDropsUnsavedTyping()
{
    m_ws->clickLine(0);
    m_ws->press("cmdEdit");
    m_ws->edit("txtWorkstation", "TYPED");
    // Activating again during an edit drops the typing, reloads the selected row and leaves edit
    // mode.
    m_ws->activate();
    QCOMPARE(m_ws->text("txtWorkstation"), QString("LABWS-CHEM"));
    QVERIFY(!m_ws->isEnabled("txtWorkstation"));
    QCOMPARE(enabledButtons(), (QStringList{"cmdNew", "cmdEdit", "cmdDelete"}));
    QCOMPARE(m_ws->focus(), QString("cmdNew"));
}

void TestWorkstations::keys_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QChar>("typed");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("moveFocus");
    QTest::addColumn<bool>("numbersOnly");
    // Socket digits pass unconsumed, while letters and minus are swallowed with a Numbers only box
    // that has no icon.
    QTest::newRow("socket: digit") << "txtSocket" << QChar('7') << false << "" << 0 << false;
    QTest::newRow("socket: letter") << "txtSocket" << QChar('a') << true << "" << 0 << true;
    QTest::newRow("socket: minus") << "txtSocket" << QChar('-') << true << "" << 0 << true;
    // Backspace (8) and delete (127) pass through so the socket stays editable.
    QTest::newRow("socket: backspace") << "txtSocket" << QChar(8) << false << "" << 0 << false;
    QTest::newRow("socket: delete") << "txtSocket" << QChar(127) << false << "" << 0 << false;
    // Enter is swallowed without a box and moves focus one step.
    QTest::newRow("socket: Enter") << "txtSocket" << QChar(13) << true << "" << 1 << false;
    // The name box upper-cases letters through the replacement and lets the hyphen through.
    QTest::newRow("name: letter") << "txtWorkstation" << QChar('p') << true << "P" << 0 << false;
    QTest::newRow("name: hyphen") << "txtWorkstation" << QChar('-') << false << "" << 0 << false;
    QTest::newRow("name: Enter") << "txtWorkstation" << QChar(13) << true << "" << 1 << false;
    // Enter on the grid moves focus two steps.
    QTest::newRow("grid: Enter") << "fgdWorkstation" << QChar(13) << true << "" << 2 << false;
}

void TestWorkstations::keys()
{
    QFETCH(QString, control);
    QFETCH(QChar, typed);
    QFETCH(bool, consumed);
    QFETCH(QString, replacement);
    QFETCH(int, moveFocus);
    QFETCH(bool, numbersOnly);
    const KeyResult r = m_ws->key(control, typed);
    QCOMPARE(r.consumed, consumed);
    QCOMPARE(r.replacement, replacement);
    QCOMPARE(r.moveFocus, moveFocus);
    if (numbersOnly) {
        QCOMPARE(m_boxes.shown.size(), 1);
        QCOMPARE(m_boxes.shown[0].icon, BoxIcon::None);
        QCOMPARE(m_boxes.lastText(), QString("Numbers only"));
        QCOMPARE(m_boxes.lastCaption(), kProgramTitle);
    } else {
        QVERIFY(m_boxes.shown.isEmpty());
    }
}

void TestWorkstations::refusedStatementIsReportedAndTheWindowStaysUsable()
{
    // The database fails the matching INSERT, and its error text is the constraint message
    // followed by the statement.
    m_lab->db->failOn = {"INSERT INTO Build_File..tbVeVodZAZWorkstation"};
    m_ws->press("cmdNew");
    fill("LABWS-CHEM", "5099", true, "CLINICAL CHEMISTRY");
    m_ws->press("cmdSave");
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].icon, BoxIcon::Exclamation);
    QCOMPARE(m_boxes.lastText(), QString("Violation of UNIQUE KEY constraint: INSERT INTO Build_File..tbVeVodZAZWorkstation"));
    QCOMPARE(m_boxes.lastCaption(), QString("Save Workstation"));
    // The same error text is also written to the error log.
    QVERIFY(errorLogText().contains("Violation of UNIQUE KEY constraint: INSERT INTO Build_File..tbVeVodZAZWorkstation"));
    // Two grid queries: one from open and a reload after the failure, which leaves only New
    // enabled.
    QCOMPARE(m_lab->sentWith(WorkstationTable::kGridSql).size(), 2); // reloaded
    QCOMPARE(enabledButtons(), QStringList{"cmdNew"});

    // With failOn cleared, the same window saves normally, so the failure left it usable.
    m_lab->db->failOn.clear();
    m_ws->press("cmdNew");
    fill("LABWS-NEW", "5010", true, "SEROLOGY");
    m_ws->press("cmdSave");
    QCOMPARE(m_boxes.lastCaption(), QString("Save Workstation"));
    QVERIFY(m_boxes.lastText().startsWith("Workstation [LABWS-NEW - 5010]"));
}

RELAYON_CORE_TEST_MAIN(TestWorkstations)
#include "tst_workstations.moc"
