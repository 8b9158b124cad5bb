// The alarm sound: one player for every ring, so hours of alarm on a server without a sound
// card (where playback never starts) hold no more than one ring does.

#include "AlarmSound.h"
#include "CommLog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

class TestAlarm : public QObject {
    Q_OBJECT
private slots:
    void missingSoundPlaysNothing();
    void oneRingOrAThousandHoldTheSame();
};

void TestAlarm::missingSoundPlaysNothing()
{
    QFile::remove(QDir(programDirectory()).filePath("ringout.wav"));
    AlarmSound alarm;
    alarm.play();
    QCOMPARE(alarm.plays(), 0);
    QCOMPARE(alarm.children().size(), 0);
}

void TestAlarm::oneRingOrAThousandHoldTheSame()
{
    // A short silent wave file: 44-byte header and 800 samples of 8-bit mono at 8 kHz.
    QByteArray wav = "RIFF";
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    wav += le32(36 + 800) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) + le16(1) + le16(8)
           + "data" + le32(800) + QByteArray(800, char(0x80));
    QFile f(QDir(programDirectory()).filePath("ringout.wav"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(wav);
    f.close();

    AlarmSound alarm;
    alarm.play();
    const qsizetype held = alarm.children().size();
    QVERIFY(held <= 1);
    for (int i = 0; i < 1000; ++i) {
        alarm.play();
        QCoreApplication::processEvents();
    }
    QCOMPARE(alarm.plays(), 1001);
    QCOMPARE(alarm.children().size(), held);
}

RELAYON_TEST_MAIN(TestAlarm)
#include "tst_alarm.moc"
