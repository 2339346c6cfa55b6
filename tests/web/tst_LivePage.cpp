#include "HttpExchange.h"
#include "ProgramFixture.h"
#include "tools/sim/SimLauncher.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Short periods, and the name of controller 3 with what a page or a label must not take as
// its own.
const QByteArray Settings =
    "[Per\xEDodo Muestreo]\r\nHora Ts=0\r\nMinutos Ts=0\r\nSegundos Ts=1\r\n"
    "[Per\xEDodo Almacenamiento]\r\nHora Ta=0\r\nMinutos Ta=0\r\n"
    "Segundos Ta=1\r\n"
    "[Puerto Serie]\r\nBaudrate=115200\r\n"
    "[Ctrl_3]\r\nName =Horno \"A\" <b>\\\r\n";

// Fixed values: what the page must show for each address.
struct Played
{
    int address;
    int temperature;
    int setPoint1;
    bool alarm; // outside the band of its set-points (set-point 2 left at the simulator's 50)
};
// With set-point 2 at 50, controller 3 has the band 50 to 240 and 251 lies above it; controller 5
// has 50 to 100 and -7 lies below it; controller 9 has 50 to 80 and 75 lies inside.
const QList<Played> Controllers = {{3, 251, 240, true}, {5, -7, 100, true}, {9, 75, 80, false}};

QStringList simArguments()
{
    QStringList arguments = OnlyControllersAt({3, 5, 9}) + QStringList{"--baud", "115200"};
    for (const Played &p : Controllers) {
        arguments << "--temp" << QStringLiteral("%1=%2").arg(p.address).arg(p.temperature)
                  << "--sp1" << QStringLiteral("%1=%2").arg(p.address).arg(p.setPoint1);
    }
    return arguments;
}

// A port that was free a moment ago: for the settings file, where 0 means no page.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The port the program took for "--http 127.0.0.1:0", from what it said; 0 until it has said.
quint16 portTaken(const QByteArray &errors)
{
    static const QRegularExpression line(
        QStringLiteral("página en vivo en 127\\.0\\.0\\.1:(\\d+)\n"));
    return quint16(line.match(QString::fromUtf8(errors)).captured(1).toUInt());
}

// The request does not ask for the connection to be closed, so exchange() normally knows the end
// of the answer by its Content-Length.
QByteArray get(quint16 port, const QByteArray &path)
{
    return exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

} // namespace

// The simulator, then the program over it with "--run" and `arguments`; the test skipped or
// ended when either cannot start.
#define START_OVER_SIMULATOR(program, arguments)                                                   \
    do {                                                                                           \
        const SimLauncher::Start started = m_sim->start(simArguments());                           \
        if (started == SimLauncher::Start::NoPty) {                                                \
            QSKIP("this machine cannot make a pseudo-terminal");                                   \
        }                                                                                          \
        QVERIFY2(started == SimLauncher::Start::Started, qPrintable(m_sim->errorText()));          \
        if (!(program).start(QStringList{"--port", m_sim->path(), "--run"} + (arguments))) {       \
            return;                                                                                \
        }                                                                                          \
    } while (false)

class tst_LivePage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void browserShowsTheSimulatorsValues();
    void settingsSectionServesAndSurvivesTheSave();
    void aPortInUseIsToldAndTheLoggingGoesOn();

private:
    std::unique_ptr<SimLauncher> m_sim;
};

void tst_LivePage::init()
{
    // Only creates the launcher; the simulator itself is started by the macro, so a test that
    // skips earlier starts no process.
    m_sim = std::make_unique<SimLauncher>();
}

void tst_LivePage::cleanup()
{
    // Runs after a failed or skipped test too. The test's own Program has been destroyed by then,
    // so the program goes before the line it talks to.
    m_sim.reset();
}

void tst_LivePage::browserShowsTheSimulatorsValues()
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty()) {
        QSKIP("chromium is not installed");
    }
    Program p;
    p.writeSettings(Settings);
    // The Modbus TCP face too: its metrics pass the checker with the rest.
    START_OVER_SIMULATOR(p, (QStringList{"--http", "127.0.0.1:0", "--modbus-tcp", "127.0.0.1:0"}));
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 2 stored"), p.errors.constData(), 60000);
    const quint16 port = portTaken(p.errors);
    QVERIFY2(port != 0, p.errors.constData());

    // The metrics of the running program pass the checker, with the simulator's values.
    const QByteArray metrics = bodyOf(get(port, "/metrics"));
    for (const Played &c : Controllers) {
        const QByteArray name = c.address == 3 ? QByteArray("Horno \\\"A\\\" <b>\\\\")
                                               : "Control: " + QByteArray::number(c.address);
        const QByteArray labels =
            "{address=\"" + QByteArray::number(c.address) + "\",name=\"" + name + "\"} ";
        QVERIFY2(metrics.contains("kelvimon_temperature_celsius" + labels +
                                  QByteArray::number(c.temperature) + '\n'),
                 metrics.constData());
        QVERIFY(metrics.contains("kelvimon_setpoint_celsius" + labels +
                                 QByteArray::number(c.setPoint1) + '\n'));
    }
    QVERIFY(metrics.contains(
        "\nkelvimon_modbus_tcp_requests_total{function=\"3\",outcome=\"answered\"} 0\n"));
    QVERIFY(QRegularExpression("\nkelvimon_rows_stored_total [2-9]")
                .match(QString::fromUtf8(metrics))
                .hasMatch());
    if (const std::optional<PromtoolVerdict> verdict = checkWithPromtool(metrics)) {
        QVERIFY2(verdict->accepted, verdict->said.constData());
    } else {
        qWarning("promtool is not installed: the metrics were not checked by it");
    }

    // The page as a browser builds it, after its script has fetched the values. A reading the
    // line lost in one cycle (a loaded machine can keep the simulator past the time-out) shows
    // as "-SE-" until the next cycle reads it again: the page is then loaded again.
    QByteArray dom;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || dom.contains("\">-SE-</td>"));
         ++attempt) {
        QTemporaryDir profile;
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu",
                                 "--user-data-dir=" + profile.path(), "--virtual-time-budget=3000",
                                 "--dump-dom", QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QVERIFY2(browser.waitForStarted(), qPrintable(browser.errorString()));
        dom.clear();
        QVERIFY(waitUntil(
            [&] {
                dom += browser.readAllStandardOutput();
                return browser.state() == QProcess::NotRunning;
            },
            120000));
        dom += browser.readAllStandardOutput();
        QCOMPARE(browser.exitCode(), 0);
    }
    for (const Played &c : Controllers) {
        const QRegularExpression row(
            QStringLiteral("<tr data-address=\"%1\"[^>]*>(.*?)</tr>").arg(c.address));
        const QRegularExpressionMatch m = row.match(QString::fromUtf8(dom));
        QVERIFY2(m.hasMatch(), dom.constData());
        const QString cells = m.captured(1);
        QVERIFY2(cells.contains(QStringLiteral("<td class=\"temp\">%1</td>").arg(c.temperature)),
                 qPrintable(cells));
        QVERIFY2(cells.contains(QStringLiteral("<td class=\"sp1\">%1</td>").arg(c.setPoint1)),
                 qPrintable(cells));
        QVERIFY(cells.contains(QStringLiteral("<td class=\"link\">Conectado a la red</td>")));
        QCOMPARE(cells.contains(QStringLiteral("<td class=\"alarm\">Alarma</td>")), c.alarm);
    }
    // The operator's name is text on the page, never markup.
    QVERIFY2(dom.contains("Horno \"A\" &lt;b&gt;\\</td>"), dom.constData());
    QVERIFY(QTest::currentTestFailed() || p.terminate());
}

void tst_LivePage::settingsSectionServesAndSurvivesTheSave()
{
    Program p;
    const quint16 port = freePort();
    // Here the port comes from the settings alone; the program gets no "--http" argument.
    p.writeSettings(Settings + "[HTTP]\r\nPuerto=" + QByteArray::number(port) + "\r\n");
    START_OVER_SIMULATOR(p, (QStringList{}));
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 1 stored"), p.errors.constData(), 60000);
    const QByteArray now = get(port, "/api/now");
    QCOMPARE(statusOf(now), 200);
    QVERIFY2(bodyOf(now).contains("\"temperature\":251"), now.constData());
    QVERIFY(p.terminate());
    // The program writes its own settings at exit over the same file.
    const QByteArray settings = p.settings();
    // The line ends are part of the comparison, so the key must directly follow its section and
    // keep its spelling.
    QVERIFY2(settings.contains("[HTTP]\r\nPuerto=" + QByteArray::number(port) + "\r\n"),
             settings.constData());
    QVERIFY(settings.contains("[Ctrl_3]"));
}

void tst_LivePage::aPortInUseIsToldAndTheLoggingGoesOn()
{
    // Stays open until the end of the test, so the port remains taken for as long as the program
    // runs.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    Program p;
    p.writeSettings(Settings);
    START_OVER_SIMULATOR(p, (QStringList{"--http", QString::number(taken.serverPort())}));
    // A second row shows that logging went on after the failed listen. The message is looked for
    // only afterwards, with no wait of its own.
    QTRY_VERIFY2_WITH_TIMEOUT(p.errors.contains("row 2 stored"), p.errors.constData(), 60000);
    QVERIFY2(p.errors.contains("Kelvimon: no se pudo abrir la página en vivo en 127.0.0.1:" +
                               QByteArray::number(taken.serverPort()) + ": "),
             p.errors.constData());
    QVERIFY(p.terminate());
}

QTEST_GUILESS_MAIN(tst_LivePage)
#include "tst_LivePage.moc"
