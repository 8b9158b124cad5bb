#include "ResultIntake.h"

#include "IntakeConnection.h"
#include "SessionConnection.h"
#include "ResultStorage.h"

#include "CommLog.h"
#include "Database.h"
#include "Globals.h"
#include "HL7Header.h"
#include "MessageDef.h"
#include "ServerMonitor.h"

#include <QRegularExpression>

#include <cmath>

#include <algorithm>
#include <cctype>


namespace {

// The "w/o SP" box as the intake sees it (designed checked). Owned by the intake; the message
// window sets it through SetWithoutSPState, on the application thread.
qint16 g_withoutSP = 1;

const QString kRadiographerLabel = QStringLiteral("Radiographer  : ");
const QString kResidentLabel = QStringLiteral("Resident  : ");
const QString kRadiologistLabel = QStringLiteral("Radiologist  :");

// The UTF-8 byte order mark read as single-byte text, and as a character.
const QString kLatin1Bom = QStringLiteral("\u00EF\u00BB\u00BF");
const QChar kBom(0xFEFF);

// The pattern "00000000": a number padded with leading zeros to eight digits; any other
// text unchanged, and so is a text that reads as no whole number a sample could have
// ("inf", "nan", 1e300: rounding those to an integer is no number at all).
QString eightDigits(const QString &value)
{
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok || value.trimmed().isEmpty() || !std::isfinite(number) || std::fabs(number) >= 1e15)
        return value;
    const qint64 whole = qRound64(number);
    const QString digits = QString::number(whole < 0 ? -whole : whole).rightJustified(8, u'0');
    return whole < 0 ? u'-' + digits : digits;
}

void reportFailure(const QString &description, const IntakeProgress &progress)
{
    TraceError(QStringLiteral("HandleInput ") + description + u' ' + progress.lastStatement + u' ' + progress.lastStep
               + u' ' + progress.lastField);
    DisplayMessage(QStringLiteral("RELAYON HandeInput: "), description);
    WriteCommLog(kRelayon, description, kLogError, kRelayon, kRelayon);
}

// The values of the input set after the walk.
void readInputSet(const SegmentRecords &in, ResultValues &v)
{
    v.messageType = in.MSH[8];
    v.sendingApp = in.MSH[2];
    v.messageTime = in.MSH[6];
    v.hospNum = in.PID[3];
    v.familyName = in.PID[5];
    v.givenName = in.PID[6];
    v.idNum = in.PV1[10];
    v.attendingDoctor = in.PV1[11];
    v.requestNum = in.ORC[2];
    v.transactionTime = in.ORC[9];
    v.serviceCode = in.OBR[44];
    v.serviceText = in.OBR[4];
    v.observationStart = in.OBR[7];
    v.reportStatusTime = in.OBR[22];
    v.modality = in.OBR[24];
    v.interpreter = in.OBR[32];
    v.observer = in.OBX[19];
}

// The laboratory instrument flags of the message's notes: saved in the transaction of the
// result they came with, so that a message handled again (after a failure, or after the
// program stopped) never saves them twice.
void saveInstrumentFlags(Connection &connection, const QStringList &flags, IntakeProgress &progress)
{
    for (const QString &statement : flags) {
        progress.lastStatement = statement;
        connection.execute(statement);
    }
}

void saveThroughProcedure(Connection &connection, const ResultValues &v, const QStringList &flags,
                          IntakeProgress &progress)
{
    // The procedure stores under the revenue it is given: the revenue whose request table holds
    // the request, which need not be the department's (a result without one is refused here).
    ResultValues filed = v;
    filed.saveCode = FindResultTarget(connection, v).revenue->RevenueID;
    const QString statement = SaveResultStatement(filed);
    progress.lastStatement = statement;
    if (TraceEnabled()) {
        TraceLog(statement);
        TraceLog(QStringLiteral("HospNum ") + v.hospNum);
        TraceLog(QStringLiteral("IDNum ") + v.idNum);
        TraceLog(QStringLiteral("ReqNo ") + v.requestNum);
        TraceLog(QStringLiteral("Saving result ") + v.reportText);
    }
    inTransaction(connection, [&] {
        saveInstrumentFlags(connection, flags, progress);
        progress.lastStatement = statement;
        connection.execute(statement);
    });
    gblRequestNum = v.requestNum;
    gblHospNum = v.hospNum;
    if (TraceEnabled())
        TraceLog(statement);
}

} // namespace

qint16 WithoutSPState()
{
    return g_withoutSP;
}

void SetWithoutSPState(qint16 state)
{
    g_withoutSP = state;
}

void FillEmptyTimes(ResultValues &v)
{
    QString now;
    for (QString *time : {&v.messageTime, &v.observationStart, &v.reportStatusTime, &v.transactionTime}) {
        if (!time->trimmed().isEmpty())
            continue;
        if (now.isEmpty())
            now = GetServerDateTime(0);
        *time = now;
    }
}

QString PlacerRequestNumber(const QString &number)
{
    static const QRegularExpression placer(QStringLiteral("^(\\d+)[A-Za-z][A-Za-z0-9]$"));
    const QRegularExpressionMatch m = placer.match(number);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString CheckRevenue(const QString &HospNum, const QString &IDNum, const QString &RequestNum)
{
    QString statement;
    try {
        Connection &connection = sessionConnection();
        QStringList numbers{RequestNum};
        if (const QString made = PlacerRequestNumber(RequestNum.trimmed()); !made.isEmpty())
            numbers << made;
        for (const QString &number : std::as_const(numbers)) {
            statement = QStringLiteral("select top 1 revenueid from Radiology..tbULRequest WITH (NOLOCK) where RequestNum = ")
                        + sqlStr(number) + QStringLiteral(" and HospNum =") + sqlStr(HospNum)
                        + QStringLiteral(" and IDNum =") + sqlStr(IDNum);
            if (connection.open(statement).recordCount() > 0)
                return QStringLiteral("US");
        }
        for (const QString &number : std::as_const(numbers)) {
            statement = QStringLiteral("select top 1 revenueid from Radiology..tbOBULRequest WITH (NOLOCK)  where RequestNum = ")
                        + sqlStr(number) + QStringLiteral(" and HospNum =") + sqlStr(HospNum)
                        + QStringLiteral(" and IDNum =") + sqlStr(IDNum);
            const Recordset rs = connection.open(statement);
            if (rs.recordCount() > 0)
                return rs.text(0, QStringLiteral("RevenueID"));
        }
        return QStringLiteral("US");
    } catch (const DbError &e) {
        TraceLog(QStringLiteral("CheckRevenue ") + e.description() + u' ' + statement);
        if (e.passing())
            throw;
        return QString();
    }
}

QString DepartmentCode(const QString &modality, const QString &hospNum, const QString &idNum,
                       const QString &requestNum)
{
    const QString m = modality.toUpper();
    if (m == u"CR" || m == u"RF" || m == u"DX" || m == u"RX" || m == u"DR")
        return QStringLiteral("XR");
    if (m == u"MR")
        return QStringLiteral("MI");
    if (m == u"MG")
        return QStringLiteral("MM");
    if (m == u"NM")
        return QStringLiteral("NU");
    if (m == u"US")
        return CheckRevenue(hospNum, idNum, requestNum);
    return m;
}

QString SaveCode(const QString &departmentCode)
{
    return departmentCode == u"NMR" ? QStringLiteral("MI") : departmentCode;
}

QString SaveResultStatement(const ResultValues &v)
{
    // The observation time: the report status time for the MEDAVIS RIS, else the start.
    const QString observation = gblLISId == u"MEDAVIS" ? v.reportStatusTime : v.observationStart;
    const QStringList args{
        v.saveCode,
        v.hospNum.trimmed(),
        v.idNum.trimmed(),
        v.requestNum.trimmed(),
        v.serviceCode.trimmed(),
        v.serviceText.trimmed(),
        hl7SqlDateToMinute(v.messageTime.trimmed()),
        hl7SqlDateToMinute(observation.trimmed()),
        hl7SqlDateToMinute(v.transactionTime.trimmed()),
        v.attendingDoctor.trimmed(),
        v.radiologistCode.trimmed(),
        v.radiologistCode.trimmed(),
        v.reportText.trimmed(),
        v.radiographer.trimmed(),
        v.resident.trimmed(),
    };
    QString statement = QStringLiteral("RADIOLOGY..[spRadio_SaveHL7Result] ");
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (i > 0)
            statement += u',';
        statement += sqlStr(args[i]);
    }
    return statement;
}

QString InstrumentFlagStatement(const QString &lisId, const QString &obr2, const QString &noteText)
{
    return QStringLiteral("Laboratory..Lab_Barcode_SaveInsFlag ") + sqlStr(lisId) + u',' + sqlStr(eightDigits(obr2))
           + u',' + sqlStr(QString()) + u',' + sqlStr(noteText);
}

QString CleanMessageText(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QChar(10), QChar(13));
    text.replace(QChar(39), QChar(96));
    return text;
}

namespace {
// The last passing fault FailureOutcome counted, for the polls to tell. The intake's; written and
// read on the application thread between two units.
QString g_lastFault;
}

QString LastFaultDescription()
{
    return g_lastFault;
}

Intake FailureOutcome(const std::exception &e, Intake whenServerAnswers)
{
    const auto *db = dynamic_cast<const DbError *>(&e);
    Intake outcome = Intake::Refused;
    if (!db) {
        if (dynamic_cast<const FileError *>(&e))
            outcome = Intake::Fault;
    } else if (!connectionAnswers()) {
        ReportServerError(errorDescription(e));
        outcome = Intake::Fault;
    } else {
        outcome = db->passing() ? Intake::Fault : whenServerAnswers;
    }
    if (outcome == Intake::Fault)
        g_lastFault = errorDescription(e);
    return outcome;
}

QString NotAnHL7Message(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("it is empty");
    qsizetype at = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const auto blank = [](char c) { return c == '\x0b' || c == '\r' || c == '\n' || c == ' ' || c == '\t'; };
    while (at < bytes.size() && blank(bytes.at(at)))
        ++at;
    if (at == bytes.size())
        return QStringLiteral("it holds only blanks and line ends");
    const QByteArray head = bytes.mid(at, 3);
    if ((head == "MSH" || head == "FHS" || head == "BHS") && at + 3 < bytes.size()) {
        const uchar separator = uchar(bytes.at(at + 3));
        if (separator > ' ' && separator < 0x7f && !std::isalnum(separator))
            return QString();
    }
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096);
    qsizetype controls = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(bytes.at(i));
        if (c == 0)
            return QStringLiteral("it holds binary data");
        if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != 0x0b && c != 0x1c)
            ++controls;
    }
    if (controls * 20 > n)
        return QStringLiteral("it holds binary data");
    return QStringLiteral("it does not begin with an MSH segment");
}

bool LastSegmentEnded(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    const auto trailing = [](char c) { return c == '\x1c' || c == '\x0b' || c == '\0' || c == ' ' || c == '\t' || c == '\x1a'; };
    while (end > 0 && trailing(bytes.at(end - 1)))
        --end;
    return end > 0 && (bytes.at(end - 1) == '\r' || bytes.at(end - 1) == '\n');
}

bool HandleInput(const QString &LISData, qint16 &HMode)
{
    return HandleInputResult(LISData, HMode) == Intake::Done;
}

Intake HandleInputResult(const QString &LISData, qint16 &HMode, bool uncertain)
{
    IntakeProgress progress;
    ResultValues v;

    // The shared message object holds one message at a time: a message handed in while
    // another is being walked waits for a later pass (and leaves the other's results alone).
    const IntakeClaim claim;
    if (!claim.claimed())
        return Intake::Busy;
    gblRequestNum.clear();
    gblHospNum.clear();
    gblPatientName.clear();

    MessageDef &md = MessageDef::instance();
    try {
        const QStringList lines = LISData.split(kCR);
        md.InitSegDetectors();
        // Nothing of the previous message may be read as this one's.
        md.ClearRecords(1);

        if (lines.size() > 1) {
            bool signatureReached = false;
            QStringList flags; // the instrument flags of the notes, saved with the result
            for (qsizetype i = 0; i < lines.size(); ++i) {
                QString line = lines[i];
                if (TraceEnabled())
                    TraceLog(line + u' ' + QString::number(i));
                if (line.startsWith(kLatin1Bom))
                    line.remove(0, kLatin1Bom.size());
                else if (line.startsWith(kBom))
                    line.remove(0, 1);
                if (!md.IsSegment(line))
                    continue;
                md.getSegment(MessageDef::Remove_VT(line), 1);
                const SegmentRecords &in = md.input;
                if (md.CurrentSegment == u"NTE") {
                    if (gblChkRIS != 1 && in.NTE[1] == in.OBX[1]) {
                        flags << InstrumentFlagStatement(gblLISId, in.OBR[2], in.NTE[3]);
                    }
                } else if (md.CurrentSegment == u"OBX") {
                    const QString value = in.OBX[5].trimmed();
                    if (value.contains(kRadiographerLabel)) {
                        v.radiographer = QString(value).remove(kRadiographerLabel);
                        signatureReached = true;
                    } else if (value.contains(kResidentLabel)) {
                        v.resident = QString(value).remove(kResidentLabel);
                        signatureReached = true;
                    } else if (value.contains(kRadiologistLabel)) {
                        signatureReached = true;
                    } else if (!signatureReached) {
                        v.reportText += value + QStringLiteral("\r\n");
                    }
                }
            }

            readInputSet(md.input, v);
            if (v.messageType == u"ORU") {
                if (v.sendingApp == u"MCC") {
                    v.radiologistCode = v.observer;
                } else {
                    v.radiologistCode = v.interpreter.trimmed();
                    if (v.radiologistCode.isEmpty())
                        TraceLog(QStringLiteral("No Radio for ") + v.requestNum);
                }
                v.radiologistCode = v.radiologistCode.left(4);
                v.itemCode = v.serviceCode.trimmed();
                if (v.itemCode.size() > 2)
                    v.itemCode = v.itemCode.mid(2);
                v.departmentCode = DepartmentCode(v.modality, v.hospNum, v.idNum, v.requestNum);
                // An ultrasound request whose revenue could not be read is kept for another
                // try rather than dropped as a department without tables.
                if (v.departmentCode.isEmpty() && !v.modality.isEmpty())
                    throw DbError(QStringLiteral("CheckRevenue failed for request ") + v.requestNum);
                v.saveCode = SaveCode(v.departmentCode);
                FillEmptyTimes(v);

                HMode = WithoutSPState();
                if (HMode == 0) {
                    if (uncertain)
                        throw IntakeError(QStringLiteral("Relayon stopped while this result was being stored through "
                                                         "the stored procedure; look whether it is stored before you "
                                                         "process it again"));
                    saveThroughProcedure(sessionConnection(), v, flags, progress);
                    flags.clear();
                } else if (HMode == 1) {
                    Connection &connection = sessionConnection();
                    const StoredBefore before = uncertain ? ResultStoredBefore(connection, v) : StoredBefore::No;
                    if (before == StoredBefore::Unknown)
                        throw IntakeError(QStringLiteral("Relayon stopped while this result was being stored, and "
                                                         "whether it is stored cannot be told; look before you "
                                                         "process it again"));
                    if (before == StoredBefore::Yes) {
                        // Its flags were saved with it.
                        TraceError(QStringLiteral("HandleInput result of request ") + v.requestNum.trimmed()
                                   + QStringLiteral(" was stored before Relayon stopped; not stored again"));
                        gblHospNum = v.hospNum.trimmed();
                        gblRequestNum = v.requestNum.trimmed();
                        gblPatientName = (v.familyName + u'^' + v.givenName).trimmed();
                    } else {
                        inTransaction(connection, [&] {
                            saveInstrumentFlags(connection, flags, progress);
                            StoreResultDirect(connection, v, progress);
                        });
                    }
                    flags.clear();
                }
            }
            // The flags of a message that stores no result are a unit of their own.
            if (!flags.isEmpty()) {
                Connection &connection = sessionConnection();
                inTransaction(connection, [&] { saveInstrumentFlags(connection, flags, progress); });
            }
        }
    } catch (const std::exception &e) {
        // The storage was rolled back: nothing of this message is filed under its names.
        gblRequestNum.clear();
        gblHospNum.clear();
        gblPatientName.clear();
        reportFailure(errorDescription(e), progress);
        // A result the server refuses goes to the operator, as one with bad content does.
        return FailureOutcome(e, Intake::Refused);
    }

    md.ClearNTE();
    return Intake::Done;
}
