#include "ManualInput.h"

#include "CommLog.h"
#include "Errors.h"
#include "ResultIntake.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFileInfo>

QString ManualInput::defaultFile()
{
    // The program's own data directory: a shared temporary directory lets another user
    // put a message in the operator's way.
    return QDir(programDirectory()).filePath(QStringLiteral("temp.hl7"));
}

namespace {

// A name that names no file is refused in the operator's words, before anything is done.
void checkFileName(const QString &path)
{
    if (path.trimmed().isEmpty())
        throw FileError(QStringLiteral("Type the name of the HL7 file to process: nothing was processed."));
    if (QFileInfo(path).isDir())
        throw FileError(QStringLiteral("\"") + path
                        + QStringLiteral("\" is a directory, not an HL7 file: nothing was processed."));
}

} // namespace

QString ManualInput::processFile(const QString &path)
{
    checkFileName(path);
    if (!QFileInfo::exists(path))
        writeFileAtomically(path, QByteArray(), IfExists::Replace, false, FileAccess::Private);
    const QString text = CleanMessageText(readFileLimited(path));
    const bool ok = handleInput ? handleInput(text) : false;
    return ok ? QStringLiteral("OK") : QStringLiteral("Fail");
}

QString ManualInput::process(const QString &path, const QString &text)
{
    checkFileName(path);
    // The file is single-byte (Latin-1): a character beyond it would be written, and stored,
    // as "?". Such a message is refused with those characters named, before anything is
    // written.
    QString beyond;
    for (const char32_t c : QStringView(text).toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (c > 0xFF && !beyond.contains(character))
            beyond += character;
    }
    if (!beyond.isEmpty())
        throw FileError(QStringLiteral("The message holds characters that a Latin-1 HL7 file cannot carry (") + beyond
                        + QStringLiteral("): nothing was processed."));
    // The text box's line breaks are written as CR LF, each ending a segment.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    lines.replace(u'\n', QStringLiteral("\r\n"));
    // The message holds patient data: the file is the operator's alone.
    writeFileAtomically(path, lines.toLatin1() + "\r\n", IfExists::Replace, false, FileAccess::Private);
    return processFile(path);
}
