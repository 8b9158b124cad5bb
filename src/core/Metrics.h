#pragma once
// What the program has done since it started, counted where it happens and read by the
// monitoring endpoint (src/monitor/). Every counter is atomic: the workstation links count on
// their own thread, everything else on the application's. Counters only grow; a moment is the
// time of the last such event (milliseconds since the epoch, 0: not yet).
//
// The links' own counters (messages received, "AA" and "AE" sent) and each workstation's state
// are in LinkState; the files waiting in the directories are looked at when they are asked for.

#include <QtGlobal>

#include <atomic>

namespace metrics {

// Why a result or completion file was set aside into "failed".
enum SetAsideReason {
    kRefused,     // the intake refused its content
    kTooLarge,    // larger than a message may be
    kNotAMessage, // empty, or no HL7 message (no header, not text)
    kNotAFile,    // a link, a directory or another kind of entry, set aside unread
    kSetAsideReasons
};

struct Intake {
    std::atomic<quint64> taken{0};  // files read and handed to the intake (a retried file again)
    std::atomic<quint64> stored{0}; // files whose content is in the database
    std::atomic<quint64> setAside[kSetAsideReasons] = {};
    std::atomic<qint64> lastStored{0};
};

struct Counters {
    Intake results;
    Intake completions;
    std::atomic<quint64> ordersWritten{0}; // order files in the request directory, request marked
    std::atomic<quint64> cancelsSent{0};   // of those, cancel messages (ORC-1 "CA")
    std::atomic<qint64> lastOrder{0};
    std::atomic<quint64> statementsFailed{0}; // statements the database refused or could not run
    std::atomic<quint64> reconnections{0};    // the connection restored after a failure
    // The outcome of the last test of the server (a new connection with the stored
    // parameters): -1 none yet, 0 it did not answer, 1 it answered; and when it ended.
    std::atomic<int> databaseAnswered{-1};
    std::atomic<qint64> databaseTested{0};
};

Counters &counters();

qint64 nowMs();

// The call sites' one-liners.
void fileTaken(bool completion);
void fileStored(bool completion);
void fileSetAside(bool completion, SetAsideReason reason);
void orderWritten(bool cancel);
void statementFailed();
void reconnected();
void serverTested(bool answered);

} // namespace metrics
