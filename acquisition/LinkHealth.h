#pragma once

#include "bus/BusClock.h"
#include "bus/BusMaster.h"
#include "core/ControllerTable.h"

#include <QList>

#include <array>

/// One address's link since the counters were last reset: what its transactions of the line
/// counted, named as the line's counters are, and what probes between cycles found.
struct ControllerHealth
{
    qint32 RxOk = 0;
    qint32 ErrLRC = 0;
    qint32 DataInvalid = 0;
    qint32 TimeOut = 0;
    /// Probe attempts answered and not answered: never in the line's counters.
    qint32 probesAnswered = 0;
    qint32 probesSilent = 0;
    /// The last good reply, in ms since the epoch; 0 before one.
    qint64 lastGoodMs = 0;
    /// From handing the request to the port to the reply complete, of the good replies; -1
    /// before one.
    int answerLastMs = -1;
    int answerMaxMs = -1;
    qint64 answerSumMs = 0;
    /// Answered a probe after the scan had not found it.
    bool foundAfterScan = false;

    [[nodiscard]] bool answerMeasured() const { return RxOk > 0 && answerLastMs >= 0; }
    /// The mean answer time of the good replies; 0 before one.
    [[nodiscard]] double answerMeanMs() const
    {
        return RxOk > 0 ? double(answerSumMs) / RxOk : 0.0;
    }
};

/// The link of every address, kept beside the line's counters and reset with them. The bus
/// reports each thing it counts (`BusMaster::outcomeCounted`); this adds it to the address.
class LinkHealth
{
public:
    /// What the bus reported, at `nowMs` since the epoch.
    void count(int address, LinkOutcome outcome, int answerMs, bool apart, qint64 nowMs);
    /// Every address back to nothing counted, the cycle unmeasured.
    void reset();
    void markFoundAfterScan(int address);
    /// The address a probe found last, or -1.
    [[nodiscard]] int lastFoundAfterScan() const { return m_lastFoundAfterScan; }

    [[nodiscard]] const ControllerHealth &operator[](int address) const
    {
        return m_entries[address];
    }
    /// The sum over every address: the line's counters, when nothing else touched them.
    [[nodiscard]] LinkCounters sum() const;

    /// The last poll cycle's length, from its first request asked for to its last one ended;
    /// -1 before one.
    [[nodiscard]] qint64 cycleMs() const { return m_cycleMs; }
    void setCycleMs(qint64 ms) { m_cycleMs = ms; }

private:
    std::array<ControllerHealth, ControllerCount> m_entries{};
    qint64 m_cycleMs = -1;
    int m_lastFoundAfterScan = -1;
};

/// Characters on the wire of a read of one register: the request and its reply.
inline constexpr int ReadRequestChars = 17;
inline constexpr int ReadReplyChars = 15;

/// Milliseconds `chars` take at `baud`, 7E1: a start bit, seven data bits, parity and a stop.
[[nodiscard]] inline double WireMs(int chars, qint32 baud)
{
    return baud > 0 ? chars * 10 * 1000.0 / baud : 0.0;
}

/// How long one poll cycle of `addresses` takes at `baud`: three reads each, every one its
/// pause, its request and its reply on the wire, and the controller's own time to answer as
/// measured (its mean answer time less the wire time at `measuredBaud`), nothing while it has
/// never answered.
[[nodiscard]] qint64 CycleEstimateMs(const LinkHealth &health, const QList<int> &addresses,
                                     qint32 baud, qint32 measuredBaud,
                                     const BusTimings &timings = {});
