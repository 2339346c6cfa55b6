#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

/// No reading, no address, no number found.
inline constexpr int NoValue = 16383;
/// Result of the series and column lookups when nothing matches.
inline constexpr int NotFound = 255;
/// Bus addresses run 0..32; the table has one entry per address.
inline constexpr int ControllerCount = 33;
/// Number of registers the system knows.
inline constexpr int RegisterCount = 7;

/// One controller on the bus: what the operator set for it and what it last returned.
struct sParm
{
    bool Enable = false;
    bool Connect = false;
    QString Name;
    qint32 Address = NoValue;
    qint32 ColorTemp = 0; // colour as 0x00BBGGRR, 0 = black (the form settings files keep)
    qint32 ColorSP1 = 0;
    bool GraphicTemp = false;
    bool GraphicSP1 = false;
    qint32 Top = 0;
    qint32 Left = 0;
    bool placeSaved = false; // Top and Left were read from a file or kept at a save
    qint16 Temp = NoValue;
    qint16 TempHi = NoValue;
    qint16 TempLo = NoValue;
    qint16 LastTemp = NoValue;
    qint16 SP1 = NoValue;
    qint16 SP2 = NoValue;
    qint16 Hst1 = NoValue;
    qint16 Hst2 = NoValue;
};

/// The controller table: 33 entries, the index is the bus address.
using ControllerTable = std::array<sParm, ControllerCount>;

/// The entry of `index` as it is before any settings are read.
sParm DefaultEntry(int index);
/// Every entry back to its default.
void ResetControllerTable(ControllerTable &table);
/// The eight register fields of every entry back to NoValue (they are never saved).
void ClearReadings(ControllerTable &table);
/// True for 0..32.
[[nodiscard]] inline bool IsBusAddress(int address)
{
    return address >= 0 && address < ControllerCount;
}

/// The seven register codes; a code's position selects the sParm field its value fills.
extern const std::array<QString, RegisterCount> RegisterCodes;
/// Position of `code` in RegisterCodes, or -1.
[[nodiscard]] int RegisterPosition(QStringView code);
/// The sParm field of register position 0..6.
[[nodiscard]] qint16 &RegisterField(sParm &entry, int position);
/// Positions in RegisterCodes, each named after the sParm field its register fills.
enum class Register { Temp, TempHi, TempLo, SP1, SP2, Hst1, Hst2 };
/// The code of register `r`: "0A10" for Register::Temp.
[[nodiscard]] inline const QString &RegisterCode(Register r)
{
    return RegisterCodes[int(r)];
}
/// The sParm field register `r` fills.
[[nodiscard]] inline qint16 &RegisterField(sParm &entry, Register r)
{
    return RegisterField(entry, int(r));
}

/// What a controller's grid column or chart series holds.
enum class Reading { Temperature, SetPoint1 };
/// The heading of a controller's grid column and the title of its chart series: "Temp_5" or
/// "SP1_5" for address 5; empty for a value that is no Reading.
[[nodiscard]] QString ReadingName(Reading kind, int address);
/// The kind a heading or title is named after, judged by its prefix ("Temp_", "SP1_") alone: a
/// loaded grid may carry anything after it. Nothing for other names.
[[nodiscard]] std::optional<Reading> ReadingOfName(QStringView name);

/// The 67 register-grid headings: "Nro", "Fecha", "Hora", then the ReadingName of the
/// temperature and of set-point 1 for n = 1..32.
extern const QStringList GridHeadings;

/// The bus address a controller window carries in its "Dirección: n" caption, or NoValue.
[[nodiscard]] int AddressOfCaption(const QString &caption);

/// The link statistics, shown in the status bar and kept with a project.
struct LinkCounters
{
    qint32 RxOk = 0;
    qint32 ErrLRC = 0;
    qint32 DataInvalid = 0;
    qint32 TimeOut = 0;
};

/// The link's counters as the station keeps them: the bus counts, the status bar shows them, a
/// project saves them.
using LinkState = LinkCounters;
