/*
 * Decides whether a new reference range may be saved by looking up the ranges already held for the
 * same examination and instrument and comparing their sex preference with the chosen one. The four
 * SQL builders share the head of one procedure call and differ in mode and trailing arguments.
 * CheckGenderPreference runs them on the given connection and shows each refusal through the boxes
 * callback.
 */
#include "GenderPreference.h"

#include "Database.h"

namespace {
QString head(int mode, const GenderPreferenceInput &in)
{
    // Mode, an empty second argument, instrument id, code and sex; callers append their further
    // arguments after it.
    return QStringLiteral("Laboratory..Lab_Barcode_GetRefenceGender ") + sqlInt(mode) + QStringLiteral(",'',")
           + sqlInt(in.instrumentId) + QStringLiteral(", ") + sqlStr(in.code) + QStringLiteral(", ")
           + sqlStr(in.sex);
}
} // namespace

QString genderLookupSql(const GenderPreferenceInput &in)
{
    return head(0, in) + QStringLiteral(", ") + sqlStr(in.barcodeId) + QStringLiteral(", ") + sqlStr(in.specimenId);
}

QString genderEditLookupSql(const GenderPreferenceInput &in)
{
    return QStringLiteral("Laboratory..Lab_Barcode_GetRefenceGender 1,") + sqlStr(in.referenceId);
}

QString genderShortLookupSql(const GenderPreferenceInput &in)
{
    return head(0, in);
}

QString genderSpecimenLookupSql(const GenderPreferenceInput &in)
{
    return head(2, in) + QStringLiteral(", ") + sqlStr(in.specimenBox);
}

bool CheckGenderPreference(Connection &db, const GenderPreferenceInput &in, const CodeTableBoxes &boxes)
{
    // Shows the text only when a show callback is set, and returns false either way so each rule
    // can return its result directly.
    auto refuse = [&boxes](const QString &text) {
        if (boxes.show)
            boxes.show(CodeTableBox{BoxIcon::Information, text, QStringLiteral("Message")});
        return false;
    };
    if (!in.isNew) {
        // An edit is not refused by these rules; the look-ups are made all the same.
        db.open(genderEditLookupSql(in));
        db.open(genderShortLookupSql(in));
        return true;
    }
    const Recordset rs = db.open(genderLookupSql(in));
    const QString &S = in.sex;
    const QString underInstrument = in.examName + QStringLiteral(" exam under ") + in.instrumentName;
    const QString alreadyExists = underInstrument + QStringLiteral(" with a ") + in.sexText
                                  + QStringLiteral(" gender preference already exists!");
    // No existing range: a new one is refused only when the sex is left empty while the sex choice
    // is enabled.
    if (rs.recordCount() == 0) {
        if (S.isEmpty() && in.enableSex)
            return refuse(QStringLiteral("Please specify gender preference."));
        return true;
    }
    // One existing range, E its sex and S the new one; the tests run in order. Example: E "M", S
    // "M" is refused as the same; E empty, S "F" is sent to an edit; E "M", S "F" goes on to the
    // mode-2 look-up.
    if (rs.recordCount() == 1) {
        const QString E = rs.text(0, QStringLiteral("Sex"));
        const bool P = rs.text(0, QStringLiteral("SpecimenId")) == in.specimenBox;
        if (!E.isEmpty() && S == E)
            return refuse(QStringLiteral("Please specify a different gender preference."));
        if (P && E.isEmpty() && S.isEmpty())
            return refuse(QStringLiteral("You can't add the same exam with similar gender preference."));
        if (E.isEmpty() && !S.isEmpty())
            return refuse(QStringLiteral("You can edit the ") + underInstrument
                          + QStringLiteral(" and change its gender preference."));
        if (!E.isEmpty() && S.isEmpty())
            return refuse(QStringLiteral("You can't add ") + underInstrument
                          + QStringLiteral(" with a blank preference. There is an existing exam with MALE / FEMALE "
                                           "gender preference."));
        if (!E.isEmpty() && !S.isEmpty()) {
            // Only the first row of this look-up is compared with the new sex.
            const Recordset same = db.open(genderSpecimenLookupSql(in));
            if (same.recordCount() > 0 && same.text(0, QStringLiteral("Sex")) == S)
                return refuse(alreadyExists);
        }
        return true;
    }
    // Two or more ranges: refused when any of them already has the new sex, an empty one included.
    for (int i = 0; i < rs.recordCount(); ++i) {
        if (rs.text(i, QStringLiteral("Sex")) == S)
            return refuse(alreadyExists);
    }
    return true;
}
