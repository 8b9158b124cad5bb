/*
 * Keeps the reference ranges of examinations per instrument. The grid is filled from a stored
 * procedure, a chosen grid line is copied into the entry controls, and Edit, Save, Delete and
 * Cancel move the entries between a closed grey state and an open white one. Examinations and
 * specimens come back from search dialogs through the program-wide CodeTableSearch values, which
 * applyLine, searchSpecimen and onEdited keep in step with the specimen box. m_ranges holds one
 * Range per grid line in grid order, and m_instrumentIds maps instrument list entries to ids, so
 * fillGrid and onLoad must run before applyLine or save read them.
 */
#include "ReferenceRanges.h"

#include "Database.h"
#include "SearchDialogs.h"
#include "SessionConnection.h"

#include <QRegularExpression>

namespace {
const QString kSearch = QStringLiteral("txtSearch");
const QString kFrame = QStringLiteral("fraProperties");
const QString kCode = QStringLiteral("lblCode");
const QString kExam = QStringLiteral("lblExam");
const QString kInstrument = QStringLiteral("cboInstrument");
const QString kUnit = QStringLiteral("txtUnit");
const QString kEnableSex = QStringLiteral("chkSex");
const QString kSex = QStringLiteral("cboSex");
const QString kSpecCode = QStringLiteral("txtSpecCode");
const QString kSpecimen = QStringLiteral("lblSpecimen");
const QString kNumeric = QStringLiteral("optRangeType(0)");
const QString kText = QStringLiteral("optRangeType(1)");
const QString kLower = QStringLiteral("txtLowerLimit");
const QString kUpper = QStringLiteral("txtUpperLimit");
const QString kRefRange = QStringLiteral("txtRefRange");
const QString kEdit = QStringLiteral("cmdEdit");
const QString kDelete = QStringLiteral("cmdDelete");
const QString kCancel = QStringLiteral("cmdCancel");
const QString kSave = QStringLiteral("cmdSave");
// Lets the four commands be switched on or off together.
const QStringList kButtons{kEdit, kDelete, kCancel, kSave};
// The controls whose background shows whether the entries are open.
const QStringList kLooked{kCode, kExam, kInstrument, kSex, kUnit, kLower, kUpper, kRefRange};
// Shown in the Ref. Range column in place of a text range; applyLine compares column 4 against it
// to choose the range type.
const QString kTextRange = QStringLiteral("<TEXT>");
} // namespace

const QString ReferenceRanges::kRangesSql = QStringLiteral("Laboratory..Lab_Barcode_GetAllReferenceRange");

// The frame, the sex list, the limits and all buttons start disabled, so the entries open only
// through openEntries.
ReferenceRanges::ReferenceRanges(QObject *parent) : CodeTableEngine(QStringLiteral("Build Reference Range"), parent)
{
    CodeTableControl search;
    search.maxLength = 50;
    addControl(kSearch, search);
    addControl(QStringLiteral("cmdSearch"));
    CodeTableControl off;
    off.enabled = false;
    addControl(kFrame, off);
    for (const QString &n : {kCode, kExam, kInstrument, kUnit, kEnableSex})
        addControl(n);
    addControl(kSex, off);
    addControl(kSpecCode, search);
    addControl(kSpecimen);
    addControl(QStringLiteral("cmdSearchSpecimen"));
    addControl(kNumeric);
    addControl(kText);
    for (const QString &n : {kLower, kUpper, kRefRange})
        addControl(n, off);
    for (const QString &b : kButtons)
        addControl(b, off);
    // Entry 0 is blank, 1 MALE and 2 FEMALE; sexLetter and applyLine rely on this order.
    setItems(kSex, {QString(), QStringLiteral("MALE"), QStringLiteral("FEMALE")}, 0);
    const Qt::Alignment centre = Qt::AlignCenter;
    // Column 0 has no heading, so applyLine reads instrument at 1, code at 2, exam at 3, range at
    // 4, unit at 7, specimen at 8 and sex at 9.
    setGrid(QStringLiteral("fgdRefRange"), {{QString(), 90},
                                             {QStringLiteral("Instrument"), 600},
                                             {QStringLiteral("Code"), 600},
                                             {QStringLiteral("Exam Name"), 2000},
                                             {QStringLiteral("Ref. Range"), 1300, centre},
                                             {QStringLiteral("L. Limit"), 750},
                                             {QStringLiteral("U. Limit"), 750},
                                             {QStringLiteral("Unit"), 850},
                                             {QStringLiteral("Specimen"), 1700},
                                             {QStringLiteral("Sex"), 450},
                                             {QStringLiteral("BarcodeID"), 450, centre}});
    setLook(false);
    holdSelectionAfterPick();
}

// Arguments go by position. A new range (mode 0) passes an empty string where an edit passes the
// old sex, and it ends at the barcode. Edits (1 or 2) also pass the old instrument id and the
// reference id.
QString ReferenceRanges::saveSql(const SaveValues &v)
{
    QString sql = QStringLiteral("Laboratory..Lab_Barcode_SaveInstrumentReferenceRange ") + sqlInt(v.mode)
                  + u',' + sqlInt(v.instrumentId) + u',' + sqlStr(v.code) + u',' + sqlStr(v.range)
                  + u',' + sqlStr(v.lower) + u',' + sqlStr(v.upper) + u',' + sqlStr(v.unit) + u',' + sqlStr(v.sex);
    if (v.mode == 0)
        return sql + QStringLiteral(", '',") + sqlStr(v.enable) + QStringLiteral(", ") + sqlStr(v.specimenId)
               + QStringLiteral(", ") + sqlStr(v.barcodeId);
    sql += u',' + sqlStr(v.oldSex) + QStringLiteral(", ") + sqlStr(v.enable) + QStringLiteral(", ") + sqlStr(v.specimenId)
           + QStringLiteral(", ") + sqlStr(v.barcodeId) + u',';
    sql += sqlInt(v.oldInstrumentId);
    return sql + u',' + sqlStr(v.referenceId);
}

// The row is named by instrument id, exam code, sex letter and reference id together.
QString ReferenceRanges::deleteSql(qint64 instrumentId, const QString &code, const QString &sex,
                                   const QString &referenceId)
{
    return QStringLiteral("Laboratory..Lab_Barcode_DeleteReferenceRange ") + sqlInt(instrumentId) + u','
           + sqlStr(code) + u',' + sqlStr(sex) + QStringLiteral(", ") + sqlStr(referenceId);
}

// The sex list is rebuilt and picked is lowered, so a pick from an earlier use of the window does
// not count.
void ReferenceRanges::onLoad()
{
    m_mode = New;
    setText(kSearch, QString());
    setEnabled(kButtons, false);
    setEnabled(kFrame, false);
    setLook(false);
    emptyEntries();
    fillGrid();
    // Refilled on each load so that the ids stay in the same order as the list's entries.
    m_instrumentIds = fillInstrumentList(kInstrument).ids;
    setItems(kSex, {QString(), QStringLiteral("MALE"), QStringLiteral("FEMALE")}, 0);
    CodeTableSearch::shared().picked = false;
}

void ReferenceRanges::onActivate()
{
    requestFocus(kSearch);
}

void ReferenceRanges::setLook(bool white)
{
    m_white = white;
    setBackground(kLooked, white ? kWhite : kGrey);
}

// m_ranges is cleared first and then appended in step with lines, so grid line i always matches
// m_ranges[i]. A failed read leaves both empty, and quiet is passed through to read.
void ReferenceRanges::fillGrid(bool quiet)
{
    m_ranges.clear();
    QList<QStringList> lines;
    if (const auto rs = read(kRangesSql, title(), quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            auto f = [&](const char *name) { return rs->text(i, QLatin1String(name)); };
            Range r;
            r.referenceId = f("ReferenceID");
            // An id that is not a number becomes 0.
            r.instrumentId = f("InstrumentId").trimmed().toLongLong();
            r.refRange = f("RefRange");
            r.minVal = f("MinVal");
            r.maxVal = f("MaxVal");
            r.sex = f("Sex");
            r.enableSex = f("EnableSex");
            r.specimenId = f("SpecimenId");
            r.specimen = f("Specimen");
            r.barcodeId = f("BarcodeID");
            // A row with both limits empty is a text range. For example, MinVal "" and MaxVal ""
            // show "<TEXT>", while MinVal "3.5" with MaxVal "" shows RefRange.
            const bool text = r.minVal.isEmpty() && r.maxVal.isEmpty();
            m_ranges << r;
            lines << line({f("InstrumentName"), f("ItemID"), f("LabExam"), text ? kTextRange : r.refRange, r.minVal,
                           r.maxVal, f("Unit"), r.specimen, r.sex, r.barcodeId});
        }
    }
    setLines(lines);
}

// Type 0 ticks numeric and opens the limits, and type 1 ticks text and opens the range box. Any
// other value unticks both and disables all three boxes.
void ReferenceRanges::setRangeType(int type)
{
    setChecked(kNumeric, type == 0);
    setChecked(kText, type == 1);
    setEnabled({kLower, kUpper}, type == 0);
    setEnabled(kRefRange, type == 1);
}

// Turning the preference off also resets the list to its blank entry, so no sex is held while it
// is disabled.
void ReferenceRanges::setSexEnabled(bool on)
{
    setChecked(kEnableSex, on);
    setEnabled(kSex, on);
    if (!on)
        setIndex(kSex, 0);
}

void ReferenceRanges::emptyEntries()
{
    for (const QString &n : {kCode, kExam, kUnit, kLower, kUpper, kRefRange, kSpecCode, kSpecimen})
        setText(n, QString());
    setIndex(kInstrument, 0);
    setIndex(kSex, 0);
    setChecked(kNumeric, false);
    setChecked(kText, false);
    setSexEnabled(false);
}

// Edit and Delete stay off while the entries are open, so only Cancel or Save leave this state.
void ReferenceRanges::openEntries()
{
    setEnabled(kFrame, true);
    setLook(true);
    setEnabled({kEdit, kDelete}, false);
    setEnabled({kCancel, kSave}, true);
}

// line may fall outside m_ranges, for example -1 or a blank last line. A default Range is used
// then, and the instrument list goes to its blank entry. Edit and Delete are enabled only when the
// line's instrument cell is not empty.
void ReferenceRanges::applyLine(int line)
{
    const Range r = line >= 0 && line < m_ranges.size() ? m_ranges[line] : Range();
    setEnabled({kEdit, kDelete}, !cell(line, 1).isEmpty());
    setEnabled({kCancel, kSave}, false);
    setLook(false);
    setEnabled(kFrame, false);

    setText(kCode, cell(line, 2));
    setText(kExam, cell(line, 3));
    // The +1 below skips the blank entry 0. For example, with ids [4, 9] and an instrumentId of 9,
    // at is 1 and the index becomes 2.
    const int at = int(m_instrumentIds.indexOf(r.instrumentId));
    setIndex(kInstrument, line < m_ranges.size() && at >= 0 ? at + 1 : 0);
    setText(kUnit, cell(line, 7));
    // "m" upper-cases to "M" and gives index 1; anything but M or F gives 0.
    const QString sex = cell(line, 9).toUpper();
    setIndex(kSex, sex == u"M" ? 1 : sex == u"F" ? 2 : 0);

    if (cell(line, 4) != kTextRange) {
        setText(kRefRange, QString());
        setText(kLower, r.minVal);
        setText(kUpper, r.maxVal);
        setRangeType(0);
    } else {
        setText(kLower, QString());
        setText(kUpper, QString());
        setText(kRefRange, r.refRange);
        setRangeType(1);
    }
    // This runs after the sex index is set, so a line whose EnableSex is not "T" ends on the blank
    // entry whatever its Sex cell says.
    setSexEnabled(r.enableSex == u"T");

    // The shared values take the line's specimen, so onEdited can compare the box against it and a
    // save keeps it without a new search.
    CodeTableSearch &s = CodeTableSearch::shared();
    setText(kSpecCode, r.specimenId);
    s.specimenId = r.specimenId;
    s.barcodeId = r.barcodeId;
    s.specimenName = r.specimen;
    setText(kSpecimen, cell(line, 8));
}

void ReferenceRanges::onCommand(const QString &name)
{
    if (name == u"cmdSearch") {
        searchExamination();
    } else if (name == u"cmdSearchSpecimen") {
        searchSpecimen();
    } else if (name == kEdit) {
        // save reads m_mode to choose between a new range and an update of the selected line.
        m_mode = Edit;
        openEntries();
        requestFocus(kInstrument);
    } else if (name == kCancel) {
        // Cancel empties the entries without reading the grid again.
        setText(kSearch, QString());
        setEnabled(kButtons, false);
        emptyEntries();
        setEnabled(kFrame, false);
        setLook(false);
        requestFocus(kSearch);
    } else if (name == kSave) {
        save();
    } else if (name == kDelete) {
        remove();
    }
}

// Kind 1 searches examinations for reference ranges. A null result leaves the window as it was,
// and the entries open only when both the code and the name are non-blank.
void ReferenceRanges::searchExamination()
{
    CodeTableSearch *found = searchExaminations(text(kSearch), 1);
    if (!found)
        return;
    CodeTableSearch &s = *found;
    emptyEntries();
    // A new range starts without a specimen: none is carried over from the line shown before.
    s.barcodeId.clear();
    s.specimenId.clear();
    s.specimenName.clear();
    setText(kCode, s.code);
    setText(kExam, s.name);
    if (!s.code.trimmed().isEmpty() && !s.name.trimmed().isEmpty()) {
        m_mode = New;
        openEntries();
        requestFocus(kInstrument);
    }
}

// Writes the search input into the shared values, runs the dialog, and copies back what it picked.
void ReferenceRanges::searchSpecimen()
{
    CodeTableSearch &s = CodeTableSearch::shared();
    // The held specimen goes entirely, so that a cancelled search leaves none half-held.
    s.specimenId.clear();
    s.specimenName.clear();
    s.barcodeId.clear();
    s.specimenExamCode = text(kCode).trimmed();
    s.specimenText = text(kSpecCode).trimmed();
    bool number = false;
    // The kind is 1 only when the whole text parses as an integer. For example, "12" gives 1,
    // while "12a" or an empty box gives 0.
    s.specimenText.toLongLong(&number);
    s.specimenKind = number ? 1 : 0;
    emit changed();
    if (runSpecimenSearch)
        runSpecimenSearch();
    // A cancelled or unset search leaves the id empty, so focus goes back to the specimen box
    // instead of opening the entries.
    setText(kSpecCode, s.specimenId);
    setText(kSpecimen, s.specimenName);
    if (!text(kSpecCode).trimmed().isEmpty()) {
        openEntries();
        requestFocus(kNumeric);
    } else {
        requestFocus(kSpecCode);
    }
}

// Index 1 gives "M", index 2 gives "F", and anything else gives an empty string.
QString ReferenceRanges::sexLetter() const
{
    const int sex = index(kSex);
    return sex == 1 ? QStringLiteral("M") : sex == 2 ? QStringLiteral("F") : QString();
}

// quiet goes through to fillGrid. The entries are emptied after the grid is refilled.
void ReferenceRanges::reset(bool quiet)
{
    fillGrid(quiet);
    emptyEntries();
    setEnabled(kButtons, false);
    setEnabled(kFrame, false);
    setLook(false);
    setText(kSearch, QString());
    requestFocus(kSearch);
}

namespace {

// A limit is a decimal number with an optional sign, written with a point.
bool isLimit(const QString &text)
{
    // Accepts "3.5", "-2", "+.5" and "7.", and refuses "1,5", "1e3" and ".".
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    return number.match(text.trimmed()).hasMatch();
}

} // namespace

// Checks run in order and the first failure shows its message. Every path, including a refused
// entry or a declined question, ends in reset, which refills the grid and empties the entries.
void ReferenceRanges::save()
{
    const QString insufficient = QStringLiteral("Insufficient Data");
    const QString fillUp = QStringLiteral("Fill-up the Reference Range before saving!");
    const bool numeric = checked(kNumeric);
    const bool textRange = checked(kText);
    const int entry = index(kInstrument);
    bool saved = false;
    bool failed = false;
    // Entry 0 is the blank item. The upper bound keeps m_instrumentIds[entry - 1] in range.
    if (entry <= 0 || entry > m_instrumentIds.size()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Select Instrument before saving!"), insufficient);
    } else if (!numeric && !textRange) {
        showBox(BoxIcon::Exclamation, fillUp, insufficient);
    } else if ((numeric && (text(kLower).trimmed().isEmpty() || text(kUpper).trimmed().isEmpty()))
               || (textRange && text(kRefRange).trimmed().isEmpty())) {
        showBox(BoxIcon::Exclamation, fillUp, insufficient);
    } else if (numeric && (!isLimit(text(kLower)) || !isLimit(text(kUpper)))) {
        showBox(BoxIcon::Exclamation, QStringLiteral("Lower and upper limits must be numbers, such as 3.5!"),
                insufficient);
    } else if (numeric && text(kLower).trimmed().toDouble() > text(kUpper).trimmed().toDouble()) {
        showBox(BoxIcon::Exclamation, QStringLiteral("The lower limit is above the upper limit!"), insufficient);
    } else {
        setEnabled(kFrame, false);
        const bool isNew = m_mode == New;
        const QString caption = isNew ? QStringLiteral("Save Data") : QStringLiteral("Update Data");
        const int line = selectedLine();
        // An edit replaces the selected line's range. A new range uses a default Range, so the old
        // sex, old instrument and reference id are empty or 0.
        const Range selected = !isNew && line >= 0 && line < m_ranges.size() ? m_ranges[line] : Range();
        const CodeTableSearch &s = CodeTableSearch::shared();

        GenderPreferenceInput in;
        in.isNew = isNew;
        in.referenceId = selected.referenceId;
        in.instrumentId = m_instrumentIds[entry - 1];
        in.instrumentName = control(kInstrument).items.value(entry);
        in.code = text(kCode);
        in.examName = text(kExam);
        in.sex = sexLetter();
        in.sexText = control(kSex).items.value(index(kSex));
        in.enableSex = checked(kEnableSex);
        in.barcodeId = s.barcodeId;
        in.specimenId = s.specimenId;
        in.specimenBox = text(kSpecCode).trimmed();
        try {
            emit changed();
            // Saving goes on only when this returns true.
            if (CheckGenderPreference(sessionConnection(), in, boxes)) {
                const QString question = isNew ? QStringLiteral("Are your sure you want to save this new Reference Range?")
                                               : QStringLiteral("Are your sure you want to update this Reference Range?");
                if (ask(question, caption)) {
                    SaveValues v;
                    // 0 means new, 1 an edit of a numeric range, and 2 an edit of a text range.
                    v.mode = isNew ? 0 : numeric ? 1 : 2;
                    v.instrumentId = in.instrumentId;
                    v.code = in.code;
                    // A text range keeps no limits, a numeric range shows its limits.
                    v.lower = numeric ? text(kLower).trimmed() : QString();
                    v.upper = numeric ? text(kUpper).trimmed() : QString();
                    // For example, limits "3.5" and "5.1" store the range "3.5-5.1".
                    v.range = numeric ? v.lower + u'-' + v.upper : text(kRefRange).trimmed();
                    v.unit = text(kUnit).trimmed();
                    v.sex = in.sex;
                    v.oldSex = selected.sex;
                    v.enable = in.enableSex ? QStringLiteral("T") : QStringLiteral("F");
                    v.specimenId = s.specimenId;
                    v.barcodeId = s.barcodeId;
                    v.oldInstrumentId = selected.instrumentId;
                    v.referenceId = selected.referenceId;
                    saved = execute(saveSql(v), caption);
                    failed = !saved;
                }
            }
        } catch (const std::exception &e) {
            // A thrown error is reported and counts as a failure, so reset refills the grid
            // quietly.
            reportFailure(errorDescription(e), caption);
            failed = true;
        }
    }
    Q_UNUSED(saved);
    reset(failed);
}

// The ids come from the selected line, but the code and sex come from the entries that applyLine
// filled from that same line.
void ReferenceRanges::remove()
{
    const QString caption = QStringLiteral("Delete Data");
    if (!ask(QStringLiteral("Are you sure you want to delete this Reference Range"), caption))
        return;
    const int line = selectedLine();
    const Range r = line >= 0 && line < m_ranges.size() ? m_ranges[line] : Range();
    const bool ok = execute(deleteSql(r.instrumentId, text(kCode), sexLetter(), r.referenceId), caption);
    reset(!ok);
    if (ok)
        showBox(BoxIcon::Information, QStringLiteral("Reference Range has been deleted!"), caption);
}

// The comparison ignores case, so a picked "ab1" stays held when the box reads "AB1".
void ReferenceRanges::onEdited(const QString &name)
{
    if (name != kSpecCode)
        return;
    // The specimen saved is the one picked; once the box no longer shows it, none is held.
    CodeTableSearch &s = CodeTableSearch::shared();
    const QString typed = text(kSpecCode).trimmed();
    if (typed.isEmpty() || typed.compare(s.specimenId.trimmed(), Qt::CaseInsensitive) != 0) {
        setText(kSpecimen, QString());
        s.specimenId.clear();
        s.specimenName.clear();
        s.barcodeId.clear();
    }
}

// Only the option that became ticked is applied; an option being unticked changes nothing.
void ReferenceRanges::onTicked(const QString &name)
{
    if (name == kNumeric && checked(kNumeric))
        setRangeType(0);
    else if (name == kText && checked(kText))
        setRangeType(1);
    else if (name == kEnableSex)
        setSexEnabled(checked(kEnableSex));
}

// Choosing the blank sex turns the sex preference off.
void ReferenceRanges::onChosen(const QString &name)
{
    if (name == kSex && index(kSex) == 0)
        setSexEnabled(false);
}

KeyResult ReferenceRanges::onKey(const QString &name, QChar c)
{
    // Character 13 is Enter.
    const bool enter = c == QChar(13);
    if (name == kSearch)
        return searchBoxKey(c, [this] { searchExamination(); });
    if (name == kSpecCode)
        return searchBoxKey(c, [this] { searchSpecimen(); });
    if (name == kEnableSex && enter) {
        // Enter on the check box toggles it as a click would.
        setSexEnabled(!checked(kEnableSex));
        return moveOn();
    }
    if (enter && QStringList{kInstrument, kUnit, kSex, kLower, kUpper, kNumeric, kText}.contains(name))
        return moveOn();
    // A limit takes the characters of a decimal number.
    if (name == kLower || name == kUpper)
        return numberKey(c, QStringLiteral(".-+"));
    return pass();
}
