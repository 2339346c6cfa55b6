#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

/// What the acquisition needs of a controller window; the window implements it.
class ControllerView
{
public:
    virtual ~ControllerView() = default;
    /// The window itself, so that a walk can tell when it has been destroyed.
    virtual QObject *viewObject() = 0;
    /// Caption of the group box gbName: "Dirección: " + address.
    [[nodiscard]] virtual QString gbNameCaption() const = 0;
    /// Text of the temperature label llTemp.
    virtual void showTemperature(const QString &text) = 0;
    /// Text of the set-point-1 label llSP1.
    virtual void showSetPoint1(const QString &text) = 0;
    /// Sets the gbName caption, the window's only link to its controller.
    virtual void setGbNameCaption(const QString &caption) = 0;
    /// The window's own caption: the controller's name.
    virtual void setWindowCaption(const QString &caption) = 0;
    [[nodiscard]] virtual QString windowCaption() const = 0;
    /// The status bar sbCtrl: image 0 and "Conectado a la red", or image 1 and
    /// "Desconectado de la red".
    virtual void setLinkState(bool connected) = 0;
    /// A controller that did not answer: "Desc" in both displays, and sbCtrl disconnected.
    virtual void showDisconnected() = 0;
    /// Colours of the panels pColorTemp and pColorSP1 (0x00BBGGRR).
    virtual void setPanelColours(qint32 colorTemp, qint32 colorSP1) = 0;
    /// Ticks or unticks cbTemp and cbSP1; a change of state runs the switch's click handling,
    /// acting on this window, as a user click would.
    virtual void setPlotSwitches(bool temp, bool sp1) = 0;
    /// Top and left within the main window's child area.
    virtual void moveTo(int top, int left) = 0;
    /// To the first place of the child area, left to right and then down, where it covers no
    /// other controller window.
    virtual void moveToFreePlace() = 0;
};

/// What the status refresh shows of a controller's link in its window: connected, leaving the
/// readings to the poll, or disconnected with "Desc" in both displays until a good read writes
/// them again. A new window shows its link this way too.
inline void ShowLinkState(ControllerView &view, bool connected)
{
    if (connected) {
        view.setLinkState(true);
    } else {
        view.showDisconnected();
    }
}

/// A controller window as the poll list holds it: handlers run inside a transaction's wait
/// may destroy the window, so every use checks alive() first.
class ControllerRef
{
public:
    explicit ControllerRef(ControllerView *view)
        : m_guard(view ? view->viewObject() : nullptr)
        , m_view(view)
    {}
    [[nodiscard]] bool alive() const { return !m_guard.isNull(); }
    /// The view, or nullptr once the window is gone.
    [[nodiscard]] ControllerView *view() const { return alive() ? m_view : nullptr; }

private:
    QPointer<QObject> m_guard;
    ControllerView *m_view;
};

/// The controller windows in the main window's creation order: the poll order.
using PollList = QList<ControllerRef>;
