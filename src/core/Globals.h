#pragma once
// Process-wide state: written on the user-interface thread only, alive for the whole process.

#include "RevenueTable.h"

#include <QList>
#include <QString>

#include <memory>

class UserSession;

inline const QString kProgramTitle = QStringLiteral("KALDRA HL7 Relayon");
inline const QString kProgramVersion = QStringLiteral("8.1.462");
// Source texts of the message box.
inline const QString kSourceRelayon = QStringLiteral("RELAYON: ");
inline const QString kRelayon = QStringLiteral("RELAYON");

// The signed-in session; its connection is the program's only database connection.
extern std::unique_ptr<UserSession> gblUser;
extern bool gblLoggedIn;
extern bool gblStopProcessing;
extern qint16 gblMsgCount;
extern bool gblWorkstationsFound;
extern bool gblConnectRequested;

// The radiology revenue table and the index of its last row (-1 when empty).
extern QList<RevenueInfo> gblRevenues;
extern qint16 gblRevenueMax;

// Values held from the settings (LoadSettings).
extern qint16 gblAlwaysShowWindow;
extern bool gblAutoStart;
extern bool gblConnectionMode; // True: file transfer; False: socket
extern QString gblRequestDir;
extern QString gblResultDir;
extern bool gblAlarmEnabled;
extern bool gblMoveFile;
extern QString gblMoveFileDir;
extern bool gblAutoReconnect;
extern QString gblLISId;
extern bool gblNumericMsgControlId;
extern QString gblHL7Version;
extern QString gblResultPort;
extern QString gblMessageTypeACK;
extern QString gblAppAckType;
extern QString gblAccAckType;
extern QString gblHostIP;
extern QString gblRequestPort;
extern QString gblCompletedDir;
extern qint16 gblChkLIS;
extern qint16 gblChkRIS;

// True while Login runs (its sign-in dialog may be open): the engines have no session then.
extern bool gblSigningIn;

// What HandleInput leaves for the message window when it files a processed result: emptied at
// the start of every call, set only when a result was stored.
extern QString gblRequestNum;
extern QString gblHospNum;
extern QString gblPatientName;

// The message control id of the last header built (GetMSH).
extern QString gblMsgCtrlID;
// Set False once the request file is written, True by a failure; otherwise unchanged.
extern bool gblGenerateFailed;     // GenerateHL7File
extern bool gblEditGenerateFailed; // GenerateEditHL7File
// Set by GetHL7 when the item filters skip the request: it is marked without a file.
extern bool gblSkipHL7;

// The close images of the code-table windows and the connect dialog: 0 normal, 1 the pointer
// is over one, 2 one is pressed. Only one window is under the pointer at a time, so one value
// serves them all (CloseImage moves it).
extern qint16 CloseButtonState;
