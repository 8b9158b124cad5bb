#pragma once
// The alarm: "ringout.wav" of the program's directory, played once per call without waiting
// for it to end; nothing when the file is missing. One player serves every call, so an alarm
// that sounds every 2000 ms for hours (on a server without a sound card, where playback never
// starts) holds no more memory than one that sounds once.

#include <QObject>

class QSoundEffect;

class AlarmSound : public QObject {
    Q_OBJECT
public:
    explicit AlarmSound(QObject *parent = nullptr);
    ~AlarmSound() override;

    void play();
    int plays() const { return m_plays; } // calls that found the file

private:
    QSoundEffect *m_effect = nullptr; // created at the first play (stays null without Qt Multimedia)
    int m_plays = 0;
};
