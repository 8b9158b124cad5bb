#pragma once
// What every laboratory code-table window shares, without widgets: the state of its entry
// controls (by the controls' names), the list grid with its empty last line and the selected
// line, the close image, the focus, the message boxes, the running of statements with their
// failures reported, and the reading of the instruments. One engine class per window derives
// from it; the window is a thin view (CodeTableWindow) that binds its widgets to these
// controls by name.
//
// Operator actions come in through edit / tick / choose / press / key / clickLine; each ends
// with changed() so that the view shows the new state. Program changes of the controls do not
// run the operator's handlers.

#include "CloseImage.h"

#include "Rgb.h"
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class Recordset;

enum class BoxIcon { None, Information, Exclamation, Question };

struct CodeTableBox {
    BoxIcon icon = BoxIcon::None;
    QString text;
    QString caption;
};

// How the engines talk to the operator: a box with an OK button, and a Yes/No question
// (true for Yes). The application sets message boxes; tests record and answer.
struct CodeTableBoxes {
    std::function<void(const CodeTableBox &)> show;
    std::function<bool(const CodeTableBox &)> ask;
};

struct CodeTableColumn {
    QString title;
    int twips = 0;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

// One entry control, button, label or frame as the engine holds it.
struct CodeTableControl {
    QString text;        // text boxes, labels, the edit line of a combo box
    bool checked = false; // check boxes and option buttons
    QStringList items;   // lists
    int index = -1;      // selected list entry (-1 none)
    bool enabled = true;
    int maxLength = 0;   // 0: no limit
    Rgb background;      // invalid: the control's own
};

// What a typed character does in a control.
struct KeyResult {
    bool consumed = false;  // the widget does not get the key as typed
    QString replacement;    // typed instead (when consumed)
    int moveFocus = 0;      // controls to move the focus on
};

struct CodeTableSearch;

class CodeTableEngine : public QObject {
    Q_OBJECT
public:
    // The instruments: the instrument table's list and the instrument lists of the other windows.
    static const QString kInstrumentsSql;

    explicit CodeTableEngine(QString title, QObject *parent = nullptr);

    QString title() const { return m_title; } // the header band's title

    // Controls.
    QStringList controlNames() const { return m_order; }
    bool hasControl(const QString &name) const { return m_controls.contains(name); }
    const CodeTableControl &control(const QString &name) const;
    QString text(const QString &name) const { return control(name).text; }
    bool checked(const QString &name) const { return control(name).checked; }
    int index(const QString &name) const { return control(name).index; }
    bool isEnabled(const QString &name) const { return control(name).enabled; }

    // The grid: column 0 is the narrow fixed column; every line has one cell per column and
    // the last line is the empty one.
    QString gridName() const { return m_gridName; }
    const QList<CodeTableColumn> &columns() const { return m_columns; }
    const QList<QStringList> &lines() const { return m_lines; }
    QString cell(int line, int column) const;
    int selectedLine() const { return m_selected; }
    bool isEmptyLine(int line) const { return line < 0 || line >= m_lines.size() - 1; }

    // Operator actions.
    void edit(const QString &name, const QString &text);
    void tick(const QString &name, bool on);
    void choose(const QString &name, int index);
    void press(const QString &name);
    KeyResult key(const QString &name, QChar c); // c is 13 for Enter
    void focusIn(const QString &name);
    void dropDown(const QString &name);
    void clickLine(int line);  // a click on a grid line
    void changeLine(int line); // the selection moved by keys

    // The window's life: load when it is created, activate on every activation.
    void load();
    void activate();

    QString focus() const { return m_focus; } // the control last given the focus

    CloseImage closeImage;
    CodeTableBoxes boxes;
    // Shows the "Examinations" dialog modally over CodeTableSearch::shared().
    std::function<void()> runExamSearch;

signals:
    void changed();
    void gridChanged();
    void focusRequested(const QString &name);
    void closeRequested();

protected:
    // The "Examinations" dialog for text (kind as in CodeTableSearch::searchKind), from an
    // empty pick; what was picked is in the returned search. Nothing (nullptr) for a blank
    // text.
    CodeTableSearch *searchExaminations(const QString &text, int kind);
    CodeTableControl &ctl(const QString &name);
    void addControl(const QString &name, const CodeTableControl &initial = {});
    void setText(const QString &name, const QString &text);
    void setChecked(const QString &name, bool on) { ctl(name).checked = on; }
    void setIndex(const QString &name, int index) { ctl(name).index = index; }
    void setEnabled(const QString &name, bool on) { ctl(name).enabled = on; }
    void setEnabled(const QStringList &names, bool on);
    void setItems(const QString &name, const QStringList &items, int index);
    void setBackground(const QStringList &names, const Rgb &colour);

    void setGrid(const QString &name, const QList<CodeTableColumn> &columns);
    // New lines (without the empty one): the empty line is added and selected by the program.
    void setLines(const QList<QStringList> &lines);
    QStringList line(const QStringList &cells) const; // cells of columns 1.. with column 0 empty

    void requestFocus(const QString &name);

    void showBox(BoxIcon icon, const QString &text, const QString &caption);
    bool ask(const QString &text, const QString &caption);

    // Runs a statement without rows. A failure is logged (type 3) and shown in a box with
    // the database's description and the caption; returns false then.
    bool execute(const QString &sql, const QString &caption);
    // Reads a result whole; a failure is logged and, unless quiet, shown with the caption.
    std::optional<Recordset> read(const QString &sql, const QString &caption, bool quiet = false);
    void reportFailure(const QString &description, const QString &caption, bool quiet = false);

    // The laboratory's instruments by name (kInstrumentsSql), read with the title as caption;
    // none after a failure.
    struct Instruments {
        QList<qint64> ids;
        QStringList names;
    };
    Instruments readInstruments(bool quiet = false);
    // The instruments into a list control: an empty entry, then the names, the empty one
    // selected; entry k (from 1) stands for the returned ids[k - 1].
    Instruments fillInstrumentList(const QString &name);

    // What the windows do.
    virtual void onLoad() = 0;
    virtual void onActivate() {}
    virtual void applyLine(int line) = 0;
    virtual void onCommand(const QString &name) = 0;
    virtual void onEdited(const QString &) {}
    virtual void onTicked(const QString &) {}
    virtual void onChosen(const QString &) {}
    virtual KeyResult onKey(const QString &name, QChar c);
    virtual void onFocusIn(const QString &) {}
    virtual void onDropDown(const QString &) {}
    // A selection change of the grid (by click or not): the line is applied.
    void onLineSelected(int line, bool byClick);
    void selectLine(int line) { m_selected = line; }
    // For a window that opens the search dialogs: while a pick's flag is raised
    // (CodeTableSearch::picked) the grid's selection changes do not apply their line, and the
    // first click on the grid only lowers the flag.
    void holdSelectionAfterPick() { m_holdAfterPick = true; }

    static KeyResult moveOn(int controls = 1) { return KeyResult{true, QString(), controls}; }
    static KeyResult drop() { return KeyResult{true, QString(), 0}; }
    static KeyResult pass() { return KeyResult{}; }
    static KeyResult replace(const QString &text) { return KeyResult{true, text, 0}; }
    static KeyResult upperCase(QChar c);
    // A search box's keys: Enter runs the search and goes no further, other characters are
    // typed upper case.
    KeyResult searchBoxKey(QChar c, const std::function<void()> &search);
    // A box that takes numbers: the digits 0-9, the characters of `also`, backspace and delete
    // pass; any other character is refused with "Numbers only".
    KeyResult numberKey(QChar c, const QString &also = QString());

private:
    QString m_title;
    QHash<QString, CodeTableControl> m_controls;
    QStringList m_order;
    QString m_gridName;
    QList<CodeTableColumn> m_columns;
    QList<QStringList> m_lines;
    int m_selected = -1;
    QString m_focus;
    bool m_holdAfterPick = false;
};
