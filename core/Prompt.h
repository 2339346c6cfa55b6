#pragma once

#include <QString>

/// How code below the windows tells the operator something: the main window implements it
/// with modal boxes, tests with a recorder.
class Prompt
{
public:
    virtual ~Prompt() = default;
    /// An error box: error icon, one OK button.
    virtual void showError(const QString &text) = 0;
    /// A plain box with OK.
    virtual void showMessage(const QString &text) = 0;
};
