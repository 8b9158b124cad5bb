// CheckGenderPreference over its rules: the existing ranges of the examination on the
// instrument (from the database's look-up) against the sex preference of a new range.

#include "Database.h"
#include "GenderPreference.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

// Answers the look-ups from canned rows and records the statements.
class LookupConnection : public Connection {
public:
    // Rows returned for a statement starting with mode 0. Each canned row holds a sex and a
    // specimen, and open() puts "T" for EnableSex between them.
    QList<QVariantList> mode0; // Sex, SpecimenId
    // Rows returned for mode 2, the same-specimen look-up, in the same shape as mode0.
    QList<QVariantList> mode2;
    // Every statement passed to open(), in the order it was sent.
    QStringList sent;

    // Matches on the statement's prefix. Any other statement, including the mode 1 look-up made
    // for edits, gets the same three columns with no rows.
    Recordset open(const QString &sql) override
    {
        sent << sql;
        const QStringList columns{"Sex", "EnableSex", "SpecimenId"};
        auto rows = [](const QList<QVariantList> &in) {
            QList<QVariantList> out;
            for (const QVariantList &r : in)
                out << QVariantList{r[0], QStringLiteral("T"), r[1]};
            return out;
        };
        if (sql.startsWith("Laboratory..Lab_Barcode_GetRefenceGender 2,"))
            return Recordset(columns, rows(mode2));
        if (sql.startsWith("Laboratory..Lab_Barcode_GetRefenceGender 0,"))
            return Recordset(columns, rows(mode0));
        return Recordset(columns, {});
    }
    // These are stubs: the tests observe only what open() records and returns.
    int execute(const QString &) override { return 0; }
    void beginTrans() override {}
    void commitTrans() override {}
    void rollbackTrans() override {}
    void setCommandTimeout(int) override {}
    QString connectionString() const override { return {}; }
    QString serverName() const override { return {}; }
};

// Splits each "sex/specimen" entry. "/SER" gives an empty sex with specimen SER, and an entry
// without a slash gets an empty specimen from value().
QList<QVariantList> rows(const QStringList &sexAndSpecimen)
{
    QList<QVariantList> out;
    for (const QString &r : sexAndSpecimen) {
        const QStringList parts = r.split(u'/');
        out << QVariantList{parts.value(0), parts.value(1)};
    }
    return out;
}

// Every case is for instrument 2, code 2002, barcode id 2. specimenBox fills both specimen fields.
// sexText is MALE or FEMALE for M or F and empty otherwise; fields not set here keep their
// defaults.
GenderPreferenceInput input(const QString &sex, bool enable, const QString &specimenBox)
{
    GenderPreferenceInput in;
    in.instrumentId = 2;
    in.instrumentName = "CHEMISTRY ANALYZER CX-220";
    in.code = "2002";
    in.examName = "CREATININE";
    in.sex = sex;
    in.sexText = sex == "M" ? "MALE" : sex == "F" ? "FEMALE" : "";
    in.enableSex = enable;
    in.barcodeId = "2";
    in.specimenId = specimenBox;
    in.specimenBox = specimenBox;
    return in;
}

} // namespace

// Each case builds its own LookupConnection, so the statements and rows never cross between cases.
class TestGenderPreference : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void lookupsWordForWord();
    void editIsNotRefused();
};

void TestGenderPreference::rules_data()
{
    // Fed to the mode 0 look-up; the new range is always for specimen SER.
    QTest::addColumn<QStringList>("existing"); // "sex/specimen" per range held
    // Fed to the mode 2 look-up. For example, "MALE held, FEMALE" is allowed until this holds
    // F/SER.
    QTest::addColumn<QStringList>("sameSpecimen"); // rows of the mode-2 look-up
    QTest::addColumn<QString>("sex");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("refusal"); // empty: allowed

    const QString blankPreference = "You can't add CREATININE exam under CHEMISTRY ANALYZER CX-220 with a blank "
                                    "preference. There is an existing exam with MALE / FEMALE gender preference.";
    QTest::newRow("none, no preference") << QStringList{} << QStringList{} << "" << false << "";
    QTest::newRow("none, Enable Sex without a sex") << QStringList{} << QStringList{} << "" << true
                                                    << "Please specify gender preference.";
    QTest::newRow("none, MALE") << QStringList{} << QStringList{} << "M" << true << "";
    QTest::newRow("MALE held, MALE") << QStringList{"M/SER"} << QStringList{} << "M" << true
                                     << "Please specify a different gender preference.";
    QTest::newRow("MALE held, FEMALE") << QStringList{"M/SER"} << QStringList{} << "F" << true << "";
    QTest::newRow("MALE held, FEMALE held for the specimen")
        << QStringList{"M/SER"} << QStringList{"F/SER"} << "F" << true
        << "CREATININE exam under CHEMISTRY ANALYZER CX-220 with a FEMALE gender preference already exists!";
    // A range held with no preference refuses another with none only for the same specimen. For
    // example, /SER is refused while /PLA passes.
    QTest::newRow("none held, same specimen, none") << QStringList{"/SER"} << QStringList{} << "" << false
                                                    << "You can't add the same exam with similar gender preference.";
    QTest::newRow("none held, other specimen, none") << QStringList{"/PLA"} << QStringList{} << "" << false << "";
    QTest::newRow("none held, MALE") << QStringList{"/SER"} << QStringList{} << "M" << true
                                     << "You can edit the CREATININE exam under CHEMISTRY ANALYZER CX-220 and change "
                                        "its gender preference.";
    QTest::newRow("FEMALE held, none") << QStringList{"F/SER"} << QStringList{} << "" << false << blankPreference;
    QTest::newRow("both held, MALE") << QStringList{"M/SER", "F/SER"} << QStringList{} << "M" << true
                                     << "CREATININE exam under CHEMISTRY ANALYZER CX-220 with a MALE gender "
                                        "preference already exists!";
    QTest::newRow("both held, none") << QStringList{"M/SER", "F/SER"} << QStringList{} << "" << false << "";
    // The empty sexText goes into the message, which leaves the two blanks between "a" and
    // "gender".
    QTest::newRow("two without preference, none")
        << QStringList{"/SER", "/PLA"} << QStringList{} << "" << false
        << "CREATININE exam under CHEMISTRY ANALYZER CX-220 with a  gender preference already exists!";
}

void TestGenderPreference::rules()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, sameSpecimen);
    QFETCH(QString, sex);
    QFETCH(bool, enable);
    QFETCH(QString, refusal);
    LookupConnection db;
    db.mode0 = rows(existing);
    db.mode2 = rows(sameSpecimen);
    QList<CodeTableBox> shown;
    CodeTableBoxes boxes;
    boxes.show = [&shown](const CodeTableBox &b) { shown << b; };

    const bool allowed = CheckGenderPreference(db, input(sex, enable, "SER"), boxes);
    // A case is allowed exactly when it expects no refusal. A refusal shows one box with caption
    // "Message" and the Information icon.
    QCOMPARE(allowed, refusal.isEmpty());
    if (refusal.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, refusal);
        QCOMPARE(shown[0].caption, QString("Message"));
        QCOMPARE(shown[0].icon, BoxIcon::Information);
    }
}

void TestGenderPreference::lookupsWordForWord()
{
    LookupConnection db;
    db.mode0 = rows({"M/SER"});
    // Boxes with no handlers suffice, because F over a held M with no mode 2 rows is allowed.
    CheckGenderPreference(db, input("F", true, "SER"), {});
    // Mode 0 carries the sex, barcode id and specimen. Mode 2 repeats it without the barcode id.
    QCOMPARE(db.sent, (QStringList{"Laboratory..Lab_Barcode_GetRefenceGender 0,'',2, '2002', 'F', '2', 'SER'",
                                   "Laboratory..Lab_Barcode_GetRefenceGender 2,'',2, '2002', 'F', 'SER'"}));
}

// An edit (isNew false) first looks up its own range by reference id through mode 1. Mode 0 then
// omits the barcode id and specimen, and M over held M and F passes.
void TestGenderPreference::editIsNotRefused()
{
    LookupConnection db;
    db.mode0 = rows({"M/SER", "F/SER"});
    GenderPreferenceInput in = input("M", true, "SER");
    in.isNew = false;
    in.referenceId = "7";
    QVERIFY(CheckGenderPreference(db, in, {}));
    QCOMPARE(db.sent, (QStringList{"Laboratory..Lab_Barcode_GetRefenceGender 1,'7'",
                                   "Laboratory..Lab_Barcode_GetRefenceGender 0,'',2, '2002', 'M'"}));
}

RELAYON_CORE_TEST_MAIN(TestGenderPreference)
#include "tst_genderpreference.moc"
