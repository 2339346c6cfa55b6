/*
 * Turns a request, a station state and the recent rows into a reply, with no network or station
 * access of its own. AnswerRequest picks the route from the path, checks the method, and calls the
 * builder for that route: nowJson for the present state, rowsJson for the chart's rows,
 * metricsText for a metrics scraper, or the constant page. The builders only read what they are
 * given, so the same input gives the same reply. Values not read yet are kept apart from real
 * numbers throughout: null in JSON, no sample at all in the metrics.
 */
#include "web/WebAnswer.h"

#include "web/RecentRows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

const QByteArray Html = QByteArrayLiteral("text/html; charset=utf-8");
const QByteArray Json = QByteArrayLiteral("application/json");
const QByteArray Text = QByteArrayLiteral("text/plain; charset=utf-8");
// The exposition format's own content type: a scraper told another may parse it otherwise.
const QByteArray Metrics = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");

// Adds the line end itself, so callers pass the bare sentence. The Allow field stays empty, and
// only the 405 fills it in.
WebReply plain(int status, const QByteArray &text)
{
    return WebReply{status, Text, text + '\n', {}};
}

// With its offset from UTC: a reader in another time zone reads the same instant. Always as
// +HH:MM, "+00:00" at UTC too (where the toolkit writes "Z"), as the MQTT messages write it.
QString isoTime(const QDateTime &time)
{
    // In seconds, negative west of Greenwich. The sign is taken from the seconds and the digits
    // from their absolute value: -12600 gives 210 minutes and so "-03:30", where dividing the
    // negative number would put signs among the digits.
    const int offset = time.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The page shows the null as "-SE-" and leaves it out of the chart; sent as a number, the marker
// would be drawn as a temperature.
QJsonValue reading(qint16 value)
{
    return value == NoValue ? QJsonValue(QJsonValue::Null) : QJsonValue(int(value));
}

QJsonValue answerTimes(const ControllerHealth &h)
{
    if (!h.answerMeasured()) {
        return QJsonValue::Null;
    }
    // The mean is rounded to one decimal: 12.34 becomes 123.4, then 123, then 12.3. The caller
    // gets null instead of this object until an answer has been measured.
    return QJsonObject{{"last", h.answerLastMs},
                       {"mean", std::round(h.answerMeanMs() * 10) / 10},
                       {"max", h.answerMaxMs}};
}

QByteArray nowJson(const LiveState &state, const RecentRows &rows)
{
    QJsonArray controllers;
    for (const LiveController &c : state.controllers) {
        const ControllerHealth &h = c.health;
        // lastGoodMs is a count since the epoch, with no time zone. Adding its distance from the
        // answer's time to that time keeps the zone: for a time at 10000 and a last answer at
        // 7500, 2500 ms are taken off. Zero or less means no good answer yet and gives null.
        controllers.append(QJsonObject{
            {"address", c.address},
            {"name", c.name},
            {"temperature", reading(c.temperature)},
            {"setPoint1", reading(c.setPoint1)},
            {"connected", c.connected},
            {"alarm", c.alarm},
            {"replies", QJsonObject{{"ok", h.RxOk},
                                    {"lrc", h.ErrLRC},
                                    {"invalid", h.DataInvalid},
                                    {"timeout", h.TimeOut}}},
            {"answerMs", answerTimes(h)},
            // In the answer's own time zone, as "time" is written.
            {"lastAnswer", h.lastGoodMs > 0 ? QJsonValue(isoTime(state.time.addMSecs(
                                                  h.lastGoodMs - state.time.toMSecsSinceEpoch())))
                                            : QJsonValue(QJsonValue::Null)}});
    }
    QJsonArray found;
    for (const ProbedAddress &p : state.probed) {
        // Only addresses that answered after the scan are listed, since the page tells the
        // operator that a scan would add them.
        if (p.found) {
            found.append(p.address);
        }
    }
    const QJsonObject link{{"ok", state.counters.RxOk},
                           {"lrc", state.counters.ErrLRC},
                           {"invalid", state.counters.DataInvalid},
                           {"timeout", state.counters.TimeOut}};
    // QJsonObject keeps its keys sorted, so the order here is not the order sent; readers must go
    // by name. A negative cycle time means no cycle has ended yet and becomes null, which the page
    // shows as an empty text.
    const QJsonObject now{
        {"time", isoTime(state.time)},
        {"running", state.running},
        {"alarmSound", state.alarmSound},
        {"project", state.project},
        {"controllers", controllers},
        {"link", link},
        {"rowsStored", rows.total()},
        {"lastRow", rows.lastTime().isValid() ? QJsonValue(isoTime(rows.lastTime()))
                                              : QJsonValue(QJsonValue::Null)},
        {"mqttUnpublishedRows", state.mqttUnpublishedRows},
        {"cycleSeconds", state.cycleMs >= 0 ? QJsonValue(double(state.cycleMs) / 1000.0)
                                            : QJsonValue(QJsonValue::Null)},
        {"tsSeconds", double(state.tsMs) / 1000.0},
        {"foundAfterScan", found},
    };
    return QJsonDocument(now).toJson(QJsonDocument::Compact);
}

// Numbers and punctuation straight into one buffer, grown before each row to what the row can
// take at most: appending each piece to a QByteArray costs more than the digits themselves.
class JsonWriter
{
public:
    // Resized, not just reserved: the writing goes through data() and may only touch bytes within
    // size().
    explicit JsonWriter(qsizetype reserve) { m_out.resize(reserve); }
    void ensure(qsizetype bytes)
    {
        // Grows to at least double, so many small requests cost few copies: with 100 bytes, 90 of
        // them used, a call for 32 gives 200.
        if (m_out.size() - m_used < bytes) {
            m_out.resize(qMax(m_out.size() * 2, m_used + bytes));
        }
    }
    // Does not check for room: the caller must have called ensure for at least what it is about to
    // write, or the copy runs past the buffer.
    void put(std::string_view text)
    {
        std::memcpy(m_out.data() + m_used, text.data(), text.size());
        m_used += qsizetype(text.size());
    }
    void number(qint64 value)
    {
        char *at = m_out.data() + m_used;
        // to_chars writes no terminator and returns the place after the last digit, which becomes
        // the new end. It needs the room ensured beforehand, as put does.
        m_used = std::to_chars(at, m_out.data() + m_out.size(), value).ptr - m_out.data();
    }
    void reading(qint16 value)
    {
        if (value == NoValue) {
            put("null");
        } else {
            number(value);
        }
    }
    QByteArray take()
    {
        // Cuts off the unused tail, which would otherwise be sent as part of the answer. The
        // buffer is moved out while m_used stays, so nothing may be written afterwards.
        m_out.truncate(m_used);
        return std::move(m_out);
    }

private:
    // Its size is the room available; m_used is how much of it is text.
    QByteArray m_out;
    qsizetype m_used = 0;
};

// At most "[-2147483648,-32768,-32768]," for a reading, and the row's own keys and numbers.
constexpr qsizetype ReadingChars = 32;
// The longest row frame is 74 characters: 34 of keys and punctuation and two numbers of up to 20
// each. The opening and the closing of the answer fit in it as well.
constexpr qsizetype RowChars = 96;

// A bounded number of rows at a time: an hour of rows of 32 controllers is some 115,000
// numbers, and building them into one answer would hold the poll for milliseconds. The page
// asks again while "more" is true.
QByteArray rowsJson(const RecentRows &rows, qint64 after, qint64 fromMs)
{
    const std::deque<RecentRows::Entry> &entries = rows.entries();
    // The newest row's length stands for the others in the first allocation. It is only an
    // estimate: ensure makes up for a longer row. The check for an empty deque is needed because
    // back() may not be called on one.
    const qsizetype perRow = entries.empty() ? 0 : entries.back().readings.size();
    JsonWriter out(RowChars + MaxRowsPerAnswer * (RowChars + ReadingChars * perRow));
    out.put("{\"rowsStored\":");
    out.number(rows.total());
    out.put(",\"rows\":[");
    // Numbers grow along the deque: the first row wanted is found by bisection.
    auto it = std::upper_bound(entries.begin(), entries.end(), after,
                               [](qint64 n, const RecentRows::Entry &e) { return n < e.number; });
    // Counts rows written, not rows passed over, so old rows skipped below do not use up the
    // answer's share. The search starts after the number given: 40 leads to row 41, and 0 to the
    // oldest row still kept.
    qsizetype written = 0;
    for (; it != entries.end() && written < MaxRowsPerAnswer; ++it) {
        const RecentRows::Entry &e = *it;
        // Skips instead of stopping, because times need not grow with the numbers: after the clock
        // is set back, a row in range can lie on either side of one that is not.
        if (e.msecs < fromMs) {
            continue;
        }
        out.ensure(RowChars + ReadingChars * e.readings.size());
        // The comma goes before each row but the first one written, so a skipped row leaves no
        // stray comma.
        out.put(written++ ? ",{\"number\":" : "{\"number\":");
        out.number(e.number);
        out.put(",\"time\":");
        out.number(e.msecs);
        out.put(",\"readings\":[");
        for (qsizetype i = 0; i < e.readings.size(); ++i) {
            const RowReading &r = e.readings[i];
            out.put(i ? ",[" : "[");
            out.number(r.address);
            out.put(",");
            out.reading(r.temperature);
            out.put(",");
            out.reading(r.setPoint1);
            out.put("]");
        }
        out.put("]}");
    }
    // The last row may have used its room to the end, so the closing text asks for its own.
    out.ensure(RowChars);
    // Tells whether the loop stopped at the limit or at the end of the deque. If exactly the last
    // row fills the answer, the iterator is at the end and "more" is false. The rows left may turn
    // out to be too old; the next answer is then empty and the page stops asking.
    out.put(it == entries.end() ? "],\"more\":false}" : "],\"more\":true}");
    return out.take();
}

// Opens a metric family and must come before its samples. The help text is written as it is, so it
// may hold no line break or backslash.
void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

// Returns a closed label set. Callers that need one more label cut the final brace with chopped(1)
// and add theirs: {address="3",name="Horno"} becomes {address="3",name="Horno",outcome="ok"}.
QByteArray controllerLabels(const LiveController &c)
{
    return "{address=\"" + QByteArray::number(c.address) + "\",name=\"" + MetricLabelValue(c.name) +
           "\"}";
}

// The text format wants the samples of a family together under its heading, so the controllers are
// gone through once per family instead of once in all. A family with nothing to report still gets
// its heading.
QByteArray metricsText(const LiveState &state, const RecentRows &rows)
{
    QByteArray out;
    // A rough guess that spares most regrowth; a longer text still fits, at the price of a copy.
    out.reserve(2048 + 600 * state.controllers.size() + 200 * state.probed.size());
    family(out, "kelvimon_temperature_celsius", "gauge",
           "Temperature last read from each controller, in degrees Celsius.");
    for (const LiveController &c : state.controllers) {
        // A controller not read yet gives no sample, so a graph shows a gap and not the marker's
        // number.
        if (c.temperature != NoValue) {
            out += "kelvimon_temperature_celsius" + controllerLabels(c) + ' ' +
                   QByteArray::number(c.temperature) + '\n';
        }
    }
    family(out, "kelvimon_setpoint_celsius", "gauge",
           "Set-point 1 last read from each controller, in degrees Celsius.");
    for (const LiveController &c : state.controllers) {
        if (c.setPoint1 != NoValue) {
            out += "kelvimon_setpoint_celsius" + controllerLabels(c) + ' ' +
                   QByteArray::number(c.setPoint1) + '\n';
        }
    }
    family(out, "kelvimon_controller_connected", "gauge",
           "1 while the controller answers on the line, else 0.");
    for (const LiveController &c : state.controllers) {
        // Unlike the temperature, this has a sample for each controller at all times, so a lost
        // one reads 0 instead of vanishing.
        out += "kelvimon_controller_connected" + controllerLabels(c) + ' ' +
               (c.connected ? "1" : "0") + '\n';
    }
    family(out, "kelvimon_controller_alarm", "gauge",
           "1 while the temperature is outside the band of the two set-points, else 0.");
    for (const LiveController &c : state.controllers) {
        out +=
            "kelvimon_controller_alarm" + controllerLabels(c) + ' ' + (c.alarm ? "1" : "0") + '\n';
    }
    family(out, "kelvimon_link_replies_total", "counter",
           "Transactions on the line by result, as the status bar counts them.");
    // These are the totals of the whole link, with no address; the next family splits the same
    // four outcomes by controller.
    const std::pair<const char *, qint32> results[] = {{"ok", state.counters.RxOk},
                                                       {"lrc", state.counters.ErrLRC},
                                                       {"invalid", state.counters.DataInvalid},
                                                       {"timeout", state.counters.TimeOut}};
    for (const auto &[result, count] : results) {
        out += QByteArray("kelvimon_link_replies_total{result=\"") + result + "\"} " +
               QByteArray::number(count) + '\n';
    }
    family(out, "kelvimon_controller_replies_total", "counter",
           "Each controller's transactions by outcome, as the link counters count them.");
    for (const LiveController &c : state.controllers) {
        const ControllerHealth &h = c.health;
        const std::pair<const char *, qint32> outcomes[] = {
            {"ok", h.RxOk}, {"lrc", h.ErrLRC}, {"invalid", h.DataInvalid}, {"timeout", h.TimeOut}};
        // Built once per controller, outside the inner loop, since the escaped name is the same
        // for the four outcomes.
        const QByteArray labels = controllerLabels(c);
        for (const auto &[outcome, count] : outcomes) {
            out += "kelvimon_controller_replies_total" + labels.chopped(1) + ",outcome=\"" +
                   outcome + "\"} " + QByteArray::number(count) + '\n';
        }
    }
    family(out, "kelvimon_controller_answer_seconds", "gauge",
           "From a request handed to the port to its good reply complete: the last, the mean "
           "and the longest; absent before a good reply.");
    for (const LiveController &c : state.controllers) {
        const ControllerHealth &h = c.health;
        // No sample before the first good reply: a zero would look like an instant answer.
        if (!h.answerMeasured()) {
            continue;
        }
        const std::pair<const char *, double> stats[] = {
            {"last", h.answerLastMs}, {"mean", h.answerMeanMs()}, {"max", h.answerMaxMs}};
        const QByteArray labels = controllerLabels(c);
        for (const auto &[stat, ms] : stats) {
            // Kept in ms and given in seconds, with four decimals to hold tenths of a ms: 37.2 ms
            // is written 0.0372.
            out += "kelvimon_controller_answer_seconds" + labels.chopped(1) + ",stat=\"" + stat +
                   "\"} " + QByteArray::number(ms / 1000.0, 'f', 4) + '\n';
        }
    }
    family(out, "kelvimon_poll_cycle_seconds", "gauge",
           "The last poll cycle's length; absent before the first.");
    // Negative until a cycle has ended. After that, 1530 ms is written 1.530.
    if (state.cycleMs >= 0) {
        out += "kelvimon_poll_cycle_seconds " +
               QByteArray::number(double(state.cycleMs) / 1000.0, 'f', 3) + '\n';
    }
    family(out, "kelvimon_probes_total", "counter",
           "Probes between poll cycles of each address nobody polls, answered or not; never in "
           "the link counters.");
    // Each address gives both outcomes, even at zero, so the share of silent probes can be worked
    // out from the first one.
    for (const ProbedAddress &p : state.probed) {
        const QByteArray address = QByteArray::number(p.address);
        out += "kelvimon_probes_total{address=\"" + address + "\",outcome=\"answered\"} " +
               QByteArray::number(p.answered) + '\n';
        out += "kelvimon_probes_total{address=\"" + address + "\",outcome=\"silent\"} " +
               QByteArray::number(p.silent) + '\n';
    }
    family(out, "kelvimon_controller_found_after_scan", "gauge",
           "1 for an address nobody polls that answered a probe after the scan.");
    for (const ProbedAddress &p : state.probed) {
        // Addresses not found have no sample, so the value here is only ever 1.
        if (p.found) {
            out += "kelvimon_controller_found_after_scan{address=\"" +
                   QByteArray::number(p.address) + "\"} 1\n";
        }
    }
    family(out, "kelvimon_rows_stored_total", "counter",
           "Rows with readings stored since the program started.");
    out += "kelvimon_rows_stored_total " + QByteArray::number(rows.total()) + '\n';
    family(out, "kelvimon_last_row_timestamp_seconds", "gauge",
           "When the last row was stored, in seconds since the epoch; absent before the first.");
    if (rows.lastTime().isValid()) {
        // The fixed format matters: the default of six significant digits would round a
        // present-day time to thousands of seconds.
        out += "kelvimon_last_row_timestamp_seconds " +
               QByteArray::number(double(rows.lastTime().toMSecsSinceEpoch()) / 1000.0, 'f', 3) +
               '\n';
    }
    family(out, "kelvimon_mqtt_unpublished_rows", "gauge",
           "Stored rows the MQTT broker has not acknowledged yet.");
    out += "kelvimon_mqtt_unpublished_rows " + QByteArray::number(state.mqttUnpublishedRows) + '\n';
    // The three families, headings included, appear only while figures are supplied, so a server
    // that is not running is not mistaken for one without clients.
    if (const auto &modbus = state.modbusTcp) {
        family(out, "kelvimon_modbus_tcp_requests_total", "counter",
               "Modbus TCP requests by function and by how they were answered.");
        // Function and outcome go into the labels without passing through MetricLabelValue, so
        // they must hold no quote, backslash or line break.
        for (const CountedRequest &r : modbus->requests) {
            out += "kelvimon_modbus_tcp_requests_total{function=\"" + r.function + "\",outcome=\"" +
                   r.outcome + "\"} " + QByteArray::number(r.count) + '\n';
        }
        family(out, "kelvimon_modbus_tcp_clients", "gauge", "Modbus TCP clients connected now.");
        out += "kelvimon_modbus_tcp_clients " + QByteArray::number(modbus->clients) + '\n';
        family(out, "kelvimon_modbus_tcp_clients_closed_total", "counter",
               "Modbus TCP clients the server closed: beyond the limit, silent too long, "
               "sending what is not Modbus TCP, or reading no answers.");
        // One family with the reason as a label, so the closings can be added up or looked at
        // apart.
        out += "kelvimon_modbus_tcp_clients_closed_total{reason=\"refused\"} " +
               QByteArray::number(modbus->refused) + '\n';
        out += "kelvimon_modbus_tcp_clients_closed_total{reason=\"timed_out\"} " +
               QByteArray::number(modbus->timedOut) + '\n';
        out += "kelvimon_modbus_tcp_clients_closed_total{reason=\"broken\"} " +
               QByteArray::number(modbus->broken) + '\n';
        out += "kelvimon_modbus_tcp_clients_closed_total{reason=\"not_reading\"} " +
               QByteArray::number(modbus->deaf) + '\n';
    }
    return out;
}

// "since" is the number of the last row the page already has; missing means none.
std::optional<qint64> sinceOf(const QByteArray &query)
{
    const QUrlQuery items(QString::fromUtf8(query));
    // Rows are numbered from 1, so 0 asks for whatever is kept.
    if (!items.hasQueryItem(QStringLiteral("since"))) {
        return 0;
    }
    bool ok = false;
    const qint64 since = items.queryItemValue(QStringLiteral("since")).toLongLong(&ok);
    // An empty value, "12x" and a number too large for 64 bits fail the conversion, and a negative
    // one is refused too. The caller answers 400 instead of quietly sending the whole hour.
    if (!ok || since < 0) {
        return std::nullopt;
    }
    return since;
}

enum class Route { Page, Now, Rows, Metrics };

// Only exact matches count: "/api/now/" with a final slash is not found.
std::optional<Route> routeOf(const QByteArray &path)
{
    if (path == "/") {
        return Route::Page;
    }
    if (path == "/api/now") {
        return Route::Now;
    }
    if (path == "/api/rows") {
        return Route::Rows;
    }
    if (path == "/metrics") {
        return Route::Metrics;
    }
    return std::nullopt;
}

} // namespace

// Escapes the three characters that would end or break a quoted label: Horno "A" becomes Horno
// \"A\". Going byte by byte does not harm accented letters, since each byte of a longer UTF-8
// character is above the ASCII range and cannot equal any of the three.
QByteArray MetricLabelValue(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reads its arguments and changes nothing, so a request cannot alter the station through it.
WebReply AnswerRequest(const WebRequest &request, const LiveState &state, const RecentRows &rows)
{
    // The path is judged before the method: a POST to an unknown path gets 404, and only one to a
    // known path gets 405.
    const std::optional<Route> route = routeOf(request.path);
    if (!route) {
        return plain(404, "No encontrado");
    }
    // HEAD gets the same reply as GET, body included; the server sends the length and drops the
    // body.
    if (request.method != "GET" && request.method != "HEAD") {
        WebReply reply = plain(405, "Solo lectura: GET o HEAD");
        // HTTP requires a 405 to name the methods that are allowed; the server sends this as the
        // Allow header.
        reply.allow = "GET, HEAD";
        return reply;
    }
    switch (*route) {
    case Route::Page:
        return WebReply{200, Html, LivePageHtml(), {}};
    case Route::Now:
        return WebReply{200, Json, nowJson(state, rows), {}};
    case Route::Rows: {
        const std::optional<qint64> since = sinceOf(request.query);
        if (!since) {
            return plain(400, "since: se espera el número de una fila");
        }
        // The window ends at the answer's own time, not at the last row. When nothing has been
        // stored for a while, rows still in the deque can already be too old and are left out.
        const qint64 from = state.time.toMSecsSinceEpoch() - rows.spanMs();
        return WebReply{200, Json, rowsJson(rows, *since, from), {}};
    }
    case Route::Metrics:
        return WebReply{200, Metrics, metricsText(state, rows), {}};
    }
    // The cases above each return, so only a value outside the enumeration would get here; the
    // function still needs a reply at its end.
    return plain(404, "No encontrado");
}
