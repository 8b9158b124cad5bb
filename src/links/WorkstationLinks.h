#pragma once
// The laboratory workstation links (socket mode): for every workstation chosen in the connect
// dialog an outbound link to gblHostIP:gblRequestPort with its retry (tmrTimer), watch
// (tmrConnect) and listen (tmrListen) timers, and one listening socket on gblResultPort that
// accepts the workstations' own connections.
//
// Every connection cuts its bytes into messages with its own FrameReader (VT ... FS CR).
// A message received on an accepted connection is written to the result directory
// (SaveResultHL7File) before its acknowledgement goes out: "AA" once the file is complete,
// "AE" when it could not be stored, so the workstation sends it again. A message received
// on an outbound link is stored without acknowledgement. Nothing here waits on the
// database: the acknowledgement's time comes from the ServerClock (refreshed every minute
// while the links are up) and its control id is the received message's; only a message
// without one takes a new id from the laboratory's counter.
//
// What the links show goes to the message box without yielding to the event loop; what they
// log is written once per event-loop turn (CommLogBuffer), so neither limits the rate.
//
// The engine belongs to the application; the message window's polls and the window itself
// are reached through the hooks below.

#include "FrameReader.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class WorkstationLinks : public QObject {
    Q_OBJECT
public:
    // The statement of the workstation query, word for word.
    static const QString kWorkstationsSql;

    // One workstation row of the last getLISWorkStations, with its outbound link.
    struct Workstation {
        QString computerName;
        QString socketNum;
        QString sectionId;
        bool chosen = false;
        QTcpSocket *wsSocket = nullptr;
        QTimer *tmrTimer = nullptr;   // 10000 ms: retries after a socket error
        QTimer *tmrConnect = nullptr; // 2000 ms: watches the link once it has connected
        QTimer *tmrListen = nullptr;  // 4000 ms: keeps the result port listening
        FrameReader reader;
        bool peerClosed = false;   // the host closed the link (the watch says so)
        bool discardLogged = false; // bytes outside a frame: one error record per link
    };

    // One connection accepted on the result port.
    struct Inbound {
        QTcpSocket *socket = nullptr;
        FrameReader reader;
        QString address;   // remote address
        QString port;      // remote port
        QString localPort; // the result port
        QString source;    // address, " [", port and "]:"
        bool discardLogged = false;
    };

    explicit WorkstationLinks(QObject *parent = nullptr);
    ~WorkstationLinks() override;

    // The connect dialog's choice: "Y" or "N" per row of the workstation query, in its order.
    QStringList choices;

    // Intervals of the per-workstation timers (tests shorten them).
    int retryInterval = 10000;
    int watchInterval = 2000;
    int listenInterval = 4000;
    int clockInterval = 60000;

    // Set by the application.
    std::function<void(bool)> requestPoll;  // tmrGetRequests on (True) or off
    std::function<void()> stopPolls;        // the four polling timers off
    std::function<void()> closeMessageWindow;

    // getLISWorkStations: the workstation query, then ConnectToWorkStation for every chosen row.
    void getLISWorkStations();
    void ConnectToWorkStation(int index);
    void ListenResultPort(int index);
    // The acknowledgement of a message with this control id (AckCode "AA" or "AE").
    static QByteArray ackMessage(const QString &controlId, const QString &ackCode);
    static QString GetMsgControlId(const QString &text);
    void DisconnectToWorkStation();

    bool LinksUp() const { return m_linksUp; }
    int WorkstationCount() const { return int(m_workstations.size()); }
    int LinkReported() const { return m_linkReported; }
    Workstation &workstation(int index) { return *m_workstations[size_t(index)]; }
    const QTcpServer &resultPort() const { return m_resultPort; }
    int inboundCount() const { return int(m_inbound.size()); }
    quint16 listeningPort() const { return m_resultPort.serverPort(); }
    quint64 bytesReceived() const { return m_bytesReceived; } // on every connection, since creation

signals:
    void messageStored(const QString &path); // a received message is in the result directory
    void linksChanged();                     // set up, a connection accepted or closed, torn down

private:
    void createWorkstation(const QString &computerName, const QString &socketNum, const QString &sectionId,
                           bool chosen);
    void teardown();
    void outboundConnected(int index);
    void outboundError(int index, int code, const QString &description);
    void outboundData(int index);
    void watchTick(int index);
    void acceptConnections();
    void inboundData(Inbound *in);
    void inboundError(Inbound *in, QAbstractSocket::SocketError error);
    void inboundClosed(Inbound *in);
    void dropInbound(Inbound *in);
    // Logs what a reader dropped (one error record per connection) and closes the connection
    // for an oversized frame. Returns False when the connection was closed.
    bool reportDiscards(FrameReader &reader, bool &logged, const QString &who, QTcpSocket *socket);
    void storeFrame(const QByteArray &frame, const QString &source, const QString &socketText,
                    const QString &receiver, Inbound *ackTo);
    void show(const QString &source, const QString &text);
    QString outboundPort() const;

    std::vector<std::unique_ptr<Workstation>> m_workstations;
    QTcpServer m_resultPort;
    std::vector<std::unique_ptr<Inbound>> m_inbound;
    QTimer m_clock; // refreshes the ServerClock while the links are up
    bool m_linksUp = false;
    int m_linkReported = 0;
    quint64 m_bytesReceived = 0;
};
