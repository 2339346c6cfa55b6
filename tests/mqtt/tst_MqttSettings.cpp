// The "[MQTT]" section and --mqtt: what is read, where the password comes from, and that the
// program's own settings writer keeps the section.
#include "core/ControllerTable.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "mqtt/MqttSettings.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates or truncates the file, and reports both a failed open and a short write as false. The
// QFile is closed when it goes out of scope, so the bytes are flushed before a caller opens the
// file again.
bool putBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller has to
// look for content it expects.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

using Broker = std::optional<std::pair<QString, int>>;
// The alias is needed because the macro takes one argument, and the comma inside std::pair would
// split it in two. The declaration lets a test column carry the type.
Q_DECLARE_METATYPE(Broker)

class tst_MqttSettings : public QObject
{
    Q_OBJECT
private slots:
    void brokerAddress_data();
    void brokerAddress();
    void sectionRead();
    void defaultsWithoutASection();
    void passwordFromFileOrEnvironment();
    void theSettingsWriterKeepsTheSection();
};

// An accepted text gives its host and a port, 1883 when the text names none. Broker() is the empty
// optional and marks a text that must be refused.
void tst_MqttSettings::brokerAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Broker>("expected");
    QTest::newRow("host") << "broker.plant" << Broker({"broker.plant", 1883});
    QTest::newRow("host:port") << "10.0.0.7:8883" << Broker({"10.0.0.7", 8883});
    // Several colons without brackets make the whole text an address: "::1" must not be split into
    // host ":" and port 1.
    QTest::newRow("IPv6 bare") << "::1" << Broker({"::1", 1883});
    QTest::newRow("IPv6 with port") << "[fd00::5]:1884" << Broker({"fd00::5", 1884});
    QTest::newRow("port 0") << "h:0" << Broker();
    // 65535 is the highest port, so 65536 is the first number past the range. It has to be
    // refused, not wrapped round to 0.
    QTest::newRow("port too large") << "h:65536" << Broker();
    QTest::newRow("port not a number") << "h:mqtt" << Broker();
    QTest::newRow("no host") << ":1883" << Broker();
    QTest::newRow("empty") << "" << Broker();
    QTest::newRow("unclosed bracket") << "[::1:1883" << Broker();
}

void tst_MqttSettings::brokerAddress()
{
    QFETCH(QString, text);
    QFETCH(Broker, expected);
    QCOMPARE(ParseBrokerAddress(text), expected);
}

void tst_MqttSettings::sectionRead()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("kelvimon.INI");
    // The file holds é as two UTF-8 bytes and ends in a newline. The password expected below has
    // the é decoded and the newline removed.
    QVERIFY(putBytes(dir.filePath("secret"), "s3cr\xC3\xA9t\n"));
    QVERIFY(putBytes(name, "[MQTT]\r\nHost=broker.plant\r\nPort=8883\r\nPrefix=planta/norte\r\n"
                           "Station=Horno 4\r\nCA File=/etc/ssl/ca.pem\r\nUser=linea4\r\n"
                           "Password File=" +
                               dir.filePath("secret").toUtf8() + "\r\nBacklog Days=2\r\n"));
    const ProfileFile file(name);
    QString error;
    MqttSettings s = ReadMqttSettings(file, std::nullopt, &error);
    QCOMPARE(error, QString());
    QCOMPARE(s.host, QStringLiteral("broker.plant"));
    QCOMPARE(s.port, 8883);
    QCOMPARE(s.prefix, QStringLiteral("planta/norte"));
    QCOMPARE(s.station, QStringLiteral("Horno 4"));
    QCOMPARE(s.caFile, QStringLiteral("/etc/ssl/ca.pem"));
    QCOMPARE(s.user, QStringLiteral("linea4"));
    QCOMPARE(s.password, QString::fromUtf8("s3cr\xC3\xA9t"));
    QCOMPARE(s.backlogDays, 2);
    // --mqtt names the broker for this run; the rest stays as the section says.
    s = ReadMqttSettings(file, std::pair{QStringLiteral("127.0.0.1"), 1884});
    // The pair replaces host and port together, so the section's 8883 gives way to 1884.
    QCOMPARE(s.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.port, 1884);
    QCOMPARE(s.station, QStringLiteral("Horno 4"));
}

void tst_MqttSettings::defaultsWithoutASection()
{
    // Nothing is written into the folder, so the profile names a file that does not exist and the
    // values below are the defaults.
    QTemporaryDir dir;
    const ProfileFile file(dir.filePath("kelvimon.INI"));
    const MqttSettings s = ReadMqttSettings(file, std::nullopt);
    QVERIFY(!s.enabled());
    QCOMPARE(s.port, 1883);
    QCOMPARE(s.prefix, QStringLiteral("kelvimon"));
    // The expected name is asked of the machine at run time, so the check holds on whatever host
    // runs it.
    QCOMPARE(s.station, QSysInfo::machineHostName());
    QCOMPARE(s.backlogDays, 7);
    QVERIFY(s.caFile.isEmpty());
}

void tst_MqttSettings::passwordFromFileOrEnvironment()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("kelvimon.INI");
    // The variable belongs to the whole process and stays set through both halves of this test.
    qputenv("KELVIMON_MQTT_PASSWORD", "from-env");
    QVERIFY(putBytes(name, "[MQTT]\r\nHost=h\r\nUser=u\r\n"));
    QCOMPARE(ReadMqttSettings(ProfileFile(name), std::nullopt).password,
             QStringLiteral("from-env"));

    // A file named in the settings wins; one that cannot be read is said, not taken as empty.
    QVERIFY(putBytes(name, "[MQTT]\r\nHost=h\r\nPassword File=" + dir.filePath("missing").toUtf8() +
                               "\r\n"));
    QString error;
    const MqttSettings s = ReadMqttSettings(ProfileFile(name), std::nullopt, &error);
    // The variable still holds "from-env" here, so an empty password shows that an unreadable file
    // does not fall back to the environment.
    QVERIFY(s.password.isEmpty());
    QVERIFY2(error.contains(dir.filePath("missing")), qPrintable(error));
    // Test functions that run later in this process must not find the variable.
    qunsetenv("KELVIMON_MQTT_PASSWORD");
}

void tst_MqttSettings::theSettingsWriterKeepsTheSection()
{
    // The program rewrites its settings file at every close.
    QTemporaryDir dir;
    const QString name = dir.filePath("kelvimon.INI");
    // Kept apart from the rest of the file so that the same bytes can be searched for after the
    // rewrite.
    const QByteArray section = "[MQTT]\r\nHost=broker.plant\r\nStation=Horno 4\r\n";
    QVERIFY(putBytes(name, "[General]\r\nTop=1\r\n" + section));
    ControllerTable table;
    ResetControllerTable(table);
    ProfileFile file(name);
    QCOMPARE(WriteSettings(file, SettingsValues{}, {}, table), QString());
    // Looks for the section as one unbroken run of bytes, so a changed key order, spacing or line
    // ending fails too. The rest of the file may change. On failure the whole file is printed.
    QVERIFY2(bytesOf(name).contains(section), bytesOf(name).constData());
    // A new ProfileFile is used, so the host comes from the rewritten file and not from the object
    // that wrote it.
    QCOMPARE(ReadMqttSettings(ProfileFile(name), std::nullopt).host,
             QStringLiteral("broker.plant"));
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_MqttSettings)
#include "tst_MqttSettings.moc"
