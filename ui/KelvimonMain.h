#pragma once

#include "acquisition/Acquisition.h"
#include "core/ControllerTable.h"
#include "project/ExportCommands.h"
#include "project/ProjectCommands.h"
#include "project/Station.h"

#include <QMainWindow>

#include <memory>

class BlinkLed;
class BusMaster;
class ChartView;
class GridView;
class PowerButton;
class QAction;
class QFrame;
class QLabel;
class QMdiArea;
class QPrinter;
class QSplitter;
class QTabWidget;
class QToolBar;
class RegisterGrid;
class SerialLine;
class StatusPanels;
class TfmConfig;
class TfmCtrl;
class TfmScan;
class TfmSet;

/// Plays the alarm sound once without waiting.
class AlarmSound
{
public:
    virtual ~AlarmSound() = default;
    /// Loads the sound file; why it cannot be played, or empty when it can.
    [[nodiscard]] virtual QString load(const QString &path) = 0;
    virtual void play() = 0;
};

/// How the register grid shows at the program's font, for a workbook written with no window.
[[nodiscard]] WorkbookLook ProgramWorkbookLook();
/// How the register grid shows in `font`.
[[nodiscard]] WorkbookLook WorkbookLookOf(const QFont &font);

/// The main window: the frame of the controller windows and the chart, the face of a station.
class TfmMain : public QMainWindow, public ProjectHost, public OutputHost, public StationFace
{
    Q_OBJECT
public:
    /// Attaches itself to `station`, which must outlive it.
    explicit TfmMain(Station &station, QWidget *parent = nullptr);
    ~TfmMain() override;

    /// The other windows, created after the main window.
    void setWindows(TfmSet *set, TfmScan *scan, TfmConfig *config, QWidget *help, QWidget *about);
    void setAlarmSound(AlarmSound *sound) { m_sound = sound; }

    [[nodiscard]] QString settingsFileName() const { return m_station.settingsFileName(); }
    [[nodiscard]] QString projectsFolder() const { return m_station.projectsFolder(); }

    /// First showing: the station starts (Station::start) in this window.
    void FormShow();
    /// Closing: the line stops and the settings are written; false (and the line running
    /// again) when a write was refused.
    [[nodiscard]] bool FormClose();
    /// Ends the program as a system shutdown would (Station::shutdown): no question, modal
    /// boxes closed, the acquisition and any transaction stopped, the settings written; then
    /// every event loop ends.
    void shutdownNow();
    /// Applies periods to the acquisition and shows them in the settings dialog.
    void loadPeriods(int HTs, int MTs, int STs, int HTa, int MTa, int STa);

    [[nodiscard]] Station &station() { return m_station; }
    [[nodiscard]] ControllerTable &table() { return m_station.table(); }
    [[nodiscard]] LinkState &link() { return m_station.link(); }
    [[nodiscard]] BusMaster &bus() { return m_station.bus(); }
    [[nodiscard]] RegisterGrid &grid() { return m_station.grid(); }
    [[nodiscard]] ChartView &chart() { return *Chart1; }
    [[nodiscard]] Acquisition &acquisition() { return m_station.acquisition(); }
    [[nodiscard]] const Acquisition &acquisition() const { return m_station.acquisition(); }
    [[nodiscard]] ProjectCommands &project() { return m_station.project(); }
    [[nodiscard]] const ProjectCommands &project() const { return m_station.project(); }
    [[nodiscard]] ExportCommands &output() { return m_station.output(); }
    /// The printer of PrintDialog1: its choice and settings last as long as the program.
    [[nodiscard]] QPrinter &printer() { return *m_printer; }
    [[nodiscard]] TfmConfig *config() const { return fmConfig; }
    [[nodiscard]] TfmScan *scan() const { return fmScan; }
    [[nodiscard]] TfmSet *set() const { return fmSet; }
    [[nodiscard]] QMdiArea *mdiArea() const { return m_mdi; }
    /// Controller windows in creation order.
    [[nodiscard]] QList<TfmCtrl *> controllerWindowList() const;

    /// A user click on "Run" / "Scan Red": the button toggles, then its handler runs.
    QCoro::Task<> clickRun();
    QCoro::Task<> clickScan();
    /// No poll cycle, scan or parameter command is waiting for the line.
    [[nodiscard]] bool idle() const;

    /// Reads every controller parameter of `window` and opens the parameter dialog.
    void bSetClick(TfmCtrl *window);

    void CreateStatusPanels();
    void LayoutStatusPanels();
    /// Minimum-size rule: a change of size below 600 x 450 is refused as a whole.
    [[nodiscard]] static bool FormCanResize(int newWidth, int newHeight);

    // AcquisitionHost
    PollList controllerWindows() override;
    ControllerView *createControllerWindow() override;
    /// Paints what StatusOf says of the station: texts at once, drawn at the next repaint.
    void RefreshStatus() override;
    void playAlarm() override;
    void setBusy(bool busy) override;
    ScanProgress &scanProgress() override;
    QString projectFileName() const override { return project().projectFileName(); }
    void prepareChart(const QString &title) override;
    void setMainCaption(const QString &caption) override;

    // ProjectHost
    QList<WindowPlace> windowPlaces() const override;
    void closeControllerWindows() override;
    void makeWindowsViewOnly() override;
    void setChartTitle(const QString &title) override;
    void setHourglass(bool on) override;
    void setMainEnabled(bool enabled) override;
    void letLoopRun() override;
    Answer askYesNoCancel(const QString &text) override;
    bool askYesNo(const QString &text) override;
    QString chooseFileToOpen(const QString &fileName) override;
    QString chooseFileToSave(const QString &fileName) override;
    void showError(const QString &text) override;

    // OutputHost (setHourglass and showError as above)
    bool confirm(const QString &text) override;
    WorkbookLook workbookLook() const override;
    bool choosePrinter() override;
    QString printChart() override;

    // StationFace
    void placeMainWindow(const SettingsValues &values) override;
    /// Fills the port list and the speed list, selects the saved speed and puts the saved port.
    void showSettings(const QStringList &ports, const AcquisitionValues &values) override;
    QString loadAlarmSound(const QString &path) override;
    QRect mainOuterPlace() const override { return frameGeometry(); }
    void closeModalBoxes() override;

    /// Any press on the chart hides the read-out.
    void Chart1MouseDown();
    /// A press on point `index` of series `series` at `pos`: the read-out there.
    void SeriesClick(int series, int index, const QPoint &pos);

    /// Set while New and Open close the controller windows: a closing window then goes.
    bool ClosingControllers = false;

    // Controls the other windows and the tests reach.
    QMdiArea *m_mdi = nullptr;
    PowerButton *vrOnOff = nullptr;
    PowerButton *vrScan = nullptr;
    BlinkLed *vrLedTx = nullptr;
    BlinkLed *vrLedRx = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    ChartView *Chart1 = nullptr;
    GridView *GridVal = nullptr;
    StatusPanels *sbMain = nullptr;
    StatusPanels *sbPort = nullptr;
    QFrame *pTempTime = nullptr;
    QLabel *lTemp = nullptr;
    QLabel *lHour = nullptr;
    QLabel *lDate = nullptr;

    QAction *actNew = nullptr;
    QAction *actOpen = nullptr;
    QAction *actSave = nullptr;
    QAction *actSaveAs = nullptr;
    QAction *actPrint = nullptr;
    QAction *actExport = nullptr;
    QAction *actClose = nullptr;
    QAction *actConfig = nullptr;
    QAction *actHelp = nullptr;
    QAction *actAbout = nullptr;
    QAction *actTile = nullptr;
    QAction *actCascade = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createActions();
    void createToolBar();
    void createReadOut();
    /// Sizes the read-out's labels to their texts and the panel to them.
    void fitReadOut();
    void bindButton(PowerButton *button, const ButtonState &state,
                    QCoro::Task<> (Acquisition::*handler)(bool));

    Station &m_station;
    std::unique_ptr<QPrinter> m_printer;
    TfmSet *fmSet = nullptr;
    TfmScan *fmScan = nullptr;
    TfmConfig *fmConfig = nullptr;
    QWidget *fmHelp = nullptr;
    QWidget *fmAbout = nullptr;
    AlarmSound *m_sound = nullptr;
    QString m_defaultSuffix;
    bool m_shown = false;
    QToolBar *m_toolBar = nullptr;
    QSize m_acceptedSize;    // the last size the minimum-size rule let through
    QList<int> m_mainWidths; // sbMain's panels after the first
    QList<int> m_portWidths; // sbPort's panels after the first
    /// The client size the menu bar, the tool bar, three controller windows, the chart and the
    /// status panels need at the program's font, the port of `values` shown whole.
    [[nodiscard]] QSize contentsNeed(const AcquisitionValues &values);
    /// A first start's outer place: as large as m_firstStartClient with `frame`, at least the
    /// minimum size, on its screen.
    [[nodiscard]] QRect firstStartPlace(const QMargins &frame) const;
    QSize m_firstStartClient; // invalid when the settings file gave the size
    QList<int> m_splitNeed;   // the child area's and the bottom area's heights at a first start
    /// Gives the window the outer place and size of m_wantedOuter with the frame known now.
    void placeWindow();
    QRect m_wantedOuter;    // the place and size start-up gives, frame included
    QMargins m_frameUsed;   // the frame placeWindow() last allowed for
    bool m_placing = false; // start-up's own sizes pass the minimum-size rule
    bool m_awaitingFrame = false;
    bool m_terminating = false;
};
