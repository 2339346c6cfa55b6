#pragma once

#include <QIcon>
#include <QString>

/// Registers the icon resources of the ui library. A static library's resources are not
/// registered by themselves: call this once after the application object exists and before the
/// first icon is asked for (the program's main, each widget test). Calling it again is harmless.
void initKelvimonResources();

/// Positions in the action image list of the main window. Tiling and cascading share one
/// position; the cascade picture is reachable by name for whoever wants both to differ.
namespace KelvimonIcons {
enum Index : int {
    New = 0,     ///< "new": actNew
    Open = 1,    ///< "open": actOpen
    Save = 2,    ///< "save": actSave
    SaveAs = 3,  ///< "save-as": actSaveAs
    Export = 4,  ///< "export": actExport
    Print = 5,   ///< "print": actPrint
    Exit = 6,    ///< "exit": actClose
    Config = 7,  ///< "config": actConfig
    Run = 8,     ///< "run": spare, the acquisition
    Scan = 9,    ///< "scan": spare, the network scan
    Help = 10,   ///< "help": actHelp
    About = 11,  ///< "about": actAbout
    Windows = 12 ///< "tile": actTile and actCascade
};
inline constexpr int Count = 13;
} // namespace KelvimonIcons

/// The icon at `index` of the action image list (see KelvimonIcons); a null icon out of range.
QIcon kelvimonIcon(int index);
/// An icon by name: the names above, "cascade", "kelvimon", "ctrl-connected",
/// "ctrl-disconnected"; a null icon for an unknown name.
QIcon kelvimonIcon(const QString &name);
/// The picture of a controller window's link panel: 0 connected, 1 disconnected; null otherwise.
QIcon controllerStatusIcon(int index);
/// The program's icon: a thermometer with a small network.
QIcon applicationIcon();
