/*
 * Shows message boxes and file, colour and print dialogs through one replaceable object. Callers
 * get it from Dialogs::current(); box() logs the text and hands over to the virtual execBox(),
 * which either runs a real Qt box or answers at once. The object in use and the parent widget are
 * shared by the whole program through the variables in the unnamed namespace. Neither is owned
 * here, so an installed object has to be uninstalled before it is destroyed.
 */
#include "ui/Dialogs.h"

#include "ui/Log.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

namespace {
WidgetDialogs g_real;
Dialogs *g_installed = nullptr;
// Clears itself when the parent widget is destroyed, so later boxes open without a parent instead
// of with a dangling pointer.
QPointer<QWidget> g_parent;

QMessageBox::Icon toBoxIcon(Dialogs::Icon icon)
{
    // There is no default label, so a compiler can warn when Icon gains a value that is not
    // handled here; None leaves the switch for NoIcon.
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Error:
        return QMessageBox::Critical;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

const char *kindOf(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Information:
        return "information";
    case Dialogs::Icon::Warning:
        return "warning";
    case Dialogs::Icon::Error:
        return "error";
    case Dialogs::Icon::Question:
        return "question";
    case Dialogs::Icon::None:
        break;
    }
    return "message";
}
} // namespace

Dialogs &Dialogs::current()
{
    return g_installed ? *g_installed : g_real;
}

void Dialogs::install(Dialogs *dialogs)
{
    g_installed = dialogs;
}

void Dialogs::setParentWidget(QWidget *parent)
{
    g_parent = parent;
}

QWidget *Dialogs::parentWidget()
{
    return g_parent;
}

void Dialogs::showError(const QString &text)
{
    box(Icon::Error, QApplication::applicationName(), text, QMessageBox::Ok, QMessageBox::Ok);
}

void Dialogs::showMessage(const QString &text)
{
    box(Icon::None, QApplication::applicationName(), text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton Dialogs::box(Icon icon, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton)
{
    // Logged before the box opens, because execBox() may block until somebody answers. noquote()
    // keeps Qt from adding quotes and escapes to the text.
    qCWarning(lcUi).noquote() << QStringLiteral("[%1]").arg(QLatin1String(kindOf(icon))) << text;
    return execBox(icon, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton WidgetDialogs::execBox(Icon icon, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(toBoxIcon(icon), title, text, buttons, parentWidget());
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

QString WidgetDialogs::openFileName(const QString &caption, const QString &dir,
                                    const QString &filter)
{
    // A name that does not exist is accepted: the caller decides what that means.
    QFileDialog dialog(parentWidget(), caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // `dir` may name a folder or a file, so it goes in through selectFile() and the constructor's
    // directory argument stays empty.
    dialog.selectFile(dir);
    // value(0) gives an empty string for an empty list, the same result as a cancelled dialog.
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

QString WidgetDialogs::saveFileName(const QString &caption, const QString &dir,
                                    const QString &filter)
{
    // The caller asks before replacing, in its own words.
    return QFileDialog::getSaveFileName(parentWidget(), caption, dir, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QColor WidgetDialogs::color(const QColor &initial)
{
    return QColorDialog::getColor(initial, parentWidget());
}

bool WidgetDialogs::print(QPrinter &printer)
{
    QPrintDialog dialog(&printer, parentWidget());
    return dialog.exec() == QDialog::Accepted;
}

UnattendedDialogs::UnattendedDialogs()
{
    Dialogs::install(this);
}

UnattendedDialogs::~UnattendedDialogs()
{
    // Puts back the real dialogs, not whatever was installed before the constructor ran, so the
    // lifetimes of two such objects must not overlap.
    Dialogs::install(nullptr);
}

QMessageBox::StandardButton UnattendedDialogs::execBox(Icon icon, const QString &,
                                                       const QString &text,
                                                       QMessageBox::StandardButtons,
                                                       QMessageBox::StandardButton defaultButton)
{
    // Texts of other kinds are not kept; they reach the log only, through box().
    if (icon == Icon::Error) {
        m_errors.append(text);
    }
    return defaultButton;
}
