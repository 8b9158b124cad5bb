/*
 * Turns a browse description into SQL Server statements for one table. listStatement builds a
 * SELECT from the browsed fields, the find texts and the date range. updateField, deleteRow and
 * addRow each key a single statement on the id field. Every name put into a statement passes
 * isPlainName first, and every value goes through sqlStr or sqlLikePrefix.
 */
#include "BrowseEngine.h"

#include "SessionConnection.h"

#include <QRegularExpression>

namespace {

// Table and column names come from the program, never from the operator; anything that is
// not a plain name is refused all the same.
bool isPlainName(const QString &name)
{
    // A letter or underscore followed by letters, digits or underscores: "OrderNo" passes, while
    // "Order No" and "dbo.Orders" fail.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

} // namespace

BrowseEngine::BrowseEngine(BrowseSpec browse, bool allowEdit, bool allowDelete)
    : m_browse(std::move(browse)), m_allowEdit(allowEdit), m_allowDelete(allowDelete)
{
    // With no fields listed, the browse selects "*", which listStatement lets through unchecked.
    m_fields = m_browse.fields();
    if (m_fields.isEmpty())
        m_fields << QStringLiteral("*");
}

bool BrowseEngine::canAdd() const
{
    // Each operation needs three things: the window's permission, its letter in PropOperation in
    // either case (e.g. "ae" allows add and edit), and an id field, since the statements find rows
    // by it.
    return m_allowEdit && m_browse.PropOperation.contains(u'A', Qt::CaseInsensitive) && !m_browse.PropFieldNameID.isEmpty();
}

bool BrowseEngine::canEdit() const
{
    return m_allowEdit && m_browse.PropOperation.contains(u'E', Qt::CaseInsensitive) && !m_browse.PropFieldNameID.isEmpty();
}

bool BrowseEngine::canDelete() const
{
    return m_allowDelete && m_browse.PropOperation.contains(u'D', Qt::CaseInsensitive) && !m_browse.PropFieldNameID.isEmpty();
}

QString BrowseEngine::table() const
{
    // Both parts are checked before use. The result has the form Database..Table, e.g.
    // "Lab..Orders", which uses the database's default schema.
    if (!isPlainName(m_browse.PropDatabaseName) || !isPlainName(m_browse.proptable))
        throw DbError(QStringLiteral("Invalid table name: ") + m_browse.PropDatabaseName + QStringLiteral("..")
                      + m_browse.proptable);
    return m_browse.PropDatabaseName + QStringLiteral("..") + m_browse.proptable;
}

QString BrowseEngine::checkedField(const QString &field) const
{
    if (!isPlainName(field))
        throw DbError(QStringLiteral("Invalid column name: ") + field);
    return field;
}

QString BrowseEngine::listStatement(const QString &find1, const QString &find2, const QDate &from,
                                    const QDate &to) const
{
    QStringList columns;
    for (const QString &f : m_fields)
        columns << (f == u"*" ? f : checkedField(f));
    // TOP caps the list at kMaxRows, 1000 rows. "WHERE 1=1" lets each filter below start with "
    // AND ".
    QString sql = QStringLiteral("SELECT TOP ") + sqlInt(kMaxRows) + u' ' + columns.join(QStringLiteral(", "))
                  + QStringLiteral(" FROM ") + table() + QStringLiteral(" WITH (NOLOCK) WHERE 1=1");
    // A find filter is added only when the browse names the field and the operator typed text.
    if (!m_browse.PropFindField1.isEmpty() && !find1.isEmpty())
        sql += QStringLiteral(" AND ") + checkedField(m_browse.PropFindField1) + QStringLiteral(" LIKE ") + sqlLikePrefix(find1);
    if (!m_browse.PropFindField2.isEmpty() && !find2.isEmpty())
        sql += QStringLiteral(" AND ") + checkedField(m_browse.PropFindField2) + QStringLiteral(" LIKE ") + sqlLikePrefix(find2);
    // The date filter is a half-open range from the start of the first day to the start of the day
    // after the last, so the whole last day is included. With from equal to to, exactly one full
    // day is listed.
    if (!m_browse.PropDateFilterField.isEmpty() && from.isValid() && to.isValid()) {
        const QString field = checkedField(m_browse.PropDateFilterField);
        sql += QStringLiteral(" AND ") + field + QStringLiteral(" >= ")
               + sqlStr(sqlDayStartText(from)) + QStringLiteral(" AND ") + field + QStringLiteral(" < ")
               + sqlStr(sqlDayStartText(to.addDays(1)));
    }
    if (!m_browse.propsort.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + checkedField(m_browse.propsort);
    return sql;
}

Recordset BrowseEngine::list(const QString &find1, const QString &find2, const QDate &from, const QDate &to)
{
    return sessionConnection().open(listStatement(find1, find2, from, to));
}

// Guards with canEdit, then sets one column of the row whose id field equals id; both values are
// quoted as strings.
void BrowseEngine::updateField(const QString &id, const QString &field, const QString &value)
{
    if (!canEdit())
        throw DbError(QStringLiteral("This list cannot be edited."));
    sessionConnection().execute(QStringLiteral("UPDATE ") + table() + QStringLiteral(" SET ") + checkedField(field)
                          + QStringLiteral(" = ") + sqlStr(value) + QStringLiteral(" WHERE ")
                          + checkedField(m_browse.PropFieldNameID) + QStringLiteral(" = ") + sqlStr(id));
}

void BrowseEngine::deleteRow(const QString &id)
{
    if (!canDelete())
        throw DbError(QStringLiteral("Rows of this list cannot be deleted."));
    sessionConnection().execute(QStringLiteral("DELETE FROM ") + table() + QStringLiteral(" WHERE ")
                          + checkedField(m_browse.PropFieldNameID) + QStringLiteral(" = ") + sqlStr(id));
}

// Inserts a row with only the id column given, after the canAdd guard.
void BrowseEngine::addRow(const QString &id)
{
    if (!canAdd())
        throw DbError(QStringLiteral("Rows cannot be added to this list."));
    sessionConnection().execute(QStringLiteral("INSERT INTO ") + table() + QStringLiteral(" (")
                          + checkedField(m_browse.PropFieldNameID) + QStringLiteral(") VALUES (") + sqlStr(id)
                          + u')');
}
