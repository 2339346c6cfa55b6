#pragma once

#include "core/ControllerTable.h"

#include <QList>
#include <QPoint>
#include <QString>

class ProfileFile;

/// Ts and Ta as the six fields of the settings dialog hold them.
struct PeriodFields
{
    int HTs = 0;
    int MTs = 1;
    int STs = 0;
    int HTa = 0;
    int MTa = 30;
    int STa = 0;
};

/// Ts and Ta in milliseconds.
[[nodiscard]] int TsMs(const PeriodFields &periods);
[[nodiscard]] int TaMs(const PeriodFields &periods);
/// "Ts =hh:mm:ss" and "Ta =hh:mm:ss", as the settings dialog and the status bar show them.
[[nodiscard]] QString TsText(const PeriodFields &periods);
[[nodiscard]] QString TaText(const PeriodFields &periods);
/// The period rules: a period of 0 becomes 1 s, and a Ta below Ts becomes Ts (`taRaised` then
/// says so, for the dialog's message).
[[nodiscard]] PeriodFields CheckedPeriods(PeriodFields periods, bool *taRaised = nullptr);

/// The acquisition settings that both the program's settings file and a project keep.
struct AcquisitionValues
{
    QString Port = QStringLiteral("COM1");
    QString Baud = QStringLiteral("9600");
    PeriodFields Periods;
    bool Alarm = false;
    /// "Retardo Red": milliseconds added to every reply time-out on the line, 0..2000; negative
    /// while not chosen, the port's default then applies. The settings file keeps it, a project
    /// does not.
    int NetDelayMs = -1;
};

/// Everything the settings file keeps besides the controller entries.
struct SettingsValues : AcquisitionValues
{
    int Top = 100;
    int Left = 100;
    int Width = 600;
    int Height = 450;
};

/// A controller window as the writers see it: its address and its current top-left.
struct WindowPlace
{
    int address = NoValue;
    QPoint topLeft;
};

/// Places and sizes read from a file stay within this many pixels of the origin: room for any
/// desktop, and a place plus a size cannot overflow.
inline constexpr int MaxCoordinate = 32000;
/// `value` brought into -MaxCoordinate..MaxCoordinate.
[[nodiscard]] int SaneCoordinate(int value);

/// Reads section "Ctrl_" + n into `entry` (all ten keys, their defaults when missing; the place
/// brought into range).
void ReadControllerSection(const ProfileFile &file, int n, sParm &entry);

/// The six period fields, each clipped to its range (hours 0..23, minutes and seconds 0..59).
[[nodiscard]] PeriodFields ReadPeriods(const ProfileFile &file);

/// Reads the 33 sections "Ctrl_0".."Ctrl_32" into `table`, the readings back to NoValue.
void ReadControllerSections(const ProfileFile &file, ControllerTable &table);
/// For each window in list order, writes section "Ctrl_" + address from the entry whose Address
/// is the window's address, that entry's Top and Left first taken from the window; a window
/// matching no entry writes nothing. Meant for a batch of `file`.
void WriteControllerSections(ProfileFile &file, const QList<WindowPlace> &windows,
                             ControllerTable &table);
/// Reads the periods (clipped), the alarm switch and, with `withPort`, the port and the speed.
void ReadAcquisitionValues(const ProfileFile &file, AcquisitionValues &values,
                           bool withPort = true);
/// Writes "Puerto Serie", "Período Muestreo", "Período Almacenamiento" and "Alarma" in that
/// order. Meant for a batch of `file`.
void WriteAcquisitionValues(ProfileFile &file, const AcquisitionValues &values);

/// The program's settings: reads "General", the 33 controller sections (their readings back to
/// NoValue), the periods, the alarm switch, the port, the speed and "Retardo Red".
[[nodiscard]] SettingsValues ReadSettings(const ProfileFile &file, ControllerTable &table);

/// Writes the program's settings in their order: place and size, port and speed (and "Retardo
/// Red" once chosen), Ts, Ta, the alarm switch, then one section per controller window (its entry's
/// Top and Left taken from the window first), in one atomic rewrite of the file. Returns "Unable to
/// write to " + the file name + ": " + the system's reason when the system refuses (the file then
/// stays as it was); empty otherwise.
[[nodiscard]] QString WriteSettings(ProfileFile &file, const SettingsValues &values,
                                    const QList<WindowPlace> &windows, ControllerTable &table);

/// The first entry whose Address equals `address`, or -1.
[[nodiscard]] int EntryOfAddress(const ControllerTable &table, int address);
