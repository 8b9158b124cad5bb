/*
 * Formats the export file. It builds the file name from the start time, the header of twenty
 * quoted titles, and each data line of twenty fields joined by "|", some quoted and some raw.
 * Report texts are escaped so that a line holds no CR, LF or bare double quote inside its fields.
 */
#include "ResultExportFile.h"

#include "CommLog.h"

#include <QDir>

namespace {

// Removes only spaces, unlike QString::trimmed, which also removes tabs and line ends. For
// example, "  A B " gives "A B".
QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == u' ')
        ++from;
    while (to > from && text[to - 1] == u' ')
        --to;
    return text.mid(from, to - from);
}

} // namespace

QString exportFileName(const QDateTime &when)
{
    // Resolves to the minute, with a blank before ".txt", as the name pattern in the header shows.
    return QStringLiteral("RESULTS ") + when.toString(QStringLiteral("MM dd yyyy HH mm ")) + QStringLiteral(".txt");
}

QString exportFilePath(const QDateTime &when)
{
    return QDir(programDirectory()).filePath(exportFileName(when));
}

QString exportQuoted(const QString &value)
{
    return u'"' + trimBlanks(value) + u'"';
}

// The replacements hold no CR, LF or quote, so the order does not escape anything twice.
// Backslashes already in the text are kept. For example, "a" CR LF "b" gives a\X0D\X0Ab.
QString exportEscapedReport(const QString &text)
{
    QString out = text;
    out.replace(u'\r', QStringLiteral("\\X0D"));
    out.replace(u'\n', QStringLiteral("\\X0A"));
    out.replace(u'"', QStringLiteral("\\X22"));
    return out;
}

// The length is counted after the dashes are removed. For example, "02-123-4567" becomes
// "021234567", 9 characters, which gives "NONE".
QString exportPhone(const QString &telNum)
{
    QString out = telNum;
    out.remove(u'-');
    return out.size() < 11 ? QStringLiteral("NONE") : out;
}

QString exportMobile(const QString &cellNum)
{
    QString out = cellNum;
    out.remove(u'-');
    return out.size() < 11 ? QString() : out;
}

// Each title is followed by "|", so the header ends with "|" while data lines do not.
QString exportHeaderLine()
{
    static const char *const titles[] = {
        "Patient ID", "Sex",        "Lastname",     "Firstname",   "Date of Birth", "Street",
        "Post Code",  "Phone",      "Mobile No",    "Exam ID",     "Exam Name",     "Exam Date",
        "Referrer",   "Study UID",  "Accession No", "Report ID",   "Report Date",   "Radiologist",
        "Interpretation(RTF)", "Interpretaion(TEXT)"};
    QString out;
    for (const char *t : titles)
        out += exportQuoted(QLatin1String(t)) + u'|';
    return out;
}

QString exportDataLine(const ExportLine &l)
{
    QString text = exportEscapedReport(l.interpretationText);
    // Checked after escaping. A plain text that begins with the RTF signature is written as an
    // empty field.
    if (text.startsWith(QLatin1String("{\\rtf1")))
        text.clear();
    // Birth date, post code, exam ID, the dates, study UID and request number go unquoted and
    // untrimmed. The request number fills both "Accession No" and "Report ID".
    const QStringList fields{exportQuoted(l.patientId),
                             exportQuoted(l.sex),
                             exportQuoted(l.lastName),
                             exportQuoted(l.firstName),
                             l.birthDate,
                             exportQuoted(l.street),
                             l.postCode,
                             exportQuoted(l.phone),
                             exportQuoted(l.mobile),
                             l.examId,
                             exportQuoted(l.examName),
                             l.examDate,
                             exportQuoted(l.referrer),
                             l.studyUid,
                             l.requestNum,
                             l.requestNum,
                             l.reportDate,
                             exportQuoted(l.radiologist),
                             exportQuoted(exportEscapedReport(l.interpretation)),
                             exportQuoted(text)};
    return fields.join(u'|');
}
