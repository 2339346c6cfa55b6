/*
 * Sorts each reported bus outcome into its address's tallies, keeping probes apart from ordinary
 * transactions, and sums those tallies into line-wide counters. The answer times gathered on good
 * replies later feed the estimate of a poll cycle's length at a chosen baud rate.
 */
#include "acquisition/LinkHealth.h"

#include <cmath>

void LinkHealth::count(int address, LinkOutcome outcome, int answerMs, bool apart, qint64 nowMs)
{
    if (!IsBusAddress(address)) {
        return;
    }
    ControllerHealth &h = m_entries[address];
    if (apart) {
        // A probe: an answer is its whole outcome; a spoilt one tells as little as silence.
        ++(outcome == LinkOutcome::Ok ? h.probesAnswered : h.probesSilent);
        return;
    }
    switch (outcome) {
    case LinkOutcome::Ok:
        ++h.RxOk;
        h.lastGoodMs = nowMs;
        // A negative time leaves the timing fields alone, though the reply still counts as good.
        if (answerMs >= 0) {
            h.answerLastMs = answerMs;
            h.answerMaxMs = qMax(h.answerMaxMs, answerMs);
            h.answerSumMs += answerMs;
        }
        break;
    case LinkOutcome::BadLrc:
        ++h.ErrLRC;
        break;
    case LinkOutcome::Invalid:
        ++h.DataInvalid;
        break;
    case LinkOutcome::TimedOut:
        ++h.TimeOut;
        break;
    case LinkOutcome::Other:
        break;
    }
}

void LinkHealth::reset()
{
    // This also drops the found-after-scan marks and the probe tallies.
    m_entries.fill(ControllerHealth());
    m_cycleMs = -1;
    m_lastFoundAfterScan = -1;
}

void LinkHealth::markFoundAfterScan(int address)
{
    if (IsBusAddress(address)) {
        m_entries[address].foundAfterScan = true;
        m_lastFoundAfterScan = address;
    }
}

// Probe tallies are left out, so probing never shifts these totals.
LinkCounters LinkHealth::sum() const
{
    LinkCounters s;
    for (const ControllerHealth &h : m_entries) {
        s.RxOk += h.RxOk;
        s.ErrLRC += h.ErrLRC;
        s.DataInvalid += h.DataInvalid;
        s.TimeOut += h.TimeOut;
    }
    return s;
}

qint64 CycleEstimateMs(const LinkHealth &health, const QList<int> &addresses, qint32 baud,
                       qint32 measuredBaud, const BusTimings &timings)
{
    const double wire = WireMs(ReadRequestChars + ReadReplyChars, baud);
    const double measuredWire = WireMs(ReadRequestChars + ReadReplyChars, measuredBaud);
    double total = 0;
    for (const int a : addresses) {
        double own = 0;
        // The address test must come first, because operator[] indexes the array unchecked.
        if (IsBusAddress(a) && health[a].answerMeasured()) {
            // With a 50 ms mean measured at 9600 baud, 32 characters take 33.3 ms, leaving 16.7
            // ms; a mean below the wire time gives 0.
            own = qMax(0.0, health[a].answerMeanMs() - measuredWire);
        }
        total += 3 * (timings.pauseMs + wire + own);
    }
    // Rounding once, after the loop, keeps fractions from adding up per address.
    return qint64(std::llround(total));
}
