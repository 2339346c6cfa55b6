#pragma once

#include <QApplication>

#include <functional>

/// The application object: an error raised inside an event handler is shown in an error box
/// and the event loop goes on, instead of ending the program.
class KelvimonApplication : public QApplication
{
    Q_OBJECT
public:
    KelvimonApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

/// Shows `message` in the standard error box (through the dialog seam) and on standard error.
void ShowTopLevelError(const QString &message);

/// Whether `message` is the toolkit telling of the machine rather than of the program: no
/// runtime folder, no sound server (the alarm player says that once in its own words), what
/// the offscreen platform cannot do with a window.
[[nodiscard]] bool IsEnvironmentNoise(const QString &message);

/// Drops the toolkit's messages that IsEnvironmentNoise() names; the others go on as before.
/// Called before the application object, which says some of them as it starts.
void QuietEnvironmentNoise();

/// Gives the application object in use the program's name and version.
void NameApplication();

/// Runs `program` (start-up and the event loop) and returns its status; an error escaping it is
/// shown by ShowTopLevelError and gives status 1. The application object must outlive the call.
int RunGuarded(const std::function<int()> &program);
