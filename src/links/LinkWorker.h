#pragma once
// The workstation links' own thread: every socket of the links lives here, so that receiving,
// framing, storing and acknowledging never wait on the database or on a window. What the links
// need of the rest of the program crosses over as queued signals (a stored file for the result
// poll, the request poll on, a new control id wanted) or through the thread-safe message box,
// logs and server monitor. WorkstationLinks, on the application's thread, drives it.
//
// A turn of this thread's event loop takes what every connection received, writes each message
// to a temporary file, then, at the end of the turn, makes them durable together
// (ResultFileBatch) and only then answers each: "AA" for a message whose file and name are on
// the disk, "AE" for one that could not be stored. Answers on one connection keep the order of
// its messages; a message without a control id waits for a new one from the database (the
// application's thread asks for it) without holding up the other connections. A frame that is
// refused (empty, or no message) is answered "AE" with a control id made here: a flood of them
// costs the database nothing.

#include "FrameReader.h"
#include "ResultFiles.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

// What the links read of the settings, taken on the application's thread and handed over.
struct LinkSettings {
    bool fileMode = false;
    QString hostIP;
    QString requestPort;
    QString resultPort;
    QString resultDir;
    QString programDir;
    QString messageTypeACK;
    QString lisId;
    QString hl7Version;
    QString accAckType;
    QString appAckType;
    int retryInterval = 10000;  // tmrTimer
    int watchInterval = 2000;   // tmrConnect
    int listenInterval = 4000;  // tmrListen
    int refusalMemoryMs = 60000; // a refused address is told once in this time, and then forgotten

    // Who may connect to the result port, and within what bounds (Connection/...).
    QString listenAddress;        // ListenAddress: empty, every interface
    bool checkPeers = true;       // CheckPeers: only the host, the workstations, AllowedPeers
    QStringList allowedPeers;     // AllowedPeers, and the laboratory host
    QStringList workstationNames; // the active workstations' computer names (resolved)
    int maxConnections = 64;      // MaxConnections
    int idleTimeoutMs = 300000;   // IdleTimeout (seconds): a connection holding half a message
    int messageTimeoutMs = 60000; // MessageTimeout (seconds): the most one message may take to come whole
    qint64 maxHeldBytes = 256LL * 1024 * 1024; // MaxHeldMiB: bytes held across connections
    // TLS on the result port when a certificate and key are set; a client certificate signed
    // by TlsClientCA required when that is set; TLS on the outbound link with TlsOutbound.
    QString tlsCertificate;
    QString tlsKey;
    QString tlsClientCA;
    bool tlsOutbound = false;
    QString tlsOutboundCA;

    static LinkSettings fromGlobals(); // on the application's thread
};

// One workstation chosen in the connect dialog, as the monitoring endpoint shows it.
struct WorkstationStatus {
    QString name;           // its computer name
    bool connected = false; // its link to the host's request port is up
    qint64 lastMessage = 0; // ms since the epoch: the last message from it (0: none yet)
};

// What the application's thread may read of the links at any time.
struct LinkState {
    std::atomic<bool> listening{false};
    std::atomic<int> port{0};
    std::atomic<int> inbound{0};
    std::atomic<quint64> bytesReceived{0};
    std::atomic<quint64> acknowledged{0};       // "AA" sent
    std::atomic<quint64> refused{0};            // "AE" sent
    std::atomic<quint64> messagesReceived{0};   // frames on every connection
    std::atomic<int> linkReported{0};           // LinkReported: the outbound link's success said
    std::atomic<quint64> refusedPeers{0};       // connections refused: not allowed, over the limit
    std::atomic<int> refusalsRemembered{0};     // addresses whose refusal was told within the minute
    std::atomic<quint64> closedForBounds{0};    // connections closed: idle, too much held
    std::atomic<qint64> heldBytes{0};           // bytes held across the connections
    std::atomic<quint64> failedHandshakes{0};   // TLS handshakes failed, stalled or cut off

    // The chosen workstations, in the order of the workstation query; written on the links'
    // thread, copied under the lock.
    QList<WorkstationStatus> workstations() const
    {
        QMutexLocker lock(&m_workstationsLock);
        return m_workstations;
    }
    template <typename F>
    void changeWorkstations(F &&f)
    {
        QMutexLocker lock(&m_workstationsLock);
        f(m_workstations);
    }

private:
    mutable QMutex m_workstationsLock;
    QList<WorkstationStatus> m_workstations;
};

struct WorkstationRow {
    QString computerName;
    QString socketNum;
    QString sectionId;
    bool chosen = false;
};

class LinkWorker : public QObject {
    Q_OBJECT
public:
    explicit LinkWorker(LinkState &state);
    ~LinkWorker() override;

    // All of these run on the links' thread (WorkstationLinks invokes them there).
    void setUp(const LinkSettings &settings, const QList<WorkstationRow> &rows);
    void applySettings(const LinkSettings &settings);
    void connectTo(int index);
    void listen();
    // Closes every link with its "has been closed!" report, then takes everything down.
    void disconnectAll();
    void teardown();
    // The new control id asked for with controlIdWanted.
    void controlIdTaken(quint64 token, const QString &id);

    // The acknowledgement of a message with this control id (AckCode "AA" or "AE"), as the
    // pieces it is sent in: with MSH-10 and MSA-2 the ids given, the message time given.
    static QByteArrayList ackPieces(const LinkSettings &s, const QByteArray &mshControlId,
                                    const QByteArray &msaControlId, const QByteArray &ackCode,
                                    const QByteArray &messageTime);
    // MSH-10 of a received message's first line (up to its first CR); empty when it has
    // fewer than ten fields or no CR.
    static QByteArray controlIdOf(const QByteArray &message);
    // Whether a frame's header line holds a field besides its separators and encoding characters.
    static bool headerHasFields(const QByteArray &frame);

signals:
    void requestPoll(bool on);
    void stored(const QStringList &paths); // a turn's received messages are in the result directory
    void changed();                         // set up, a connection accepted or closed, torn down
    void controlIdWanted(quint64 token);

private:
    struct Ack {
        int entry = -1;            // in the turn's batch
        QByteArray controlId;      // the received one (MSA-2; MSH-10 unless empty)
        QByteArray newControlId;   // MSH-10 of a message without one, once taken
        quint64 token = 0;         // the request for newControlId, once made
        bool ready = false;        // the batch was committed
        bool stored = false;
    };
    struct Link {
        bool inbound = true;
        QTcpSocket *socket = nullptr;
        FrameReader reader;
        QString address;   // remote address
        QString port;      // remote port
        QString localPort; // the result port (inbound)
        QString source;    // address, " [", port and "]:"
        qint64 outside = 0;     // bytes dropped outside a message, since the last report
        qint64 interrupted = 0; // bytes of messages cut off by the start of another
        bool discardTold = false;
        std::deque<Ack> acks;
        std::deque<qint64> unsent; // acknowledgements (their bytes) still in the socket's buffer
        bool paused = false;       // not read until its acknowledgements drain
        std::deque<QByteArray> backlog; // whole frames read but not yet taken (a turn takes a few)
        qint64 lastData = 0;       // ms, monotonic: when bytes last came
        qint64 accepted = 0;       // ms, monotonic: when the connection was accepted
        qint64 halfSince = 0;      // ms, monotonic: when the unfinished message began (0: none)
        quint64 whole = 0;         // frames received whole
        qint64 lastAnswer = 0;     // ms, monotonic: when it was last answered
    };
    struct Workstation {
        WorkstationRow row;
        std::unique_ptr<Link> link; // the outbound link to the host's request port
        QTimer *tmrTimer = nullptr;   // retries after a socket error
        QTimer *tmrConnect = nullptr; // watches the link once it has connected
        QTimer *tmrListen = nullptr;  // keeps the result port listening
        bool peerClosed = false;
    };

    void outboundConnected(int index);
    void outboundError(int index, int code, const QString &description);
    void watchTick(int index);
    void watchAccepting();
    void acceptConnections();
    void received(Link *link);
    void inboundError(Link *link, QAbstractSocket::SocketError error);
    void inboundClosed(Link *link);
    void dropInbound(Link *link);
    bool reportDiscards(Link *link, const QString &who);
    void storeFrame(Link *link, QByteArray frame);
    void takeFrames(Link *link);
    void takeBacklogs();
    void refuseFrame(Link *link, const QByteArray &frame, const QString &why);
    bool admit(qintptr descriptor);
    Link *givingWay(QString *why);
    void sweep();
    void closeLink(Link *link, const QString &why);
    void tellDiscards(Link *link, const QString &who, bool closing);
    QString who(Link *link) const;
    bool tlsReady(QString *why);
    void resolveWorkstations();
    void abortLookups();
    Q_SLOT void hostLookedUp(const QHostInfo &info);
    void endTurn();
    void answer(Link *link);
    void send(Link *link, const QByteArrayList &pieces);
    void show(const QString &source, const QString &text);
    void publish();
    // The monitoring view of the workstations: the set chosen, a link up or down, a message
    // from a workstation (an outbound link's, or one from an address a workstation has).
    void publishWorkstations();
    void workstationConnected(int index, bool connected);
    void messageFrom(Link *link);

    LinkState &m_state;
    LinkSettings m_settings;
    QList<QHostAddress> m_allowed;           // who may connect, once resolved
    struct HostLookup {
        QString name;
        bool workstation = false; // a workstation's computer name, else a listed peer's
    };
    QHash<int, HostLookup> m_lookups;        // the host lookups under way, by their ids
    QHash<QString, qint64> m_refusalTold;    // address -> when a refusal was last logged (within the minute)
    QTimer *m_sweep = nullptr;               // idle connections and the bytes held
    std::vector<std::unique_ptr<Workstation>> m_workstations;
    QHash<QString, QStringList> m_workstationAddresses; // address -> workstations (their names resolved)
    class ResultPortServer *m_resultPort = nullptr;
    std::vector<std::unique_ptr<Link>> m_inbound;
    ResultFileBatch m_batch;
    struct Received {
        Link *link;
        int entry;
    };
    QList<Received> m_turn; // the messages of this turn, in order
    QTimer *m_endTurn = nullptr;
    QTimer *m_nextTurn = nullptr;    // takes what the backlogs hold, after the other sockets had their say
    QHash<quint64, Link *> m_wanted; // control id requests under way
    QSet<Link *> m_answerLater;      // refused frames of this turn to answer
    quint64 m_lastToken = 0;
};
