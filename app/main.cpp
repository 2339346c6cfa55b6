#include "app/FileLimit.h"
#include "app/Termination.h"
#include "core/ProfileFile.h"
#include "modbustcp/StationModbus.h"
#include "mqtt/MqttPublisher.h"
#include "project/CopyLock.h"
#include "project/FolderSync.h"
#include "project/HeadlessHost.h"
#include "project/Station.h"
#include "project/StationPaths.h"
#include "service/HeadlessStation.h"
#include "service/ServiceLog.h"
#include "ui/AlarmPlayer.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/KelvimonMain.h"
#include "ui/Log.h"
#include "ui/Windows.h"
#include "web/LiveServer.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int NoticeMs = 10000;

struct Options
{
    QString port;
    bool scan = false;
    bool run = false;
    QString project;       // a ".log" to open, or empty
    QString exportProject; // a ".log" whose workbook is written with no window, or empty
    std::optional<std::pair<QString, int>> mqtt; // the broker of --mqtt
    std::optional<HttpEndpoint> http; // the live page for this run, over the settings' own
    bool headless = false;            // the station with no window, scanning and running by itself
    std::optional<ListenEndpoint> modbusTcp{}; // the Modbus TCP face for this run
};

// A usage error: the message and the help's first line on standard error, exit status 2.
[[noreturn]] void usageError(const QCommandLineParser &parser, const QString &message)
{
    PrintProgramError(message);
    std::fputs(qPrintable(parser.helpText().section(u'\n', 0, 0) + QStringLiteral("\n")), stderr);
    std::exit(2);
}

// Options of the toolkit itself, taken by the application object later: accepted here, hidden.
void addToolkitOptions(QCommandLineParser &parser)
{
    for (const char *name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Read before the application object exists, so that --help, --version and usage errors need
// no window system.
Options parseOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const StationPaths paths = StationPathsFor(QCoreApplication::applicationFilePath());
    parser.setApplicationDescription(
        QStringLiteral(
            "Kelvimon: data logger for MX7700 temperature controllers on a Modbus ASCII line.\n"
            "\n"
            "Its files sit beside the program when the program's folder is writable (a\n"
            "portable copy, the build folder); otherwise the settings in \"kelvimon\" under the\n"
            "user's configuration folder, the projects in the user's documents and the alarm\n"
            "sound in the installed data folder. A service given a state folder\n"
            "($STATE_DIRECTORY) keeps the settings and the projects there. For this copy:\n"
            "  settings:    %1\n"
            "  projects:    %2\n"
            "  alarm sound: %3")
            .arg(QDir::toNativeSeparators(paths.settingsFile),
                 QDir::toNativeSeparators(paths.projectsFolder),
                 QDir::toNativeSeparators(paths.soundFile)));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Use TEXT as the port for this run, as if typed into the port box "
                       "(\"COM1\", \"/dev/ttyUSB0\", \"tcp://HOST:PORT\", "
                       "\"rfc2217://HOST:PORT\", a pseudo-terminal); the settings keep it, "
                       "unless it is a pseudo-terminal."),
        QStringLiteral("TEXT"));
    const QCommandLineOption scan(QStringLiteral("scan"),
                                  QStringLiteral("Press \"Scan Red\" once the window is shown."));
    const QCommandLineOption run(
        QStringLiteral("run"),
        QStringLiteral("Press \"Run\" after a scan that found controllers (implies --scan)."));
    const QCommandLineOption exportOption(
        QStringLiteral("export"),
        QStringLiteral("Open the project PATH (\".log\") as \"Abrir\" does, write its workbook "
                       "beside it (\".xls\") as \"Exportar\" does, and end: exit status 0, or "
                       "the error on standard error and status 1. No window is shown, and no "
                       "display is needed."),
        QStringLiteral("PATH"));
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish every stored row to the MQTT broker at HOST (port 1883, or "
                       "PORT), over the host and port of the settings' [MQTT] section."),
        QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption http(
        QStringLiteral("http"),
        QStringLiteral("Serve the read-only live page, its JSON and the Prometheus metrics on "
                       "PORT (0: a free one, told on standard error), bound to 127.0.0.1 unless "
                       "ADDRESS is given (\"0.0.0.0:8080\", \"[::1]:8080\"). Without it, the "
                       "[HTTP] section of the settings decides."),
        QStringLiteral("[ADDRESS:]PORT"));
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Run the station with no window and no display, as a system service "
                       "does: scan (again every minute while nobody answers), run, store and "
                       "save as the window does, log each stored row, link change, save and "
                       "failure on standard error for journald, and tell systemd when it is "
                       "ready. SIGTERM ends it, saving the project and the settings."));
    const QCommandLineOption modbusTcp(
        QStringLiteral("modbus-tcp"),
        QStringLiteral("Serve the controllers' last readings, read-only, as a Modbus TCP "
                       "gateway on PORT (1502 usually; 0: a free one), bound to 127.0.0.1 "
                       "unless ADDRESS is given: unit identifier = controller address, "
                       "function 3 at the registers' own codes, function 4 the station's block. "
                       "Without it, the [Modbus TCP] section of the settings decides."),
        QStringLiteral("[ADDRESS:]PORT"));
    parser.addOptions({port, scan, run, exportOption, mqtt, http, modbusTcp, headless});
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("A project (\".log\") to open for viewing once the window is shown, as "
                       "\"Abrir\" does. Not together with --scan or --run."),
        QStringLiteral("[PATH]"));
    addToolkitOptions(parser);
    if (!parser.parse(app.arguments())) {
        usageError(parser, parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    // "--port --scan" would take the option for the port's name, and the settings keep it.
    if (parser.isSet(port) &&
        (parser.value(port).isEmpty() || parser.value(port).startsWith(QLatin1String("--")))) {
        usageError(parser,
                   QStringLiteral("--port needs a port name, not \"%1\"").arg(parser.value(port)));
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        usageError(parser, QStringLiteral("only one project can be opened"));
    }
    Options options{parser.value(port),
                    parser.isSet(scan) || parser.isSet(run),
                    parser.isSet(run),
                    positional.value(0),
                    parser.value(exportOption),
                    std::nullopt,
                    std::nullopt};
    options.headless = parser.isSet(headless);
    if (options.headless && (options.scan || !options.project.isEmpty() ||
                             !options.exportProject.isEmpty() || parser.isSet(exportOption))) {
        usageError(parser, QStringLiteral("--headless scans and runs by itself: it goes with no "
                                          "project, --scan, --run or --export"));
    }
    if (parser.isSet(http)) {
        options.http = ParseHttpEndpoint(parser.value(http));
        if (!options.http) {
            usageError(
                parser,
                QStringLiteral("--http needs [ADDRESS:]PORT, not \"%1\"").arg(parser.value(http)));
        }
    }
    if (parser.isSet(modbusTcp)) {
        options.modbusTcp = ParseListenEndpoint(parser.value(modbusTcp));
        if (!options.modbusTcp) {
            usageError(parser, QStringLiteral("--modbus-tcp needs [ADDRESS:]PORT, not \"%1\"")
                                   .arg(parser.value(modbusTcp)));
        }
    }
    if (parser.isSet(exportOption) &&
        (options.exportProject.isEmpty() || !options.project.isEmpty() || options.scan)) {
        usageError(parser, QStringLiteral("--export needs one project and goes with no other "
                                          "project, --scan or --run"));
    }
    if (parser.isSet(mqtt)) {
        options.mqtt = ParseBrokerAddress(parser.value(mqtt));
        if (!options.mqtt || options.exportProject.size() > 0) {
            usageError(parser, QStringLiteral("--mqtt needs HOST or HOST:PORT (1..65535), and "
                                              "goes with no --export"));
        }
    }
    if (!options.project.isEmpty() && options.scan) {
        usageError(parser, QStringLiteral("a project is opened for viewing: PATH cannot go "
                                          "with --scan or --run"));
    }
    // A mistyped path would open an empty project over the program's own settings.
    if (const QFileInfo path(options.project);
        !options.project.isEmpty() && (!path.isFile() || !path.isReadable())) {
        usageError(parser, QStringLiteral("cannot read the project \"%1\"").arg(options.project));
    }
    return options;
}

// The workbook of a project, for scripts and nightly jobs: no window, no box, no port.
int exportProject(const QString &project, const UnattendedDialogs &dialogs)
{
    StationOptions options;
    options.programPath = QCoreApplication::applicationFilePath();
    Station station(std::move(options));
    HeadlessHost host(station, ProgramWorkbookLook());
    host.attach();
    // It only reads: also the project another copy logs into.
    station.project().holdNoNames();
    station.project().openProject(project);
    QStringList errors = dialogs.errors() + host.errors();
    if (errors.isEmpty()) {
        const QString error = station.output().exportWorkbook();
        if (!error.isEmpty()) {
            errors.append(error);
        }
    }
    for (const QString &error : errors) {
        PrintProgramError(error);
    }
    if (!errors.isEmpty()) {
        return 1;
    }
    std::fputs(qPrintable(station.project().workbookFileName() + QStringLiteral("\n")), stdout);
    return 0;
}

// The one running copy per settings file; false, the operator told, when another holds it.
bool takeInstance(CopyLock &lock, const QString &settings)
{
    // Held by the system for as long as the copy runs: a killed copy's lock holds nothing,
    // whichever process has its number now.
    if (lock.tryLock(LockHolder::thisCopy(settings)) != CopyLock::State::HeldByOther) {
        return true; // a folder that allows no lock file allows no settings file either
    }
    qCWarning(lcUi).noquote() << "the settings file" << settings << "is in use by"
                              << lock.holder().describe();
    // A notice, not a question: it goes by itself, so that an unattended start ends too.
    // KELVIMON_NOTICE_MS, unset but in tests, shortens its stay.
    const int noticeMs = qEnvironmentVariableIntValue("KELVIMON_NOTICE_MS");
    QTimer::singleShot(noticeMs > 0 ? noticeMs : NoticeMs, qApp, [] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            box->close();
        }
    });
    Dialogs::current().showError(
        QStringLiteral("Kelvimon ya está en ejecución; este aviso se cierra en %1 s")
            .arg(NoticeMs / 1000));
    return false;
}

// The server's figures for the metrics.
ModbusTcpFigures modbusFigures(const ModbusTcpServer &server)
{
    ModbusTcpFigures f;
    f.clients = server.clients();
    f.refused = server.refusedClients();
    f.timedOut = server.timedOutClients();
    f.broken = server.brokenClients();
    f.deaf = server.deafClients();
    for (const ModbusRequestCount &c : server.requestCounts()) {
        f.requests.append(CountedRequest{c.function, OutcomeLabel(c.outcome), c.count});
    }
    return f;
}

// What a station serves beside its windows or in their place: its rows to the broker the
// settings or --mqtt name, the Modbus TCP face and the live page. `tell` says an error of the
// publisher once the loop runs; `print` says one at once.
struct StationServices
{
    std::unique_ptr<MqttPublisher> publisher;
    std::unique_ptr<StationModbus> modbus;
    std::optional<StationLive> live;

    StationServices(Station &station, const Options &options,
                    const std::function<void(const QString &)> &tell,
                    const std::function<void(const QString &)> &print, const char *noticeLevel)
    {
        QString mqttError;
        const MqttSettings mqtt =
            ReadMqttSettings(ProfileFile(station.settingsFileName()), options.mqtt, &mqttError);
        if (!mqttError.isEmpty()) {
            print(mqttError);
        }
        if (mqtt.enabled()) {
            const auto later = [tell](const QString &text) {
                QMetaObject::invokeMethod(
                    qApp, [tell, text] { tell(text); }, Qt::QueuedConnection);
            };
            publisher = std::make_unique<MqttPublisher>(station.journal(), station.table(), mqtt,
                                                        MqttTimings{}, later);
            QObject::connect(&station, &Station::rowJournaled, publisher.get(),
                             &MqttPublisher::rowJournaled);
            publisher->setLinkHealth(&station.linkHealth());
            // The recovered rows are published after the start has saved them, and before
            // anything of the start waits for the operator.
            QObject::connect(&station, &Station::journalRecovered, publisher.get(),
                             &MqttPublisher::start, Qt::SingleShotConnection);
        }

        startModbusTcp(station, options, print, noticeLevel);

        // The live page; a port already taken is told and the logging goes on without it.
        const std::optional<HttpEndpoint> endpoint =
            options.http ? options.http : ReadHttpSettings(ProfileFile(station.settingsFileName()));
        if (!endpoint) {
            return;
        }
        live.emplace(station,
                     [this]() -> qint64 { return publisher ? publisher->unpublishedRows() : 0; });
        if (modbus) {
            live->setModbusTcpFigures([this] { return modbusFigures(modbus->server()); });
        }
        if (const QString error = live->server().listen(*endpoint); !error.isEmpty()) {
            print(QStringLiteral("no se pudo abrir la página en vivo en %1:%2: %3")
                      .arg(endpoint->address.toString())
                      .arg(endpoint->port)
                      .arg(error));
        } else if (endpoint->port == 0) {
            // Port 0 takes a free one: whoever started us learns which, tests included.
            std::fputs(qPrintable(QString::fromLatin1(noticeLevel) +
                                  QStringLiteral("Kelvimon: página en vivo en %1:%2\n")
                                      .arg(endpoint->address.toString())
                                      .arg(live->server().port())),
                       stderr);
        }
    }

    // The Modbus TCP face; like the live page, a port it cannot have is told and the logging
    // goes on.
    void startModbusTcp(Station &station, const Options &options,
                        const std::function<void(const QString &)> &print, const char *noticeLevel)
    {
        std::optional<ListenEndpoint> endpoint = options.modbusTcp;
        if (!endpoint) {
            const ListenSettings settings = ReadListenSettings(
                ProfileFile(station.settingsFileName()), QStringLiteral("Modbus TCP"));
            if (!settings.unreadAddress.isEmpty()) {
                print(QStringLiteral("no se puede leer la dirección %1 de [Modbus TCP]: se "
                                     "escucha en 127.0.0.1")
                          .arg(settings.unreadAddress));
            }
            endpoint = settings.endpoint;
        }
        if (!endpoint) {
            return;
        }
        modbus = std::make_unique<StationModbus>(station);
        if (const QString error = modbus->server().listen(*endpoint); !error.isEmpty()) {
            print(QStringLiteral("no se pudo abrir Modbus TCP en %1:%2: %3")
                      .arg(endpoint->address.toString())
                      .arg(endpoint->port)
                      .arg(error));
            modbus.reset();
            return;
        }
        std::fputs(qPrintable(QString::fromLatin1(noticeLevel) +
                              QStringLiteral("Kelvimon: Modbus TCP en %1:%2\n")
                                  .arg(endpoint->address.toString())
                                  .arg(modbus->server().port())),
                   stderr);
    }
};

// A station with no window has no box either: an error escaping a handler is logged, and the
// loop goes on.
class HeadlessApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception &error) {
            printJournalError(QString::fromLocal8Bit(error.what()));
        } catch (...) {
            printJournalError(QStringLiteral("error desconocido"));
        }
        return false;
    }
    static void printJournalError(const QString &text)
    {
        std::fputs(qPrintable(JournalError(text) + u'\n'), stderr);
        std::fflush(stderr);
    }
};

// The station with no window, no display and no window-system plugin: a core application
// object, the headless host, the alarm sound only where an audio device exists.
int runHeadless(int &argc, char **argv, const Options &options)
{
    InstallJournalLog();
    QuietEnvironmentNoise();
    HeadlessApplication app(argc, argv);
    NameApplication();
    const auto print = &HeadlessApplication::printJournalError;
    try {
        const QString settings =
            StationPathsFor(QCoreApplication::applicationFilePath()).settingsFile;
        (void)MakeFolder(QFileInfo(settings).absolutePath());
        // The same lock as a windowed copy's: one copy per settings file, with or without a
        // screen.
        CopyLock instance(settings + QStringLiteral(".lock"));
        if (instance.tryLock(LockHolder::thisCopy(settings)) == CopyLock::State::HeldByOther) {
            print(QStringLiteral("Kelvimon ya está en ejecución: ") + instance.holder().describe());
            return 1;
        }
        StationOptions stationOptions;
        stationOptions.programPath = QCoreApplication::applicationFilePath();
        stationOptions.portOverride = options.port;
        Station station(std::move(stationOptions));

        std::unique_ptr<AlarmPlayer> alarm;
        HeadlessSound sound;
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            alarm = std::make_unique<AlarmPlayer>();
            sound.load = [&alarm](const QString &path) { return alarm->load(path); };
            sound.play = [&alarm] { alarm->play(); };
        }
        HeadlessTimings timings;
        // Unset but in tests, which cannot wait a minute for a scan made again.
        if (const int ms = qEnvironmentVariableIntValue("KELVIMON_RESCAN_MS"); ms > 0) {
            timings.rescanMs = ms;
        }
        HeadlessStation headless(station, sound, timings);
        InstallTerminationHandler([&headless, print] {
            const QStringList errors = headless.shutdown();
            for (const QString &error : errors) {
                print(error);
            }
            QCoreApplication::exit(errors.isEmpty() ? 0 : 1);
        });
        const StationServices services(station, options, print, print, "<6>");
        QTimer::singleShot(0, &headless, [&headless] { headless.start(); });
        return app.exec();
    } catch (const std::exception &error) {
        print(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        print(QStringLiteral("error desconocido"));
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    IgnoreFileSizeSignal();
    // The usual 1,024 is soon gone when the live page is busy; the hard limit is the system's.
    RaiseOpenFileLimit();
    Options options;
    {
        const QCoreApplication probe(argc, argv);
        NameApplication();
        options = parseOptions(probe);
    }
    if (options.headless) {
        return runHeadless(argc, argv, options);
    }
    if (!options.exportProject.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
            qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // One line per error, our own; QT_LOGGING_RULES can still bring the others back.
        QLoggingCategory::setFilterRules(
            QStringLiteral("*.warning=false\nkelvimon.*.critical=true"));
    }
    QuietEnvironmentNoise();
    // The application object outlives the guard, so that an error escaping start-up still
    // finds it to show its box.
    KelvimonApplication app(argc, argv);
    // Nobody answers a box of an export: installed beyond the guard, which may show one.
    std::optional<UnattendedDialogs> unattended;
    if (!options.exportProject.isEmpty()) {
        unattended.emplace();
    }
    return RunGuarded([&] {
        if (unattended) {
            return exportProject(options.exportProject, *unattended);
        }
        // A second copy on the same settings file would save over the first one's project.
        const QString settings =
            StationPathsFor(QCoreApplication::applicationFilePath()).settingsFile;
        // An installed copy's first start: the lock needs the settings folder, as the settings do.
        (void)MakeFolder(QFileInfo(settings).absolutePath());
        CopyLock instance(settings + QStringLiteral(".lock"));
        if (!takeInstance(instance, settings)) {
            return 1;
        }
        StationOptions stationOptions;
        stationOptions.programPath = QCoreApplication::applicationFilePath();
        stationOptions.portOverride = options.port;
        Station station(std::move(stationOptions));
        KelvimonWindows windows(station);
        TfmMain *main = windows.fmMain;
        AlarmPlayer alarm;
        main->setAlarmSound(&alarm);
        InstallTerminationHandler([main] { main->shutdownNow(); });

        const StationServices services(
            station, options, [](const QString &text) { Dialogs::current().showError(text); },
            &PrintProgramError, "");

        // The main window is shown once the loop runs, so that everything its first showing
        // does (boxes included) happens inside it.
        QTimer::singleShot(0, main, [main, options] {
            main->show();
            if (!options.project.isEmpty()) {
                // No save question: nothing has been acquired yet.
                main->project().openProject(options.project);
            }
            if (options.scan) {
                // Run once the scan has made the windows.
                [](TfmMain *main, bool run) -> QCoro::Task<> {
                    const QPointer<TfmMain> alive(main);
                    co_await main->clickScan();
                    if (alive && run && main->acquisition().vrOnOff().Enabled()) {
                        co_await main->clickRun();
                    }
                }(main, options.run);
            }
        });
        return app.exec();
    });
}
