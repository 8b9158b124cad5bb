#pragma once
// The "Examinations" (frmSearchExam) and "Specimens" (frmSearchSpecimen) search dialogs'
// engines, and the values they hand back and forth with the examination and reference-range
// windows for as long as the program runs.

#include "CodeTableEngine.h"

struct CodeTableSearch {
    static CodeTableSearch &shared();

    // Examination search: what to look for and what was picked.
    QString searchText;
    int searchKind = 0; // 0 examinations, 1 examinations for reference ranges
    QString section, code, name;
    // Raised by a pick in either dialog, lowered by the next click on the grid of the window
    // that opened it.
    bool picked = false;

    // Specimen search and the held specimen.
    QString specimenExamCode;
    QString specimenText;
    int specimenKind = 0; // 0 by text, 1 by number
    QString barcodeId, specimenId, specimenName;
};

// What both dialogs' engines share: "&Cancel", the list of what the search found with Enter
// on it picking the selected line, and the closing when the search fails or finds nothing.
class SearchDialogEngine : public CodeTableEngine {
    Q_OBJECT
public:
    bool closed() const { return m_closed; }
    virtual void pickSelected() = 0; // double-click or Enter on the grid

protected:
    SearchDialogEngine(QString title, const QString &gridName, const QList<CodeTableColumn> &columns,
                       QObject *parent);

    void onLoad() override {}
    void applyLine(int) override {}
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

    // The rows sql finds. None when it failed (the failure shown) or found nothing (`none`
    // shown): the dialog is closed then.
    std::optional<Recordset> search(const QString &sql, const QString &caption, const QString &none);
    // The rows' fields as the list, its first line selected.
    void list(const Recordset &rs, const QStringList &fields);
    void close();

private:
    bool m_closed = false;
};

// frmSearchExam: shown modally; on activation it lists the examinations found.
class ExamSearch : public SearchDialogEngine {
    Q_OBJECT
public:
    explicit ExamSearch(QObject *parent = nullptr);
    static QString searchSql(int kind, const QString &text);

    void pickSelected() override;

protected:
    void onActivate() override;
};

// frmSearchSpecimen: shown modally; a search by number picks its first match at once.
class SpecimenSearch : public SearchDialogEngine {
    Q_OBJECT
public:
    explicit SpecimenSearch(QObject *parent = nullptr);
    static QString searchSql(int kind, const QString &examCode, const QString &text);

    void pickSelected() override;

protected:
    void onActivate() override;

private:
    void pick(const QString &barcode, const QString &id, const QString &name);
};
