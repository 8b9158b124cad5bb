/*
 * Keeps three client on/off options in one shared instance, read from the "Options" settings as
 * chkClient0 to chkClient2 by load() at construction and written back as "1" or "0" by store();
 * setClient and load emit changed() so bound controls follow.
 */
#include "ClientOptions.h"
#include "Settings.h"

ClientOptions &ClientOptions::instance()
{
    static ClientOptions options; // the program's client options from the settings; the control panel binds to them
    return options;
}

ClientOptions::ClientOptions()
{
    load();
}

void ClientOptions::setClient(int index, bool on)
{
    // An index outside 0 to 2, or an unchanged value, emits nothing.
    if (index < 0 || index >= 3 || m_client[index] == on)
        return;
    m_client[index] = on;
    emit changed();
}

void ClientOptions::load()
{
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = ReadSetting(kAppProgram, QStringLiteral("Options"),
                                  QStringLiteral("chkClient") + QString::number(i), QStringLiteral("0"))
                          .trimmed()
                          .toInt(&ok);
        // Only text that trims and parses to 1 is on: " 1 " is on, while "2" or "yes" is off.
        m_client[i] = ok && v == 1;
    }
    emit changed();
}

void ClientOptions::store()
{
    for (int i = 0; i < 3; ++i)
        WriteSetting(kAppProgram, QStringLiteral("Options"), QStringLiteral("chkClient") + QString::number(i),
                     m_client[i] ? QStringLiteral("1") : QStringLiteral("0"));
}
