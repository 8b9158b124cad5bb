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
// It runs on the application's thread between units of work and never runs a statement
// there: "the database answering" is the outcome of the last test of the server (a new
// connection with the stored parameters, on a thread of its own, every DatabaseCheck seconds
// and at every reconnection attempt). Nor does it read the result and completed directories:
// the files waiting there are what the polls and the links know of them (metrics::waiting).

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QHttpServer;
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

    // What the endpoint reads of the program, set by the composition root.
    struct Sources {
        std::function<bool()> pollsRunning;
        std::function<const LinkState *()> links; // null before the links are made
    };

    explicit MonitorServer(Sources sources, QObject *parent = nullptr);
    ~MonitorServer() override;

    // Listens as the settings say; false (with the reason in the error log) when it cannot.
    bool start(const Settings &settings);
    quint16 port() const { return m_port; }

    // The answers, also for tests that need no socket.
    QJsonObject health(bool *ready) const;
    QByteArray metricsText() const;

private:
    void probeDatabase();

    Sources m_sources;
    std::unique_ptr<QHttpServer> m_http;
    quint16 m_port = 0;
    QTimer m_probe;
    std::shared_ptr<std::atomic<bool>> m_probing = std::make_shared<std::atomic<bool>>(false);
};
