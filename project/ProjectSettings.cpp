/*
 * Stores a project's settings in a profile file and reads them back. Both directions walk the same
 * counter table, so a counter is read under the key it was written with. Writes collect in a batch
 * until commit, while reading fills the caller's controller table directly and returns the rest by
 * value.
 */
#include "project/ProjectSettings.h"

#include "core/ProfileFile.h"
#include "core/Reason.h"

namespace {

const QString CounterSection = QStringLiteral("Respuestas");

// Ties a profile key to the LinkCounters member it stores, through a pointer to member.
struct CounterKey
{
    QString key;
    qint32 LinkCounters::*field;
};

const QList<CounterKey> &counterKeys()
{
    static const QList<CounterKey> keys{
        {QStringLiteral("RxOk"), &LinkCounters::RxOk},
        {QStringLiteral("ErrLRC"), &LinkCounters::ErrLRC},
        {QStringLiteral("DataInvalid"), &LinkCounters::DataInvalid},
        {QStringLiteral("TimeOut"), &LinkCounters::TimeOut},
    };
    return keys;
}

} // namespace

QString ProjectSettingsFileOf(const QString &projectFile)
{
    return WithExtension(projectFile, QStringLiteral(".INI"));
}

QString WriteProjectSettings(const QString &path, const ProjectValues &values,
                             const QList<WindowPlace> &windows, ControllerTable &table)
{
    ProfileFile file(path);
    file.beginBatch();
    WriteControllerSections(file, windows, table);
    WriteAcquisitionValues(file, values);
    // Single write results are dropped because the commit below decides success.
    for (const CounterKey &k : counterKeys()) {
        (void)file.writeInteger(CounterSection, k.key, values.Counters.*k.field);
    }
    if (!file.commit()) {
        return WithReason(QStringLiteral("Unable to write to ") + path, file.errorString());
    }
    return {};
}

ProjectValues ReadProjectSettings(const QString &path, ControllerTable &table)
{
    const ProfileFile file(path);
    ProjectValues values;
    ReadControllerSections(file, table);
    // The port stays as it is when a project is opened.
    ReadAcquisitionValues(file, values, false);
    for (const CounterKey &k : counterKeys()) {
        // A missing key gives 0, so no counter keeps an earlier project's count.
        values.Counters.*k.field = file.readInteger(CounterSection, k.key, 0);
    }
    values.readError = file.readError();
    return values;
}
