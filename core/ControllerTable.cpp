/*
 * Ties register codes to sParm fields by position, and controller addresses to grid and chart
 * names by prefix. RegisterPosition turns a code into an index, which RegisterField turns into a
 * reference to the field, so callers can read or write through it. ReadingName and ReadingOfName
 * share prefixOf, which keeps the names built and the names recognised in step.
 */
#include "core/ControllerTable.h"

// The order must match both the switch in RegisterField and the Register enum: "0110" at position
// 3 fills SP1.
const std::array<QString, RegisterCount> RegisterCodes = {
    QStringLiteral("0A10"), QStringLiteral("0A20"), QStringLiteral("0A21"), QStringLiteral("0110"),
    QStringLiteral("0111"), QStringLiteral("0210"), QStringLiteral("0211"),
};

namespace {

// A literal rather than a global: GridHeadings is built from it before main().
QStringView prefixOf(Reading kind)
{
    switch (kind) {
    case Reading::Temperature:
        return u"Temp_";
    case Reading::SetPoint1:
        return u"SP1_";
    }
    return {};
}

// Address 0 gets no columns. Address n has its temperature at index 2n + 1 and its set-point at 2n
// + 2, so 11 and 12 for address 5.
QStringList makeGridHeadings()
{
    QStringList headings{QStringLiteral("Nro"), QStringLiteral("Fecha"), QStringLiteral("Hora")};
    for (int n = 1; n < ControllerCount; ++n) {
        headings << ReadingName(Reading::Temperature, n) << ReadingName(Reading::SetPoint1, n);
    }
    return headings;
}

} // namespace

QString ReadingName(Reading kind, int address)
{
    const QStringView prefix = prefixOf(kind);
    if (prefix.isEmpty()) {
        return {};
    }
    return prefix.toString() + QString::number(address);
}

std::optional<Reading> ReadingOfName(QStringView name)
{
    for (const Reading kind : {Reading::Temperature, Reading::SetPoint1}) {
        // Every kind listed needs a prefix, since an empty one would match any name.
        if (name.startsWith(prefixOf(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

const QStringList GridHeadings = makeGridHeadings();

sParm DefaultEntry(int index)
{
    sParm entry;
    entry.Name = QStringLiteral("Control: %1").arg(index);
    return entry;
}

void ResetControllerTable(ControllerTable &table)
{
    for (int i = 0; i < ControllerCount; ++i) {
        table[i] = DefaultEntry(i);
    }
}

void ClearReadings(ControllerTable &table)
{
    for (sParm &entry : table) {
        for (int p = 0; p < RegisterCount; ++p) {
            RegisterField(entry, p) = NoValue;
        }
        // LastTemp has no register position, so the loop above misses it.
        entry.LastTemp = NoValue;
    }
}

int RegisterPosition(QStringView code)
{
    for (int p = 0; p < RegisterCount; ++p) {
        // The match is case-sensitive: "0a10" gives -1.
        if (RegisterCodes[p] == code) {
            return p;
        }
    }
    return -1;
}

qint16 &RegisterField(sParm &entry, int position)
{
    switch (position) {
    case 0:
        return entry.Temp;
    case 1:
        return entry.TempHi;
    case 2:
        return entry.TempLo;
    case 3:
        return entry.SP1;
    case 4:
        return entry.SP2;
    case 5:
        return entry.Hst1;
    default:
        // Callers must rule out the -1 of RegisterPosition first.
        Q_ASSERT(position == 6);
        return entry.Hst2;
    }
}

int AddressOfCaption(const QString &caption)
{
    // Strict: a second blank or anything but an optional sign and digits is no number. Asked
    // after every transaction for every window, so no regular expression here.
    const qsizetype blank = caption.indexOf(QLatin1Char(' '));
    const QStringView rest =
        blank < 0 ? QStringView(caption) : QStringView(caption).sliced(blank + 1);
    qsizetype i = 0;
    if (!rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-')) {
        i = 1;
    }
    if (i >= rest.size()) {
        return NoValue;
    }
    for (qsizetype k = i; k < rest.size(); ++k) {
        if (rest[k] < u'0' || rest[k] > u'9') {
            return NoValue;
        }
    }
    bool ok = false;
    // Digits alone can still overflow an int, hence ok. "Control: -5" gives -5, so the range is
    // the caller's to check.
    const int value = rest.toInt(&ok, 10);
    return ok ? value : NoValue;
}
