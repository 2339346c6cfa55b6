#pragma once

#include "core/ControllerTable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <map>
#include <random>

namespace sim {

/// How a controller's measured temperature moves.
struct TempBehaviour
{
    enum class Kind { Constant, Ramp, Sine, Walk };
    Kind kind = Kind::Constant;
    double start = 25;  // the constant, the ramp's start, the sine's mean, the walk's start
    double rate = 0;    // ramp: change per second; sine: amplitude; walk: largest step per read
    double period = 60; // sine: seconds per cycle
};

/// What a controller holds before anyone writes to it.
struct ControllerSetup
{
    TempBehaviour temp;
    qint16 tempHi = 1300;
    qint16 tempLo = -11;
    qint16 sp1 = 100;
    qint16 sp2 = 50;
    qint16 hst1 = 2;
    qint16 hst2 = 2;
    /// Added to every value written before the controller takes and echoes it (0: as sent).
    qint16 echoOffset = 0;
};

/// The value --distinct gives register `position` (RegisterCodes order) of the controller at
/// `address`: address x 100 plus a step of its own, so that no two registers anywhere hold the
/// same value and a value names its controller and register. Temperature lies inside the band of
/// the set-points, the set-points inside the range limits.
[[nodiscard]] qint16 distinctValue(int address, int position);

/// A controller whose every register holds its distinctValue().
[[nodiscard]] ControllerSetup distinctSetup(int address);

/// A misbehaviour of the line or the controller, injected into a reply.
enum class FaultKind {
    Silence,   // no reply
    BadLrc,    // the reply's check digits are off by one
    Exception, // exception 04 (device failure) instead of the answer; the request is not performed
    Late,      // the reply completes only after the late time
    Split,     // the reply arrives in pieces with gaps between them
    Noise,     // junk bytes (never ':') on the line before the reply
};

/// When a fault strikes. Requests count from 1 over the requests the rule looks at: those to
/// the rule's addresses (all played ones when it names none) that are answered at all.
struct FaultRule
{
    enum class When { Rate, Nth, Every, From, Away };
    FaultKind kind = FaultKind::Silence;
    When when = When::Rate;
    double rate = 0;      // Rate: probability per request
    quint64 n = 1;        // Nth: the request; Every: the first of every n; From: the first;
                          // Away: the period
    quint64 length = 0;   // Away: the last `length` requests of every period strike
    QList<int> addresses; // empty: every address played
    quint64 seen = 0;     // requests the rule has looked at so far
};

/// Everything a simulated line is made of.
struct SimConfig
{
    std::map<int, ControllerSetup> controllers; // the addresses played
    qint32 baud = 9600;
    double turnaroundMs = 2;
    QList<FaultRule> faults;
    quint32 seed = 1;
    double lateMs = 150;
    double splitGapMs = 5;
    int splitPieces = 3;
};

/// What the simulator has done since it started, for whoever checks a client against it.
struct SimCounts
{
    quint64 requests = 0;                // complete frames received, to any address
    quint64 replies = 0;                 // requests answered at all (exception replies included)
    std::map<FaultKind, quint64> faults; // requests each fault kind struck
};

/// Part of a reply, written when the line would have carried its last byte.
struct ReplyPiece
{
    qint64 dueUs = 0; // since the first character of the request arrived
    QByteArray bytes;
};

/// What the simulator does with one request.
struct Exchange
{
    QList<ReplyPiece> pieces; // empty: silence
    QString note;             // why, for the log
    QString written;          // a write request received, for the write log; empty otherwise
};

/// Plays a set of controllers: a complete request frame in, the timed reply pieces out.
/// No I/O and no clock of its own, so every answer can be checked byte by byte.
class Simulator
{
public:
    explicit Simulator(SimConfig config);

    /// Answers one frame (":" up to and including CR LF) whose ':' arrived `nowUs` after the
    /// simulation began; the time drives the ramp and sine temperatures.
    [[nodiscard]] Exchange answer(QByteArrayView frame, qint64 nowUs);

    /// Line time of `chars` characters at the configured speed, 10 bits each (7E1).
    [[nodiscard]] double wireUs(qsizetype chars) const;

    [[nodiscard]] const SimConfig &config() const { return m_config; }
    [[nodiscard]] bool plays(int address) const;
    [[nodiscard]] const SimCounts &counts() const { return m_counts; }

private:
    struct Controller
    {
        ControllerSetup setup;
        std::array<qint16, RegisterCount> registers{}; // position order; 0 is computed
        double walk = 0;
        qint64 busyUntilUs = 0; // when its last reply has left it
    };

    Exchange answerFrame(QByteArrayView frame, qint64 nowUs);
    const FaultRule *pickFault(int address);
    qint16 temperature(Controller &c, qint64 nowUs);
    QByteArray perform(Controller &c, int address, int function, QByteArrayView data, qint64 nowUs,
                       QString &note, QString &written);
    QList<ReplyPiece> timed(const QByteArray &reply, qsizetype requestChars,
                            const FaultRule *fault);
    void keepInOrder(Controller &c, QList<ReplyPiece> &pieces, qint64 nowUs) const;
    double uniform();

    SimConfig m_config;
    std::map<int, Controller> m_controllers;
    std::mt19937 m_random;
    SimCounts m_counts;
};

/// The text of a fault kind as the command line spells it.
[[nodiscard]] QString faultName(FaultKind kind);

/// "requests 120 replies 100 timeout 20 badlrc 0 ...": every fault kind, in declaration order.
[[nodiscard]] QString countsText(const SimCounts &counts);

} // namespace sim
