#pragma once

#include "core/Prompt.h"

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

/// The one seam every modal box, file dialog and colour dialog goes through. The program uses
/// the real dialogs; tests install a scripted answerer.
class Dialogs : public Prompt
{
public:
    enum class Icon { None, Information, Warning, Error, Question };

    /// A modal box; returns the button pressed. Its text also goes to standard error (a warning
    /// of the category "kelvimon.ui"), so that an unattended run shows why it waits.
    QMessageBox::StandardButton box(Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton);
    /// A file to open, starting at `dir` (a folder or a file); one that does not exist is
    /// accepted. Empty when cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    /// A file to save to; it does not ask about replacing one that exists.
    virtual QString saveFileName(const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    /// The colour chosen, or an invalid colour when the operator cancelled.
    virtual QColor color(const QColor &initial) = 0;
    /// The print dialog on `printer` (its choice and settings stay in it); false when cancelled.
    virtual bool print(QPrinter &printer) = 0;

    void showError(const QString &text) override;
    void showMessage(const QString &text) override;

    /// The seam in use; the real dialogs unless a test installed another.
    static Dialogs &current();
    /// Installs `dialogs` (nullptr restores the real ones); the caller keeps ownership.
    static void install(Dialogs *dialogs);
    /// Parent of the boxes (the main window once it exists).
    static void setParentWidget(QWidget *parent);
    static QWidget *parentWidget();

protected:
    /// Shows the box of box() and waits for its answer.
    virtual QMessageBox::StandardButton execBox(Icon icon, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
};

/// The real modal dialogs.
class WidgetDialogs : public Dialogs
{
public:
    QString openFileName(const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir,
                         const QString &filter) override;
    QColor color(const QColor &initial) override;
    bool print(QPrinter &printer) override;

protected:
    QMessageBox::StandardButton execBox(Icon icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
};

/// Dialogs for a run with nobody at the screen: every box takes its default answer at once and
/// every file, colour and print dialog is cancelled. The texts of the error boxes are kept for
/// the caller to report. Installed for its lifetime.
class UnattendedDialogs : public Dialogs
{
public:
    UnattendedDialogs();
    ~UnattendedDialogs() override;

    [[nodiscard]] const QStringList &errors() const { return m_errors; }

    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QColor color(const QColor &) override { return {}; }
    bool print(QPrinter &) override { return false; }

protected:
    QMessageBox::StandardButton execBox(Icon icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;

private:
    QStringList m_errors;
};
