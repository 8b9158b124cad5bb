#pragma once
// The code-table look, shared by the laboratory code-table windows and their search dialogs:
// the body frame, the blue header band with its icon, the title drawn twice and the close
// image with its three pictures; the list grid; the green hint band. CodeTableView binds
// widgets to a CodeTableEngine by the controls' object names, in both directions, and
// passes typed keys through the engine's filters. The windows only lay out their controls.

#include "CodeTableEngine.h"
#include "SearchDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <utility>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

// Message boxes for the engines: the exclamation, information and question icons, OK or
// Yes/No, captions as given (the program's title when empty).
CodeTableBoxes messageBoxes();

// A list that says when it is dropped down.
class CodeTableCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void aboutToDropDown();
};

// The binding of one engine to the widgets under a root widget.
class CodeTableView : public QObject {
    Q_OBJECT
public:
    CodeTableView(CodeTableEngine &engine, QWidget *root);

    // Positions and sizes in twips.
    QLineEdit *lineEdit(const QString &name, int x, int y, int w, int h = 315);
    QLabel *label(const QString &text, int x, int y, int w, int h = 255);
    QLabel *boxLabel(const QString &name, int x, int y, int w, int h = 315); // bordered, bound
    QCheckBox *checkBox(const QString &name, const QString &text, int x, int y, int w, int h = 255);
    QRadioButton *option(const QString &name, const QString &text, int x, int y, int w, int h = 255);
    CodeTableCombo *comboBox(const QString &name, bool editable, int x, int y, int w, int h = 315);
    QPushButton *button(const QString &name, const QString &text, int x, int y, int w = 1095, int h = 375);
    QGroupBox *frame(const QString &name, const QString &title, int x, int y, int w, int h);
    QPlainTextEdit *textArea(const QString &name, int x, int y, int w, int h);
    QTableWidget *grid(int x, int y, int w, int h);
    QLabel *hint(const QString &text, int x, int y, int w, int h = 330); // wraps onto the lines it has
    void setParentWidget(QWidget *parent) { m_parent = parent; } // where the next controls go

    // Binds every created control to the engine and shows its state.
    void bind();
    void sync();
    void syncGrid();

    // A control that turns light blue while it has the focus.
    void highlightOnFocus(const QString &name, const QColor &colour);
    // A text box whose whole text is selected when it gets the focus.
    void selectAllOnFocus(const QString &name) { m_selectOnFocus << name; }

    QWidget *widget(const QString &name) const;
    QTableWidget *gridWidget() const { return m_grid; }

    // Twips as pixels of the screen: 15 to a pixel at 96 dpi.
    static int px(int twips);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *place(QWidget *w, const QString &name, int x, int y, int width, int height);
    // A new widget on the current parent, built from args, named (unless name is empty) and
    // placed.
    template <typename W, typename... Args>
    W *make(const QString &name, int x, int y, int width, int height, Args &&...args)
    {
        auto *w = new W(std::forward<Args>(args)..., m_parent);
        place(w, name, x, y, width, height);
        return w;
    }
    void moveFocusOn(QWidget *from, int controls);

    CodeTableEngine &m_engine;
    QWidget *m_root;
    QWidget *m_parent;
    QHash<QString, QWidget *> m_widgets;
    QHash<QObject *, QString> m_names; // widget (or a combo's edit line) -> control name
    QHash<QString, QColor> m_focusColours;
    QStringList m_selectOnFocus;
    QTableWidget *m_grid = nullptr;
    QWidget *m_gridViewport = nullptr; // compared only: the grid may be half destroyed when its events come
    bool m_syncing = false;
    bool m_injecting = false;
    bool m_clicking = false;
};

// A code-table window: fixed size, header band, close image, the engine's view.
class CodeTableWindow : public QWidget {
    Q_OBJECT
public:
    CodeTableWindow(CodeTableEngine &engine, int widthTwips, int heightTwips, QWidget *parent = nullptr);

    CodeTableEngine &engine() { return m_engine; }
    CodeTableView &view() { return *m_view; }
    QFrame *body() const { return m_body; }
    QLabel *imgClose() const { return m_close; }
    QPushButton *cmdIcon(int index) const { return m_icons[index]; }
    QWidget *control(const QString &name) const { return m_view->widget(name); }

    // The window's frame inside the main window (the window itself when it has none).
    QWidget *frameWidget();
    void closeWindow();

    // Runs the engine's load, binds the controls and shows the state; the windows call it
    // last in their constructors.
    void finish();

    // The rows every code-table window shares, placed on the body in twips.
    // The list under the header band, the body's width less its margins, with the green hint
    // band under it.
    void listRows(int gridHeight, const QString &hintText, int hintHeight);
    // The command buttons of a row, left to right, step twips apart.
    struct Command {
        const char *name;
        const char *caption;
    };
    void buttonRow(int x, int y, std::initializer_list<Command> commands, int step = 1120);
    // "Search (Code/Exam Name)": the caption, the search box and its "..." button.
    void searchRow(int y);
    // A box that searches as it is typed in: bold on tool-tip yellow.
    static QLineEdit *searchBox(QLineEdit *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showClosePicture();

    int m_widthTwips;
    void activated();

    CodeTableEngine &m_engine;
    CodeTableView *m_view = nullptr;
    QFrame *m_body = nullptr;
    QFrame *m_header = nullptr;
    QLabel *m_close = nullptr;
    QPushButton *m_icons[3] = {};
    bool m_hooked = false;
};

// A search dialog: caption, hint band, grid, "&Cancel"; modal, centred on the screen. A
// double-click on the grid picks the selected line.
class CodeTableDialog : public QDialog {
    Q_OBJECT
public:
    CodeTableDialog(SearchDialogEngine &engine, const QString &hintText, QWidget *parent = nullptr);
    CodeTableView &view() { return *m_view; }

    // Runs a search: a new engine searches on its activation, and the dialog over it is shown
    // modally while there is something to pick.
    template <typename Dialog, typename Engine>
    static void runSearch()
    {
        Engine engine;
        engine.boxes = messageBoxes();
        Dialog dialog(engine);
        engine.activate();
        if (!engine.closed())
            dialog.exec();
    }

signals:
    void picked();

private:
    CodeTableView *m_view;
};
