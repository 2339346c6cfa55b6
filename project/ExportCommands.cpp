#include "project/ExportCommands.h"

#include "acquisition/Acquisition.h"
#include "project/Log.h"
#include "project/ProjectCommands.h"

#include <QScopeGuard>

ExportCommands::ExportCommands(Acquisition &acquisition, RegisterGrid &grid,
                               ProjectCommands &project, OutputHost &host, QObject *parent)
    : QObject(parent)
    , m_acq(acquisition)
    , m_grid(grid)
    , m_project(project)
    , m_host(host)
{}

QString ExportCommands::exportWorkbook()
{
    const QString error =
        WriteWorkbook(m_grid, m_project.workbookFileName(), m_host.workbookLook());
    if (!error.isEmpty()) {
        qCWarning(lcProject).noquote() << error;
    }
    return error;
}

void ExportCommands::actExportExecute()
{
    // While the question is open the acquisition goes on; it pauses only once confirmed.
    if (!m_host.confirm(QStringLiteral("Exportar a XLS ? \n ") + m_project.workbookFileName())) {
        return;
    }
    QString error;
    {
        m_host.setHourglass(true);
        const auto restoreCursor = qScopeGuard([this] { m_host.setHourglass(false); });
        m_acq.pausedWhile([&] {
            error = exportWorkbook();
            return true;
        });
    }
    // Shown once the acquisition runs again: an unanswered box must not hold the logging.
    if (!error.isEmpty()) {
        m_host.showError(error);
    }
}

void ExportCommands::actPrintExecute()
{
    if (!m_host.choosePrinter()) {
        return;
    }
    // Only polling pauses: the storage and autosave periods keep counting.
    const bool running = m_acq.holdPolling();
    const QString error = m_host.printChart();
    if (running) {
        m_acq.resume();
    }
    if (!error.isEmpty()) {
        qCWarning(lcProject).noquote() << error;
        m_host.showError(error);
    }
}
