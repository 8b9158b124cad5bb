/*
 * Maintains the mapping between laboratory examinations and the codes an instrument knows them by.
 * The LIS list picks an instrument id, whose mappings fillGrid reads into the grid; a clicked line
 * copies its cells into the closed boxes and opens cmdEdit. cmdEdit, or a search pick carrying
 * both a code and a name, opens the LIS ID, the instrument id and the two checks. Save runs the
 * save procedure and then lists the mappings of the saved instrument again. The instrument id list
 * is read again each time it drops down.
 */
#include "ExaminationMapping.h"

#include "CommLog.h"
#include "Database.h"
#include "SearchDialogs.h"
#include "SessionConnection.h"

#include <algorithm>

namespace {
const QString kLIS = QStringLiteral("cmbLIS");
const QString kSearch = QStringLiteral("txtSearch");
const QString kSection = QStringLiteral("txtSection");
const QString kCode = QStringLiteral("txtCode");
const QString kLISID = QStringLiteral("txtLISID");
const QString kExamName = QStringLiteral("txtExamName");
const QString kInstrumentId = QStringLiteral("txtInstrumentId");
const QString kProfile = QStringLiteral("chkProfile");
const QString kActive = QStringLiteral("chkActive");
// The controls setEditable opens and closes; section, code and exam name stay closed and are
// filled only from a line or a search pick.
const QStringList kEditable{kLISID, kProfile, kActive, kInstrumentId};
const QString kCaption = QStringLiteral("Examination Saving");
} // namespace

const QString ExaminationMapping::kInstrumentIdsSql =
    QStringLiteral("select distinct IsNull(InstrumentID,'') as InstrumentId from Laboratory..tbLabInstrumentExams");

ExaminationMapping::ExaminationMapping(QObject *parent) : CodeTableEngine(QStringLiteral("Build Examination"), parent)
{
    addControl(kLIS);
    CodeTableControl search;
    search.maxLength = 50;
    addControl(kSearch, search);
    addControl(QStringLiteral("cmdSearch"));
    // Every entry and both commands start closed; applyLine and openEntries open what an edit
    // needs.
    CodeTableControl never;
    never.enabled = false;
    addControl(kSection, never);
    addControl(kCode, never);
    CodeTableControl lisId = never;
    lisId.maxLength = 10;
    addControl(kLISID, lisId);
    addControl(kExamName, never);
    addControl(kInstrumentId, never);
    addControl(kProfile, never);
    addControl(kActive, never);
    addControl(QStringLiteral("cmdEdit"), never);
    addControl(QStringLiteral("cmdSave"), never);
    setGrid(QStringLiteral("fgdExamination"),
            {{QString(), 90},
             {QStringLiteral("Sec."), 500},
             {QStringLiteral("Code"), 600},
             {QStringLiteral("LIS ID"), 800},
             {QStringLiteral("Exam Name"), 4400},
             {QStringLiteral("Profile"), 650},
             {QStringLiteral("Active"), 650},
             {QStringLiteral("LIS"), 1000}});
    holdSelectionAfterPick();
}

QString ExaminationMapping::mappingsSql(const QString &instrumentId)
{
    // Rows for one instrument id, left-joined, so a mapping whose item has no examination row
    // still lists with an empty section and name; every column turns null into an empty string.
    return QStringLiteral(
               "select  isnull(LE.LabSectionID,'')  as [LabSectionId],isnull(IE.ItemID,'') as [ItemId],"
               "isnull(IE.InstrumentExamName,'') as [InstrumentExamName],isnull(LE.LabExam,'') as [LabExam],        "
               "isnull(IE.Profile,'') as [Profile],isnull(IE.Active,'') as [Active],       "
               "isnull(IE.InstrumentID,'') as [InstrumentId] from tbLabInstrumentExams IE left outer join "
               "Build_File..tbVeVodExam LE on LE.LabExamID = IE.ItemID where IE.InstrumentID =  ")
           + sqlStr(instrumentId) + QStringLiteral(" order by LE.LabExam asc ");
}

QString ExaminationMapping::saveSql(const QString &code, const QString &lisId, bool profile, bool active,
                                    const QString &instrumentId)
{
    // The checks go as 1 or 0, in the order code, LIS ID, profile, active, instrument id.
    return QStringLiteral("Laboratory..Lab_Barcode_SaveExam ") + sqlStr(code) + u',' + sqlStr(lisId) + u','
           + sqlInt(profile ? 1 : 0) + u',' + sqlInt(active ? 1 : 0) + u',' + sqlStr(instrumentId);
}

void ExaminationMapping::onLoad()
{
    for (const QString &n : {kSearch, kSection, kCode, kLISID, kExamName, kInstrumentId})
        setText(n, QString());
    setChecked(kProfile, false);
    setChecked(kActive, false);
    setEditable(false);
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdSave")}, false);
    setText(kLIS, QString());
    // Clears any earlier search pick so it does not carry into this load.
    CodeTableSearch::shared().picked = false;
    // No instrument is chosen yet, so the list is read for an empty instrument id.
    fillGrid(QString());
    fillInstrumentIds();
}

void ExaminationMapping::onActivate()
{
    requestFocus(kSearch);
}

void ExaminationMapping::fillGrid(const QString &instrumentId, bool quiet)
{
    QList<QStringList> lines;
    if (const auto rs = read(mappingsSql(instrumentId), title(), quiet)) {
        // Only a trimmed "0" shows NO; every other value, "1" and empty alike, shows YES, which
        // applyLine reads back into the checks.
        auto flag = [](const QString &v) { return v.trimmed() == u"0" ? QStringLiteral("NO") : QStringLiteral("YES"); };
        for (int i = 0; i < rs->recordCount(); ++i)
            lines << line({rs->text(i, QStringLiteral("LabSectionId")), rs->text(i, QStringLiteral("ItemId")),
                           rs->text(i, QStringLiteral("InstrumentExamName")), rs->text(i, QStringLiteral("LabExam")),
                           flag(rs->text(i, QStringLiteral("Profile"))), flag(rs->text(i, QStringLiteral("Active"))),
                           rs->text(i, QStringLiteral("InstrumentId"))});
    }
    // Called even when the read failed, so the grid is emptied rather than left on the previous
    // instrument's rows.
    setLines(lines);
}

void ExaminationMapping::fillInstrumentIds()
{
    // A failure here is only logged: the list keeps its entries.
    try {
        const Recordset rs = sessionConnection().open(kInstrumentIdsSql);
        QStringList ids;
        for (int i = 0; i < rs.recordCount(); ++i)
            ids << rs.text(i, QStringLiteral("InstrumentId"));
        // The shown id is kept across the refill: indexOf gives -1 when it is no longer listed,
        // and setText puts the text back either way.
        const QString shown = text(kLIS);
        setItems(kLIS, ids, int(ids.indexOf(shown)));
        setText(kLIS, shown);
    } catch (const std::exception &e) {
        reportFailure(errorDescription(e), title(), true);
    }
}

void ExaminationMapping::setEditable(bool on)
{
    setEnabled(kEditable, on);
}

void ExaminationMapping::openEntries()
{
    setEditable(true);
    setEnabled(QStringLiteral("cmdEdit"), false);
    setEnabled(QStringLiteral("cmdSave"), true);
    requestFocus(kLISID);
}

void ExaminationMapping::applyLine(int line)
{
    // Cells count from 1 past the blank first column: 1 section, 2 code, 3 LIS ID, 4 exam name, 5
    // profile, 6 active, 7 instrument id. cmdEdit opens only for a line with a section.
    setEnabled(QStringLiteral("cmdEdit"), !cell(line, 1).isEmpty());
    setEnabled(QStringLiteral("cmdSave"), false);
    setEditable(false);
    setText(kSection, cell(line, 1));
    setText(kCode, cell(line, 2));
    setText(kLISID, cell(line, 3));
    setText(kExamName, cell(line, 4));
    setText(kInstrumentId, cell(line, 7));
    setChecked(kProfile, cell(line, 5).toUpper() == u"YES");
    setChecked(kActive, cell(line, 6).toUpper() == u"YES");
}

void ExaminationMapping::onCommand(const QString &name)
{
    if (name == u"cmdEdit") {
        openEntries();
    } else if (name == u"cmdSearch") {
        search();
    } else if (name == u"cmdSave") {
        save();
    }
}

void ExaminationMapping::search()
{
    // Null means nothing was picked; the boxes then keep what they showed.
    CodeTableSearch *found = searchExaminations(text(kSearch), 0);
    if (!found)
        return;
    const CodeTableSearch &s = *found;
    setText(kSection, s.section);
    setText(kCode, s.code);
    setText(kExamName, s.name);
    // A pick starts a fresh mapping: the LIS ID and both checks are emptied, while the instrument
    // id box keeps its text.
    setText(kLISID, QString());
    setChecked(kProfile, false);
    setChecked(kActive, false);
    // Without both a code and a name there is nothing to map, so the entries stay closed.
    if (!s.code.trimmed().isEmpty() && !s.name.trimmed().isEmpty())
        openEntries();
}

void ExaminationMapping::save()
{
    const QString lisId = text(kLISID).trimmed();
    if (lisId.isEmpty()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Blank value is invalid! Provide LIS ID before saving!"), kCaption);
        requestFocus(kLISID);
        return;
    }
    // Instrument ids are numbers; a pasted text would file the mapping under no instrument.
    const QString instrumentId = text(kInstrumentId);
    // Example: "12" passes and "12a" is refused. An empty id has no characters to fail and goes
    // on.
    if (!std::all_of(instrumentId.cbegin(), instrumentId.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        showBox(BoxIcon::Exclamation, QStringLiteral("The instrument id must be a number!"), kCaption);
        requestFocus(kInstrumentId);
        return;
    }
    // Closed before the statement runs and left closed on both outcomes; a clicked line or a pick
    // opens them again.
    setEditable(false);
    setEnabled({QStringLiteral("cmdEdit"), QStringLiteral("cmdSave")}, false);
    const bool ok = execute(saveSql(text(kCode), lisId, checked(kProfile), checked(kActive), instrumentId), kCaption);
    if (!ok) {
        // execute has already shown the failure, so the list of the instrument still chosen is
        // read quietly.
        fillGrid(text(kLIS), true);
        return;
    }
    // Switching the LIS list to the saved id makes the grid list the instrument the mapping went
    // under: a mapping saved under 7 while the list showed 3 brings 7 into view.
    if (instrumentId != text(kLIS))
        setText(kLIS, instrumentId);
    fillGrid(instrumentId, true);
    showBox(BoxIcon::Information, QStringLiteral("Data saved successfully!"), kCaption);
    // Everything is emptied for the next search, the search box included.
    for (const QString &n : {kSection, kCode, kLISID, kExamName, kInstrumentId, kSearch})
        setText(n, QString());
    setChecked(kProfile, false);
    setChecked(kActive, false);
    requestFocus(kSearch);
}

void ExaminationMapping::onChosen(const QString &name)
{
    if (name == kLIS)
        fillGrid(text(kLIS));
}

KeyResult ExaminationMapping::onKey(const QString &name, QChar c)
{
    const bool enter = c == QChar(13);
    // Every key in the search box goes to searchBoxKey, with search() as its action.
    if (name == kSearch)
        return searchBoxKey(c, [this] { search(); });
    if (name == kLIS && enter) {
        fillGrid(text(kLIS));
        return moveOn();
    }
    // Enter is handled before numberKey, so in the instrument id box it moves on instead of being
    // filtered as a non-digit.
    if ((name == kLISID || name == kInstrumentId) && enter)
        return moveOn();
    if (name == kInstrumentId)
        return numberKey(c);
    if (name == kProfile && enter) {
        setChecked(kProfile, !checked(kProfile));
        // Enter on the profile check toggles it and is dropped, so the focus stays there; on the
        // active check it toggles and moves on.
        return drop();
    }
    if (name == kActive && enter) {
        setChecked(kActive, !checked(kActive));
        return moveOn();
    }
    return pass();
}

void ExaminationMapping::onFocusIn(const QString &name)
{
    // Entering the instrument id box replaces its text with the LIS list's, so a mapping defaults
    // to the instrument being listed; anything typed there before is lost.
    if (name == kInstrumentId)
        setText(kInstrumentId, text(kLIS));
}

void ExaminationMapping::onDropDown(const QString &name)
{
    // Reading again on each drop-down lists instrument ids saved since the load.
    if (name == kLIS)
        fillInstrumentIds();
}
