#include "SearchDialogs.h"

#include "Database.h"

CodeTableSearch &CodeTableSearch::shared()
{
    static CodeTableSearch values; // what the last search dialog handed back, read by the window that opened it: one for the program
    return values;
}

// ---------------------------------------------------------------------------------------
// Examinations

ExamSearch::ExamSearch(QObject *parent) : CodeTableEngine(QStringLiteral("Examinations"), parent)
{
    addControl(QStringLiteral("cmdCancel"));
    setGrid(QStringLiteral("fgdExamination"), {{QString(), 90},
                                                {QStringLiteral("Sec."), 500},
                                                {QStringLiteral("Code"), 600},
                                                {QStringLiteral("Exam Name"), 5300}});
}

QString ExamSearch::searchSql(int kind, const QString &text)
{
    return (kind == 1 ? QStringLiteral("Laboratory..Lab_Barcode_SearchExamsRR ")
                      : QStringLiteral("Laboratory..Lab_Barcode_SearchExams "))
           + sqlStr(text);
}

void ExamSearch::onActivate()
{
    const CodeTableSearch &s = CodeTableSearch::shared();
    const QString caption = QStringLiteral("Search Examination");
    const auto rs = read(searchSql(s.searchKind, s.searchText), caption);
    if (!rs) {
        close();
        return;
    }
    if (rs->recordCount() == 0) {
        close();
        showBox(BoxIcon::Exclamation, QStringLiteral("No examination found!"), caption);
        return;
    }
    QList<QStringList> lines;
    for (int i = 0; i < rs->recordCount(); ++i)
        lines << line({rs->text(i, QStringLiteral("LabsectionID")), rs->text(i, QStringLiteral("LabExamID")),
                       rs->text(i, QStringLiteral("LabExam"))});
    setLines(lines);
    selectLine(0);
    emit gridChanged();
}

void ExamSearch::pickSelected()
{
    CodeTableSearch &s = CodeTableSearch::shared();
    const int at = selectedLine();
    s.section = cell(at, 1);
    s.code = cell(at, 2);
    s.name = cell(at, 3);
    s.picked = true;
    close();
    emit changed();
}

void ExamSearch::onCommand(const QString &name)
{
    if (name == u"cmdCancel")
        close();
}

KeyResult ExamSearch::onKey(const QString &name, QChar c)
{
    if (name == gridName() && c == QChar(13)) {
        pickSelected();
        return drop();
    }
    return pass();
}

void ExamSearch::close()
{
    m_closed = true;
    emit closeRequested();
}

// ---------------------------------------------------------------------------------------
// Specimens

SpecimenSearch::SpecimenSearch(QObject *parent) : CodeTableEngine(QStringLiteral("Specimens"), parent)
{
    addControl(QStringLiteral("cmdCancel"));
    setGrid(QStringLiteral("fgdSpecimen"), {{QString(), 90},
                                             {QStringLiteral("ID"), 300},
                                             {QStringLiteral("Code"), 600},
                                             {QStringLiteral("Specimen"), 5000}});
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
    const QString caption = QStringLiteral("Search Specimen");
    const auto rs = read(searchSql(s.specimenKind, s.specimenExamCode, s.specimenText), caption);
    if (!rs) {
        close();
        return;
    }
    if (rs->recordCount() == 0) {
        close();
        showBox(BoxIcon::Exclamation, QStringLiteral("No specimen found!"), caption);
        return;
    }
    if (s.specimenKind == 1) {
        pick(rs->text(0, QStringLiteral("BarcodeID")), rs->text(0, QStringLiteral("SpecimenId")),
             rs->text(0, QStringLiteral("Specimen")));
        return;
    }
    QList<QStringList> lines;
    for (int i = 0; i < rs->recordCount(); ++i)
        lines << line({rs->text(i, QStringLiteral("BarcodeID")), rs->text(i, QStringLiteral("SpecimenId")),
                       rs->text(i, QStringLiteral("Specimen"))});
    setLines(lines);
    selectLine(0);
    emit gridChanged();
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
    pick(cell(at, 1), cell(at, 2), cell(at, 3));
    emit changed();
}

void SpecimenSearch::onCommand(const QString &name)
{
    if (name == u"cmdCancel")
        close();
}

KeyResult SpecimenSearch::onKey(const QString &name, QChar c)
{
    if (name == gridName() && c == QChar(13)) {
        pickSelected();
        return drop();
    }
    return pass();
}

void SpecimenSearch::close()
{
    m_closed = true;
    emit closeRequested();
}
