/*
 * Defines the process-wide values declared in Globals.h, with their starting values. The values
 * held from the settings keep these defaults until LoadSettings sets them.
 */
#include "Globals.h"
#include "UserSession.h"

std::unique_ptr<UserSession> gblUser;
bool gblLoggedIn = false;
bool gblStopProcessing = false;
qint16 gblMsgCount = 0;
bool gblWorkstationsFound = true;
bool gblConnectRequested = false;

QList<RevenueInfo> gblRevenues;
// -1: the revenue table starts empty, with no last row.
qint16 gblRevenueMax = -1;

qint16 gblAlwaysShowWindow = 1;
bool gblAutoStart = false;
bool gblConnectionMode = false;
QString gblRequestDir;
QString gblResultDir;
bool gblAlarmEnabled = false;
bool gblMoveFile = false;
QString gblMoveFileDir;
bool gblAutoReconnect = false;
QString gblLISId = QStringLiteral("ZAZ_LAB");
bool gblNumericMsgControlId = false;
QString gblHL7Version = QStringLiteral("2.3");
QString gblResultPort = QStringLiteral("1987");
QString gblMessageTypeACK = QStringLiteral("ORM^O01");
QString gblAppAckType = QStringLiteral("AL");
QString gblAccAckType = QStringLiteral("ER");
QString gblHostIP;
QString gblRequestPort = QStringLiteral("1988");
QString gblCompletedDir;
qint16 gblChkLIS = 1;
qint16 gblChkRIS = 1;

bool gblSigningIn = false;

QString gblRequestNum;
QString gblHospNum;
QString gblPatientName;

QString gblMsgCtrlID;
// Both start False: no request file has failed yet.
bool gblGenerateFailed = false;
bool gblEditGenerateFailed = false;
bool gblSkipHL7 = false;

// Starts at 0: no close image is under the pointer or pressed.
qint16 CloseButtonState = 0;
