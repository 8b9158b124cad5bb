#include "ManualInput.h"

#include "ResultIntake.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFileInfo>

QString ManualInput::defaultFile()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("temp.hl7"));
}

QString ManualInput::processFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        writeFileAtomically(path, QByteArray(), IfExists::Replace);
    const QString text = CleanMessageText(readFileLimited(path));
    const bool ok = handleInput ? handleInput(text) : false;
    return ok ? QStringLiteral("OK") : QStringLiteral("Fail");
}

QString ManualInput::process(const QString &path, const QString &text)
{
    // The text box's line breaks are written as CR LF, each ending a segment.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    lines.replace(u'\n', QStringLiteral("\r\n"));
    writeFileAtomically(path, lines.toLatin1() + "\r\n", IfExists::Replace);
    return processFile(path);
}
