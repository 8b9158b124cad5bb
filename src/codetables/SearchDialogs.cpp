/*
 * Runs the two modal search dialogs and the program-wide values they exchange with the window that
 * opened them. The opener writes what to search for into CodeTableSearch::shared(), the dialog's
 * onActivate runs the search procedure and lists the rows, and a pick writes the chosen line back
 * and closes the dialog. A failed or empty search closes the dialog before anything is listed. A
 * specimen search by number skips the list.
 */
#include "SearchDialogs.h"

#include "Database.h"

CodeTableSearch &CodeTableSearch::shared()
{
    // The single instance is created on the first call.
    static CodeTableSearch values; // what the last search dialog handed back, read by the window that opened it: one for the program
    return values;
}

// ---------------------------------------------------------------------------------------
// Both dialogs

SearchDialogEngine::SearchDialogEngine(QString title, const QString &gridName, const QList<CodeTableColumn> &columns,
                                       QObject *parent)
    : CodeTableEngine(std::move(title), parent)
{
    addControl(QStringLiteral("cmdCancel"));
    setGrid(gridName, columns);
}

// Closing is requested before the message box, so the dialog goes away both when the read fails
// and when it finds no rows.
std::optional<Recordset> SearchDialogEngine::search(const QString &sql, const QString &caption, const QString &none)
{
    auto rs = read(sql, caption);
    if (!rs) {
        close();
        return std::nullopt;
    }
    if (rs->recordCount() == 0) {
        close();
        showBox(BoxIcon::Exclamation, none, caption);
        return std::nullopt;
    }
    return rs;
}

void SearchDialogEngine::list(const Recordset &rs, const QStringList &fields)
{
    QList<QStringList> lines;
    // The cells follow the order of fields and start after the unlabelled column 0.
    for (int i = 0; i < rs.recordCount(); ++i) {
        QStringList cells;
        for (const QString &field : fields)
            cells << rs.text(i, field);
        lines << line(cells);
    }
    setLines(lines);
    selectLine(0);
    emit gridChanged();
}

void SearchDialogEngine::onCommand(const QString &name)
{
    if (name == u"cmdCancel")
        close();
}

KeyResult SearchDialogEngine::onKey(const QString &name, QChar c)
{
    // Enter on the grid picks the selected line.
    if (name == gridName() && c == QChar(13)) {
        pickSelected();
        return drop();
    }
    return pass();
}

void SearchDialogEngine::close()
{
    // closed() reports this flag to the caller after the dialog is gone.
    m_closed = true;
    emit closeRequested();
}

// ---------------------------------------------------------------------------------------
// Examinations

ExamSearch::ExamSearch(QObject *parent)
    : SearchDialogEngine(QStringLiteral("Examinations"), QStringLiteral("fgdExamination"),
                         {{QString(), 90}, {QStringLiteral("Sec."), 500}, {QStringLiteral("Code"), 600},
                          {QStringLiteral("Exam Name"), 5300}}, parent)
{
}

QString ExamSearch::searchSql(int kind, const QString &text)
{
    // Kind 1 uses the reference-range procedure; any other kind uses the general one.
    return (kind == 1 ? QStringLiteral("Laboratory..Lab_Barcode_SearchExamsRR ")
                      : QStringLiteral("Laboratory..Lab_Barcode_SearchExams "))
           + sqlStr(text);
}

void ExamSearch::onActivate()
{
    const CodeTableSearch &s = CodeTableSearch::shared();
    if (const auto rs = search(searchSql(s.searchKind, s.searchText), QStringLiteral("Search Examination"),
                               QStringLiteral("No examination found!")))
        list(*rs, {QStringLiteral("LabsectionID"), QStringLiteral("LabExamID"), QStringLiteral("LabExam")});
}

void ExamSearch::pickSelected()
{
    CodeTableSearch &s = CodeTableSearch::shared();
    const int at = selectedLine();
    // Cells 1 to 3 hold the section, code and name in the order list wrote them.
    s.section = cell(at, 1);
    s.code = cell(at, 2);
    s.name = cell(at, 3);
    s.picked = true;
    close();
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Specimens

SpecimenSearch::SpecimenSearch(QObject *parent)
    : SearchDialogEngine(QStringLiteral("Specimens"), QStringLiteral("fgdSpecimen"),
                         {{QString(), 90}, {QStringLiteral("ID"), 300}, {QStringLiteral("Code"), 600},
                          {QStringLiteral("Specimen"), 5000}}, parent)
{
}

QString SpecimenSearch::searchSql(int kind, const QString &examCode, const QString &text)
{
    return QStringLiteral("Laboratory..Lab_Barcode_SearchSpecimen ")
           + (kind == 1 ? QStringLiteral("'1', ") : QStringLiteral("'0', ")) + sqlStr(examCode)
           + QStringLiteral(", ") + sqlStr(text);
}

void SpecimenSearch::onActivate()
{
    const CodeTableSearch &s = CodeTableSearch::shared();
    const auto rs = search(searchSql(s.specimenKind, s.specimenExamCode, s.specimenText),
                           QStringLiteral("Search Specimen"), QStringLiteral("No specimen found!"));
    if (!rs)
        return;
    // A search by number picks the first row found, even when several come back.
    if (s.specimenKind == 1) {
        pick(rs->text(0, QStringLiteral("BarcodeID")), rs->text(0, QStringLiteral("SpecimenId")),
             rs->text(0, QStringLiteral("Specimen")));
        return;
    }
    list(*rs, {QStringLiteral("BarcodeID"), QStringLiteral("SpecimenId"), QStringLiteral("Specimen")});
}

void SpecimenSearch::pick(const QString &barcode, const QString &id, const QString &name)
{
    CodeTableSearch &s = CodeTableSearch::shared();
    s.barcodeId = barcode;
    s.specimenId = id;
    s.specimenName = name;
    s.picked = true;
    close();
}

void SpecimenSearch::pickSelected()
{
    const int at = selectedLine();
    // Columns 1 to 3 hold BarcodeID, SpecimenId and Specimen, matching pick's parameters.
    pick(cell(at, 1), cell(at, 2), cell(at, 3));
    emit changed();
}
