#pragma once
// mdiMain: the program's frame. Menus, tool bar and status bar bind to MainCommands.

#include <QMainWindow>

class QAction;
class QCheckBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QSystemTrayIcon;
class QToolBar;
class MainCommands;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }
    // Adds a child window inside the frame, placed at the top left, and returns its frame.
    // The frame is sizeTwips (the window's designed size, its frame included) where given,
    // otherwise the size the child has or asks for; never smaller than its controls need.
    // The frame's own close key is Ctrl+F4 (Ctrl+W belongs to the Build menu).
    // Without a designed size it is fitted into the work area where its controls allow (the
    // work area scrolls to the rest); it is placed where it covers no window shown, the top
    // left first.
    QMdiSubWindow *addChild(QWidget *child, const QSize &sizeTwips = QSize());
    // Where a window of that size covers no shown sub-window (other than skip): the first
    // place, top to bottom and left to right, that lies inside the work area, else the one
    // least outside it.
    QPoint freePlace(const QSize &size, const QMdiSubWindow *skip = nullptr) const;
    // The size fitted into the work area, not below what the window's controls need.
    QSize fitted(const QMdiSubWindow *sub, const QSize &size) const;

    // "Hide to &Tray": the main window goes to the tray (where the desktop has one) and comes
    // back from its icon.
    void hideToTray();
    void showFromTray();

    void setStatusTexts(const QString &server, const QString &mode, const QString &host);
    QString statusText(const QString &key) const;

    QAction *action(const QString &objectName) const;
    QAction *toolButton(int position) const; // 1-based, separators included
    QCheckBox *chkTrace() const { return m_trace; }

    // fraLoad and its progress bar pbLoad on the tool bar, hidden until a log loader fills a
    // log.
    void showLoadProgress(int maximum);
    void setLoadProgress(int value);
    void hideLoadProgress();
    bool loadProgressVisible() const;
    QProgressBar *pbLoad() const { return m_pbLoad; }

    // Runs the creation steps that may start work (automatic Connect in socket mode).
    void creationSteps();

signals:
    void exitRequested(); // the tool bar's Exit: end at once
    void closing();       // the window closes (the engines stop)

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyState();
    void fillWindowMenu();
    QAction *addMenuCommand(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key);
    QAction *addToolButton(const QString &text, const QString &tip, const QIcon &icon);

    MainCommands &m_commands;
    QObject *m_keys; // the program's keys wherever the focus is
    QMdiArea *m_mdi;
    QToolBar *m_toolBar;
    QList<QAction *> m_buttons;
    QCheckBox *m_trace;
    QLabel *m_sbServer;
    QLabel *m_sbMode;
    QLabel *m_sbHost;
    QMenu *m_build;
    QMenu *m_windowMenu;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QAction *m_fraLoad;
    QProgressBar *m_pbLoad;
};
