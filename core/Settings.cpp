/*
 * Moves settings between plain structs and the sections of a profile file, and does the arithmetic
 * on the two periods. Tables pair a key's text with an accessor for its field; readKeys and
 * writeKeys walk them and let the field's type choose the text form. Reading takes what the struct
 * already holds as the fallback, so its content beforehand matters. WriteSettings opens a batch,
 * lets the section writers change the copy in memory and commits once, which is where a failure
 * shows. Controller entries are read by section number but looked up by address when windows are
 * written.
 */
#include "core/Settings.h"

#include "core/Log.h"
#include "core/ProfileFile.h"
#include "core/Reason.h"

#include <variant>

namespace {

// One key of a section and the field it fills; its default is the field's value before reading,
// so each table below serves reading and writing alike.
template<class T> struct Key
{
    QString key;
    // The accessor's return type picks the alternative, and with it the read and write call used
    // for the key.
    std::variant<qint32 &(*)(T &), bool &(*)(T &), QString &(*)(T &)> field;
    // Negative means no clipping.
    int maximum = -1;        // a period field is clipped to 0..maximum when read
    bool coordinate = false; // a place or size is brought into range when read
};

// A section with its keys. List order is the order of writing, so it sets the layout of lines that
// the file does not have yet.
template<class T> struct Group
{
    QString section;
    QList<Key<T>> keys;
};

template<class T>
void readKeys(const ProfileFile &file, const QString &section, const QList<Key<T>> &keys, T &into)
{
    for (const Key<T> &k : keys) {
        std::visit(
            [&](auto field) {
                // Must stay a reference: the assignments below go straight into the caller's
                // struct.
                auto &value = field(into);
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, bool>) {
                    value = file.readBool(section, k.key, value);
                } else if constexpr (std::is_same_v<V, QString>) {
                    value = file.readString(section, k.key, value);
                } else {
                    value = file.readInteger(section, k.key, value);
                    // With a maximum of 59, a stored 75 becomes 59 and -5 becomes 0. The fallback
                    // passes through the same clipping.
                    if (k.maximum >= 0) {
                        value = qBound(0, value, k.maximum);
                    }
                    // A stored 40000 becomes 32000. The log line appears only when the value
                    // changed, and trims the key because controller keys end in a blank.
                    if (k.coordinate) {
                        const int sane = SaneCoordinate(value);
                        if (sane != value) {
                            qCInfo(lcCore)
                                << section << k.key.trimmed() << value << "brought to" << sane;
                        }
                        value = sane;
                    }
                }
            },
            k.field);
    }
}

// Inside a batch: nothing reaches the disk before commit().
template<class T>
void writeKeys(ProfileFile &file, const QString &section, const QList<Key<T>> &keys, const T &from)
{
    // The write results are dropped on purpose: in a batch the outcome is known at commit().
    // Outside one, every key would rewrite the file and a refusal would go unnoticed.
    for (const Key<T> &k : keys) {
        std::visit(
            [&](auto field) {
                // The accessors serve reading too; writing only looks.
                const auto &value = field(const_cast<T &>(from));
                using V = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<V, bool>) {
                    (void)file.writeBool(section, k.key, value);
                } else if constexpr (std::is_same_v<V, QString>) {
                    (void)file.writeString(section, k.key, value);
                } else {
                    (void)file.writeInteger(section, k.key, value);
                }
            },
            k.field);
    }
}

template<class T> void readGroups(const ProfileFile &file, const QList<Group<T>> &groups, T &into)
{
    for (const Group<T> &g : groups) {
        readKeys(file, g.section, g.keys, into);
    }
}

template<class T> void writeGroups(ProfileFile &file, const QList<Group<T>> &groups, const T &from)
{
    for (const Group<T> &g : groups) {
        writeKeys(file, g.section, g.keys, from);
    }
}

// The keys of a controller section end in one blank: that is the text the file carries.
const QList<Key<sParm>> &controllerKeys()
{
    // The unary plus turns each captureless lambda into the function pointer the variant holds.
    // Top and Left spell out -1 for the maximum just to reach the coordinate flag. A key added
    // here also needs a copy line in ReadControllerSection.
    static const QList<Key<sParm>> keys{
        {QStringLiteral("Enable "), +[](sParm &p) -> bool & { return p.Enable; }},
        {QStringLiteral("Connect "), +[](sParm &p) -> bool & { return p.Connect; }},
        {QStringLiteral("Address "), +[](sParm &p) -> qint32 & { return p.Address; }},
        {QStringLiteral("Name "), +[](sParm &p) -> QString & { return p.Name; }},
        {QStringLiteral("Color Temp "), +[](sParm &p) -> qint32 & { return p.ColorTemp; }},
        {QStringLiteral("Color SetPoint_1 "), +[](sParm &p) -> qint32 & { return p.ColorSP1; }},
        {QStringLiteral("Graphic Temp "), +[](sParm &p) -> bool & { return p.GraphicTemp; }},
        {QStringLiteral("Graphic SetPoint_1 "), +[](sParm &p) -> bool & { return p.GraphicSP1; }},
        {QStringLiteral("Top "), +[](sParm &p) -> qint32 & { return p.Top; }, -1, true},
        {QStringLiteral("Left "), +[](sParm &p) -> qint32 & { return p.Left; }, -1, true},
    };
    return keys;
}

const QList<Group<PeriodFields>> &periodGroups()
{
    using P = PeriodFields;
    // The third value is the upper limit applied on reading; the writer does not clip.
    static const QList<Group<P>> groups{
        {QStringLiteral("Período Muestreo"),
         {{QStringLiteral("Hora Ts"), +[](P &p) -> qint32 & { return p.HTs; }, 23},
          {QStringLiteral("Minutos Ts"), +[](P &p) -> qint32 & { return p.MTs; }, 59},
          {QStringLiteral("Segundos Ts"), +[](P &p) -> qint32 & { return p.STs; }, 59}}},
        {QStringLiteral("Período Almacenamiento"),
         {{QStringLiteral("Hora Ta"), +[](P &p) -> qint32 & { return p.HTa; }, 23},
          {QStringLiteral("Minutos Ta"), +[](P &p) -> qint32 & { return p.MTa; }, 59},
          {QStringLiteral("Segundos Ta"), +[](P &p) -> qint32 & { return p.STa; }, 59}}},
    };
    return groups;
}

const Group<AcquisitionValues> &portGroup()
{
    using A = AcquisitionValues;
    // Both are kept as text, so the speed is not checked for being a number here.
    static const Group<A> group{
        QStringLiteral("Puerto Serie"),
        {{QStringLiteral("Puerto"), +[](A &a) -> QString & { return a.Port; }},
         {QStringLiteral("Baudrate"), +[](A &a) -> QString & { return a.Baud; }}}};
    return group;
}

// In the port's section of the program's settings only: a project opened elsewhere keeps the
// line it finds.
const QString NetDelayKey = QStringLiteral("Retardo Red");
constexpr int MaxNetDelayMs = 2000;

const Group<AcquisitionValues> &alarmGroup()
{
    using A = AcquisitionValues;
    static const Group<A> group{
        QStringLiteral("Alarma"),
        {{QStringLiteral("Estado"), +[](A &a) -> bool & { return a.Alarm; }}}};
    return group;
}

const Group<SettingsValues> &generalGroup()
{
    using S = SettingsValues;
    // Sizes share the limit of places, so a left edge plus a width is at most 64000.
    static const Group<S> group{
        QStringLiteral("General"),
        {{QStringLiteral("Top"), +[](S &s) -> qint32 & { return s.Top; }, -1, true},
         {QStringLiteral("Left"), +[](S &s) -> qint32 & { return s.Left; }, -1, true},
         {QStringLiteral("Width"), +[](S &s) -> qint32 & { return s.Width; }, -1, true},
         {QStringLiteral("Height"), +[](S &s) -> qint32 & { return s.Height; }, -1, true}}};
    return group;
}

QString ctrlSection(int n)
{
    return QStringLiteral("Ctrl_%1").arg(n);
}

} // namespace

void ReadControllerSection(const ProfileFile &file, int n, sParm &entry)
{
    // Starts from the defaults for n, not from `entry`, so a key missing in the file resets its
    // field instead of keeping an old value.
    sParm read = DefaultEntry(n);
    readKeys(file, ctrlSection(n), controllerKeys(), read);
    // The readings are not kept in the file.
    entry.Enable = read.Enable;
    entry.Connect = read.Connect;
    entry.Address = read.Address;
    entry.Name = read.Name;
    entry.ColorTemp = read.ColorTemp;
    entry.ColorSP1 = read.ColorSP1;
    entry.GraphicTemp = read.GraphicTemp;
    entry.GraphicSP1 = read.GraphicSP1;
    entry.Top = read.Top;
    entry.Left = read.Left;
    // A section never written has no place: its window is given a free one.
    const auto saved = [&](const QString &key) {
        // The file is asked again, because a place that fell back to its default looks just like a
        // stored one. Text that is not a number counts as not saved.
        return ParseProfileInteger(file.readString(ctrlSection(n), key, QString())).has_value();
    };
    // One coordinate alone is not a place; both must be present.
    entry.placeSaved = saved(QStringLiteral("Top ")) && saved(QStringLiteral("Left "));
}

namespace {
// 1 h 2 min 3 s gives 3600 + 120 + 3 = 3723.
int seconds(int h, int m, int s)
{
    return h * 3600 + m * 60 + s;
}
QString clockText(int h, int m, int s)
{
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}
} // namespace

// The largest clipped period, 23:59:59, is 86,399,000 ms and fits an int.
int TsMs(const PeriodFields &p)
{
    return seconds(p.HTs, p.MTs, p.STs) * 1000;
}

int TaMs(const PeriodFields &p)
{
    return seconds(p.HTa, p.MTa, p.STa) * 1000;
}

QString TsText(const PeriodFields &p)
{
    return QStringLiteral("Ts =") + clockText(p.HTs, p.MTs, p.STs);
}

QString TaText(const PeriodFields &p)
{
    return QStringLiteral("Ta =") + clockText(p.HTa, p.MTa, p.STa);
}

// Works on a copy. With Ts at 5 min and Ta at 1 min 30 s, Ta becomes 5 min and the flag is true;
// with both at 0, each becomes 1 s and the flag is false.
PeriodFields CheckedPeriods(PeriodFields p, bool *taRaised)
{
    if (TaMs(p) == 0) {
        // Setting the seconds is enough: with fields that are not negative, a total of 0 means
        // hours and minutes are 0 too.
        p.STa = 1;
    }
    if (TsMs(p) == 0) {
        p.STs = 1;
    }
    const bool raise = TaMs(p) < TsMs(p);
    if (raise) {
        p.HTa = p.HTs;
        p.MTa = p.MTs;
        p.STa = p.STs;
    }
    // Written in both cases, so the caller need not preset it.
    if (taRaised) {
        *taRaised = raise;
    }
    return p;
}

PeriodFields ReadPeriods(const ProfileFile &file)
{
    // Missing keys leave the struct's defaults, 1 min and 30 min. A stored period of 0 is returned
    // as 0, since CheckedPeriods is not applied here.
    PeriodFields p;
    readGroups(file, periodGroups(), p);
    return p;
}

SettingsValues ReadSettings(const ProfileFile &file, ControllerTable &table)
{
    SettingsValues v;
    readKeys(file, generalGroup().section, generalGroup().keys, v);
    ReadControllerSections(file, table);
    ReadAcquisitionValues(file, v);
    const int delay = file.readInteger(portGroup().section, NetDelayKey, -1);
    // Any negative number collapses to -1, "not chosen"; 0 stays a chosen delay of none, and 5000
    // becomes 2000.
    v.NetDelayMs = delay < 0 ? -1 : qMin(delay, MaxNetDelayMs);
    return v;
}

void ReadControllerSections(const ProfileFile &file, ControllerTable &table)
{
    for (int n = 0; n < ControllerCount; ++n) {
        // The section number is the table index; the Address read from the section is not compared
        // with it.
        ReadControllerSection(file, n, table[n]);
    }
    ClearReadings(table);
}

void WriteControllerSections(ProfileFile &file, const QList<WindowPlace> &windows,
                             ControllerTable &table)
{
    for (const WindowPlace &w : windows) {
        const int i = EntryOfAddress(table, w.address);
        // A window without an entry is skipped, and the remaining ones are still written.
        if (i < 0) {
            continue;
        }
        // The table itself is updated, not just the file, so later readers of the entry see the
        // window's current place.
        table[i].Top = w.topLeft.y();
        table[i].Left = w.topLeft.x();
        table[i].placeSaved = true;
        // The section is named by the window's address, which is the entry's own address.
        writeKeys(file, ctrlSection(w.address), controllerKeys(), table[i]);
    }
}

// Leaves NetDelayMs out; WriteSettings adds it for the program's own file.
void WriteAcquisitionValues(ProfileFile &file, const AcquisitionValues &values)
{
    writeKeys(file, portGroup().section, portGroup().keys, values);
    writeGroups(file, periodGroups(), values.Periods);
    writeKeys(file, alarmGroup().section, alarmGroup().keys, values);
}

void ReadAcquisitionValues(const ProfileFile &file, AcquisitionValues &values, bool withPort)
{
    readGroups(file, periodGroups(), values.Periods);
    readKeys(file, alarmGroup().section, alarmGroup().keys, values);
    // Without the port, Port and Baud keep what the caller had in them.
    if (withPort) {
        readKeys(file, portGroup().section, portGroup().keys, values);
    }
}

int SaneCoordinate(int value)
{
    return qBound(-MaxCoordinate, value, MaxCoordinate);
}

// Compares the Address field, not the index; when two entries share an address, the lower index
// wins.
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
    // Has to come before the first write, as it reads the file afresh and holds the changes in
    // memory.
    file.beginBatch();
    writeKeys(file, generalGroup().section, generalGroup().keys, v);
    WriteAcquisitionValues(file, v);
    // While no delay is chosen, a line already in the file stays as it is. A chosen 0 is written.
    if (v.NetDelayMs >= 0) {
        (void)file.writeInteger(portGroup().section, NetDelayKey,
                                qMin(v.NetDelayMs, MaxNetDelayMs));
    }
    WriteControllerSections(file, windows, table);
    if (file.commit()) {
        return {};
    }
    // Read after commit(), whose failure sets the reason.
    return WithReason(QStringLiteral("Unable to write to ") + file.fileName(), file.errorString());
}
