#include "core/Settings.h"

#include "core/Log.h"
#include "core/ProfileFile.h"

namespace {

const QString General = QStringLiteral("General");
const QString Ports = QStringLiteral("Puerto Serie");
const QString SampleSection = QStringLiteral("Período Muestreo");
const QString StoreSection = QStringLiteral("Período Almacenamiento");
const QString AlarmSection = QStringLiteral("Alarma");

QString ctrlSection(int n)
{
    return QStringLiteral("Ctrl_%1").arg(n);
}

int clip(int value, int maximum)
{
    return qBound(0, value, maximum);
}

int readCoordinate(const ProfileFile &file, const QString &section, const QString &key,
                   int defaultValue)
{
    const int value = file.readInteger(section, key, defaultValue);
    const int sane = SaneCoordinate(value);
    if (sane != value) {
        qCInfo(lcCore) << section << key.trimmed() << value << "brought to" << sane;
    }
    return sane;
}

// Writes stop at the first one the system refuses.
class Writer
{
public:
    explicit Writer(ProfileFile &file)
        : m_file(file)
    {}
    Writer &integer(const QString &section, const QString &key, qint32 value)
    {
        m_ok = m_ok && m_file.writeInteger(section, key, value);
        return *this;
    }
    Writer &text(const QString &section, const QString &key, const QString &value)
    {
        m_ok = m_ok && m_file.writeString(section, key, value);
        return *this;
    }
    Writer &boolean(const QString &section, const QString &key, bool value)
    {
        m_ok = m_ok && m_file.writeBool(section, key, value);
        return *this;
    }
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    ProfileFile &m_file;
    bool m_ok = true;
};

} // namespace

void ReadControllerSection(const ProfileFile &file, int n, sParm &entry)
{
    const QString s = ctrlSection(n);
    entry.Enable = file.readBool(s, QStringLiteral("Enable "), false);
    entry.Connect = file.readBool(s, QStringLiteral("Connect "), false);
    entry.Address = file.readInteger(s, QStringLiteral("Address "), NoValue);
    entry.Name = file.readString(s, QStringLiteral("Name "), QStringLiteral("Control: %1").arg(n));
    entry.ColorTemp = file.readInteger(s, QStringLiteral("Color Temp "), 0);
    entry.ColorSP1 = file.readInteger(s, QStringLiteral("Color SetPoint_1 "), 0);
    entry.GraphicTemp = file.readBool(s, QStringLiteral("Graphic Temp "), false);
    entry.GraphicSP1 = file.readBool(s, QStringLiteral("Graphic SetPoint_1 "), false);
    entry.Top = readCoordinate(file, s, QStringLiteral("Top "), 0);
    entry.Left = readCoordinate(file, s, QStringLiteral("Left "), 0);
}

bool WriteControllerSection(ProfileFile &file, int n, const sParm &entry)
{
    const QString s = ctrlSection(n);
    return Writer(file)
        .boolean(s, QStringLiteral("Enable "), entry.Enable)
        .boolean(s, QStringLiteral("Connect "), entry.Connect)
        .integer(s, QStringLiteral("Address "), entry.Address)
        .text(s, QStringLiteral("Name "), entry.Name)
        .integer(s, QStringLiteral("Color Temp "), entry.ColorTemp)
        .integer(s, QStringLiteral("Color SetPoint_1 "), entry.ColorSP1)
        .boolean(s, QStringLiteral("Graphic Temp "), entry.GraphicTemp)
        .boolean(s, QStringLiteral("Graphic SetPoint_1 "), entry.GraphicSP1)
        .integer(s, QStringLiteral("Top "), entry.Top)
        .integer(s, QStringLiteral("Left "), entry.Left)
        .ok();
}

PeriodFields ReadPeriods(const ProfileFile &file)
{
    PeriodFields p;
    p.STs = clip(file.readInteger(SampleSection, QStringLiteral("Segundos Ts"), 0), 59);
    p.MTs = clip(file.readInteger(SampleSection, QStringLiteral("Minutos Ts"), 1), 59);
    p.HTs = clip(file.readInteger(SampleSection, QStringLiteral("Hora Ts"), 0), 23);
    p.STa = clip(file.readInteger(StoreSection, QStringLiteral("Segundos Ta"), 0), 59);
    p.MTa = clip(file.readInteger(StoreSection, QStringLiteral("Minutos Ta"), 30), 59);
    p.HTa = clip(file.readInteger(StoreSection, QStringLiteral("Hora Ta"), 0), 23);
    return p;
}

bool WritePeriods(ProfileFile &file, const PeriodFields &p)
{
    return Writer(file)
        .integer(SampleSection, QStringLiteral("Hora Ts"), p.HTs)
        .integer(SampleSection, QStringLiteral("Minutos Ts"), p.MTs)
        .integer(SampleSection, QStringLiteral("Segundos Ts"), p.STs)
        .integer(StoreSection, QStringLiteral("Hora Ta"), p.HTa)
        .integer(StoreSection, QStringLiteral("Minutos Ta"), p.MTa)
        .integer(StoreSection, QStringLiteral("Segundos Ta"), p.STa)
        .ok();
}

SettingsValues ReadSettings(const ProfileFile &file, ControllerTable &table)
{
    SettingsValues v;
    v.Top = readCoordinate(file, General, QStringLiteral("Top"), 100);
    v.Left = readCoordinate(file, General, QStringLiteral("Left"), 100);
    v.Width = readCoordinate(file, General, QStringLiteral("Width"), 600);
    v.Height = readCoordinate(file, General, QStringLiteral("Height"), 450);
    for (int n = 0; n < ControllerCount; ++n) {
        ReadControllerSection(file, n, table[n]);
    }
    ClearReadings(table);
    v.Periods = ReadPeriods(file);
    v.Alarm = file.readBool(AlarmSection, QStringLiteral("Estado"), false);
    v.Baud = file.readString(Ports, QStringLiteral("Baudrate"), QStringLiteral("9600"));
    v.Port = file.readString(Ports, QStringLiteral("Puerto"), QStringLiteral("COM1"));
    return v;
}

int SaneCoordinate(int value)
{
    return qBound(-MaxCoordinate, value, MaxCoordinate);
}

int EntryOfAddress(const ControllerTable &table, int address)
{
    for (int i = 0; i < ControllerCount; ++i) {
        if (table[i].Address == address) {
            return i;
        }
    }
    return -1;
}

QString WriteSettings(ProfileFile &file, const SettingsValues &v, const QList<WindowPlace> &windows,
                      ControllerTable &table)
{
    const bool ok = Writer(file)
                        .integer(General, QStringLiteral("Top"), v.Top)
                        .integer(General, QStringLiteral("Left"), v.Left)
                        .integer(General, QStringLiteral("Width"), v.Width)
                        .integer(General, QStringLiteral("Height"), v.Height)
                        .text(Ports, QStringLiteral("Puerto"), v.Port)
                        .text(Ports, QStringLiteral("Baudrate"), v.Baud)
                        .ok() &&
                    WritePeriods(file, v.Periods) &&
                    file.writeBool(AlarmSection, QStringLiteral("Estado"), v.Alarm);
    if (!ok) {
        qCInfo(lcCore) << "cannot write" << file.fileName() << file.errorString();
        return QStringLiteral("Unable to write to %1").arg(file.fileName());
    }
    for (const WindowPlace &w : windows) {
        const int i = EntryOfAddress(table, w.address);
        if (i < 0) {
            continue;
        }
        table[i].Top = w.topLeft.y();
        table[i].Left = w.topLeft.x();
        // The section is named by the window's address, which is the entry's own address.
        if (!WriteControllerSection(file, w.address, table[i])) {
            qCInfo(lcCore) << "cannot write" << file.fileName() << file.errorString();
            return QStringLiteral("Unable to write to %1").arg(file.fileName());
        }
    }
    return {};
}
