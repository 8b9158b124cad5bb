/*
 * Holds a code-table window's control states by name, its grid lines and selection, and passes
 * operator actions to the derived window's virtual handlers. Each public action first changes the
 * control, then calls the matching on... handler, then emits changed() so the view redraws; the
 * protected setters only change state. The grid always ends with an empty line built by line(),
 * which setGrid and setLines add. Statements run on the session connection, and a thrown
 * std::exception becomes an error log entry and, unless quiet, an exclamation box.
 */
#include "CodeTableEngine.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "SearchDialogs.h"
#include "SessionConnection.h"

const QString CodeTableEngine::kInstrumentsSql =
    QStringLiteral("SELECT *  FROM Laboratory..tbLabInstrument WITH (NOLOCK) ORDER BY InstrumentName ");

CodeTableEngine::CodeTableEngine(QString title, QObject *parent) : QObject(parent), m_title(std::move(title)) {}

CodeTableSearch *CodeTableEngine::searchExaminations(const QString &text, int kind)
{
    // A blank or whitespace-only text returns before the shared search is cleared, so the previous
    // pick stays as it was.
    if (text.trimmed().isEmpty())
        return nullptr;
    CodeTableSearch &s = CodeTableSearch::shared();
    s.code.clear();
    s.name.clear();
    s.searchText = text.trimmed();
    s.searchKind = kind;
    // Emitted before the modal dialog so the window shows its current state behind it.
    emit changed();
    if (runExamSearch)
        runExamSearch();
    return &s;
}

const CodeTableControl &CodeTableEngine::control(const QString &name) const
{
    // An unknown name gets this shared default after a warning; its enabled is true, so press() on
    // an unknown name still runs onCommand.
    static const CodeTableControl none;
    const auto it = m_controls.constFind(name);
    if (it == m_controls.constEnd()) {
        qWarning("code table %s: no control %s", qPrintable(m_title), qPrintable(name));
        return none;
    }
    return *it;
}

CodeTableControl &CodeTableEngine::ctl(const QString &name)
{
    // Missing controls are created on first use, so the setters accept any new name, and m_order
    // keeps first-use order.
    if (!m_controls.contains(name))
        addControl(name);
    return m_controls[name];
}

void CodeTableEngine::addControl(const QString &name, const CodeTableControl &initial)
{
    // Adding a name again replaces its state but keeps its place in m_order.
    if (!m_controls.contains(name))
        m_order << name;
    m_controls.insert(name, initial);
}

void CodeTableEngine::setText(const QString &name, const QString &text)
{
    CodeTableControl &c = ctl(name);
    // With maxLength 5, "ABCDEFG" is stored as "ABCDE"; 0 stores the text whole.
    c.text = c.maxLength > 0 ? text.left(c.maxLength) : text;
}

void CodeTableEngine::setEnabled(const QStringList &names, bool on)
{
    for (const QString &n : names)
        setEnabled(n, on);
}

void CodeTableEngine::setItems(const QString &name, const QStringList &items, int index)
{
    CodeTableControl &c = ctl(name);
    c.items = items;
    c.index = index;
}

void CodeTableEngine::setBackground(const QStringList &names, const Rgb &colour)
{
    for (const QString &n : names)
        ctl(n).background = colour;
}

void CodeTableEngine::setGrid(const QString &name, const QList<CodeTableColumn> &columns)
{
    m_gridName = name;
    m_columns = columns;
    // After a new grid there is just the empty line, and it is selected.
    m_lines = {line({})};
    m_selected = 0;
}

QStringList CodeTableEngine::line(const QStringList &cells) const
{
    QStringList out;
    out.reserve(m_columns.size());
    // Column 0 stays empty and cells[0] goes to column 1: with 4 columns, {"A"} gives {"", "A",
    // "", ""}; missing cells are empty and extra cells are dropped.
    out << QString();
    for (int i = 1; i < m_columns.size(); ++i)
        out << (i - 1 < cells.size() ? cells[i - 1] : QString());
    return out;
}

QString CodeTableEngine::cell(int line, int column) const
{
    // Out-of-range line or column gives an empty string.
    if (line < 0 || line >= m_lines.size() || column < 0 || column >= m_lines[line].size())
        return QString();
    return m_lines[line][column];
}

void CodeTableEngine::setLines(const QList<QStringList> &lines)
{
    m_lines = lines;
    m_lines << line({});
    m_selected = int(m_lines.size()) - 1;
    emit gridChanged();
    onLineSelected(m_selected, false);
}

void CodeTableEngine::requestFocus(const QString &name)
{
    m_focus = name;
    emit focusRequested(name);
}

void CodeTableEngine::showBox(BoxIcon icon, const QString &text, const QString &caption)
{
    emit changed(); // the window shows its state behind the box
    if (boxes.show)
        boxes.show(CodeTableBox{icon, text, caption});
}

bool CodeTableEngine::ask(const QString &text, const QString &caption)
{
    emit changed();
    // With no ask hook the answer counts as No.
    return boxes.ask && boxes.ask(CodeTableBox{BoxIcon::Question, text, caption});
}

void CodeTableEngine::reportFailure(const QString &description, const QString &caption, bool quiet)
{
    // Logged even when quiet; quiet only suppresses the box.
    WriteCommLog(kRelayon, description, kLogError, kRelayon, kRelayon);
    if (!quiet)
        showBox(BoxIcon::Exclamation, description, caption);
}

bool CodeTableEngine::execute(const QString &sql, const QString &caption)
{
    try {
        sessionConnection().execute(sql);
        return true;
    } catch (const std::exception &e) {
        reportFailure(errorDescription(e), caption);
        return false;
    }
}

std::optional<Recordset> CodeTableEngine::read(const QString &sql, const QString &caption, bool quiet)
{
    try {
        return sessionConnection().open(sql);
    } catch (const std::exception &e) {
        reportFailure(errorDescription(e), caption, quiet);
        return std::nullopt;
    }
}

CodeTableEngine::Instruments CodeTableEngine::readInstruments(bool quiet)
{
    Instruments instruments;
    if (const auto rs = read(kInstrumentsSql, m_title, quiet)) {
        for (int i = 0; i < rs->recordCount(); ++i) {
            // The id text is trimmed before conversion; text that is not a number becomes 0.
            instruments.ids << rs->text(i, QStringLiteral("InstrumentId")).trimmed().toLongLong();
            instruments.names << rs->text(i, QStringLiteral("InstrumentName"));
        }
    }
    return instruments;
}

CodeTableEngine::Instruments CodeTableEngine::fillInstrumentList(const QString &name)
{
    Instruments instruments = readInstruments();
    setItems(name, QStringList{QString()} + instruments.names, 0);
    return instruments;
}

void CodeTableEngine::edit(const QString &name, const QString &text)
{
    setText(name, text);
    onEdited(name);
    emit changed();
}

void CodeTableEngine::tick(const QString &name, bool on)
{
    setChecked(name, on);
    onTicked(name);
    emit changed();
}

void CodeTableEngine::choose(const QString &name, int index)
{
    setIndex(name, index);
    CodeTableControl &c = ctl(name);
    // An index outside the items, such as -1, is stored but leaves the text unchanged.
    if (index >= 0 && index < c.items.size())
        c.text = c.items[index];
    onChosen(name);
    emit changed();
}

void CodeTableEngine::press(const QString &name)
{
    // A disabled control ignores the press: no handler and no changed().
    if (!control(name).enabled)
        return;
    onCommand(name);
    emit changed();
}

KeyResult CodeTableEngine::key(const QString &name, QChar c)
{
    const KeyResult r = onKey(name, c);
    emit changed();
    return r;
}

void CodeTableEngine::focusIn(const QString &name)
{
    m_focus = name;
    onFocusIn(name);
    emit changed();
}

void CodeTableEngine::dropDown(const QString &name)
{
    onDropDown(name);
    emit changed();
}

void CodeTableEngine::clickLine(int line)
{
    if (line < 0 || line >= m_lines.size())
        return;
    onLineSelected(line, true);
    emit changed();
}

void CodeTableEngine::changeLine(int line)
{
    // Unlike clickLine, a move to the line already selected does nothing, so only a click applies
    // the current line again.
    if (line < 0 || line >= m_lines.size() || line == m_selected)
        return;
    onLineSelected(line, false);
    emit changed();
}

void CodeTableEngine::onLineSelected(int line, bool byClick)
{
    // While a pick's flag is raised, the selection and the shown line do not change; a click
    // lowers the flag, so the next click applies its line.
    if (m_holdAfterPick) {
        CodeTableSearch &s = CodeTableSearch::shared();
        if (s.picked) {
            if (byClick)
                s.picked = false;
            return;
        }
    }
    m_selected = line;
    applyLine(line);
}

void CodeTableEngine::load()
{
    onLoad();
    emit changed();
}

void CodeTableEngine::activate()
{
    onActivate();
    emit changed();
}

KeyResult CodeTableEngine::onKey(const QString &, QChar)
{
    return pass();
}

KeyResult CodeTableEngine::upperCase(QChar c)
{
    const QString upper = QString(c).toUpper();
    // 'a' is replaced by "A"; 'A' or '1' passes as typed.
    return upper == QString(c) ? pass() : replace(upper);
}

KeyResult CodeTableEngine::searchBoxKey(QChar c, const std::function<void()> &search)
{
    if (c == QChar(13)) {
        search();
        return drop();
    }
    return upperCase(c);
}

KeyResult CodeTableEngine::numberKey(QChar c, const QString &also)
{
    // 8 is backspace and 127 delete; numberKey(c, ".") also lets '.' through.
    if ((c >= u'0' && c <= u'9') || also.contains(c) || c == QChar(8) || c == QChar(127))
        return pass();
    showBox(BoxIcon::None, QStringLiteral("Numbers only"), kProgramTitle);
    return drop();
}
