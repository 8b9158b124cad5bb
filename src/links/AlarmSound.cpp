/*
 * Plays ringout.wav from the program's directory on each call that finds the file, counting it;
 * with Qt Multimedia, one effect is created at the first play and reused for every call after.
 */
#include "AlarmSound.h"

#include "CommLog.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#ifdef RELAYON_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif

AlarmSound::AlarmSound(QObject *parent)
    : QObject(parent)
{
}

AlarmSound::~AlarmSound() = default;

void AlarmSound::play()
{
    const QString wav = QDir(programDirectory()).filePath(QStringLiteral("ringout.wav"));
    if (!QFile::exists(wav))
        return;
    // Counted before playback, so plays() also counts calls in builds without Qt Multimedia.
    ++m_plays;
#ifdef RELAYON_HAVE_MULTIMEDIA
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setSource(QUrl::fromLocalFile(wav));
    }
    // Still playing the last ring: this one is not queued behind it.
    if (!m_effect->isPlaying())
        m_effect->play();
#endif
}
