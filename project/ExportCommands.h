#pragma once

#include "project/XlsWriter.h"

#include <QObject>
#include <QString>

class Acquisition;
class ProjectCommands;
class RegisterGrid;

/// What export and print need of the main window; TfmMain implements it.
class OutputHost
{
public:
    virtual ~OutputHost() = default;
    /// A confirmation box with the question icon and Yes and No; true for Yes.
    [[nodiscard]] virtual bool confirm(const QString &text) = 0;
    /// The hourglass cursor on or off.
    virtual void setHourglass(bool on) = 0;
    /// A plain error box.
    virtual void showError(const QString &text) = 0;
    /// The grid's font and sizes as shown.
    [[nodiscard]] virtual WorkbookLook workbookLook() const = 0;
    /// The print dialog PrintDialog1; false when cancelled.
    [[nodiscard]] virtual bool choosePrinter() = 0;
    /// Prints the chart on the chosen printer; the reason it failed, or empty.
    [[nodiscard]] virtual QString printChart() = 0;
};

/// "Exportar" and "Imprimir": the register grid as a workbook beside the project, and the chart
/// on paper. A running acquisition pauses while they work and resumes afterwards, also when
/// they fail.
class ExportCommands : public QObject
{
    Q_OBJECT
public:
    ExportCommands(Acquisition &acquisition, RegisterGrid &grid, ProjectCommands &project,
                   OutputHost &host, QObject *parent = nullptr);

    void actExportExecute();
    void actPrintExecute();
    /// Writes the workbook of the current project without asking; the error, or empty.
    [[nodiscard]] QString exportWorkbook();

private:
    Acquisition &m_acq;
    RegisterGrid &m_grid;
    ProjectCommands &m_project;
    OutputHost &m_host;
};
