#pragma once

#include <QApplication>

/// The application object: an error raised inside an event handler is shown in an error box
/// and the event loop goes on, instead of ending the program.
class KelvimonApplication : public QApplication
{
    Q_OBJECT
public:
    KelvimonApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

/// Shows `message` in the standard error box (through the dialog seam).
void ShowTopLevelError(const QString &message);
