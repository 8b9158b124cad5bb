// The session component's browse over a table: listing by find fields and date filter,
// and the edits the browse allows.

#include "BrowseEngine.h"
#include "EmbeddedConnection.h"
#include "Hospital.h"
#include "SessionConnection.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

class TestBrowse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void findOnlyBrowseListsAndRefusesEdits();
    void editableBrowseStoresValuesAsData();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<EmbeddedConnection> m_db;
};

void TestBrowse::initTestCase()
{
    // A fresh hospital database is created in the temporary directory once for both tests. The
    // override makes the browse engine query it through the embedded connection.
    hospitaldb::Hospital::create(m_dir.path(), true);
    m_db = std::make_unique<EmbeddedConnection>(m_dir.path());
    setSessionConnectionOverride(m_db.get());
}

void TestBrowse::findOnlyBrowseListsAndRefusesEdits()
{
    BrowseSpec b;
    // An operation of "F" alone allows finding only, so all three edit checks are false.
    b.PropOperation = "F";
    b.PropDatabaseName = "RADIOLOGY";
    b.proptable = "tbHl7Logs";
    b.PropFieldNameID = "RequestNum";
    b.PropFieldList = "RequestNum, Idnum,Transdate, RevenueId, ItemID, Hospnum, RefNum, ExportDate";
    b.PropFindField1 = "RequestNum";
    b.PropFindField2 = "RevenueID";
    b.PropDateFilterField = "TransDate";
    b.propsort = "TransDate";
    BrowseEngine e(b, true, false);
    QVERIFY(!e.canEdit() && !e.canAdd() && !e.canDelete());
    // The statement normalises the field list's spacing and matches the first find field as a
    // prefix. The date range ends before the day after the end date: 2026-12-11 becomes <
    // 2026-12-12.
    QCOMPARE(e.listStatement("12", "", QDate(2026, 12, 1), QDate(2026, 12, 11)),
             QString("SELECT TOP 1000 RequestNum, Idnum, Transdate, RevenueId, ItemID, Hospnum, RefNum, ExportDate "
                     "FROM RADIOLOGY..tbHl7Logs WITH (NOLOCK) WHERE 1=1 AND RequestNum LIKE '12%' "
                     "AND TransDate >= '2026-12-01T00:00:00' AND TransDate < '2026-12-12T00:00:00' ORDER BY TransDate"));
    const Recordset all = e.list("", "", QDate(2000, 1, 1), QDate(2100, 1, 1));
    QVERIFY(all.recordCount() >= 1);
    QCOMPARE(all.fieldCount(), 8);
    // A find value containing quotes is matched as data and lists no rows.
    QCOMPARE(e.list("x' OR '1'='1", "", QDate(), QDate()).recordCount(), 0);
    // A find-only browse throws DbError on any field update.
    QVERIFY_THROWS_EXCEPTION(DbError, e.updateField("1", "RevenueID", "XR"));
}

void TestBrowse::editableBrowseStoresValuesAsData()
{
    BrowseSpec b;
    b.PropOperation = "AED";
    b.PropDatabaseName = "RADIOLOGY";
    b.proptable = "tbRadiologyRevenues";
    b.PropFieldNameID = "GType";
    b.PropFieldList = "GType , Description, RevenueID";
    BrowseEngine e(b, true, false);
    // With "AED", editing and adding are allowed, while canDelete is still false.
    QVERIFY(e.canEdit() && e.canAdd() && !e.canDelete());
    Recordset rs = e.list("", "", QDate(), QDate());
    const QString id = rs.field("GType");
    e.updateField(id, "Description", "WOMEN'S X-RAY");
    // The apostrophe in the stored value arrives intact, read back here by its GType id.
    QCOMPARE(m_db->open("SELECT Description FROM RADIOLOGY..tbRadiologyRevenues WHERE GType = " + id).field(0),
             QString("WOMEN'S X-RAY"));
    // A column name that is not a plain name never reaches the database.
    QVERIFY_THROWS_EXCEPTION(DbError, e.updateField(id, "Description = 'x' --", "y"));
}

RELAYON_CORE_TEST_MAIN(TestBrowse)
#include "tst_browse.moc"
