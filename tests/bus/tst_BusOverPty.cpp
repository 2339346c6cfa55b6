// The real serial port and the bus transaction against the controller simulator, over a
// pseudo-terminal.

#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "bus/SerialPortLine.h"
#include "tools/sim/SimLauncher.h"

#include <QTest>

namespace {

struct Bus
{
    SerialPortLine line;
    ControllerTable table;
    LinkState link;
    BusMaster bus{line, table, link};

    Bus() { ResetControllerTable(table); }
    QList<int> counters() const { return {link.RxOk, link.ErrLRC, link.DataInvalid, link.TimeOut}; }
};

} // namespace

// Starts the simulator (logging, for the report of a failure) or ends the test: skipped only
// where no pseudo-terminal can be made.
#define START_SIM(arguments)                                                                       \
    do {                                                                                           \
        switch (m_sim.start(QStringList(arguments) << "--verbose")) {                              \
        case SimLauncher::Start::Started:                                                          \
            break;                                                                                 \
        case SimLauncher::Start::NoPty:                                                            \
            QSKIP(qPrintable("this machine cannot make a pseudo-terminal: " + m_sim.errorText())); \
        case SimLauncher::Start::Failed:                                                           \
            QFAIL(qPrintable(m_sim.errorText()));                                                  \
        }                                                                                          \
    } while (false)

class tst_BusOverPty : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void scanFindsExactlyThePlayedControllers();
    void setPointWriteIsEchoedAndKept();
    void faultsOnTheLine_data();
    void faultsOnTheLine();

private:
    SimLauncher m_sim;
};

void tst_BusOverPty::cleanup()
{
    if (QTest::currentTestFailed()) {
        qInfo().noquote() << "simulator log:" << m_sim.log();
    }
    m_sim.stop(); // by its process id
}

void tst_BusOverPty::scanFindsExactlyThePlayedControllers()
{
    START_SIM((QStringList{"--addresses", "3,17", "--temp-hi", "17=900"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));

    QList<int> found;
    for (int address = 0; address < ControllerCount; ++address) {
        if (b.bus.Transact(address, ReadRegisters, 1, "0A20")) {
            found << address;
        }
    }
    QCOMPARE(found, (QList<int>{3, 17}));
    QCOMPARE(b.counters(), (QList<int>{2, 0, 0, 2 * 31}));
    // Each reply landed in its own controller's entry.
    QCOMPARE(int(b.table[3].TempHi), 1300);
    QCOMPARE(int(b.table[17].TempHi), 900);
    for (int address = 0; address < ControllerCount; ++address) {
        QCOMPARE(b.table[address].Connect, address == 3 || address == 17);
        if (!b.table[address].Connect) {
            QCOMPARE(int(b.table[address].TempHi), NoValue);
        }
    }
}

void tst_BusOverPty::setPointWriteIsEchoedAndKept()
{
    START_SIM((QStringList{"--addresses", "3,17"}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));

    QVERIFY(b.bus.Transact(17, WriteRegister, 250, "0110"));
    QCOMPARE(int(b.table[17].SP1), 250); // from the echo
    QVERIFY(b.bus.Transact(17, WriteRegister, -5, "0111"));
    QCOMPARE(int(b.table[17].SP2), -5);

    // The controller kept them; its neighbour did not change.
    b.table[17].SP1 = 0;
    QVERIFY(b.bus.Transact(17, ReadRegisters, 1, "0110"));
    QVERIFY(b.bus.Transact(17, ReadRegisters, 1, "0111"));
    QVERIFY(b.bus.Transact(3, ReadRegisters, 1, "0110"));
    QCOMPARE(int(b.table[17].SP1), 250);
    QCOMPARE(int(b.table[17].SP2), -5);
    QCOMPARE(int(b.table[3].SP1), 100);

    // A read-only register refuses the write with an exception: a failure with no counter.
    QVERIFY(!b.bus.Transact(17, WriteRegister, 1, "0A20"));
    QCOMPARE(b.counters(), (QList<int>{5, 0, 0, 0}));
}

void tst_BusOverPty::faultsOnTheLine_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<int>>("counters"); // RxOk, ErrLRC, DataInvalid, TimeOut after two reads

    using C = QList<int>;
    // Every first reply spoilt: each read succeeds on its retry.
    QTest::newRow("timeout%2") << "timeout%2" << C{2, 0, 0, 2};
    QTest::newRow("badlrc%2") << "badlrc%2" << C{2, 2, 0, 0};
    QTest::newRow("exception%2") << "exception%2" << C{2, 0, 0, 0};
    QTest::newRow("late%2") << "late%2" << C{2, 0, 0, 2};
    // Every reply disturbed, and still taken at the first attempt.
    QTest::newRow("split@1") << "split@1" << C{2, 0, 0, 0};
    QTest::newRow("noise@1") << "noise@1" << C{2, 0, 0, 0};
}

void tst_BusOverPty::faultsOnTheLine()
{
    QFETCH(QString, fault);
    QFETCH(QList<int>, counters);
    START_SIM((QStringList{"--addresses", "3", "--temp", "3=-12", "--fault", fault}));
    Bus b;
    QVERIFY2(b.line.open(m_sim.path(), 9600), qPrintable(b.line.errorText()));

    QVERIFY(b.bus.Transact(3, ReadRegisters, 1, "0A10"));
    QCOMPARE(int(b.table[3].Temp), -12);
    QVERIFY(b.bus.Transact(3, ReadRegisters, 1, "0110"));
    QCOMPARE(int(b.table[3].SP1), 100);
    QCOMPARE(b.counters(), counters);
    QVERIFY(b.table[3].Connect);
}

QTEST_GUILESS_MAIN(tst_BusOverPty)
#include "tst_BusOverPty.moc"
