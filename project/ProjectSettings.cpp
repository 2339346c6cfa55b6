#include "project/ProjectSettings.h"

#include "core/ProfileFile.h"

QString ProjectSettingsFileOf(const QString &projectFile)
{
    return WithExtension(projectFile, QStringLiteral(".INI"));
}

QString WriteProjectSettings(const QString &path, const ProjectValues &, const QList<WindowPlace> &,
                             ControllerTable &)
{
    return QStringLiteral("Unable to write to ") + path;
}

ProjectValues ReadProjectSettings(const QString &, ControllerTable &table)
{
    ResetControllerTable(table);
    return {};
}
