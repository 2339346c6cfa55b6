// The live page's answer to any request, over a state whose controller name is any text: the
// status is one of four, only GET and HEAD of a known path succeed, JSON parses, and every
// metrics line reads back as one sample whatever the name holds.

#include "FuzzCheck.h"

#include "web/RecentRows.h"
#include "web/WebAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cctype>

#include <cstddef>
#include <cstdint>

namespace {

// One sample line: name, optional labels with escaped values, a blank and a number.
bool sampleLine(const QByteArray &line)
{
    qsizetype i = 0;
    while (i < line.size() && (std::isalnum(uchar(line[i])) || line[i] == '_')) {
        ++i;
    }
    if (i == 0) {
        return false;
    }
    if (i < line.size() && line[i] == '{') {
        ++i;
        for (;;) {
            while (i < line.size() && (std::isalnum(uchar(line[i])) || line[i] == '_')) {
                ++i;
            }
            if (line.mid(i, 2) != "=\"") {
                return false;
            }
            i += 2;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\n') {
                    return false;
                }
                if (line[i] == '\\') {
                    if (i + 1 >= line.size() || !QByteArray("\\\"n").contains(line[i + 1])) {
                        return false;
                    }
                    ++i;
                }
                ++i;
            }
            if (i >= line.size()) {
                return false;
            }
            ++i; // the closing quote
            if (i < line.size() && line[i] == ',') {
                ++i;
                continue;
            }
            if (i < line.size() && line[i] == '}') {
                ++i;
                break;
            }
            return false;
        }
    }
    if (i >= line.size() || line[i] != ' ') {
        return false;
    }
    bool ok = false;
    line.sliced(i + 1).toDouble(&ok);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Method, path, query, a controller's name and the readings of a row (five bytes each:
    // address, temperature, set-point 1), NUL-separated.
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    const WebRequest request{parts.value(0), parts.value(1), parts.value(2)};

    LiveState state;
    state.time = QDateTime::fromMSecsSinceEpoch(1767225600000);
    state.project = QString::fromUtf8(parts.value(3));
    state.controllers = {{1, QString::fromUtf8(parts.value(3)), 250, 240, true, true},
                         {2, QStringLiteral("Horno 2"), NoValue, NoValue, false, false}};
    RecentRows rows;
    rows.append(Row{state.time.addSecs(-10), StoreReason::Start, {{1, 250, 240}}});
    rows.append(Row{state.time, StoreReason::Period, {{1, 251, 240}}});
    Row last{state.time, StoreReason::OutOfBand, {}};
    const QByteArray packed = parts.value(4);
    for (qsizetype i = 0; i + 5 <= packed.size(); i += 5) {
        const auto word = [&](qsizetype at) {
            return qint16(quint16(uchar(packed[at])) << 8 | uchar(packed[at + 1]));
        };
        last.readings.append({int(qint8(packed[i])) * 16777215, word(i + 1), word(i + 3)});
    }
    rows.append(last);

    const WebReply reply = AnswerRequest(request, state, rows);
    const bool known = request.path == "/" || request.path == "/api/now" ||
                       request.path == "/api/rows" || request.path == "/metrics";
    const bool reads = request.method == "GET" || request.method == "HEAD";
    FUZZ_CHECK(reply.status == 200 || reply.status == 400 || reply.status == 404 ||
               reply.status == 405);
    FUZZ_CHECK((reply.status == 404) == !known);
    FUZZ_CHECK((reply.status == 405) == (known && !reads));
    FUZZ_CHECK(reply.status != 400 || request.path == "/api/rows");
    FUZZ_CHECK(!reply.contentType.isEmpty() && !reply.body.isEmpty());
    if (reply.status == 200 && reply.contentType == "application/json") {
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError);
        // The last row's readings come back as they went in.
        const QJsonArray given = json["rows"].toArray();
        if (request.path == "/api/rows" && !last.isEmpty() && !given.isEmpty() &&
            given.last()["number"].toInteger() == rows.total()) {
            const QJsonArray readings = given.last()["readings"].toArray();
            FUZZ_CHECK(readings.size() == last.readings.size());
            for (qsizetype i = 0; i < readings.size(); ++i) {
                const RowReading &r = last.readings[i];
                const QJsonArray got = readings[i].toArray();
                FUZZ_CHECK(got[0].toInteger() == r.address);
                FUZZ_CHECK(r.temperature == NoValue ? got[1].isNull()
                                                    : got[1].toInteger() == r.temperature);
                FUZZ_CHECK(r.setPoint1 == NoValue ? got[2].isNull()
                                                  : got[2].toInteger() == r.setPoint1);
            }
        }
    }
    if (reply.status == 200 && request.path == "/metrics") {
        FUZZ_CHECK(reply.body.endsWith('\n'));
        const QList<QByteArray> lines = reply.body.chopped(1).split('\n');
        int samples = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith("# HELP ") || line.startsWith("# TYPE ")) {
                continue;
            }
            FUZZ_CHECK(sampleLine(line));
            ++samples;
        }
        // Two controllers' temperature, set-point, link and alarm of the first, the second's
        // link and alarm, four link results, four outcomes of each controller (no answer time
        // measured, no cycle), rows, last row, unpublished rows.
        FUZZ_CHECK(samples == 4 + 2 + 4 + 8 + 3);
    }
    return 0;
}
