#pragma once

#include <QFont>
#include <QWidget>

/// The program's windows and dialogs share one 11-pixel font, as the main window's design has it.
inline void UseProgramFont(QWidget *window)
{
    QFont font = window->font();
    font.setPixelSize(11);
    window->setFont(font);
}
