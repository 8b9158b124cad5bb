// "Build Instrument" and "Build Instrument Code" on a demo hospital: statements, questions
// and messages, rename keeping the id (also an id past 16 bits), code edits renaming every
// row of the code, and what a cancelled question leaves.

#include "CodeTableFixture.h"
#include "InstrumentCodeTable.h"
#include "InstrumentTable.h"
#include "TestSupport.h"

#include <QtTest>

// init builds the instrument table for every slot, while the code table exists only in slots that
// call openCodes. cleanup drops both tables before the hospital.
class TestInstruments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newInstrumentIsSavedAsTyped_data();
    void newInstrumentIsSavedAsTyped();
    void emptyNameIsRefused();
    void renameKeepsTheIdPastSixteenBits();
    void cancelledQuestionChangesNothing();
    void deleteGoesThroughTheProcedure();
    void codeLineShowsItsInstrument();
    void newCode();
    void codeEditRenamesEveryRowOfTheCode();
    void codeEditKeepsTheRowsInstrument();
    void codeDeleteRemovesEveryRowOfTheCode();
    void codeMissingEntryIsRefused();

private:
    std::unique_ptr<LabHospital> m_lab;
    std::unique_ptr<InstrumentTable> m_instruments;
    std::unique_ptr<InstrumentCodeTable> m_codes;
    BoxRecorder m_boxes;

    void openCodes()
    {
        // Boxes are wired before load and activate, so any box raised while loading is recorded
        // too.
        m_codes = std::make_unique<InstrumentCodeTable>();
        m_codes->boxes = m_boxes.boxes();
        m_codes->load();
        m_codes->activate();
    }
    QStringList codesOf(const QString &instrumentId) const
    {
        // Reads through the embedded connection, bypassing the recorder, so these checks never
        // appear in sentWith. The id is joined into the statement unquoted.
        return m_lab->column("SELECT Code FROM Laboratory..tbLabInstrumentCode WHERE InstrumentID = " + instrumentId
                                 + " ORDER BY Code",
                             "Code");
    }
};

void TestInstruments::init()
{
    m_boxes.clear();
    m_lab = std::make_unique<LabHospital>();
    m_instruments = std::make_unique<InstrumentTable>();
    m_instruments->boxes = m_boxes.boxes();
    m_instruments->load();
    m_instruments->activate();
}

void TestInstruments::cleanup()
{
    m_instruments.reset();
    m_codes.reset();
    m_lab.reset();
}

void TestInstruments::newInstrumentIsSavedAsTyped_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sql");
    // Instrument names go into the statement as typed: the apostrophe is doubled, blanks are not
    // trimmed, and the spaces inside the statement are part of the expected text.
    QTest::newRow("apostrophe") << "O'NEIL ANALYZER"
                                << "INSERT INTO Laboratory..tbLabInstrument (InstrumentName)         VALUES ('O''NEIL ANALYZER')";
    QTest::newRow("blanks only") << "   "
                                 << "INSERT INTO Laboratory..tbLabInstrument (InstrumentName)         VALUES ('   ')";
}

void TestInstruments::newInstrumentIsSavedAsTyped()
{
    QFETCH(QString, typed);
    QFETCH(QString, sql);
    m_instruments->press("cmdNew");
    QCOMPARE(m_instruments->focus(), QString("txtInstrument"));
    m_instruments->edit("txtInstrument", typed);
    m_instruments->press("cmdSave");
    QCOMPARE(m_boxes.asked.size(), 1);
    QCOMPARE(m_boxes.asked[0].text, "Save new instrument [" + typed + "]?");
    QCOMPARE(m_boxes.asked[0].caption, QString("Save Instrument"));
    QCOMPARE(m_lab->sentWith("INSERT"), QStringList{sql});
    QCOMPARE(m_boxes.lastText(), "New instrument [" + typed + "] has been saved!");
    QCOMPARE(m_boxes.lastCaption(), QString("Save Instrument"));
    QVERIFY(lineOf(*m_instruments, 1, typed) >= 0);
    // After the save the new line is the last one, selected, with the name box and Save locked
    // again.
    QCOMPARE(m_instruments->selectedLine(), m_instruments->lines().size() - 1);
    QVERIFY(!m_instruments->isEnabled("txtInstrument"));
    QVERIFY(!m_instruments->isEnabled("cmdSave"));
}

void TestInstruments::emptyNameIsRefused()
{
    m_instruments->clickLine(0);
    m_instruments->press("cmdRename");
    // Only an empty name is refused here with one box and no question. Three blanks pass through
    // the new-instrument path in the data rows above.
    m_instruments->edit("txtInstrument", "");
    m_instruments->press("cmdSave");
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.lastText(), QString("Fill-up [Instrument Name] before saving!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Rename Instrument"));
    QVERIFY(m_boxes.asked.isEmpty());
}

void TestInstruments::renameKeepsTheIdPastSixteenBits()
{
    // Inserted straight through the embedded connection, so the engine's statements stay the only
    // ones recorded. 40000 is past what a signed 16-bit value holds.
    m_lab->execute("INSERT INTO Laboratory..tbLabInstrument (InstrumentId, InstrumentName) VALUES (40000, 'BLOOD GAS BG-3')");
    m_lab->execute("INSERT INTO Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES ('BG3', 40000)");
    // Reloading is needed to show the rows inserted behind the engine.
    m_instruments->load();
    m_instruments->clickLine(lineOf(*m_instruments, 1, "BLOOD GAS BG-3"));
    QCOMPARE(m_instruments->selectedId(), qint64(40000));
    m_instruments->press("cmdRename");
    m_instruments->edit("txtInstrument", "BLOOD GAS BG-4");
    m_instruments->press("cmdSave");
    QCOMPARE(m_boxes.asked[0].text, QString("Rename instrument [BLOOD GAS BG-3] to [BLOOD GAS BG-4]?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Rename Instrument"));
    // Only one UPDATE is sent, yet the code row's InstrumentName also reads the new name
    // afterwards.
    QCOMPARE(m_lab->sentWith("UPDATE"),
             QStringList{"UPDATE Laboratory..tbLabInstrument         SET InstrumentName =  'BLOOD GAS BG-4'         "
                         "WHERE InstrumentID = 40000 "});
    QCOMPARE(m_lab->value("SELECT InstrumentName FROM Laboratory..tbLabInstrument WHERE InstrumentId = 40000"),
             QString("BLOOD GAS BG-4"));
    QCOMPARE(m_lab->value("SELECT InstrumentName FROM Laboratory..tbLabInstrumentCode WHERE Code = 'BG3'"),
             QString("BLOOD GAS BG-4"));
    QCOMPARE(m_boxes.lastText(), QString("Instrument has been renamed!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Rename Instrument"));
}

void TestInstruments::cancelledQuestionChangesNothing()
{
    m_instruments->clickLine(0);
    m_instruments->press("cmdRename");
    m_instruments->edit("txtInstrument", "OTHER NAME");
    // The question is answered No. Nothing is sent or reloaded, and the typed name and Save stay
    // so the user can try again without a message.
    m_boxes.answers = {false};
    const auto lines = m_instruments->lines();
    m_instruments->press("cmdSave");
    QCOMPARE(m_boxes.asked.size(), 1);
    QVERIFY(m_lab->sentWith("UPDATE").isEmpty());
    QCOMPARE(m_instruments->lines(), lines);
    QCOMPARE(m_instruments->text("txtInstrument"), QString("OTHER NAME"));
    QVERIFY(m_instruments->isEnabled("cmdSave"));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestInstruments::deleteGoesThroughTheProcedure()
{
    // The delete goes through the procedure with mode 2 and instrument id 4. Afterwards the line,
    // the instrument's codes, and the Rename and Delete buttons are gone.
    m_instruments->clickLine(lineOf(*m_instruments, 1, "URINE ANALYZER UA-10"));
    m_instruments->press("cmdDelete");
    QCOMPARE(m_boxes.asked[0].text, QString("Are you sure you want to delete Instrument [URINE ANALYZER UA-10]?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Delete Instrument"));
    QCOMPARE(m_lab->sentWith("BuildInstrument"),
             QStringList{"Laboratory..Lab_Barcode_BuildInstrument 2,4,'URINE ANALYZER UA-10'"});
    QCOMPARE(lineOf(*m_instruments, 1, "URINE ANALYZER UA-10"), -1);
    QVERIFY(codesOf("4").isEmpty());
    QCOMPARE(m_boxes.lastText(), QString("Instrument [URINE ANALYZER UA-10] has been deleted!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Delete Instrument"));
    QVERIFY(!m_instruments->isEnabled("cmdRename"));
    QVERIFY(!m_instruments->isEnabled("cmdDelete"));
}

void TestInstruments::codeLineShowsItsInstrument()
{
    openCodes();
    QCOMPARE(m_codes->lines().size(), 6);
    // Six lines load. Clicking a code shows its instrument in the locked combo, while the blank
    // last line clears the code, resets the combo to 0 and leaves Edit off.
    const int line = lineOf(*m_codes, 1, "CX2");
    m_codes->clickLine(line);
    QCOMPARE(m_codes->text("txtCode"), QString("CX2"));
    QCOMPARE(m_codes->control("cboInstrument").items.value(m_codes->index("cboInstrument")),
             QString("CHEMISTRY ANALYZER CX-220"));
    QVERIFY(!m_codes->isEnabled("cboInstrument"));
    QVERIFY(m_codes->isEnabled("cmdEdit"));
    m_codes->clickLine(m_codes->lines().size() - 1);
    QCOMPARE(m_codes->text("txtCode"), QString());
    QCOMPARE(m_codes->index("cboInstrument"), 0);
    QVERIFY(!m_codes->isEnabled("cmdEdit"));
}

void TestInstruments::newCode()
{
    openCodes();
    m_codes->press("cmdNew");
    // The surrounding blanks are trimmed, and the chosen combo item becomes instrument id 2 in the
    // INSERT.
    m_codes->edit("txtCode", " CX220 ");
    m_codes->choose("cboInstrument", int(m_codes->control("cboInstrument").items.indexOf("CHEMISTRY ANALYZER CX-220")));
    m_codes->press("cmdSave");
    QCOMPARE(m_boxes.asked[0].text, QString("Save new instrument code [CX220-CHEMISTRY ANALYZER CX-220]?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Save Instrument Code"));
    QCOMPARE(m_lab->sentWith("INSERT"),
             QStringList{"INSERT INTO Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES ('CX220',2)"});
    QCOMPARE(codesOf("2"), (QStringList{"CX2", "CX220"}));
    QCOMPARE(m_boxes.lastText(), QString("New instrument [CX220] has been saved!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Save Instrument"));
    QVERIFY(lineOf(*m_codes, 1, "CX220") >= 0);
}

void TestInstruments::codeEditRenamesEveryRowOfTheCode()
{
    // HX5 now exists under both instrument 1 and instrument 2. The UPDATE names the code only, so
    // both rows are renamed.
    m_lab->execute("INSERT INTO Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES ('HX5', 2)");
    openCodes();
    m_codes->clickLine(lineOf(*m_codes, 1, "HX5"));
    m_codes->press("cmdEdit");
    m_codes->edit("txtCode", "HX6");
    // The first Save is answered No. The answers then run out, so the second question is answered
    // Yes.
    m_boxes.answers = {false}; // a first try answered No
    m_codes->press("cmdSave");
    m_codes->press("cmdSave");
    QCOMPARE(m_boxes.asked.size(), 2);
    QCOMPARE(m_boxes.asked[1].text,
             QString("Edit instrument code [HX5-HEMATOLOGY ANALYZER HX-500] to [HX6-HEMATOLOGY ANALYZER HX-500]?"));
    QCOMPARE(m_boxes.asked[1].caption, QString("Edit Instrument Code"));
    QCOMPARE(m_lab->sentWith("UPDATE"),
             QStringList{"UPDATE Laboratory..tbLabInstrumentCode SET Code =  'HX6'  WHERE Code =  'HX5'"});
    QCOMPARE(codesOf("1"), (QStringList{"HX500", "HX6"}));
    QCOMPARE(codesOf("2"), (QStringList{"CX2", "HX6"}));
    QCOMPARE(m_boxes.lastText(), QString("Instrument has been renamed!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Rename Instrument"));
    // previousCode still holds the code as it was before the edit.
    QCOMPARE(m_codes->previousCode(), QString("HX5"));
}

void TestInstruments::codeEditKeepsTheRowsInstrument()
{
    // Only the code changes; the row stays under instrument 3.
    openCodes();
    m_codes->clickLine(lineOf(*m_codes, 1, "IA9"));
    m_codes->press("cmdEdit");
    // The edit changes the code only, so the instrument list stays as the row has it.
    QVERIFY(m_codes->isEnabled("txtCode"));
    QVERIFY(!m_codes->isEnabled("cboInstrument"));
    m_codes->edit("txtCode", "IA90");
    m_codes->press("cmdSave");
    QCOMPARE(m_boxes.asked[0].text,
             QString("Edit instrument code [IA9-IMMUNOASSAY ANALYZER IA-90] to [IA90-IMMUNOASSAY ANALYZER IA-90]?"));
    QCOMPARE(codesOf("3"), QStringList{"IA90"});
}

void TestInstruments::codeDeleteRemovesEveryRowOfTheCode()
{
    // UA1 now sits under instruments 3 and 4. A DELETE by code removes both rows and leaves IA9
    // under 3.
    m_lab->execute("INSERT INTO Laboratory..tbLabInstrumentCode (Code, InstrumentID) VALUES ('UA1', 3)");
    openCodes();
    m_codes->clickLine(lineOf(*m_codes, 1, "UA1"));
    m_codes->press("cmdDelete");
    QCOMPARE(m_boxes.asked[0].text, QString("Are you sure you want to delete instrument code [UA1-URINE ANALYZER UA-10]?"));
    QCOMPARE(m_boxes.asked[0].caption, QString("Delete Instrument"));
    QCOMPARE(m_lab->sentWith("DELETE"), QStringList{"DELETE Laboratory..tbLabInstrumentCode WHERE Code = 'UA1'"});
    QVERIFY(codesOf("4").isEmpty());
    QCOMPARE(codesOf("3"), QStringList{"IA9"});
    QCOMPARE(m_boxes.lastText(), QString("Instrument [UA1] has been deleted!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Delete Instrument"));
}

void TestInstruments::codeMissingEntryIsRefused()
{
    openCodes();
    // A blank code with an instrument chosen is refused first. Code "NEW" with combo index 0 is
    // refused as well, giving two boxes and no question, with focus back on the code.
    m_codes->press("cmdNew");
    m_codes->edit("txtCode", "  ");
    m_codes->choose("cboInstrument", 1);
    m_codes->press("cmdSave");
    QCOMPARE(m_boxes.lastText(), QString("Fill-up entries before saving!"));
    QCOMPARE(m_boxes.lastCaption(), QString("Save Instrument"));
    m_codes->edit("txtCode", "NEW");
    m_codes->choose("cboInstrument", 0);
    m_codes->press("cmdSave");
    QCOMPARE(m_boxes.shown.size(), 2);
    QCOMPARE(m_codes->focus(), QString("txtCode"));
    QVERIFY(m_boxes.asked.isEmpty());
}

RELAYON_CORE_TEST_MAIN(TestInstruments)
#include "tst_instruments.moc"
