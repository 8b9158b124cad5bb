// The walk of an inbound message, as the result intake and the completion messages make it:
// the text cut at CR, a byte-order mark dropped from a line, each line recognised with
// IsSegment and parsed with getSegment into the input set (then the same message into the
// completion set), and the date slots the intake reads reformatted with formatDT.
//
// Bytes are read as the intake reads files (Latin-1). The serology question is answered
// without a database. Checked: every record keeps its number of slots (the intake reads them
// by index), CurrentSegment is always one of the twelve ids, and the records of the set not
// being parsed are left alone.

#include "CommLog.h"
#include "MessageDef.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "message walk: %s\n", what);
        std::abort();
    }
}

void checkSlots(const SegmentRecords &set)
{
    for (int k = 0; k < kSegmentKinds; ++k)
        check(set.record(SegmentKind(k)).size() == SegmentRecords::slotCount(SegmentKind(k)),
              "a record lost or gained slots");
}

void walk(MessageDef &md, const QStringList &lines, qint16 mode)
{
    static const QString latin1Bom = QStringLiteral("\u00EF\u00BB\u00BF");
    md.InitSegDetectors();
    md.ClearRecords(mode);
    const SegmentRecords untouched = mode == 1 ? md.completion : md.input;
    for (QString line : lines) {
        if (line.startsWith(latin1Bom))
            line.remove(0, latin1Bom.size());
        else if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (!md.IsSegment(line))
            continue;
        check(MessageDef::segmentIndex(md.CurrentSegment) >= 0, "CurrentSegment is no segment id");
        check(md.getSegment(MessageDef::Remove_VT(line), mode), "getSegment refused a recognised line");
    }
    const SegmentRecords &other = mode == 1 ? md.completion : md.input;
    for (int k = 0; k < kSegmentKinds; ++k)
        check(other.record(SegmentKind(k)) == untouched.record(SegmentKind(k)), "the other set changed");
    checkSlots(md.input);
    checkSlots(md.completion);
}

// formatDT replaces an empty text with the server's time: only texts the message carries.
void reformat(QString text)
{
    if (!text.isEmpty())
        MessageDef::formatDT(text, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static MessageDef &md = [] () -> MessageDef & {
        MessageDef &m = MessageDef::instance();
        m.serologyCheck = [](const QString &testCode) { return testCode.size() % 2 == 1; };
        SetTraceEnabled(false);
        return m;
    }();
    // The trace window's text is bounded, but clearing it keeps each run alike.
    TraceModel::log().clear();

    const QString message = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = message.split(QChar(kCR));
    if (lines.size() < 2)
        return 0;
    walk(md, lines, 1);
    const SegmentRecords &in = md.input;
    reformat(in.MSH[6]);
    reformat(in.OBR[7]);
    reformat(in.OBR[22]);
    reformat(in.ORC[9]);
    walk(md, lines, 2);
    reformat(md.completion.OBR[22]);
    (void)MessageDef::AbnormalFlagText(in.OBX[4]);
    return 0;
}
