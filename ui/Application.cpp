#include "ui/Application.h"

#include "core/Version.h"
#include "ui/Dialogs.h"
#include "ui/widgets/Icons.h"

#include <cstdio>
#include <exception>

KelvimonApplication::KelvimonApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QString::fromLatin1(ProductName));
    setApplicationVersion(QString::fromLatin1(FileVersion));
    // Boxes and any window without an icon of its own show the program's, not the toolkit's.
    setWindowIcon(applicationIcon());
}

void ShowTopLevelError(const QString &message)
{
    if (qApp == nullptr) {
        std::fprintf(stderr, "Kelvimon: %s\n", qPrintable(message));
        return;
    }
    Dialogs::current().showError(message);
}

bool KelvimonApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowTopLevelError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowTopLevelError(QString());
    }
    return false;
}
