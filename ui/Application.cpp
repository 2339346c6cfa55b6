/*
 * Sets up the application object and settles what becomes of the toolkit's messages and of
 * escaping exceptions. The message handler stands apart from the object, so it can be in place
 * before the object exists; what it does not drop goes to the handler it replaced. Exceptions are
 * caught at two depths, notify() around the delivery of one event and RunGuarded() around the
 * whole program function, and both end in ShowTopLevelError().
 */
#include "ui/Application.h"

#include "core/Version.h"
#include "ui/Dialogs.h"
#include "ui/Log.h"
#include "ui/widgets/Icons.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <exception>

KelvimonApplication::KelvimonApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    NameApplication();
    // Boxes and any window without an icon of its own show the program's, not the toolkit's.
    setWindowIcon(applicationIcon());
    setDesktopFileName(QString::fromLatin1(DesktopFileName));
    // The toolkit's own texts (the boxes' buttons, the file, colour and print dialogs, the
    // serial port's errors) speak the program's language, whatever the system's.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *module : {"qtbase_es", "qtserialport_es"}) {
        auto *toolkit = new QTranslator(this);
        if (toolkit->load(QString::fromLatin1(module), folder)) {
            installTranslator(toolkit);
        } else {
            // A missing translation is no failure: the toolkit's texts then stay as they are, and
            // the unused translator goes at once.
            qCWarning(lcUi) << "no Spanish texts" << module << "in" << folder;
            delete toolkit;
        }
    }
}

namespace {

QtMessageHandler g_nextHandler = nullptr;

void dropEnvironmentNoise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only warnings are dropped; the same text at another severity is passed on.
    if (type == QtWarningMsg && IsEnvironmentNoise(message)) {
        return;
    }
    if (g_nextHandler) {
        g_nextHandler(type, context, message);
    }
}

} // namespace

bool IsEnvironmentNoise(const QString &message)
{
    static const QLatin1StringView noise[] = {
        QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set"),
        QLatin1StringView("PulseAudioService: "), QLatin1StringView("No audio device detected"),
        QLatin1StringView("This plugin does not support "), // the offscreen platform's limits
    };
    // The text must stand at the very start of the message, in the same case.
    for (const QLatin1StringView start : noise) {
        if (message.startsWith(start)) {
            return true;
        }
    }
    return false;
}

void QuietEnvironmentNoise()
{
    // To be called once: a second call would get dropEnvironmentNoise() itself back as the next
    // handler, and forwarding would never end.
    g_nextHandler = qInstallMessageHandler(dropEnvironmentNoise);
}

void NameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(ProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(FileVersion));
}

void ShowTopLevelError(const QString &message)
{
    std::fprintf(stderr, "Kelvimon: %s\n", qPrintable(message));
    // A box needs a QApplication; without one, the line on standard error is all there is.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        Dialogs::current().showError(message);
    }
}

int RunGuarded(const std::function<int()> &program)
{
    try {
        return program();
    } catch (const std::exception &e) {
        ShowTopLevelError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowTopLevelError(QString());
    }
    return 1;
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
    // An event whose handler threw counts as not handled.
    return false;
}
