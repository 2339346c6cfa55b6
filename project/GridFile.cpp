#include "project/GridFile.h"

#include "acquisition/RegisterGrid.h"
#include "core/ProfileFile.h"

QString GridFileOf(const QString &projectFile)
{
    return WithExtension(projectFile, QStringLiteral(".log"));
}

QString SaveGridFile(const RegisterGrid &, const QString &path)
{
    return QStringLiteral("Cannot Create ") + path;
}

QString LoadGridFile(RegisterGrid &, const QString &path, const GridReadPause &)
{
    return QStringLiteral("Cannot open file ") + path;
}
