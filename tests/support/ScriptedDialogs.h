#pragma once

#include "ui/Dialogs.h"

#include <QEventLoop>
#include <QList>
#include <QPrinter>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

/// Answers every modal box and dialog from a script and records what was shown, so a test can
/// drive the windows without anyone at the screen. Installed for its lifetime.
class ScriptedDialogs : public Dialogs
{
public:
    struct Shown
    {
        Icon icon;
        QString text;
    };

    ScriptedDialogs() { Dialogs::install(this); }
    ~ScriptedDialogs() override { Dialogs::install(nullptr); }

    QQueue<QMessageBox::StandardButton> buttons; // answers to boxes; default: the default button
    QQueue<QString> fileNames;                   // answers to file dialogs; default: cancel
    QQueue<QColor> colors;                       // answers to the colour dialog; default: cancel
    QQueue<QString> printFiles; // answers to the print dialog: a PDF to print to; default: cancel
    int printDialogs = 0;       // print dialogs shown
    QList<Shown> shown;
    QList<QColor> colorDialogInitials;
    struct FileDialog
    {
        bool save;
        QString dir; // where it starts: a folder or a file name
        QString filter;
    };
    QList<FileDialog> fileDialogs;
    /// How long each box and dialog stays open before it is answered, the event loop running
    /// meanwhile as under a real modal dialog; answered at once by default.
    int holdMs = 0;
    /// When set, a held box or dialog is answered as soon as this holds, holdMs at the latest.
    std::function<bool()> holdUntil;

    [[nodiscard]] QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown) {
            out << s.text;
        }
        return out;
    }

protected:
    QMessageBox::StandardButton execBox(Icon icon, const QString &, const QString &text,
                                        QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        shown.append({icon, text});
        hold();
        return buttons.isEmpty() ? defaultButton : buttons.dequeue();
    }

public:
    QString openFileName(const QString &, const QString &dir, const QString &filter) override
    {
        fileDialogs.append({false, dir, filter});
        hold();
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    QString saveFileName(const QString &, const QString &dir, const QString &filter) override
    {
        fileDialogs.append({true, dir, filter});
        hold();
        return fileNames.isEmpty() ? QString() : fileNames.dequeue();
    }
    bool print(QPrinter &printer) override
    {
        ++printDialogs;
        hold();
        if (printFiles.isEmpty()) {
            return false;
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printFiles.dequeue());
        return true;
    }
    QColor color(const QColor &initial) override
    {
        colorDialogInitials.append(initial);
        hold();
        return colors.isEmpty() ? QColor() : colors.dequeue();
    }

private:
    void hold() const
    {
        if (holdMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
            QTimer look;
            if (holdUntil) {
                QObject::connect(&look, &QTimer::timeout, &loop, [this, &loop] {
                    if (holdUntil()) {
                        loop.quit();
                    }
                });
                look.start(10);
            }
            loop.exec();
        }
    }
};
