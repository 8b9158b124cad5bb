/*
 * Reads and writes per-user INI settings through QSettings, one file per application name, and
 * converts stored texts to numbers, booleans, ports and directories with range checks. Writes
 * first make the directory and, for the names that hold a secret, create the file owner-only
 * before QSettings touches it; reads of such files remove group and other bits once per process.
 * Each converter reads with a marker default to tell a missing key from a stored one, so only a
 * present but unusable value is logged, and the caller's default is returned in both cases.
 */
#include "Settings.h"

#include "CommLog.h"
#include "Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Application names whose files hold a password or a connection string with one.
bool holdsSecret(const QString &appName)
{
    // Only these three names are treated as secret; files of the other names get the default
    // permissions.
    return appName == kAppProgram || appName == kAppCurrentUser || appName == kAppConnectionString;
}

// The settings directory, made its owner's alone when the program creates it.
void makeSettingsDirectory()
{
    const QString dir = settingsDirectory();
    // An existing directory keeps its permissions; only one made here is set to 0700.
    if (QFileInfo::exists(dir))
        return;
    // mkpath also creates missing parents, while the chmod below applies to the last level only.
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0700);
}

// A file with a secret found readable by others (written by hand, or by an earlier version) is
// made its owner's alone the first time the process uses it, with one log record saying so.
void checkPrivate(const QString &appName, const QString &path)
{
    if (!holdsSecret(appName))
        return;
    static QMutex mutex;          // settings are read from any thread
    // The set only grows, so each path is checked at most once per process even if its permissions
    // change later.
    static QSet<QString> checked; // the files checked once in this process
    {
        QMutexLocker lock(&mutex);
        if (checked.contains(path))
            return;
        // The path is marked before the check, so two threads never both change the file and log
        // it.
        checked.insert(path);
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Returns quietly when stat fails, when no group or other bit is set (mode & 077 is zero, e.g.
    // 0600) or when chmod fails; only a successful change, e.g. 0644 to 0600, is logged.
    if (::stat(native.constData(), &st) != 0 || (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0600) != 0)
        return;
    WriteCommLog(kRelayon, QStringLiteral("The settings file ") + path
                               + QStringLiteral(" holds a password and was readable by other users; it is now readable by its owner only."),
                 kLogError, kRelayon, kRelayon);
}

// Creates the file readable by its owner only before anything is written to it; the store
// rewrites the file through a temporary that keeps the permissions of the file it replaces.
void ensurePrivateFile(const QString &appName, const QString &path)
{
    checkPrivate(appName, path);
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with 0600 makes a new file owner-only before QSettings writes; an existing file is
    // opened without truncation and its content left as is.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // Forces owner read and write on a file that already existed with other bits, after
    // checkPrivate has logged it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

QString settingsDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("relayon"));
}

QString settingsFile(const QString &appName)
{
    return QDir(settingsDirectory()).filePath(appName + QStringLiteral(".ini"));
}

QString ReadSetting(const QString &appName, const QString &section, const QString &key,
                    const QString &defaultValue)
{
    const QString path = settingsFile(appName);
    // A missing file gives the default without being created, so reads leave no files behind.
    if (!QFile::exists(path))
        return defaultValue;
    checkPrivate(appName, path);
    QSettings s(path, QSettings::IniFormat);
    // QSettings addresses INI keys as group/key, so the section becomes the INI group.
    const QVariant v = s.value(section + u'/' + key);
    if (!v.isValid())
        return defaultValue;
    // A hand-edited value with unquoted commas reads back as a list: keep it as written.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

void WriteSetting(const QString &appName, const QString &section, const QString &key,
                  const QString &value)
{
    makeSettingsDirectory();
    const QString path = settingsFile(appName);
    if (holdsSecret(appName))
        ensurePrivateFile(appName, path);
    QSettings s(path, QSettings::IniFormat);
    s.setValue(section + u'/' + key, value);
    s.sync();
}

// One QSettings object and one sync for all values, so the file is rewritten once instead of once
// per key.
void WriteSettings(const QString &appName, const QList<SettingValue> &values)
{
    makeSettingsDirectory();
    const QString path = settingsFile(appName);
    if (holdsSecret(appName))
        ensurePrivateFile(appName, path);
    QSettings s(path, QSettings::IniFormat);
    for (const SettingValue &v : values)
        s.setValue(v.section + u'/' + v.key, v.value);
    s.sync();
}

// ---------------------------------------------------------------------------------------
// Conversions

namespace {

// Passed as the default so a converter can tell an absent key from a stored value; it starts with
// a control character that a stored value is not expected to hold.
const QString kAbsent = QStringLiteral("\x01absent");

void reportBadSetting(const QString &appName, const QString &section, const QString &key, const QString &value,
                      const QString &usedDefault)
{
    WriteCommLog(kRelayon,
                 QStringLiteral("Invalid setting ") + appName + u'/' + section + u'/' + key + QStringLiteral(": \"")
                     + value + QStringLiteral("\"; the default \"") + usedDefault + QStringLiteral("\" is used."),
                 kLogError, kRelayon, kRelayon);
}

bool parseInteger(const QString &text, qint64 &out)
{
    bool ok = false;
    // Base-10 parse after trimming: " 42 " gives 42, while "12abc", "1.5" and an empty text fail.
    out = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

QString settingText(const QString &appName, const QString &section, const QString &key, const QString &defaultValue)
{
    return ReadSetting(appName, section, key, defaultValue);
}

qint16 settingNumber(const QString &appName, const QString &section, const QString &key, qint16 defaultValue)
{
    const QString v = ReadSetting(appName, section, key, kAbsent);
    if (v == kAbsent)
        return defaultValue;
    qint64 n = 0;
    // E.g. "40000" parses but is above 32767, so it is logged and the default returned; after this
    // check the cast below cannot wrap.
    if (!parseInteger(v, n) || n < -32768 || n > 32767) {
        reportBadSetting(appName, section, key, v, QString::number(defaultValue));
        return defaultValue;
    }
    return qint16(n);
}

bool settingBoolean(const QString &appName, const QString &section, const QString &key, bool defaultValue)
{
    const QString v = ReadSetting(appName, section, key, kAbsent);
    if (v == kAbsent)
        return defaultValue;
    const QString t = v.trimmed();
    // The words are compared without case, so "TRUE" and "false" work; any other text must be a
    // whole number, where "-1" gives true and "yes" is logged and gives the default.
    if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    qint64 n = 0;
    if (!parseInteger(t, n)) {
        reportBadSetting(appName, section, key, v, defaultValue ? QStringLiteral("True") : QStringLiteral("False"));
        return defaultValue;
    }
    return n != 0;
}

QString settingPort(const QString &appName, const QString &section, const QString &key, const QString &defaultValue)
{
    const QString v = ReadSetting(appName, section, key, kAbsent);
    if (v == kAbsent)
        return defaultValue;
    qint64 n = 0;
    if (!parseInteger(v, n) || n < 1 || n > 65535) {
        reportBadSetting(appName, section, key, v, defaultValue);
        return defaultValue;
    }
    // The number is written out again, so a stored " 0080 " comes back as "80".
    return QString::number(n);
}

qint64 settingInRange(const QString &appName, const QString &section, const QString &key, qint64 min, qint64 max,
                      qint64 defaultValue)
{
    const QString v = ReadSetting(appName, section, key, kAbsent);
    if (v == kAbsent)
        return defaultValue;
    qint64 n = 0;
    if (!parseInteger(v, n) || n < min || n > max) {
        reportBadSetting(appName, section, key, v, QString::number(defaultValue));
        return defaultValue;
    }
    return n;
}

int settingInterval(const QString &appName, const QString &section, const QString &key, int defaultValue)
{
    // The range 1 to 65535 is checked before the cast, so the value always fits an int.
    return int(settingInRange(appName, section, key, 1, 65535, defaultValue));
}

const QList<NumberSetting> &numberSettings()
{
    // The two Monitor entries accept 0; every other entry starts at 1.
    static const QList<NumberSetting> settings{
        {QStringLiteral("Connection"), QStringLiteral("RequestPort"), 1, 65535},
        {QStringLiteral("Connection"), QStringLiteral("ResultPort"), 1, 65535},
        {QStringLiteral("Connection"), QStringLiteral("MaxConnections"), 1, 32767},
        {QStringLiteral("Connection"), QStringLiteral("IdleTimeout"), 1, 32767},
        {QStringLiteral("Connection"), QStringLiteral("MaxHeldMiB"), 1, 32767},
        {QStringLiteral("Options"), QStringLiteral("txtTimer"), 1, 65535},
        {QStringLiteral("Directory"), QStringLiteral("SettleTime"), 1, 65535},
        {QStringLiteral("Monitor"), QStringLiteral("Port"), 0, 65535},
        {QStringLiteral("Monitor"), QStringLiteral("DatabaseCheck"), 0, 86400},
    };
    return settings;
}

QString numberSettingProblem(const QString &appName, const NumberSetting &setting)
{
    const QString v = ReadSetting(appName, setting.section, setting.key, kAbsent);
    qint64 n = 0;
    // Absent keys pass, as does any value inside the range; e.g. MaxConnections "0" gives:
    // Connection/MaxConnections is "0": not a number from 1 to 32767.
    if (v == kAbsent || (parseInteger(v, n) && n >= setting.min && n <= setting.max))
        return QString();
    return setting.section + u'/' + setting.key + QStringLiteral(" is \"") + v + QStringLiteral("\": not a number from ")
           + QString::number(setting.min) + QStringLiteral(" to ") + QString::number(setting.max);
}

QString settingDirectory(const QString &appName, const QString &section, const QString &key)
{
    const QString v = ReadSetting(appName, section, key, kAbsent);
    // A blank or spaces-only value falls back to the program's directory like an absent one; any
    // other value is returned untrimmed and without checking that it exists.
    if (v == kAbsent || v.trimmed().isEmpty())
        return programDirectory();
    return v;
}
