/*
 * Passes console control events on to the given handler, queued to the application object's thread
 * because Windows calls the console routine on another one.
 */
#include "app/Termination.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <qt_windows.h>

namespace {
std::function<void()> g_handler;

BOOL WINAPI onConsoleEvent(DWORD)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { g_handler(); }, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

void InstallTerminationHandler(std::function<void()> handler)
{
    g_handler = std::move(handler);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void IgnoreFileSizeSignal() {}
