// The frame reader of the workstation links, fed what a peer may send.
//
// The first byte chooses the frame limit (small, so that oversized frames are reached) and the
// second the cut: the rest is fed once whole and once in pieces of that length. Checked: every
// frame is VT, a message without VT or FS, FS, CR, within the limit; the frames and the reasons
// for what was dropped do not depend on how the bytes were cut into reads; nothing is held
// beyond the limit.

#include "FrameReader.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "frame reader: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    QList<QByteArray> frames;
    QList<FrameReader::Discard> discards; // outside-frame drops summed into outsideBytes
    qsizetype outsideBytes = 0;
};

void collect(FrameReader &reader, const QByteArray &chunk, Outcome &out)
{
    out.frames += reader.feed(chunk);
    check(reader.pending() <= reader.maxFrameSize(), "holds more than the limit");
    for (const FrameReader::Discard &d : reader.takeDiscards()) {
        check(d.bytes > 0, "reports an empty drop");
        if (d.reason == FrameReader::Discard::OutsideFrame)
            out.outsideBytes += d.bytes;
        else
            out.discards << d;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype limit = 3 + data[0] % 64;
    const qsizetype cut = 1 + data[1] % 16;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    Outcome whole;
    FrameReader a(limit);
    collect(a, bytes, whole);

    Outcome pieces;
    FrameReader b(limit);
    for (qsizetype i = 0; i < bytes.size(); i += cut)
        collect(b, bytes.mid(i, cut), pieces);

    for (const QByteArray &f : whole.frames) {
        check(f.size() >= 4 && f.size() <= limit, "frame size");
        check(f.front() == FrameReader::kVT, "frame does not begin with VT");
        check(f.endsWith(QByteArray("\x1c\r")), "frame does not end with FS CR");
        const QByteArray message = f.mid(1, f.size() - 3);
        check(!message.contains(FrameReader::kVT) && !message.contains(FrameReader::kFS),
              "framing character inside a message");
    }
    check(whole.frames == pieces.frames, "frames depend on how the bytes were cut");
    check(whole.outsideBytes == pieces.outsideBytes, "bytes outside frames depend on the cut");
    check(whole.discards.size() == pieces.discards.size(), "drops depend on the cut");
    for (qsizetype i = 0; i < whole.discards.size(); ++i) {
        check(whole.discards[i].reason == pieces.discards[i].reason, "drop reason depends on the cut");
        check(whole.discards[i].bytes == pieces.discards[i].bytes, "dropped bytes depend on the cut");
    }
    check(a.pending() == b.pending(), "partial frame depends on the cut");
    return 0;
}
