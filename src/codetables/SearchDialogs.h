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

// frmSearchExam: shown modally; on activation it lists the examinations found.
class ExamSearch : public CodeTableEngine {
    Q_OBJECT
public:
    explicit ExamSearch(QObject *parent = nullptr);
    static QString searchSql(int kind, const QString &text);

    bool closed() const { return m_closed; }
    void pickSelected(); // double-click or Enter on the grid

protected:
    void onLoad() override {}
    void onActivate() override;
    void applyLine(int) override {}
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void close();
    bool m_closed = false;
};

// frmSearchSpecimen: shown modally; a search by number picks its first match at once.
class SpecimenSearch : public CodeTableEngine {
    Q_OBJECT
public:
    explicit SpecimenSearch(QObject *parent = nullptr);
    static QString searchSql(int kind, const QString &examCode, const QString &text);

    bool closed() const { return m_closed; }
    void pickSelected();

protected:
    void onLoad() override {}
    void onActivate() override;
    void applyLine(int) override {}
    void onCommand(const QString &name) override;
    KeyResult onKey(const QString &name, QChar c) override;

private:
    void pick(const QString &barcode, const QString &id, const QString &name);
    void close();
    bool m_closed = false;
};
