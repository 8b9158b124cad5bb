#include "Completion.h"
#include "ResultStorage.h"

#include "IntakeConnection.h"
#include "SessionConnection.h"
#include "ResultIntake.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "HL7Header.h"
#include "MessageDef.h"
#include "ServerMonitor.h"


QString CompletionDepartmentCode(const QString &modality, const QString &hospNum, const QString &idNum,
                                 const QString &requestNum)
{
    const QString m = modality.toUpper();
    if (m == u"CR" || m == u"RF")
        return QStringLiteral("XR");
    if (m == u"MG")
        return QStringLiteral("MM");
    if (m == u"US")
        return CheckRevenue(hospNum, idNum, requestNum);
    return m;
}

QString ExamDateStatementStart(const QString &departmentCode)
{
    const QString &c = departmentCode;
    if (c == u"XR")
        return QStringLiteral("UPDATE Radiology..tbXRRequest ");
    if (c == u"US")
        return QStringLiteral("UPDATE Radiology..tbUlRequest ");
    if (c == u"CT")
        return QStringLiteral("UPDATE Radiology..tbCTRequest ");
    if (c == u"MR" || c == u"MI")
        return QStringLiteral("UPDATE Radiology..tbMRIRequest ");
    if (c == u"MM" || c == u"MG")
        return QStringLiteral("UPDATE Radiology..tbMammoMaster ");
    if (c == u"WC")
        return QStringLiteral("UPDATE Radiology..tbOBULRequest ");
    if (c == u"NU")
        return QStringLiteral("UPDATE Radiology..tbNUCMaster ");
    return QStringLiteral("UPDATE Radiology..tbRequestMaster ");
}

QString ExamDateStatement(const QString &departmentCode, const QString &HospNum, const QString &IDNum,
                          const QString &RequestNum, const QString &RISExamDate)
{
    return ExamDateStatementStart(departmentCode) + QStringLiteral("\r\n") + QStringLiteral("SET RISExamDate = ")
           + sqlStr(RISExamDate) + QStringLiteral(" ") + QStringLiteral("WHERE HospNum = ") + sqlStr(HospNum)
           + QStringLiteral(" and IDNum = ") + sqlStr(IDNum) + QStringLiteral(" and RequestNum = ") + sqlStr(RequestNum);
}

int UpdateRequestExamDate(const QString &HospNum, const QString &IDNum, const QString &RequestNum, QString &Modality,
                          const QString &RISExamDate)
{
    const QString sent = Modality;
    Modality = CompletionDepartmentCode(Modality, HospNum, IDNum, RequestNum);
    // An ultrasound request whose revenue could not be read is not filed under another
    // department's table.
    if (Modality.isEmpty() && !sent.isEmpty())
        throw DbError(QStringLiteral("CheckRevenue failed for request ") + RequestNum);
    // The RIS answers with the placer order number (request number and revenue); the
    // request table knows the request number.
    Connection &connection = sessionConnection();
    const QString table = ExamDateStatementStart(Modality).mid(QStringLiteral("UPDATE ").size()).trimmed();
    const QString requestNum = RequestNumberOf(connection, table, RequestNum);
    const int changed = connection.execute(ExamDateStatement(Modality, HospNum, IDNum, requestNum, RISExamDate));
    if (changed == 0)
        throw IntakeError(QStringLiteral("No request ") + RequestNum + QStringLiteral(" of patient ") + HospNum
                          + QStringLiteral(", visit ") + IDNum + QStringLiteral(" in ") + table
                          + QStringLiteral(": its exam date is not set"));
    return changed;
}

bool HandleInputComplete(const QString &LISData)
{
    return HandleInputCompleteResult(LISData) == Intake::Done;
}

Intake HandleInputCompleteResult(const QString &LISData)
{
    const IntakeClaim claim;
    if (!claim.claimed())
        return Intake::Busy;
    MessageDef &md = MessageDef::instance();
    try {
        const QStringList lines = LISData.split(kCR);
        if (lines.size() <= 1)
            return Intake::Done; // no segment: nothing to update
        // Nothing of the previous completion may be read as this one's. The message is read
        // whole before the transaction opens.
        md.ClearRecords(2);
        for (const QString &line : lines) {
            if (md.IsSegment(line))
                md.getSegment(MessageDef::Remove_VT(line), 2);
        }
        SegmentRecords &c = md.completion;
        // No exam time: the server's current time.
        const QString examDate = hl7SqlDateToSecond(c.OBR[22].isEmpty() ? GetServerDateTime(0) : c.OBR[22]);

        inTransaction(sessionConnection(),
                      [&] { UpdateRequestExamDate(c.PID[3], c.PV1[10], c.ORC[2], c.OBR[24], examDate); });
        return Intake::Done;
    } catch (const std::exception &e) {
        DisplayAndLogError(errorDescription(e));
        // A failing statement is tried again at the next timed pass; a message that names no
        // request, or carries no date, goes to the operator.
        return FailureOutcome(e, Intake::RetryLater);
    }
}
