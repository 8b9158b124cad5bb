#pragma once
// The laboratory workstation links (socket mode): for every workstation chosen in the connect
// dialog an outbound link to gblHostIP:gblRequestPort with its retry (tmrTimer), watch
// (tmrConnect) and listen (tmrListen) timers, and one listening socket on gblResultPort that
// accepts the workstations' own connections.
//
// The sockets live on a thread of their own (LinkWorker): receiving, framing, storing and
// acknowledging never wait on the database or on a window. Every connection cuts its bytes into
// messages with its own FrameReader (VT ... FS CR). A message received on an accepted
// connection is written to the result directory before its acknowledgement goes out: "AA" once
// its file and name are on the disk, "AE" when it could not be stored, so the workstation sends
// it again. A message received on an outbound link is stored without acknowledgement. The
// acknowledgement's time comes from the ServerClock (refreshed every minute while the links
// are up) and its control id is the received message's; only a message without one waits for
// a new id from the laboratory's counter, which this object asks the database for.
//
// This object is the links' face on the application's thread: it reads the workstation table,
// hands the settings to the links' thread and passes on what happens there. It belongs to the
// application; the message window's polls and the window itself are reached through the hooks.

#include "LinkWorker.h"

#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

class WorkstationLinks : public QObject {
    Q_OBJECT
public:
    // The statement of the workstation query, word for word.
    static const QString kWorkstationsSql;

    explicit WorkstationLinks(QObject *parent = nullptr);
    ~WorkstationLinks() override;

    // The connect dialog's choice: "Y" or "N" per row of the workstation query, in its order.
    QStringList choices;

    // Intervals of the per-workstation timers (tests shorten them).
    int retryInterval = 10000;
    int watchInterval = 2000;
    int listenInterval = 4000;
    int clockInterval = 60000;
    int refusalMemory = 60000; // a refused address is told at most once in this time

    // Set by the application.
    std::function<void(bool)> requestPoll;  // tmrGetRequests on (True) or off
    std::function<void()> stopPolls;        // the four polling timers off
    std::function<void()> closeMessageWindow;

    // getLISWorkStations: the workstation query, then ConnectToWorkStation for every chosen row.
    void getLISWorkStations();
    void ConnectToWorkStation(int index);
    void ListenResultPort(int index);
    // The acknowledgement of a message with this control id (AckCode "AA" or "AE"), with the
    // settings as loaded.
    static QByteArray ackMessage(const QString &controlId, const QString &ackCode);
    static QString GetMsgControlId(const QString &text);
    void DisconnectToWorkStation();
    // The settings were loaded again: the links use them from their next message on.
    void settingsChanged();

    bool LinksUp() const { return m_linksUp; }
    int WorkstationCount() const { return m_workstationCount; }
    int LinkReported() const { return m_state.linkReported; }
    bool isListening() const { return m_state.listening; }
    int inboundCount() const { return m_state.inbound; }
    quint16 listeningPort() const { return quint16(m_state.port.load()); }
    quint64 bytesReceived() const { return m_state.bytesReceived; } // on every connection, since creation
    const LinkState &state() const { return m_state; }

signals:
    void messageStored(const QString &path); // a received message is in the result directory
    void linksChanged();                     // set up, a connection accepted or closed, torn down

private:
    LinkWorker &worker(); // started on first use
    // Runs f on the links' thread and waits for it.
    template <typename F>
    void onLinks(F &&f);
    void stopThread();

    LinkState m_state;
    QThread *m_thread = nullptr;
    LinkWorker *m_worker = nullptr;
    QTimer m_clock; // refreshes the ServerClock while the links are up
    bool m_linksUp = false;
    int m_workstationCount = 0;
};
