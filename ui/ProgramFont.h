#pragma once

#include <QFont>
#include <QStringList>
#include <QWidget>

/// The program's face, "MS Sans Serif", then narrow faces found where it is not installed.
inline QStringList ProgramFamilies()
{
    return {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
            QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};
}

/// The program's windows and dialogs share one 11-pixel font, as the main window's design has it.
inline void UseProgramFont(QWidget *window)
{
    QFont font = window->font();
    font.setPixelSize(11);
    window->setFont(font);
}
