#pragma once
// The monitoring endpoint: a small HTTP server on the loopback address that on-call staff's
// monitoring reads (settings "[Monitor]" of the program's settings: Enabled, Address, Port,
// DatabaseCheck).
//
//   GET /health    200 and a small JSON body when the program is ready: signed in, the database
//                  answering, the polls running and, in socket mode, the result port
//                  listening; 503 with the same body, naming what is wrong, otherwise.
//   GET /metrics   the counters in the Prometheus text format.
//
// Anything else is 404. No answer holds patient data: counts, times, states and the
// workstations' computer names only.
//
// It answers on a thread of its own and never waits on the application's thread: a turn of
// the result poll or a sign-in that waits for its server leaves a scrape answered. Every
// answer is made of atomic values: the counters (metrics::counters, LinkState), and what only
// the application's thread can read (signed in, the polls running, the mode, the links), which
// that thread publishes between its units of work (publish()); a held thread leaves the last
// of them. It never runs a statement: "the database answering" is the outcome of the last test
// of the server (a new connection with the stored parameters, on a thread of its own, every
// DatabaseCheck seconds and at every reconnection attempt). Nor does it read the result and
// completed directories: the files waiting there are what the polls and the links know of them
// (metrics::waiting).

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QHttpServer;
class QThread;
struct LinkState;

class MonitorServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 9755;

    struct Settings {
        bool enabled = true;
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = kDefaultPort;
        int databaseCheckSeconds = 10; // 0: only the reconnection's tests
        static Settings load();
    };

    // What the endpoint reads of the program, set by the composition root; called on the
    // application's thread only (publish()).
    struct Sources {
        std::function<bool()> pollsRunning;
        std::function<const LinkState *()> links; // null before the links are made
    };

    explicit MonitorServer(Sources sources, QObject *parent = nullptr);
    ~MonitorServer() override;

    // Listens as the settings say; false (with the reason in the error log) when it cannot.
    bool start(const Settings &settings);
    quint16 port() const { return m_port; }

    // The answers (on any thread), from what was last published.
    QJsonObject health(bool *ready) const;
    QByteArray metricsText() const;

    // Publishes what the answers read of the application's thread; on that thread, at start
    // and every kPublishMs while its event loop runs.
    void publish();
    static constexpr int kPublishMs = 100;

private:
    void probeDatabase();
    void stopEndpoint();

    // Written by publish(), read by the endpoint's thread.
    struct Published {
        std::atomic<bool> signedIn{false};
        std::atomic<bool> pollsRunning{false};
        std::atomic<bool> fileMode{false};
        std::atomic<const LinkState *> links{nullptr}; // the links live as long as the application
    };

    Sources m_sources;
    Published m_published;
    QTimer m_publish;
    bool m_storedFileMode = false; // the mode the settings name, for the time before the sign-in
    // The endpoint's thread, and the server that lives and answers there.
    std::unique_ptr<QThread> m_thread;
    QObject *m_endpoint = nullptr; // the thread's context, parent of the server
    quint16 m_port = 0;
    QTimer m_probe;
    std::shared_ptr<std::atomic<bool>> m_probing = std::make_shared<std::atomic<bool>>(false);
};
