#include "mqtt/MqttPublisher.h"

#include "mqtt/Log.h"
#include "project/Journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <mosquitto.h>

namespace {

// Rows sent and not yet acknowledged: enough to keep a distant broker busy, few enough that a
// reconnection sends little twice.
constexpr int Window = 32;
// Rows read from the journal at once, and when to read more.
constexpr int Page = 256;
constexpr int RefillBelow = 64;

QString reasonOf(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                : QString::fromUtf8(mosquitto_strerror(rc));
}

// A notifier may be the one whose signal is being delivered: it goes once that is over.
void dropNotifier(std::unique_ptr<QSocketNotifier> &notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
}

void initLibrary()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

} // namespace

MqttPublisher::MqttPublisher(Journal &journal, const ControllerTable &table, MqttSettings settings,
                             MqttTimings timings, Report report, QObject *parent)
    : QObject(parent)
    , m_journal(journal)
    , m_table(table)
    , m_settings(std::move(settings))
    , m_timings(timings)
    , m_report(std::move(report))
    , m_topics{m_settings.prefix, m_settings.station}
{
    initLibrary();
    // From now on no row leaves the journal unacknowledged.
    m_journal.keepUnpublished(true);
    m_misc.setInterval(m_timings.miscMs);
    connect(&m_misc, &QTimer::timeout, this, [this] {
        if (m_mosq) {
            afterIo(mosquitto_loop_misc(m_mosq));
        }
    });
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectToBroker);
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        qCInfo(lcMqtt).noquote() << "broker" << m_settings.host << "did not accept in time";
        closeSession();
        retryLater();
    });
    m_marks.setSingleShot(true);
    m_marks.setInterval(m_timings.markMs);
    connect(&m_marks, &QTimer::timeout, this, &MqttPublisher::flushMarks);
    m_bound.setInterval(m_timings.boundMs);
    connect(&m_bound, &QTimer::timeout, this, &MqttPublisher::applyBound);
}

MqttPublisher::~MqttPublisher()
{
    flushMarks();
    if (m_lookup >= 0) {
        QHostInfo::abortHostLookup(m_lookup);
    }
    if (m_mosq && m_connected) {
        // A clean disconnect sends no will: say it ourselves, as far as the socket takes it now.
        (void)publish(m_topics.status(), "offline", true, nullptr);
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    closeSession();
}

void MqttPublisher::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    applyBound();
    refill();
    m_bound.start();
    connectToBroker();
}

void MqttPublisher::connectToBroker()
{
    m_retry.stop();
    if (!QHostAddress(m_settings.host).isNull()) {
        openSession(m_settings.host);
        return;
    }
    // The addresses of the last look-up, one per attempt ("localhost" may be ::1 first while
    // the broker listens on 127.0.0.1 only); then the name is looked up again.
    if (m_nextAddress < m_addresses.size() && m_settings.caFile.isEmpty()) {
        openSession(m_addresses[m_nextAddress++].toString());
        return;
    }
    m_addresses.clear();
    // libmosquitto would look the name up itself, blocking the thread for as long as a DNS
    // server makes it wait.
    m_lookup = QHostInfo::lookupHost(m_settings.host, this, &MqttPublisher::hostFound);
}

void MqttPublisher::hostFound(const QHostInfo &info)
{
    m_lookup = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        qCInfo(lcMqtt).noquote() << "broker" << m_settings.host
                                 << "not found:" << info.errorString();
        retryLater();
        return;
    }
    // A certificate names the host, not its address: with TLS libmosquitto gets the name, and
    // looks it up again (answered at once while the answer just had is fresh).
    if (!m_settings.caFile.isEmpty()) {
        openSession(m_settings.host);
        return;
    }
    m_addresses = info.addresses();
    m_nextAddress = 0;
    connectToBroker();
}

void MqttPublisher::openSession(const QString &address)
{
    closeSession();
    // Another copy of the program under the same station name must not take this session over.
    const QByteArray id = QStringLiteral("kelvimon-%1-%2")
                              .arg(TopicLevel(m_settings.station))
                              .arg(QCoreApplication::applicationPid())
                              .toUtf8();
    m_mosq = mosquitto_new(id.constData(), true, this);
    if (!m_mosq) {
        retryLater();
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Our own window bounds what is in flight; libmosquitto queues nothing beyond it.
    mosquitto_max_inflight_messages_set(m_mosq, 0);
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::connectCallback);
    mosquitto_publish_callback_set(m_mosq, &MqttPublisher::publishCallback);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::disconnectCallback);
    const QByteArray status = m_topics.status();
    mosquitto_will_set(m_mosq, status.constData(), 7, "offline", 1, true);
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  m_settings.password.isEmpty() ? nullptr : password.constData());
    }
    if (!m_settings.caFile.isEmpty()) {
        const QByteArray ca = QFile::encodeName(m_settings.caFile);
        const int rc =
            mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            qCWarning(lcMqtt).noquote()
                << "TLS with" << m_settings.caFile << "refused:" << mosquitto_strerror(rc);
            closeSession();
            retryLater();
            return;
        }
    }
    const QByteArray host = address.toUtf8();
    const int rc =
        mosquitto_connect_async(m_mosq, host.constData(), m_settings.port, m_timings.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
        qCInfo(lcMqtt).noquote() << "cannot connect to" << address << m_settings.port << ":"
                                 << reasonOf(rc);
        closeSession();
        retryLater();
        return;
    }
    m_connectTimeout.start(m_timings.connectMs);
    m_misc.start();
    updateNotifiers();
}

void MqttPublisher::closeSession()
{
    dropNotifier(m_read);
    dropNotifier(m_write);
    m_socket = -1;
    m_misc.stop();
    m_connectTimeout.stop();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_lost = false;
    // What was in flight goes out again on the next connection, in its order.
    if (!m_inflight.isEmpty()) {
        QList<Queued> back = m_inflight.values();
        std::sort(back.begin(), back.end(), [](const Queued &a, const Queued &b) {
            return std::pair(a.project, a.number) < std::pair(b.project, b.number);
        });
        m_inflight.clear();
        m_queue.insert(m_queue.begin(), back.begin(), back.end());
    }
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
}

void MqttPublisher::retryLater()
{
    m_retryMs =
        m_retryMs == 0 ? m_timings.firstRetryMs : std::min(m_retryMs * 2, m_timings.maxRetryMs);
    m_retry.start(m_retryMs);
}

void MqttPublisher::afterIo(int rc)
{
    if (!m_mosq) {
        return;
    }
    if (m_lost || rc != MOSQ_ERR_SUCCESS) {
        qCInfo(lcMqtt).noquote() << "connection to" << m_settings.host << "ended:"
                                 << (rc == MOSQ_ERR_SUCCESS ? QStringLiteral("closed by the broker")
                                                            : reasonOf(rc));
        closeSession();
        retryLater();
        return;
    }
    updateNotifiers();
}

void MqttPublisher::updateNotifiers()
{
    const int socket = m_mosq ? mosquitto_socket(m_mosq) : -1;
    if (socket != m_socket) {
        dropNotifier(m_read);
        dropNotifier(m_write);
        m_socket = socket;
        if (socket >= 0) {
            m_read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            connect(m_read.get(), &QSocketNotifier::activated, this,
                    [this] { afterIo(mosquitto_loop_read(m_mosq, 1)); });
            m_write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
            connect(m_write.get(), &QSocketNotifier::activated, this,
                    [this] { afterIo(mosquitto_loop_write(m_mosq, 1)); });
        }
    }
    // An idle connection must not wake the loop: write readiness only while there is output.
    if (m_write) {
        m_write->setEnabled(mosquitto_want_write(m_mosq));
    }
}

void MqttPublisher::connectCallback(mosquitto *, void *self, int rc)
{
    static_cast<MqttPublisher *>(self)->onConnected(rc);
}

void MqttPublisher::publishCallback(mosquitto *, void *self, int mid)
{
    static_cast<MqttPublisher *>(self)->onPublished(mid);
}

void MqttPublisher::disconnectCallback(mosquitto *, void *self, int)
{
    static_cast<MqttPublisher *>(self)->onDisconnected();
}

void MqttPublisher::onConnected(int rc)
{
    m_connectTimeout.stop();
    if (rc != 0) {
        qCWarning(lcMqtt).noquote() << "broker" << m_settings.host
                                    << "refused the connection:" << mosquitto_connack_string(rc);
        m_lost = true;
        return;
    }
    qCInfo(lcMqtt).noquote() << "connected to" << m_settings.host << m_settings.port;
    m_retryMs = 0;
    m_addresses.clear(); // the next connection looks the name up afresh
    m_connected = true;
    (void)publish(m_topics.status(), "online", true, nullptr);
    publishControllers(true);
    sendQueued();
    emit connectedChanged(true);
}

void MqttPublisher::onDisconnected()
{
    m_lost = true;
}

void MqttPublisher::onPublished(int mid)
{
    const auto it = m_inflight.constFind(mid);
    if (it == m_inflight.cend()) {
        return; // a retained message
    }
    const Queued q = it.value();
    m_inflight.erase(it);
    m_acknowledged.append({q.project, q.number});
    if (!m_marks.isActive()) {
        m_marks.start();
    }
    m_unpublished = std::max<qint64>(0, m_unpublished - 1);
    emit rowAcknowledged(q.project, q.number);
    sendQueued();
}

bool MqttPublisher::publish(const QByteArray &topic, const QByteArray &payload, bool retain,
                            int *mid)
{
    if (!m_mosq) {
        return false;
    }
    const int rc = mosquitto_publish(m_mosq, mid, topic.constData(), int(payload.size()),
                                     payload.constData(), 1, retain);
    return rc == MOSQ_ERR_SUCCESS;
}

const JournalProjectInfo &MqttPublisher::infoOf(qint64 project)
{
    // The current project's windows change as it runs: as its last row wrote them.
    if (project == m_journal.currentProjectId()) {
        m_currentInfo.path = m_journal.currentPath();
        m_currentInfo.controllers = m_journal.currentSettings().controllers;
        return m_currentInfo;
    }
    auto it = m_projects.find(project);
    if (it == m_projects.end()) {
        it = m_projects.insert(project, m_journal.projectInfo(project));
    }
    return it.value();
}

void MqttPublisher::sendQueued()
{
    if (!m_connected) {
        return;
    }
    const QByteArray topic = m_topics.row();
    while (m_inflight.size() < Window) {
        if (m_queue.size() < RefillBelow && !m_caughtUp) {
            refill();
        }
        if (m_queue.empty()) {
            break;
        }
        const Queued &q = m_queue.front();
        const JournalProjectInfo &info = infoOf(q.project);
        const QByteArray payload =
            RowMessageJson(m_settings.station, info.path, q.number, q.row, info.controllers);
        int mid = 0;
        if (!publish(topic, payload, false, &mid)) {
            m_lost = true; // the session is gone; it is made again
            break;
        }
        m_inflight.insert(mid, q);
        m_queue.pop_front();
    }
    if (m_lost) {
        // Perhaps inside one of libmosquitto's callbacks: the session is closed once it returns.
        QMetaObject::invokeMethod(
            this, [this] { afterIo(MOSQ_ERR_SUCCESS); }, Qt::QueuedConnection);
        return;
    }
    updateNotifiers();
}

void MqttPublisher::refill()
{
    const QList<JournalUnpublished> rows =
        m_journal.unpublished(m_cursor.first, m_cursor.second, Page);
    for (const JournalUnpublished &u : rows) {
        m_queue.push_back({u.project, u.row.number, u.row.row});
    }
    if (!rows.isEmpty()) {
        m_cursor = {rows.constLast().project, rows.constLast().row.number};
    }
    m_caughtUp = rows.size() < Page;
}

void MqttPublisher::rowJournaled(int number, const Row &row)
{
    ++m_unpublished;
    for (const RowReading &r : row.readings) {
        m_lastReading.insert(r.address, row.time);
    }
    // Until the backlog is read to its end this row waits in the journal, behind it.
    if (m_started && m_caughtUp) {
        const qint64 project = m_journal.currentProjectId();
        m_queue.push_back({project, number, row});
        m_cursor = {project, number};
        sendQueued();
    }
    publishControllers(false);
}

void MqttPublisher::publishControllers(bool now)
{
    // A broker that acknowledges no row would have libmosquitto keep every state sent to it.
    if (!m_connected || m_inflight.size() >= Window ||
        (!now && m_controllersSent.isValid() &&
         m_controllersSent.elapsed() < m_timings.controllersMs)) {
        return;
    }
    const JournalSettings &settings = m_journal.currentSettings();
    if (!settings.controllers.isEmpty()) {
        m_controllersSent.start();
    }
    std::array<bool, ControllerCount> sent{};
    for (const JournalController &c : settings.controllers) {
        const int a = c.entry.Address;
        if (!IsBusAddress(a)) {
            continue;
        }
        sent[a] = true;
        const sParm &e = m_table[a];
        const ControllerHealth health = m_health ? (*m_health)[a] : ControllerHealth();
        const ControllerState state{
            a, e.Name, e.Temp, e.SP1, e.Connect, m_lastReading.value(a), health, false};
        (void)publish(m_topics.controller(a), ControllerMessageJson(m_settings.station, state),
                      true, nullptr);
    }
    for (int a = 0; m_health && a < ControllerCount; ++a) {
        if (!sent[a] && (*m_health)[a].foundAfterScan) {
            // No window and no name: only that it answers.
            const ControllerState state{a, {}, NoValue, NoValue, true, {}, (*m_health)[a], true};
            (void)publish(m_topics.controller(a), ControllerMessageJson(m_settings.station, state),
                          true, nullptr);
        }
    }
    updateNotifiers();
}

void MqttPublisher::flushMarks()
{
    m_marks.stop();
    if (m_acknowledged.isEmpty()) {
        return;
    }
    // Kept for the next try when the journal cannot be written: the rows are only sent again.
    if (m_journal.markPublished(m_acknowledged)) {
        m_acknowledged.clear();
    }
}

void MqttPublisher::applyBound()
{
    flushMarks();
    const QDateTime oldest =
        QDateTime::currentDateTime().addSecs(-qint64(m_settings.backlogDays) * 24 * 3600);
    const qint64 dropped = m_journal.dropUnpublishedBefore(oldest);
    if (dropped > 0) {
        qCWarning(lcMqtt).noquote() << dropped << "unpublished rows older than"
                                    << m_settings.backlogDays << "days given up";
        if (!m_boundTold && m_report) {
            m_boundTold = true;
            m_report(QStringLiteral("Se descartaron %1 filas no publicadas en el broker MQTT, "
                                    "anteriores a %2 días")
                         .arg(dropped)
                         .arg(m_settings.backlogDays));
        }
    }
    if (dropped > 0) {
        // What was read of the journal may be given up now: read it again behind the rows in
        // flight.
        m_queue.clear();
        m_cursor = {0, 0};
        for (const Queued &q : std::as_const(m_inflight)) {
            m_cursor = std::max(m_cursor, std::pair(q.project, q.number));
        }
        m_caughtUp = false;
    }
    // A count walks every row: only at the start, and when rows were given up.
    if (dropped > 0 || !m_counted) {
        m_counted = true;
        m_unpublished = m_journal.unpublishedCount() - m_acknowledged.size();
    }
}
