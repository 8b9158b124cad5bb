#pragma once
// frmLogViewer, "Log Viewer": a view over the LogViewer engine. A maximised child window of
// the main window without a control box; "&Close" closes it.

#include <QWidget>

class LogViewer;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class LogViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogViewerWindow(LogViewer &engine, QWidget *parent = nullptr);

    LogViewer &engine() { return m_engine; }
    QComboBox *cbMessageType() const { return m_type; }
    QLineEdit *txtKeyword() const { return m_keyword; }
    QToolButton *cmdView() const { return m_view; }
    QPushButton *cmdClose() const { return m_close; }
    QPlainTextEdit *rtbHL7() const { return m_box; }

    // The creation steps: the server's date and hour, the database view, the focus.
    void creationSteps();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void view();
    void select(qsizetype start, qsizetype length);

    LogViewer &m_engine;
    QComboBox *m_type;
    QLineEdit *m_keyword;
    QToolButton *m_view;
    QPushButton *m_close;
    QPlainTextEdit *m_box;
    QDateEdit *m_date;
    QComboBox *m_time;
};
