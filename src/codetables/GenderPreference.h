#pragma once
// CheckGenderPreference: whether a reference range may be saved, given the ranges the
// database already holds for the same examination on the same instrument and the sex
// preference chosen for the new one. A refusal is shown in a box (caption "Message").

#include "CodeTableEngine.h"

class Connection;

struct GenderPreferenceInput {
    bool isNew = true;
    QString referenceId;    // the selected range's, for an edit
    qint64 instrumentId = 0;
    QString instrumentName; // the instrument list's text
    QString code;           // lblCode
    QString examName;       // lblExam
    QString sex;            // "M", "F" or empty
    QString sexText;        // "MALE", "FEMALE" or empty
    bool enableSex = false;
    QString barcodeId;      // the held specimen
    QString specimenId;
    QString specimenBox;    // the specimen box, trimmed
};

// The look-ups, word for word.
QString genderLookupSql(const GenderPreferenceInput &in);      // mode 0, full
QString genderEditLookupSql(const GenderPreferenceInput &in);  // mode 1
QString genderShortLookupSql(const GenderPreferenceInput &in); // mode 0, short
QString genderSpecimenLookupSql(const GenderPreferenceInput &in); // mode 2

// True when the save may go on; false after showing the refusal through boxes. A failing
// look-up throws DbError (the caller reports it; nothing is saved).
bool CheckGenderPreference(Connection &db, const GenderPreferenceInput &in, const CodeTableBoxes &boxes);
