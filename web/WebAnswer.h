#pragma once

#include "acquisition/LinkHealth.h"
#include "core/ControllerTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class RecentRows;

/// One controller as the live page shows it.
struct LiveController
{
    int address = NoValue;
    QString name;
    qint16 temperature = NoValue; // whole degrees Celsius, NoValue when not read
    qint16 setPoint1 = NoValue;
    bool connected = false;
    /// Its temperature outside the band of its two set-points, all three read.
    bool alarm = false;
    /// Its own counters and answer times.
    ControllerHealth health{};
};

/// An address nobody polls that probes between cycles have asked.
struct ProbedAddress
{
    int address = NoValue;
    qint32 answered = 0;
    qint32 silent = 0;
    /// It answered after the scan had not found it.
    bool found = false;
};

/// How many requests of one function a server answered with one outcome.
struct CountedRequest
{
    QByteArray function;
    QByteArray outcome;
    qint64 count = 0;
};

/// The Modbus TCP server's figures, when it runs.
struct ModbusTcpFigures
{
    int clients = 0;
    qint64 refused = 0;  // closed as soon as accepted: too many clients
    qint64 timedOut = 0; // closed for no whole request in time
    qint64 broken = 0;   // closed for bytes that are not Modbus TCP
    qint64 deaf = 0;     // closed for reading no answers
    QList<CountedRequest> requests;
};

/// What the station is showing at one instant, taken for one answer.
struct LiveState
{
    QDateTime time;
    bool running = false;
    bool alarmSound = false; // the operator's "Alarma" switch
    QString project;
    QList<LiveController> controllers; // in poll order, each address once
    LinkCounters counters;
    qint64 mqttUnpublishedRows = 0;
    /// The last poll cycle's length; -1 before one.
    qint64 cycleMs = -1;
    /// The sample period Ts in force.
    int tsMs = 0;
    QList<ProbedAddress> probed; // in address order
    /// Absent while the station serves no Modbus TCP.
    std::optional<ModbusTcpFigures> modbusTcp;
};

/// A request as the server saw it: the method as sent, the path and the query still encoded.
struct WebRequest
{
    QByteArray method;
    QByteArray path;
    QByteArray query;
};

/// The answer to a request; a HEAD request gets the headers of its GET and no body.
struct WebReply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QByteArray allow; // the Allow header of a 405
};

/// "/api/rows" answers with at most this many rows; "more" says whether others follow.
inline constexpr qsizetype MaxRowsPerAnswer = 120;

/// The whole of what the server can say: GET or HEAD of "/", "/api/now", "/api/rows" and
/// "/metrics"; 405 for any other method on those, 404 for any other path, 400 for a query it
/// cannot read. Reads `state` and `rows` and nothing else.
[[nodiscard]] WebReply AnswerRequest(const WebRequest &request, const LiveState &state,
                                     const RecentRows &rows);

/// `text` as a Prometheus label value: backslash, double quote and line feed escaped.
[[nodiscard]] QByteArray MetricLabelValue(const QString &text);

/// The live page: one document with its style and script inline.
[[nodiscard]] const QByteArray &LivePageHtml();
