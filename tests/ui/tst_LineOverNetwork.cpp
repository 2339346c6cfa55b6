// The program on a line through a serial device server: Debian's ser2net in front of the
// simulator's pseudo-terminal on a loopback port, raw and with COM-PORT-CONTROL; then servers
// that misbehave in front of the same port.

#include "PtyProgram.h"
#include "Ser2net.h"
#include "Sync.h"
#include "acquisition/RegisterGrid.h"
#include "tools/sim/Simulator.h"
#include "ui/Ctrl.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/LedLabel.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

constexpr int Controllers = 3;

// The program's own waits: the 20 ms pause is what the wire must show.
constexpr BusTimings ProgramTimings{};

QList<double> gapsOf(const QString &log)
{
    QList<double> gaps;
    static const QRegularExpression gap(QStringLiteral(" gap (-?[0-9.]+) ms"));
    for (auto it = gap.globalMatch(log); it.hasNext();) {
        gaps.append(it.next().captured(1).toDouble());
    }
    return gaps;
}

int addressOf(const TfmCtrl *w)
{
    return w->gbNameCaption().section(u' ', -1).toInt();
}

// Every cell of every stored row is empty or the simulator's own value for it.
QString wrongCell(const RegisterGrid &grid, const QList<TfmCtrl *> &ctrls, int rows)
{
    for (int row = 1; row <= rows; ++row) {
        for (const TfmCtrl *w : ctrls) {
            const int a = addressOf(w);
            for (const auto &[kind, position] :
                 {std::pair{Reading::Temperature, 0}, {Reading::SetPoint1, 3}}) {
                const QString text = grid.cell(grid.FindColumn(a, kind), row);
                if (!text.isEmpty() && text != QString::number(sim::distinctValue(a, position))) {
                    return grid.rowTexts(row).join(u' ');
                }
            }
        }
    }
    return {};
}

/// A server on the port ser2net left, misbehaving as `kind` says, until it goes.
class BadServer : public QObject
{
public:
    BadServer(const QString &kind, quint16 port)
        : m_kind(kind)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                ++connections;
                if (m_kind == QLatin1String("closes at once")) {
                    s->close();
                } else if (m_kind == QLatin1String("garbage")) {
                    // Replies' characters in no order, telnet commands among them.
                    static constexpr char Junk[] = ":0\r\n\xff\xfa,\xff\xfb\x01";
                    QByteArray junk;
                    for (int i = 0; i < 2000; ++i) {
                        junk.append(Junk[(i * 31) % (sizeof Junk - 1)]);
                    }
                    s->write(junk);
                } else if (m_kind == QLatin1String("floods")) {
                    connect(&m_flood, &QTimer::timeout, s, [s] {
                        if (s->bytesToWrite() < (1 << 20)) {
                            s->write(QByteArray(64 * 1024, ':'));
                        }
                    });
                    m_flood.start(5);
                }
                // "never answers": takes everything, says nothing.
                connect(s, &QTcpSocket::readyRead, s, [s] { (void)s->readAll(); });
            }
        });
        listening = m_server.listen(QHostAddress::LocalHost, port);
    }

    bool listening = false;
    int connections = 0;

private:
    QString m_kind;
    QTcpServer m_server;
    QTimer m_flood;
};

} // namespace

class tst_LineOverNetwork : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void throughSer2net_data();
    void throughSer2net();
    void badServersThenAGoodOne_data();
    void badServersThenAGoodOne();
};

void tst_LineOverNetwork::initTestCase()
{
    if (Ser2net::program().isEmpty()) {
        QSKIP("ser2net is not installed (scripts/setup.sh installs it)");
    }
}

void tst_LineOverNetwork::throughSer2net_data()
{
    QTest::addColumn<bool>("rfc2217");
    // ser2net opens the device at 1200 baud, 8 bits, no parity with COM-PORT-CONTROL: only
    // the program's own settings make the controllers understand.
    QTest::addColumn<QString>("deviceSettings");
    QTest::newRow("raw TCP") << false << "115200e71";
    QTest::newRow("RFC 2217") << true << "1200n81";
}

void tst_LineOverNetwork::throughSer2net()
{
    QFETCH(bool, rfc2217);
    QFETCH(QString, deviceSettings);
    PtyProgram p;
    p.timings = ProgramTimings;
    p.runTimersEvery(300, 300);
    p.acquisition.reopenMs = 500;
    p.acquisition.scanCount = Controllers + 1;
    Ser2net server;
    QString port;
    QString simPath;
    const bool started =
        p.start({"--addresses", "1-3", "--distinct", "--verbose"}, [&](const QString &path) {
            simPath = path;
            if (!server.start(path, deviceSettings, rfc2217)) {
                qWarning("%s", qPrintable(server.errorText()));
                return QString();
            }
            port = QStringLiteral("%1://127.0.0.1:%2")
                       .arg(rfc2217 ? "rfc2217" : "tcp")
                       .arg(server.port());
            return port;
        });
    if (!started) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *p.main;
    const auto portPanel = [&m] { return m.sbPort->panelText(0); };
    QTRY_COMPARE_WITH_TIMEOUT(portPanel(), "Conectado: " + port + "  115200 [Baudios]", 10000);
    QCOMPARE(m.station().line().replyAllowanceMs(), 50);

    sync(m.clickScan());
    const QList<TfmCtrl *> ctrls = m.controllerWindowList();
    QCOMPARE(ctrls.size(), Controllers);
    sync(m.clickRun());
    QTRY_VERIFY_WITH_TIMEOUT(p.storedRows() >= 3, 20000);
    const RegisterGrid &grid = m.grid();
    for (const TfmCtrl *w : ctrls) {
        QCOMPARE(grid.cell(grid.FindColumn(addressOf(w), Reading::Temperature), p.storedRows()),
                 QString::number(sim::distinctValue(addressOf(w), 0)));
    }
    const QList<double> gaps = gapsOf(p.sim.log());
    QVERIFY(gaps.size() > 3 * Controllers);
    const double shortest = *std::min_element(gaps.cbegin(), gaps.cend());
    QVERIFY2(shortest >= ProgramTimings.pauseMs, qPrintable(QString::number(shortest)));

    // The server goes for 10 s: the port is lost, as a device unplugged, and no box is shown.
    const quint16 serverPort = server.port();
    server.stop();
    const QString lost = "Error: Puerto " + port + ". Desconectado";
    QTRY_COMPARE_WITH_TIMEOUT(portPanel(), lost, 10000);
    const int rowsAtLoss = p.storedRows();
    QElapsedTimer away;
    away.start();
    while (away.elapsed() < 10000) {
        QTest::qWait(250);
        QCOMPARE(portPanel(), lost);
    }
    QVERIFY(m.acquisition().vrOnOff().Active());
    for (const TfmCtrl *w : ctrls) {
        QCOMPARE(w->llTemp->text(), QStringLiteral("Desc"));
        QCOMPARE(int(m.table()[addressOf(w)].Temp), NoValue);
    }
    // At most the row of the cycle the loss cut short; none while the port is lost.
    QVERIFY(p.storedRows() - rowsAtLoss <= 1);
    const int rowsAway = p.storedRows();

    // Back on the same port: the readings come back without a restart.
    QVERIFY2(server.start(simPath, deviceSettings, rfc2217, serverPort),
             qPrintable(server.errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(portPanel(), "Conectado: " + port + "  115200 [Baudios]", 20000);
    for (const TfmCtrl *w : ctrls) {
        QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(),
                                  QString::number(sim::distinctValue(addressOf(w), 0)), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(p.storedRows() > rowsAway + 1, 20000);
    sync(m.clickRun());
    const int rows = p.storedRows();
    const QString wrong = wrongCell(grid, ctrls, rows);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Every row after the loss but the cut one holds a reading taken after the server was back.
    for (int row = rowsAway + 1; row <= rows; ++row) {
        QVERIFY(!grid.cell(grid.FindColumn(addressOf(ctrls.first()), Reading::Temperature), row)
                     .isEmpty());
    }
    QVERIFY2(p.dialogs.shown.isEmpty(), qPrintable(p.dialogs.texts().join(" | ")));
}

void tst_LineOverNetwork::badServersThenAGoodOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("rfc2217");
    for (const char *kind : {"garbage", "closes at once", "never answers", "floods"}) {
        QTest::addRow("%s, raw", kind) << QString::fromLatin1(kind) << false;
        QTest::addRow("%s, RFC 2217", kind) << QString::fromLatin1(kind) << true;
    }
}

void tst_LineOverNetwork::badServersThenAGoodOne()
{
    QFETCH(QString, kind);
    QFETCH(bool, rfc2217);
    PtyProgram p;
    p.timings = ProgramTimings;
    p.runTimersEvery(300, 300);
    p.acquisition.reopenMs = 300;
    p.acquisition.scanCount = 2; // controller 1
    Ser2net server;
    QString port;
    QString simPath;
    const QString settings = rfc2217 ? QStringLiteral("1200n81") : QStringLiteral("115200e71");
    const bool started = p.start({"--addresses", "1", "--distinct"}, [&](const QString &path) {
        simPath = path;
        if (!server.start(path, settings, rfc2217)) {
            qWarning("%s", qPrintable(server.errorText()));
            return QString();
        }
        port =
            QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "tcp").arg(server.port());
        return port;
    });
    if (!started) {
        QSKIP("this machine cannot make a pseudo-terminal");
    }
    TfmMain &m = *p.main;
    const auto portPanel = [&m] { return m.sbPort->panelText(0); };
    sync(m.clickScan());
    QCOMPARE(m.controllerWindowList().size(), 1);
    TfmCtrl *w = m.controllerWindowList().first();
    const QString value = QString::number(sim::distinctValue(1, 0));
    sync(m.clickRun());
    QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(), value, 20000);

    // The good server goes and a bad one takes its port.
    const quint16 serverPort = server.port();
    server.stop();
    auto bad = std::make_unique<BadServer>(kind, serverPort);
    QVERIFY(bad->listening);
    QTRY_VERIFY_WITH_TIMEOUT(bad->connections >= 1, 20000);
    // A line never quiet holds every request back: nothing to show but the event loop.
    const bool flood = kind == QLatin1String("floods") && !rfc2217;
    if (!flood) {
        QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(), QStringLiteral("Desc"), 20000);
    }
    // Meanwhile the event loop turns: timers of 20 ms keep their pace within reason.
    QElapsedTimer loop;
    loop.start();
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(20);
    QTest::qWait(2000);
    tick.stop();
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks))); // 100 on an idle machine
    // The line is reported: lost, refused, or silent with its time-outs counted.
    const QString panel = portPanel();
    if (!flood) {
        QCOMPARE(int(m.table()[1].Temp), NoValue);
        QVERIFY2(panel.startsWith("Error: Puerto " + port) || m.station().link().TimeOut > 0,
                 qPrintable(panel));
    }
    if (rfc2217 && kind != QLatin1String("closes at once")) {
        QTRY_COMPARE_WITH_TIMEOUT(
            portPanel(), "Error: Puerto " + port + ". El servidor no acepta COM-PORT-CONTROL",
            10000);
    }

    // The bad server goes and the good one comes back on the same port.
    bad.reset();
    QVERIFY2(server.start(simPath, settings, rfc2217, serverPort), qPrintable(server.errorText()));
    QTRY_COMPARE_WITH_TIMEOUT(w->llTemp->text(), value, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(portPanel().startsWith("Conectado: " + port), 10000);
    sync(m.clickRun());
    QVERIFY2(p.dialogs.shown.isEmpty(), qPrintable(p.dialogs.texts().join(" | ")));
}

QTEST_MAIN(tst_LineOverNetwork)
#include "tst_LineOverNetwork.moc"
