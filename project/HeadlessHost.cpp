/*
 * Stands in for the windows and dialogs a Station talks to, for runs without a screen. attach()
 * hands the station this object in three roles, together with the chart; the constructor does not
 * do so, and the destructor detaches again. Controller windows become View records that keep their
 * captions and place and pass plot switch changes on to the chart and the grid. The records belong
 * to m_views, so the pointers given out hold until closeControllerWindows() or the end of the
 * host.
 */
#include "project/HeadlessHost.h"

#include "acquisition/PlotSwitch.h"
#include "project/Station.h"

#include <tuple>

int NoChart::addSeries(const QString &title, qint32 color, bool active)
{
    m_series.append({title, color, active});
    // The new series goes last and its index is its number: the first one added gets 0.
    return int(m_series.size()) - 1;
}

class HeadlessHost::View : public QObject, public ControllerView
{
public:
    View(Station &station, Chart &chart)
        : m_station(station)
        , m_chart(chart)
    {}
    QObject *viewObject() override { return this; }
    QString gbNameCaption() const override { return m_caption; }
    void showTemperature(const QString &) override {}
    void showSetPoint1(const QString &) override {}
    void setGbNameCaption(const QString &caption) override { m_caption = caption; }
    void setWindowCaption(const QString &caption) override { m_name = caption; }
    QString windowCaption() const override { return m_name; }
    void setLinkState(bool) override {}
    void showDisconnected() override {}
    void setPanelColours(qint32, qint32) override {}
    void setPlotSwitches(bool temp, bool sp1) override
    {
        // Each tuple carries a pointer to the switch's last state, so the loop can update the
        // member through it. Only a change is applied: from both off, (true, false) applies
        // Temperature alone, and the same call again does nothing.
        for (auto [kind, on, was] : {std::tuple{Reading::Temperature, temp, &m_temp},
                                     std::tuple{Reading::SetPoint1, sp1, &m_sp1}}) {
            if (*was != on) {
                *was = on;
                ApplyPlotSwitch(m_station.table(), m_chart, m_station.grid(),
                                AddressOfCaption(m_caption), kind, on);
            }
        }
    }
    // QPoint takes x before y, hence the swapped order.
    void moveTo(int top, int left) override { m_place = QPoint(left, top); }
    void moveToFreePlace() override {} // no area to find one in
    [[nodiscard]] QPoint place() const { return m_place; }

private:
    Station &m_station;
    Chart &m_chart;
    bool m_temp = false;
    bool m_sp1 = false;
    QString m_caption;
    QString m_name;
    QPoint m_place;
};

class HeadlessHost::Progress : public ScanProgress
{
public:
    void showProgress() override {}
    void closeProgress() override {}
    void setCaption(const QString &) override {}
    void setAction1(const QString &) override {}
    void setAction2(const QString &) override {}
    void setRange(int, int) override {}
    void setPosition(int) override {}
    void setStatusText(const QString &) override {}
};

HeadlessHost::HeadlessHost(Station &station, const WorkbookLook &look)
    : m_station(station)
    , m_look(look)
    , m_progress(std::make_unique<Progress>())
{}

void HeadlessHost::attach()
{
    m_station.attach({*this, *this, m_chart, *this});
}

HeadlessHost::~HeadlessHost()
{
    // What the station built reports here.
    m_station.detach();
}

PollList HeadlessHost::controllerWindows()
{
    PollList list;
    for (const auto &view : m_views) {
        list.append(ControllerRef(view.get()));
    }
    return list;
}

ControllerView *HeadlessHost::createControllerWindow()
{
    // Held by pointer, so that a growing vector does not move the views already handed out.
    m_views.push_back(std::make_unique<View>(m_station, m_chart));
    return m_views.back().get();
}

ScanProgress &HeadlessHost::scanProgress()
{
    return *m_progress;
}

QList<WindowPlace> HeadlessHost::windowPlaces() const
{
    QList<WindowPlace> places;
    for (const auto &view : m_views) {
        // The address is not stored in the view; it is read back out of the caption.
        places.append({AddressOfCaption(view->gbNameCaption()), view->place()});
    }
    return places;
}

void HeadlessHost::placeMainWindow(const SettingsValues &values)
{
    // Written back unchanged, so that the window finds its place when a screen runs it again.
    m_outer = QRect(values.Left, values.Top, values.Width, values.Height);
}

void HeadlessHost::closeControllerWindows()
{
    m_views.clear();
}
