#pragma once

#include "acquisition/Row.h"
#include "core/ControllerTable.h"
#include "mqtt/MqttSettings.h"
#include "mqtt/RowMessage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class Journal;
class QHostInfo;
class QSocketNotifier;
struct mosquitto;

/// The publisher's waits; the tests shorten them.
struct MqttTimings
{
    int firstRetryMs = 1000;
    int maxRetryMs = 30000;
    /// A connection not accepted by then is given up and tried again.
    int connectMs = 10000;
    int keepAliveS = 30;
    /// libmosquitto's housekeeping: pings, the keep-alive.
    int miscMs = 1000;
    /// Acknowledgements are written to the journal together, this long after the first.
    int markMs = 200;
    /// How often the backlog's bound is applied.
    int boundMs = 60000;
    /// The controllers' retained states go out with a row at most this often (and at once on
    /// connecting): 32 of them cost several times what the row's own message does.
    int controllersMs = 10000;
};

/// Publishes every row the journal holds to an MQTT broker (3.1.1, QoS 1), in the order stored,
/// and leaves each in the journal until the broker has acknowledged it; the controllers' state
/// and the station's status are retained messages. libmosquitto runs on this thread's event loop:
/// its socket under socket notifiers, its housekeeping on a timer. Nothing here waits for the
/// broker: connecting is retried with a back-off, and a broker that is down or slow only leaves
/// rows in the journal.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    /// Tells the operator something (the backlog's bound reached).
    using Report = std::function<void(const QString &text)>;

    MqttPublisher(Journal &journal, const ControllerTable &table, MqttSettings settings,
                  MqttTimings timings = {}, Report report = {}, QObject *parent = nullptr);
    ~MqttPublisher() override;

    /// Applies the bound, reads the backlog and starts connecting.
    void start();

    /// Rows stored and not yet acknowledged, this run's and earlier runs'.
    [[nodiscard]] qint64 unpublishedRows() const { return m_unpublished; }
    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] const MqttSettings &settings() const { return m_settings; }

    /// Row `number` of the journal's current project is on the disk.
    void rowJournaled(int number, const Row &row);
    /// Where the controllers' counters are kept (the station's); the states carry them, and
    /// an address found after the scan gets a state of its own. None: the states carry none.
    void setLinkHealth(const LinkHealth *health) { m_health = health; }

signals:
    void connectedChanged(bool connected);
    /// The broker acknowledged a row.
    void rowAcknowledged(qint64 project, int number);

private:
    struct Queued
    {
        qint64 project = 0;
        int number = 0;
        Row row;
    };

    void connectToBroker();
    void hostFound(const QHostInfo &info);
    void openSession(const QString &address);
    void closeSession();
    void retryLater();
    void afterIo(int rc);
    void updateNotifiers();
    void onConnected(int rc);
    void onPublished(int mid);
    void onDisconnected();
    void sendQueued();
    void refill();
    void flushMarks();
    void applyBound();
    void publishControllers(bool now);
    bool publish(const QByteArray &topic, const QByteArray &payload, bool retain, int *mid);
    [[nodiscard]] const JournalProjectInfo &infoOf(qint64 project);

    static void connectCallback(mosquitto *, void *self, int rc);
    static void publishCallback(mosquitto *, void *self, int mid);
    static void disconnectCallback(mosquitto *, void *self, int rc);

    Journal &m_journal;
    const ControllerTable &m_table;
    const LinkHealth *m_health = nullptr;
    MqttSettings m_settings;
    MqttTimings m_timings;
    Report m_report;
    StationTopics m_topics;

    mosquitto *m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    int m_socket = -1;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_connectTimeout;
    QTimer m_marks;
    QTimer m_bound;
    int m_retryMs = 0;
    int m_lookup = -1;
    QList<QHostAddress> m_addresses;
    qsizetype m_nextAddress = 0;
    bool m_connected = false;
    bool m_lost = false; // set inside a callback; acted on once libmosquitto has returned
    bool m_started = false;

    // Rows read from the journal (or stored while it was read to the end) and not yet sent,
    // then those sent and not acknowledged, by message id.
    std::deque<Queued> m_queue;
    QHash<int, Queued> m_inflight;
    std::pair<qint64, int> m_cursor{0, 0}; // the last row taken from the journal
    bool m_caughtUp = false;
    QList<std::pair<qint64, int>> m_acknowledged; // not yet marked in the journal
    qint64 m_unpublished = 0;
    bool m_boundTold = false;
    bool m_counted = false;

    QHash<qint64, JournalProjectInfo> m_projects;
    JournalProjectInfo m_currentInfo;
    QHash<int, QDateTime> m_lastReading; // by address
    QElapsedTimer m_controllersSent;
};
