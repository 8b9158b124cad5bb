/*
 * Builds the Control Panel window as a view over a ControlPanel engine. Each control's object name
 * is the engine's setting name, so findChild lookups and the engine's settings table meet on that
 * name. Edits flow from the controls into the engine through setChecked, setText and setClient.
 * showValues flows the engine's values back into the controls, and the m_showing flag, set only
 * while it runs, keeps the two directions from feeding each other. The constructor builds the
 * layout and wires the buttons to the engine and the engine's signals back to the window, then
 * loads the settings and shows them.
 */
#include "ControlPanelWindow.h"

#include "ControlPanel.h"
#include "Errors.h"
#include "Globals.h"
#include "WindowDesktop.h"
#include "WindowPlacement.h"

#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Creates a named push button that is not auto-default, so Enter in a text box of a dialog such as
// the security page does not press it. The object name lets button() and tests find it.
QPushButton *makeButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The flags make this a separate top-level window with only a title bar and a close button, even
// with a parent. m_engine is held by reference, so the engine must outlive the window.
ControlPanelWindow::ControlPanelWindow(ControlPanel &engine, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_engine(engine)
{
    setObjectName(QStringLiteral("frmControlPanel"));
    setWindowTitle(QStringLiteral("Control Panel"));
    // The window deletes itself when closed, which is why goTest and testResultFile check a
    // QPointer before showing anything.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QStringLiteral("Arial"), 9));

    // Checkbox factory: the caption comes from the engine's settings table and the object name
    // equals the setting name. A toggle reaches the engine only when showValues is not the one
    // setting it.
    const auto checkFor = [this](const QString &control) {
        auto *c = new QCheckBox(ControlPanel::setting(control)->caption, this);
        c->setObjectName(control);
        connect(c, &QCheckBox::toggled, this, [this, control](bool on) {
            if (!m_showing)
                m_engine.setChecked(control, on);
        });
        return c;
    };
    // Line edit factory with the same naming and guard as checkFor. It adds no label; the caller
    // places the box in a form row.
    const auto textFor = [this](const QString &control) {
        auto *t = new QLineEdit(this);
        t->setObjectName(control);
        connect(t, &QLineEdit::textChanged, this, [this, control](const QString &text) {
            if (!m_showing)
                m_engine.setText(control, text);
        });
        return t;
    };

    // Three columns within the panel's 15720 x 9105 twips: start-up, directories, message
    // options and the message test at the left; the clients, the LIS/RIS mode and the
    // panel's commands in the middle; the message and connection texts, labels right-aligned,
    // and "&Apply" and "&Cancel" at the right.
    auto *startUp = new QVBoxLayout;
    for (const char *control : {"chkAutoStart", "chkAlarm", "chkAutoReconnect"})
        startUp->addWidget(checkFor(QLatin1String(control)));

    auto *mode = new QGroupBox(QStringLiteral("Communication Mode"), this);
    auto *modeLayout = new QHBoxLayout(mode);
    m_optLAN = new QRadioButton(QStringLiteral("Socket"), mode);
    m_optLAN->setObjectName(QStringLiteral("optLAN"));
    m_optFB = new QRadioButton(QStringLiteral("File Transfer"), mode);
    m_optFB->setObjectName(QStringLiteral("optFB"));
    modeLayout->addWidget(m_optLAN);
    modeLayout->addWidget(m_optFB);
    // Only File Transfer reports. The two buttons are exclusive within their group box, so
    // choosing Socket turns File Transfer off and the engine receives optFB = false.
    connect(m_optFB, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_showing)
            m_engine.setChecked(QStringLiteral("optFB"), on);
    });

    auto *dirs = new QGroupBox(QStringLiteral("HL7 Directory"), this);
    auto *dirLayout = new QGridLayout(dirs);
    dirLayout->setVerticalSpacing(3);
    int row = 0;
    for (const QString &control : {QStringLiteral("txtRequests"), QStringLiteral("txtResults")}) {
        dirLayout->addWidget(new QLabel(ControlPanel::setting(control)->caption, dirs), row, 0);
        // The line edit made by directoryRow sits inside a row widget, but findChild searches all
        // descendants, so textBox(control) still finds it.
        QWidget *box = directoryRow(control);
        dirLayout->addWidget(box, row++, 1);
    }
    dirLayout->addWidget(checkFor(QStringLiteral("chkMoveFile")), row++, 0, 1, 2);
    dirLayout->addWidget(directoryRow(QStringLiteral("txtMoveDir")), row++, 0, 1, 2);
    // textBox finds this box only because directoryRow has just created it; the grey background
    // sets the move directory apart.
    textBox(QStringLiteral("txtMoveDir"))->setStyleSheet(QStringLiteral("background-color: #C0C0C0;"));
    for (const QString &control : {QStringLiteral("txtRequests"), QStringLiteral("txtResults")})
        textBox(control)->setFont(QFont(QStringLiteral("Verdana"), 8));

    auto *options = new QVBoxLayout;
    options->setSpacing(2);
    for (const char *control : {"chkMultiOrder", "chkPV1", "chkNumericMsgControlId", "chkEVN", "chkSPM",
                                "chkUseLISCode", "chkMultiORC", "chkOBRTestName"})
        options->addWidget(checkFor(QLatin1String(control)));

    auto *clients = new QVBoxLayout;
    clients->setSpacing(2);
    // One checkbox per client, named chkClient0 to chkClient2 and labelled from
    // ControlPanel::clientCaptions() at indexes 0..2. Each toggle goes to setClient with its
    // index.
    for (int i = 0; i < 3; ++i) {
        auto *c = new QCheckBox(ControlPanel::clientCaptions()[i], this);
        c->setObjectName(QStringLiteral("chkClient") + QString::number(i));
        connect(c, &QCheckBox::toggled, this, [this, i](bool on) {
            if (!m_showing)
                m_engine.setClient(i, on);
        });
        clients->addWidget(c);
    }
    auto *lisRis = new QGroupBox(QStringLiteral("Mode"), this);
    auto *lisRisLayout = new QHBoxLayout(lisRis);
    lisRisLayout->addWidget(checkFor(QStringLiteral("chkLIS")));
    lisRisLayout->addWidget(checkFor(QStringLiteral("chkRIS")));
    clients->addWidget(lisRis);
    clients->addStretch();

    auto *right = new QFormLayout;
    right->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->setVerticalSpacing(3);
    right->setHorizontalSpacing(6);
    for (const char *control :
         {"txtHostName", "txtHostIP", "txtRequestPort", "txtResultPort", "txtPIDPxName", "txtHL7Version", "txtMsgType",
          "txtMsgTypeACK", "txtOrderControl", "txtMSHAppAckType", "txtMSHAccAckType", "txtOBRActionCode",
          "txtPV1Location", "txtLoginUserName", "txtLoginPassword", "txtTimer", "txtIncludeItemCodes",
          "txtExcludeItemCodes"}) {
        const QString name = QLatin1String(control);
        QLineEdit *t = textFor(name);
        right->addRow(ControlPanel::setting(name)->caption, t);
    }
    // Password echo hides the login password as it is typed; the value still reaches the engine
    // through textChanged.
    textBox(QStringLiteral("txtLoginPassword"))->setEchoMode(QLineEdit::Password);
    for (const char *control : {"txtIncludeItemCodes", "txtExcludeItemCodes"})
        textBox(QLatin1String(control))->setToolTip(QStringLiteral("any codes in this textbox (revcode+itemcode) ex: XR88"));

    // The message test at the bottom left, and the panel's commands.
    auto *test = new QVBoxLayout;
    test->setSpacing(3);
    test->addWidget(new QLabel(QStringLiteral("test HL7"), this));
    m_hl7 = new QPlainTextEdit(this);
    m_hl7->setObjectName(QStringLiteral("txtHL7MSG"));
    m_hl7->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hl7->setFont(QFont(QStringLiteral("Fixedsys"), 9));
    m_hl7->setMinimumHeight(72);
    test->addWidget(m_hl7, 1);
    auto *testButtons = new QHBoxLayout;
    QPushButton *goTest = makeButton(QStringLiteral("cmdGoTestHL7"), QStringLiteral("Go Test"), this);
    QPushButton *testFile = makeButton(QStringLiteral("cmdTestResultFile"), QStringLiteral("Test  testresult.HL7"), this);
    testButtons->addWidget(goTest);
    testButtons->addWidget(testFile);
    testButtons->addStretch();
    test->addLayout(testButtons);

    auto *commands = new QVBoxLayout;
    QPushButton *watchDog = makeButton(QStringLiteral("cmdWatchDog"), QStringLiteral("Start Watchdog program"), this);
    QPushButton *connection =
        makeButton(QStringLiteral("cmdConnectionSettings"), QStringLiteral("Change Main Connection"), this);
    QPushButton *revenues = makeButton(QStringLiteral("cmdRevenues"), QStringLiteral("Radiology Revenues"), this);
    // The result port's peers, bounds and TLS, on a page of their own.
    QPushButton *security = makeButton(QStringLiteral("cmdSecurity"), QStringLiteral("Result Port and TLS"), this);
    // The security page is a child dialog created once and reused. Close accepts it, and the
    // Result Port and TLS button opens it window-modally with open(). Its controls therefore live
    // as long as the panel, and showValues fills them like any other.
    auto *securityPage = new QDialog(this);
    securityPage->setObjectName(QStringLiteral("dlgSecurity"));
    securityPage->setWindowTitle(QStringLiteral("Result Port and TLS"));
    auto *securityForm = new QFormLayout(securityPage);
    securityForm->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    securityForm->addRow(checkFor(QStringLiteral("chkCheckPeers")));
    for (const char *control : {"txtListenAddress", "txtAllowedPeers", "txtMaxConnections", "txtIdleTimeout",
                                "txtMaxHeldMiB", "txtTlsCertificate", "txtTlsKey", "txtTlsClientCA"}) {
        const QString name = QLatin1String(control);
        securityForm->addRow(ControlPanel::setting(name)->caption, textFor(name));
    }
    securityForm->addRow(checkFor(QStringLiteral("chkTlsOutbound")));
    securityForm->addRow(ControlPanel::setting(QStringLiteral("txtTlsOutboundCA"))->caption,
                         textFor(QStringLiteral("txtTlsOutboundCA")));
    textBox(QStringLiteral("txtAllowedPeers"))->setToolTip(QStringLiteral("addresses separated by commas or spaces"));
    auto *close = makeButton(QStringLiteral("cmdSecurityClose"), QStringLiteral("Close"), securityPage);
    securityForm->addRow(close);
    // The page is at least 7200 twips wide, converted to pixels through this window.
    securityPage->setMinimumWidth(twipsToPixels(this, QSize(7200, 0)).width());
    connect(close, &QPushButton::clicked, securityPage, &QDialog::accept);
    connect(security, &QPushButton::clicked, securityPage, &QDialog::open);
    QPushButton *apply = makeButton(QStringLiteral("cmdApply"), QStringLiteral("&Apply"), this);
    QPushButton *cancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), this);
    commands->addStretch();
    for (QPushButton *b : {watchDog, connection, revenues, security})
        commands->addWidget(b);
    auto *applyCancel = new QHBoxLayout;
    applyCancel->addStretch();
    applyCancel->addWidget(apply);
    applyCancel->addWidget(cancel);
    // The expanding spacer pushes the Apply and Cancel row to the bottom of the right-hand column.
    right->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    right->addRow(applyCancel);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(6);
    grid->addLayout(startUp, 0, 0);
    grid->addWidget(mode, 0, 1);
    grid->addWidget(dirs, 1, 0, 1, 2);
    grid->addLayout(options, 2, 0);
    grid->addLayout(clients, 2, 1);
    grid->addLayout(test, 3, 0);
    grid->addLayout(commands, 3, 1);
    // The right-hand form spans all four grid rows.
    grid->addLayout(right, 0, 2, 4, 1);
    // Row 3, holding the message test and the commands, takes any spare height, so the test box
    // grows. The fixed size below is chosen per dimension: if the grid needs more height than 9105
    // twips but less width than 15720, the width stays at the designed size and only the height
    // grows.
    grid->setRowStretch(3, 1);
    // A fixed single border at the panel's designed size, or what its controls need where
    // that is more (larger fonts).
    setFixedSize(twipsToPixels(this, QSize(15720, 9105)).expandedTo(grid->minimumSize()));

    // Default message boxes, each modal with the program's title and one OK button. Both are
    // public members, so a test can replace them after construction, and every later message goes
    // through the replacement.
    showBox = [this](const QString &text) { QMessageBox::information(this, kProgramTitle, text, QMessageBox::Ok); };
    showWarning = [this](const QString &text) { QMessageBox::warning(this, kProgramTitle, text, QMessageBox::Ok); };

    connect(apply, &QPushButton::clicked, &m_engine, &ControlPanel::apply);
    // A refused value is reported with a warning. Its text box then gets focus with all its text
    // selected, so the operator can retype it. When the refused control is not a line edit,
    // textBox returns null and only the warning shows.
    connect(&m_engine, &ControlPanel::refused, this, [this](const QString &control, const QString &text) {
        showWarning(text);
        if (QLineEdit *box = textBox(control)) {
            box->setFocus();
            box->selectAll();
        }
    });
    // Because of WA_DeleteOnClose, Cancel closes and deletes the window; the engine's
    // closeRequested does the same.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape clicks Cancel rather than calling close directly, so it follows whatever Cancel is
    // connected to.
    connect(esc, &QShortcut::activated, cancel, &QPushButton::click);
    connect(&m_engine, &ControlPanel::closeRequested, this, &QWidget::close);
    connect(watchDog, &QPushButton::clicked, this, &ControlPanelWindow::startWatchdog);
    connect(connection, &QPushButton::clicked, this, [this] { m_engine.changeMainConnection(); });
    connect(revenues, &QPushButton::clicked, this, [this] { m_engine.openRevenues(this); });
    connect(goTest, &QPushButton::clicked, this, &ControlPanelWindow::goTest);
    connect(testFile, &QPushButton::clicked, this, &ControlPanelWindow::testResultFile);
    // watchdogVisibleChanged shows or hides the Start Watchdog button; showValues also sets it
    // from watchdogVisible().
    connect(&m_engine, &ControlPanel::watchdogVisibleChanged, watchDog, &QWidget::setVisible);
    const auto showBusy = [goTest, testFile](bool busy) {
        goTest->setEnabled(!busy);
        testFile->setEnabled(!busy);
    };
    // Applied once with the engine's current state, because busyChanged reports only later
    // changes. While the engine is busy, both test buttons are disabled.
    showBusy(m_engine.busy());
    connect(&m_engine, &ControlPanel::busyChanged, this, showBusy);
    connect(&m_engine, &ControlPanel::loaded, this, &ControlPanelWindow::showValues);
    // Engine changes redraw the controls, except while showValues is itself writing. A change made
    // by typing also comes back here, and showValues then leaves text boxes whose text already
    // matches alone.
    connect(&m_engine, &ControlPanel::valueChanged, this, [this] {
        if (!m_showing)
            showValues();
    });

    // Creation: every setting read into its control.
    m_engine.load();
    // The values are shown explicitly after load, whether or not load also emits loaded, so the
    // controls hold the settings before the window appears.
    showValues();
}

// Builds a directory row with three parts. A line edit named after the setting holds the path, a
// "..." button picks a folder into it, and an "open" button hands its current text to the desktop.
// Button names are built from the setting name, e.g. cmdBrowse_txtRequests.
QWidget *ControlPanelWindow::directoryRow(const QString &control)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *t = new QLineEdit(row);
    t->setObjectName(control);
    t->setMinimumWidth(180);
    connect(t, &QLineEdit::textChanged, this, [this, control](const QString &text) {
        if (!m_showing)
            m_engine.setText(control, text);
    });
    QPushButton *choose = makeButton(QStringLiteral("cmdBrowse_") + control, QStringLiteral("..."), row);
    choose->setFixedWidth(28);
    QPushButton *open = makeButton(QStringLiteral("cmdOpen_") + control, QStringLiteral("open"), row);
    connect(choose, &QPushButton::clicked, this, [this, control] { chooseFolder(control); });
    // The lambda captures the line edit, so the button opens whatever path is typed at the moment
    // of the click.
    connect(open, &QPushButton::clicked, this, [this, t] {
        // The desktop's file manager on that directory.
        openWithDesktop(this, t->text());
    });
    layout->addWidget(t);
    layout->addWidget(choose);
    layout->addWidget(open);
    return row;
}

// Opens the folder chooser at the box's current path; a cancelled dialog returns an empty string
// and the box keeps its text. A chosen folder is written with native separators, backslashes on
// Windows. setText then passes it to the engine through textChanged, since m_showing is false
// here.
void ControlPanelWindow::chooseFolder(const QString &control)
{
    QLineEdit *box = textBox(control);
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select a Folder"), box->text(),
                                                             QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        box->setText(QDir::toNativeSeparators(chosen));
}

// Copies every setting from the engine into its control, plus the three clients and the watchdog
// button's visibility. m_showing stays true throughout, so the toggled and textChanged handlers do
// not write these values back to the engine.
void ControlPanelWindow::showValues()
{
    m_showing = true;
    for (const ControlPanel::Setting &s : ControlPanel::settings()) {
        // The Mode setting drives two radio buttons: true selects File Transfer, false selects
        // Socket. Both are set to opposite values, so exactly one is on.
        if (s.kind == ControlPanel::Kind::Mode) {
            const bool fileTransfer = m_engine.checked(s.control);
            m_optFB->setChecked(fileTransfer);
            m_optLAN->setChecked(!fileTransfer);
        } else if (QCheckBox *c = checkBox(s.control)) {
            c->setChecked(m_engine.checked(s.control));
        } else if (QLineEdit *t = textBox(s.control)) {
            // Only a different text is written: setText on a box being typed in would move its
            // cursor to the end and clear its undo history.
            if (t->text() != m_engine.text(s.control))
                t->setText(m_engine.text(s.control));
        }
    }
    for (int i = 0; i < 3; ++i)
        checkBox(QStringLiteral("chkClient") + QString::number(i))->setChecked(m_engine.client(i));
    button(QStringLiteral("cmdWatchDog"))->setVisible(m_engine.watchdogVisible());
    m_showing = false;
}

QCheckBox *ControlPanelWindow::checkBox(const QString &control) const
{
    return findChild<QCheckBox *>(control);
}

QLineEdit *ControlPanelWindow::textBox(const QString &control) const
{
    return findChild<QLineEdit *>(control);
}

QPushButton *ControlPanelWindow::button(const QString &name) const
{
    return findChild<QPushButton *>(name);
}

void ControlPanelWindow::goTest()
{
    // The text as typed, its lines being the message's segments: a line break in the box is
    // the segment separator CR (typed or pasted lines would otherwise not be segments).
    QString text = m_hl7->toPlainText();
    text.replace(u'\n', u'\r');
    // The intake yields while it walks the message: the panel may be closed meanwhile.
    const QPointer<ControlPanelWindow> self(this);
    // m_engine.goTest may return after the window has closed and deleted itself. The QPointer is
    // then null and no box is shown; otherwise the result appears as the word True or False.
    const bool ok = m_engine.goTest(text);
    if (self)
        showBox(ok ? QStringLiteral("True") : QStringLiteral("False"));
}

// Runs the engine's result-file test. An exception derived from std::exception becomes a warning
// with its description, shown only if the window still exists. A normal return shows nothing.
void ControlPanelWindow::testResultFile()
{
    const QPointer<ControlPanelWindow> self(this);
    QString error;
    try {
        m_engine.testResultFile();
    } catch (const std::exception &e) {
        error = errorDescription(e);
    }
    if (self && !error.isEmpty())
        showWarning(error);
}

// The engine returns a warning text or an empty string; only a non-empty text is shown.
void ControlPanelWindow::startWatchdog()
{
    const QString warning = m_engine.startWatchdog();
    if (!warning.isEmpty())
        showWarning(warning);
}
