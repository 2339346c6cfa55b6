#pragma once

#include "acquisition/Chart.h"
#include "core/Prompt.h"
#include "project/ExportCommands.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"

#include <QList>
#include <QStringList>

#include <memory>

/// A chart nobody looks at: its series are kept, their points are not.
class NoChart : public Chart
{
public:
    [[nodiscard]] int seriesCount() const override { return int(m_series.size()); }
    [[nodiscard]] QString seriesTitle(int series) const override { return m_series[series].title; }
    [[nodiscard]] qint32 seriesColor(int series) const override { return m_series[series].color; }
    [[nodiscard]] bool seriesActive(int series) const override { return m_series[series].active; }
    int addSeries(const QString &title, qint32 color, bool active) override;
    void setPoints(int, const SeriesPoints &) override {}
    void setSeriesColor(int series, qint32 color) override { m_series[series].color = color; }
    void setSeriesActive(int series, bool active) override { m_series[series].active = active; }
    void appendPoint(int, double, double, const QString &, qint32) override {}
    void appendBreak(int, double) override {}
    [[nodiscard]] bool lineBrokenBefore(int, int) const override { return false; }
    [[nodiscard]] int pointCount(int) const override { return 0; }
    [[nodiscard]] QPointF point(int, int) const override { return {}; }
    [[nodiscard]] qint32 pointColor(int, int) const override { return 0; }
    void clearPoints(int) override {}
    [[nodiscard]] double leftAxisMaximum() const override { return m_maximum; }
    void setLeftAxisMaximum(double maximum) override { m_maximum = maximum; }
    [[nodiscard]] double leftAxisMinimum() const override { return m_minimum; }
    void setLeftAxisMinimum(double minimum) override { m_minimum = minimum; }

private:
    void dropAllSeries() override { m_series.clear(); }

    struct Series
    {
        QString title;
        qint32 color = 0;
        bool active = false;
    };
    QList<Series> m_series;
    double m_maximum = 100;
    double m_minimum = 0;
};

/// The hosts of a station that runs with no window (an export from the command line, a
/// station with no screen): no question is asked (every one is answered No or cancelled),
/// errors are collected, the controller windows are plain records whose plot switches act as a
/// window's do, and the main window's place the settings file keeps is kept as it was read.
class HeadlessHost : public ProjectHost, public OutputHost, public Prompt, public StationFace
{
public:
    explicit HeadlessHost(Station &station, const WorkbookLook &look = {});
    ~HeadlessHost() override;

    /// Attaches the station to this host and its chart.
    void attach();
    [[nodiscard]] Chart &chart() { return m_chart; }

    /// Every error and message shown, in order.
    [[nodiscard]] const QStringList &errors() const { return m_errors; }

    // AcquisitionHost
    PollList controllerWindows() override;
    ControllerView *createControllerWindow() override;
    void RefreshStatus() override {}
    void playAlarm() override {}
    void setBusy(bool) override {}
    ScanProgress &scanProgress() override;
    // Only captions and the chart's title show it, and there are none.
    QString projectFileName() const override { return {}; }
    void prepareChart(const QString &) override {}
    void setMainCaption(const QString &) override {}

    // ProjectHost
    QList<WindowPlace> windowPlaces() const override;
    void closeControllerWindows() override;
    void makeWindowsViewOnly() override {}
    void setChartTitle(const QString &) override {}
    void setHourglass(bool) override {}
    void setMainEnabled(bool) override {}
    void letLoopRun() override {}
    Answer askYesNoCancel(const QString &) override { return Answer::Cancel; }
    bool askYesNo(const QString &) override { return false; }
    QString chooseFileToOpen(const QString &) override { return {}; }
    QString chooseFileToSave(const QString &) override { return {}; }
    void showError(const QString &text) override { m_errors.append(text); }

    // OutputHost
    bool confirm(const QString &) override { return false; }
    WorkbookLook workbookLook() const override { return m_look; }
    bool choosePrinter() override { return false; }
    QString printChart() override { return {}; }

    // Prompt
    void showMessage(const QString &text) override { m_errors.append(text); }

    // StationFace
    void placeMainWindow(const SettingsValues &values) override;
    void showSettings(const QStringList &, const AcquisitionValues &) override {}
    /// No sound unless a host that can play one says otherwise.
    QString loadAlarmSound(const QString &) override { return {}; }
    QRect mainOuterPlace() const override { return m_outer; }
    void closeModalBoxes() override {}

private:
    class View;
    class Progress;
    Station &m_station;
    NoChart m_chart;
    WorkbookLook m_look;
    QStringList m_errors;
    QRect m_outer{100, 100, 600, 450}; // the settings file's defaults
    std::vector<std::unique_ptr<View>> m_views;
    std::unique_ptr<Progress> m_progress;
};
