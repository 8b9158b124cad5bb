/*
 * Splits HL7 segment lines into fixed-size slot lists and builds outgoing MSH and MSA lines. A
 * caller first checks a line with IsSegment, which remembers the line's three-letter id in
 * CurrentSegment. getSegment then dispatches on that id to the matching parser, fills the input
 * set (mode 1) or the completion set (other modes), and raises the segment's presence flag. Each
 * parser clears its record to the kind's slot count and copies pieces, sometimes splitting
 * components or moving pieces to other slots, so a missing piece reads as empty. The shared
 * instance keeps its records between calls; ClearRecords, ClearNTE and InitSegDetectors reset
 * them.
 */
#include "MessageDef.h"

#include "CommLog.h"
#include "Globals.h"
#include "HL7Header.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace {

// Slot counts are indexed by segment kind. This order must match that of segmentIds and of
// SegmentKind, since an index found in segmentIds is cast straight to SegmentKind and used here.
constexpr std::array<int, kSegmentKinds> kSlotCounts = {19, 7, 4, 35, 5, 15, 22, 45, 10, 24, 6, 39};

const std::array<QString, kSegmentKinds> &segmentIds()
{
    static const std::array<QString, kSegmentKinds> ids = {
        QStringLiteral("MSH"), QStringLiteral("MSA"), QStringLiteral("NTE"), QStringLiteral("PID"),
        QStringLiteral("PCD"), QStringLiteral("PV1"), QStringLiteral("ORC"), QStringLiteral("OBR"),
        QStringLiteral("TCD"), QStringLiteral("OBX"), QStringLiteral("EQU"), QStringLiteral("SAC")};
    return ids;
}

// A segment line split at "|": piece n, or the empty text when the line has no piece n.
class Pieces {
public:
    explicit Pieces(const QString &line) : m_pieces(line.split(u'|')) {}
    qsizetype size() const { return m_pieces.size(); }
    // has() tells a piece that is present but empty from one beyond the end of the line; the
    // parsers use it to trace only the first case.
    bool has(qsizetype n) const { return n < m_pieces.size(); }
    QString operator[](qsizetype n) const { return n < m_pieces.size() ? m_pieces[n] : QString(); }

private:
    QStringList m_pieces;
};

// Component k (from 1) of a piece split at "^"; an empty piece has no components.
QString component(const QString &piece, int k)
{
    if (piece.isEmpty())
        return QString();
    qsizetype start = 0;
    // Walks k-1 carets from the start. component("A^B^C", 2) is "B", component("A^B", 3) is empty,
    // and with no caret component 1 is the whole piece.
    for (int i = 1; i < k; ++i) {
        const qsizetype caret = piece.indexOf(u'^', start);
        if (caret < 0)
            return QString();
        start = caret + 1;
    }
    const qsizetype end = piece.indexOf(u'^', start);
    return piece.mid(start, end < 0 ? -1 : end - start);
}

QString lastComponent(const QString &piece)
{
    // Returns everything after the last caret, or the whole piece when it has none: "X^Y^Z" gives
    // "Z".
    return piece.mid(piece.lastIndexOf(u'^') + 1);
}

// Leading and trailing blanks (spaces only) removed.
QString trimBlanks(const QString &text)
{
    // Only the space character is removed; tabs stay.
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

bool startsWithPoint(const QString &text)
{
    return trimBlanks(text).startsWith(u'.');
}

// Slot n = piece n for n = first to last.
void copyPieces(QStringList &record, const Pieces &p, int first, int last, int pieceOffset = 0)
{
    // pieceOffset shifts the source: with an offset of -4, slots 10 to 22 receive pieces 6 to 18.
    // The record must already hold last+1 slots.
    for (int n = first; n <= last; ++n)
        record[n] = p[n + pieceOffset];
}

void emptySlots(QStringList &record, int count)
{
    // A record of another size is rebuilt; one of the right size is cleared slot by slot, keeping
    // its list.
    if (record.size() != count) {
        record = QStringList(count);
        return;
    }
    for (QString &slot : record)
        slot.clear();
}

// Day and time texts of formatDT: a part that does not form a valid date or time is kept.
bool allDigits(const QString &text)
{
    // An empty part fails, so a text too short to hold a month or a day yields no QDate.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

QDate dateOf(const QString &year, const QString &month, const QString &day)
{
    if (!allDigits(year) || !allDigits(month) || !allDigits(day))
        return QDate();
    // Numbers out of range, such as month 13, make an invalid QDate, which formatDT treats like
    // unreadable text.
    return QDate(year.toInt(), month.toInt(), day.toInt());
}

// Hour and minute are needed; missing seconds count as zero.
QTime timeOf(const QString &hour, const QString &minute, const QString &second)
{
    // Example: hour "14", minute "05" and an empty second give 14:05:00, while a second of "5x"
    // makes the whole time invalid.
    if (!allDigits(hour) || !allDigits(minute) || (!second.isEmpty() && !allDigits(second)))
        return QTime();
    return QTime(hour.toInt(), minute.toInt(), second.isEmpty() ? 0 : second.toInt());
}

} // namespace

// ---------------------------------------------------------------------------------------

SegmentRecords::SegmentRecords()
{
    // Sizes every record at once, so parsers and readers can index the slots of a fresh object.
    clear();
}

QStringList &SegmentRecords::record(SegmentKind kind)
{
    switch (kind) {
    case SegmentKind::MSH: return MSH;
    case SegmentKind::MSA: return MSA;
    case SegmentKind::NTE: return NTE;
    case SegmentKind::PID: return PID;
    case SegmentKind::PCD: return PCD;
    case SegmentKind::PV1: return PV1;
    case SegmentKind::ORC: return ORC;
    case SegmentKind::OBR: return OBR;
    case SegmentKind::TCD: return TCD;
    case SegmentKind::OBX: return OBX;
    case SegmentKind::EQU: return EQU;
    case SegmentKind::SAC: return SAC;
    }
    Q_UNREACHABLE();
}

const QStringList &SegmentRecords::record(SegmentKind kind) const
{
    // Reuses the non-const switch; the record is handed out only as const.
    return const_cast<SegmentRecords *>(this)->record(kind);
}

int SegmentRecords::slotCount(SegmentKind kind)
{
    return kSlotCounts[size_t(kind)];
}

void SegmentRecords::clear()
{
    // Kind k and kSlotCounts[k] are paired by index, relying on the matching order noted at
    // kSlotCounts.
    for (int k = 0; k < kSegmentKinds; ++k)
        emptySlots(record(SegmentKind(k)), kSlotCounts[size_t(k)]);
}

// ---------------------------------------------------------------------------------------

MessageDef::MessageDef()
    : serologyCheck([](const QString &testCode) { return CheckSero(testCode); })
{
}

MessageDef &MessageDef::instance()
{
    static MessageDef object; // the program's one message object: its records carry over between calls, on the user-interface thread
    return object;
}

QString MessageDef::modeTerminator() const
{
    // The MSH line ends with CR LF when gblConnectionMode is set and with CR alone otherwise; MSA
    // lines end with CR in both modes.
    return gblConnectionMode ? QStringLiteral("\r\n") : QStringLiteral("\r");
}

QString MessageDef::Create_MSH(const QString &RecordType, const QString &EncChr, const QString &SendingApp,
                               const QString &SendingFac, const QString &ReceivingApp, const QString &ReceivingFac,
                               const QString &MsgDateTime, const QString &Security, const QString &MsgType,
                               const QString &MsgCtrlID, const QString &ProcessingID, const QString &VersionID,
                               const QString &SequenceNum, const QString &ContPtr, const QString &AcceptAckType,
                               const QString &AppAckType, const QString &CountryCode, const QString &ChrSet,
                               const QString &MsgLang) const
{
    // Each of the eighteen fields is prefixed with "|", empty ones included, so field positions
    // stay fixed: RecordType "MSH" and EncChr "^~\&" start the line as "MSH|^~\&|".
    QString s = RecordType;
    for (const QString *field : {&EncChr, &SendingApp, &SendingFac, &ReceivingApp, &ReceivingFac, &MsgDateTime,
                                 &Security, &MsgType, &MsgCtrlID, &ProcessingID, &VersionID, &SequenceNum, &ContPtr,
                                 &AcceptAckType, &AppAckType, &CountryCode, &ChrSet, &MsgLang}) {
        s += u'|';
        s += *field;
    }
    return s + modeTerminator();
}

QString MessageDef::Create_MSA(const QString &RecordType, const QString &AckCode, const QString &MsgCtrlID,
                               const QString &TxtMsg, const QString &ExSequenceNum, const QString &DelayedAckType,
                               const QString &ErrCondition) const
{
    QString s = RecordType;
    for (const QString *field : {&AckCode, &MsgCtrlID, &TxtMsg, &ExSequenceNum, &DelayedAckType, &ErrCondition}) {
        s += u'|';
        s += *field;
    }
    return s + QChar(kCR);
}

// ---------------------------------------------------------------------------------------

bool MessageDef::Has_VT(const QString &msg)
{
    return msg.contains(QChar(kVT));
}

bool MessageDef::Has_FS(const QString &msg)
{
    return msg.contains(QChar(kFS));
}

QString MessageDef::Remove_VT(const QString &msg)
{
    // For a line that starts with VT, such as VT "MSH|...", the first character is dropped,
    // leaving "MSH|...".
    return Has_VT(msg) ? msg.mid(1) : msg;
}

int MessageDef::segmentIndex(const QString &id)
{
    const auto &ids = segmentIds();
    for (int k = 0; k < kSegmentKinds; ++k)
        if (ids[size_t(k)] == id)
            return k;
    return -1;
}

bool MessageDef::Valid_Segment(const QString &msg)
{
    if (segmentIndex(msg) < 0)
        return false;
    // getSegment depends on this side effect: it reads CurrentSegment, so IsSegment or
    // Valid_Segment must run on a line before getSegment parses it. An unknown id leaves the
    // previous CurrentSegment in place.
    CurrentSegment = msg;
    return true;
}

bool MessageDef::IsSegment(const QString &line)
{
    // Compares the first three characters after a leading VT with the known ids.
    return Valid_Segment(Remove_VT(line).left(3));
}

bool &MessageDef::presenceFlag(SegmentKind kind)
{
    switch (kind) {
    case SegmentKind::MSH: return bolHasMSH;
    case SegmentKind::MSA: return bolHasMSA;
    case SegmentKind::NTE: return bolHasNTE;
    case SegmentKind::PID: return bolHasPID;
    case SegmentKind::PCD: return bolHasPCD;
    case SegmentKind::PV1: return bolHasPV1;
    case SegmentKind::ORC: return bolHasORC;
    case SegmentKind::OBR: return bolHasOBR;
    case SegmentKind::TCD: return bolHasTCD;
    case SegmentKind::OBX: return bolHasOBX;
    case SegmentKind::EQU: return bolHasEQU;
    case SegmentKind::SAC: return bolHasSAC;
    }
    Q_UNREACHABLE();
}

bool MessageDef::getSegment(const QString &msg, qint16 intMode)
{
    const int k = segmentIndex(CurrentSegment);
    if (k < 0)
        return false;
    // intMode 1 fills input and every other value fills completion, as in ClearRecords.
    SegmentRecords &set = intMode == 1 ? input : completion;
    switch (SegmentKind(k)) {
    case SegmentKind::MSH: ParseMSH(msg, set); break;
    case SegmentKind::MSA: ParseMSA(msg, set); break;
    case SegmentKind::NTE: ParseNTE(msg, set); break;
    case SegmentKind::PID: ParsePID(msg, set); break;
    case SegmentKind::PCD: ParsePCD(msg, set); break;
    case SegmentKind::PV1: ParsePV1(msg, set); break;
    case SegmentKind::ORC: ParseORC(msg, set); break;
    case SegmentKind::OBR: ParseOBR(msg, set); break;
    case SegmentKind::TCD: ParseTCD(msg, set); break;
    case SegmentKind::OBX: ParseOBX(msg, set); break;
    case SegmentKind::EQU: ParseEQU(msg, set); break;
    case SegmentKind::SAC: ParseSAC(msg, set); break;
    }
    // The flag is raised after parsing, so a parser that throws (the serology question in
    // ParseOBX) leaves it unset, and the exception reaches the caller.
    presenceFlag(SegmentKind(k)) = true;
    return true;
}

void MessageDef::InitSegDetectors()
{
    for (int k = 0; k < kSegmentKinds; ++k)
        presenceFlag(SegmentKind(k)) = false;
}

void MessageDef::ClearNTE()
{
    // Clears only the input set's NTE, leaving the completion set's record untouched.
    emptySlots(input.NTE, SegmentRecords::slotCount(SegmentKind::NTE));
}

void MessageDef::ClearRecords(qint16 intMode)
{
    (intMode == 1 ? input : completion).clear();
}

// ---------------------------------------------------------------------------------------

void MessageDef::ParseMSH(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.MSH;
    emptySlots(r, 19);
    const Pieces p(line);
    copyPieces(r, p, 0, 18);
    // Slot 8 keeps only the first component of the message type: "ORU^R01" becomes "ORU".
    r[8] = component(p[8], 1);
}

void MessageDef::ParseMSA(const QString &line, SegmentRecords &set)
{
    emptySlots(set.MSA, 7);
    copyPieces(set.MSA, Pieces(line), 0, 6);
}

void MessageDef::ParseNTE(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.NTE;
    emptySlots(r, 4);
    const Pieces p(line);
    copyPieces(r, p, 0, 3);
    // "name : label : text" keeps the text alone.
    if (r[3].contains(u':')) {
        // Example: "Doctor : Remark : see below" keeps "see below". With fewer than two colons the
        // text stays whole, and with more only the third part is kept.
        const QStringList parts = r[3].split(u':');
        if (parts.size() >= 3)
            r[3] = trimBlanks(parts[2]);
    }
}

void MessageDef::ParsePID(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.PID;
    emptySlots(r, 35);
    const Pieces p(line);
    r[0] = p[0];
    r[1] = p[1];
    r[2] = p[2];
    // Slot 3 keeps the first component of the patient id piece, and slots 5 to 9 hold components 1
    // to 5 of piece 5.
    r[3] = component(p[3], 1);
    r[4] = p[4];
    for (int c = 1; c <= 5; ++c)
        r[4 + c] = component(p[5], c);
    // Pieces 6 to 18 go to slots 10 to 22, and slots 23 to 34 stay empty.
    copyPieces(r, p, 10, 22, -4);
    if (p.has(3) && p[3].isEmpty())
        TraceLog(QStringLiteral("no content for PID.3"));
}

void MessageDef::ParsePCD(const QString &line, SegmentRecords &set)
{
    emptySlots(set.PCD, 5);
    copyPieces(set.PCD, Pieces(line), 0, 4);
}

void MessageDef::ParsePV1(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.PV1;
    emptySlots(r, 15);
    const Pieces p(line);
    // Pieces 0 to 8 are kept whole in slots 0 to 8, and slot 9 stays empty. Slot 10 takes piece
    // 19's first component, slots 11 to 13 split piece 7 (also kept whole in slot 7), and slot 14
    // is piece 9's first component.
    copyPieces(r, p, 0, 8);
    r[10] = component(p[19], 1);
    r[11] = component(p[7], 1);
    r[12] = component(p[7], 2);
    r[13] = component(p[7], 3);
    r[14] = component(p[9], 1);
}

void MessageDef::ParseORC(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.ORC;
    emptySlots(r, 22);
    const Pieces p(line);
    // Slots 0 to 10 are copied whole, slots 11 to 19 stay empty, and slots 20 and 21 hold
    // components 2 and 3 of piece 10.
    copyPieces(r, p, 0, 10);
    r[20] = component(p[10], 2);
    r[21] = component(p[10], 3);
}

void MessageDef::ParseOBR(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.OBR;
    emptySlots(r, 45);
    const Pieces p(line);
    copyPieces(r, p, 0, 3);
    // Piece 4 is split across two slots: component 2 goes to slot 4 and component 1 to slot 44.
    r[4] = component(p[4], 2);
    copyPieces(r, p, 5, 27);
    // This overrides the whole piece copied just above with its first component. Slot 32 lies
    // outside the copied range and takes the last component of piece 32.
    r[16] = component(p[16], 1);
    r[32] = lastComponent(p[32]);
    r[44] = component(p[4], 1);

    if (TraceEnabled()) {
        // Piece by piece, appended at the bottom of the trace.
        for (qsizetype n = 0; n < p.size(); ++n)
            TraceLog(p[n] + u' ' + QString::number(n), 1);
    }
    if (p.has(16) && p[16].isEmpty())
        TraceLog(QStringLiteral("No radiologist resident for") + p[2]);
    if (p.has(32) && p[32].isEmpty())
        TraceLog(QStringLiteral("No radiologist for") + p[2]);
}

void MessageDef::ParseTCD(const QString &line, SegmentRecords &set)
{
    emptySlots(set.TCD, 10);
    copyPieces(set.TCD, Pieces(line), 0, 9);
}

QString MessageDef::observationValue(const QString &value, const QString &testCode) const
{
    // A plain value only gains a leading zero when it starts with a point, so ".5" becomes "0.5",
    // and the database is not asked.
    if (!value.contains(u'^'))
        return startsWithPoint(value) ? u'0' + value : value;
    const QString c1 = component(value, 1);
    const QString first = startsWithPoint(c1) ? u'0' + c1 : c1;
    // Only a value with components asks the serology question, and without a check function it
    // counts as not serology. For serology the second component is kept after a caret, so ".5^POS"
    // becomes "0.5^POS".
    const bool serology = serologyCheck ? serologyCheck(testCode) : false;
    return serology ? first + u'^' + component(value, 2) : first;
}

void MessageDef::ParseOBX(const QString &line, SegmentRecords &set)
{
    QStringList &r = set.OBX;
    emptySlots(r, 24);
    const Pieces p(line);
    copyPieces(r, p, 0, 2);
    r[3] = component(p[3], 1);
    r[4] = p[4];
    r[7] = QString(p[6]).replace(QStringLiteral("\\S\\"), QStringLiteral("^"));
    r[8] = component(p[7], 1);
    r[9] = component(p[7], 2);
    r[10] = component(p[7], 3);
    r[11] = component(p[5], 2);
    // Pieces 9 to 15 go to slots 12 to 18. Slots 19 and 20 split piece 16, and pieces 17 and 18
    // fill slots 21 and 22.
    copyPieces(r, p, 12, 18, -3);
    r[19] = component(p[16], 1);
    r[20] = component(p[16], 2);
    r[21] = p[17];
    r[22] = p[18];
    // Last: the serology question may fail, and then the other slots are already filled.
    r[5] = observationValue(p[5], r[3]);
}

void MessageDef::ParseEQU(const QString &line, SegmentRecords &set)
{
    emptySlots(set.EQU, 6);
    copyPieces(set.EQU, Pieces(line), 0, 5);
}

void MessageDef::ParseSAC(const QString &line, SegmentRecords &set)
{
    emptySlots(set.SAC, 39);
    copyPieces(set.SAC, Pieces(line), 0, 38);
}

// ---------------------------------------------------------------------------------------

QString MessageDef::AbnormalFlagText(const QString &flag)
{
    // An empty flag maps to empty text. Matching is exact and case-sensitive, and an unlisted flag
    // gives "Unknown Error".
    static const QList<std::pair<QString, QString>> texts = {
        {QString(), QString()},
        {QStringLiteral("L"), QStringLiteral("Lesser than normal therapeutic ranges.")},
        {QStringLiteral("H"), QStringLiteral("Greater than normal therapeutic ranges.")},
        {QStringLiteral("LL"), QStringLiteral("Lesser than extreme range.")},
        {QStringLiteral("HH"), QStringLiteral("Greater than extreme range.")},
        {QStringLiteral("<"), QStringLiteral("Lesser than dynamic range of the assay")},
        {QStringLiteral(">"), QStringLiteral("Greater than dynamic range of the assay.")},
        {QStringLiteral("QC"), QStringLiteral("Assay Quality Control out of range.")},
        {QStringLiteral("EX"), QStringLiteral("Expired Reagent.")},
    };
    for (const auto &[f, text] : texts)
        if (f == flag)
            return text;
    return QStringLiteral("Unknown Error");
}

QString MessageDef::formatDT(QString &DTstr, qint16 myDTdef)
{
    // DTstr is a reference: an empty one is filled with the server time (fourteen digits), and the
    // caller sees the new value.
    if (DTstr.isEmpty())
        DTstr = GetServerDateTime(0);
    // The parts are cut by position from "YYYYMMDDhhmmss", so a shorter text leaves the later
    // parts empty.
    const QString year = DTstr.mid(0, 4);
    const QString month = DTstr.mid(4, 2);
    const QString day = DTstr.mid(6, 2);
    const QString hour = DTstr.mid(8, 2);
    const QString minute = DTstr.mid(10, 2);
    const QString second = DTstr.mid(12, 2);
    // d and t are the raw fallbacks, used when the parts do not form a valid date or time.
    const QString d = month + u'/' + day + u'/' + year;
    const QString t = hour + u':' + minute + u':' + second;
    const QDate date = dateOf(year, month, day);
    const QTime time = timeOf(hour, minute, second);
    // The default locale decides the month names and the short formats.
    const QLocale locale;

    const auto longDate = [&] {
        return date.isValid() ? locale.toString(date, QStringLiteral("MMMM dd, yyyy")) : d;
    };
    const auto longTime = [&] {
        return time.isValid() ? locale.toString(time, QStringLiteral("h:mm:ss AP")) : t;
    };

    QString result;
    switch (myDTdef) {
    case 1: result = longDate(); break;
    case 2: result = longTime(); break;
    case 3: result = longDate() + u' ' + longTime(); break;
    case 4:
        result = (date.isValid() ? locale.toString(date, QLocale::ShortFormat) : d) + u' '
                 + (time.isValid() ? locale.toString(time, QLocale::ShortFormat) : t);
        break;
    // Any mode other than 1 to 4 gives an empty result.
    default: break;
    }
    // With no time digits, t is "::", and removing "::" drops it, so an eight-digit date text in
    // mode 2 yields an empty string.
    return result.remove(QStringLiteral("::"));
}
