#pragma once
// The windowed program over a demo hospital on disk: the hospital as the session's connection,
// the windows installed and the main window up and active. A test starts it in initTestCase
// and stops it in cleanupTestCase.

#include "EmbeddedConnection.h"
#include "Hospital.h"
#include "MainWindow.h"
#include "SessionConnection.h"
#include "Windows.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct MainWindowFixture {
    QTemporaryDir dir;
    std::unique_ptr<EmbeddedConnection> db;
    MainWindow *main = nullptr;

    // A failure here fails the calling test function (QVERIFY returns from this one only).
    void start()
    {
        hospitaldb::Hospital::create(dir.path(), true);
        db = std::make_unique<EmbeddedConnection>(dir.path());
        setSessionConnectionOverride(db.get());
        windows::install();
        main = windows::mainWindow();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
    }

    void stop()
    {
        windows::closeAll();
        setSessionConnectionOverride(nullptr);
    }
};
