#pragma once

#include "acquisition/RegisterGrid.h"
#include "project/Journal.h"

#include <QString>

/// What the recovery of one project of the journal came to.
struct Recovered
{
    /// The project file name it was saved under.
    QString path;
    /// The journal's rows it holds.
    int rows = 0;
    /// Why it could not be saved, or empty.
    QString error;
};

/// "<name> (2).log", "<name> (3).log", ... beside `path`: the first whose grid file and settings
/// file are both free.
[[nodiscard]] QString FreeProjectName(const QString &path);

/// Rebuilds `project` as its last save left it with the journal's rows that save does not hold
/// appended, as the acquisition stores them, its columns shown as its plot switches show them
/// and sized with `measure`, and saves it atomically under its own name: the grid file, then the
/// settings file from the journal's controllers and settings. The files at its name are its own
/// when the rows they share with the journal are the same, or, sharing none, when it saved there
/// last; others' files are left alone, and it is saved from the journal's rows alone under
/// FreeProjectName().
[[nodiscard]] Recovered RecoverProject(const JournalProject &project,
                                       const RegisterGrid::TextMeasure &measure = {});
