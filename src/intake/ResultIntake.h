#pragma once
// The result intake: HandleInput walks one HL7 result message from the RIS, collects the
// report text, the radiographer, the resident and the radiologist, derives the department
// code that selects the radiology tables, and stores the result through the radiology
// database's stored procedure or directly (ResultStorage.h). The same walk passes the
// laboratory instrument comments (NTE) to the laboratory database.
//
// The storage of one result runs as one unit of work (Transaction): a failure leaves nothing of
// it behind. Inside the result poll's turn it is a part of the turn's unit, kept by its commit.

#include "Errors.h"
#include "Globals.h"

#include <QString>

#include <stdexcept>


// The message window's "w/o SP" box as the intake sees it: 0 unchecked (stored procedure),
// 1 checked (direct storage, the designed state), 2 grayed (nothing stored). The window
// keeps this value in step with its check box.
qint16 WithoutSPState();
void SetWithoutSPState(qint16 state);

// A failure of the intake's own (a call while another message is being handled, a result with
// no request to be filed under); reported like a database failure. A date that is no date is
// a DateError (Dates.h).
class IntakeError : public RelayonError {
public:
    using RelayonError::RelayonError;
};

// The values one result message yields (the parsed fields untrimmed, as the message held them).
struct ResultValues {
    QString messageType;       // MSH-9.1
    QString sendingApp;        // MSH-3
    QString messageTime;       // MSH-7
    QString hospNum;           // PID-3.1
    QString familyName;        // PID-5.1
    QString givenName;         // PID-5.2
    QString idNum;             // PV1-19.1, the visit number
    QString attendingDoctor;   // PV1-7.1
    QString requestNum;        // ORC-2
    QString transactionTime;   // ORC-9
    QString serviceCode;       // OBR-4.1
    QString serviceText;       // OBR-4.2
    QString observationStart;  // OBR-7
    QString reportStatusTime;  // OBR-22
    QString modality;          // OBR-24 as sent
    QString interpreter;       // OBR-32, last component
    QString observer;          // OBX-16.1 of the last OBX

    QString reportText;        // OBX values up to the first signature line, each + CR LF
    QString radiographer;
    QString resident;
    QString radiologistCode;   // four characters at most
    QString itemCode;          // the service code without its two-letter modality prefix
    QString departmentCode;    // selects the revenue and its tables
    QString saveCode;          // the department code, "NMR" saved as "MI"
};

// Where a failing storage stood, for the error report.
struct IntakeProgress {
    QString lastStatement;
    QString lastStep = QStringLiteral("START");
    QString lastField;
};

// What became of a message handed to the intake.
enum class Intake {
    Done,       // handled: stored, or nothing in it to store
    Refused,    // it cannot be stored as it is (reported): its file is set aside for the operator
    RetryLater, // it failed this time (reported): its file stays for the next timed pass
    Busy,       // the intake is busy with another message: the file stays and the pass ends
    Fault,      // a passing fault (reported): the database busy, locked, full or out of reach,
                // a deadlock, a time-out, a full disk. Nothing can be stored now: the file
                // stays, the pass ends, and the polls try again after a while
};

// Handles one result message (segments separated by CR). HMode's incoming value is ignored;
// for an ORU message it receives the "w/o SP" state, which chooses the storage. A failure is
// reported in the message window, the error trace and the error log; the storage of a result
// is one unit of work, so a failure leaves nothing of it behind. Nothing here processes events.
//
// uncertain: the program stopped while this message was being stored before; the direct path
// then stores it only when the result is not there yet (the stored-procedure path cannot tell,
// and refuses it for the operator to look at).
Intake HandleInputResult(const QString &LISData, qint16 &HMode, bool uncertain = false);
// True when the message was handled (Intake::Done).
bool HandleInput(const QString &LISData, qint16 &HMode);

// The text of a message file as the intake takes it: single-byte text in which CR LF and a
// lone LF end a segment as CR does, and every apostrophe is a backquote.
QString CleanMessageText(const QByteArray &bytes);

// How a failure of storing a message counts: Fault when the database does not answer (the
// reconnection is started) or the failure is a passing one (busy, locked, full, a time-out, a
// deadlock, a failing disk), else whenServerAnswers for a database failure and Refused for a
// failure of the message itself.
Intake FailureOutcome(const std::exception &e, Intake whenServerAnswers);

// The description of the last failure FailureOutcome counted as a passing fault.
QString LastFaultDescription();

// Why the bytes of a message file are no HL7 message ("it is empty", "it holds binary
// data", "it does not begin with an MSH segment"), or the empty text when they are one. A
// byte order mark, a frame start and blank lines before the header are allowed; a batch file
// (FHS, BHS) counts as a message.
QString NotAnHL7Message(const QByteArray &bytes);
// Whether the last segment ends with its terminator (CR or LF; a frame end, NULs, blanks or
// an end-of-file mark after it do not count). A file cut short mostly ends in mid-segment.
bool LastSegmentEnded(const QByteArray &bytes);

// Orders leave with the placer order number: a numeric request number followed by the
// request's revenue code (10001XR). The request number such a number was made from, or the
// empty text for any other number.
QString PlacerRequestNumber(const QString &number);

// The revenue code of an ultrasound request: "US", or the revenue of an obstetric request;
// the empty text when the look-up fails for its statement. A passing failure of the database
// (busy, locked, out of reach) is thrown on, so that the message is tried again later. The request is found by its number or, for a
// placer order number, by the request number it was made from.
QString CheckRevenue(const QString &HospNum, const QString &IDNum, const QString &RequestNum);

// The department code of a modality (OBR-24), and the code the stored procedure and the
// nurse log book take.
QString DepartmentCode(const QString &modality, const QString &hospNum, const QString &idNum,
                       const QString &requestNum);
QString SaveCode(const QString &departmentCode);

// The time stamps a result is stored with (MSH-7, OBR-7, OBR-22, ORC-9): an empty one stands
// for the server's current time, asked once for all of them (the dates module reads them).
void FillEmptyTimes(ResultValues &values);

// The statements the walk sends.
QString SaveResultStatement(const ResultValues &v);
QString InstrumentFlagStatement(const QString &lisId, const QString &obr2, const QString &noteText);
