#pragma once

#include "acquisition/ControllerView.h"
#include "bus/BusMaster.h"
#include "core/ControllerTable.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class Acquisition;

/// The four controller parameters the dialog reads and writes, in register order.
enum class Parameter { SP1, SP2, Hst1, Hst2 };

/// The lowest and highest value a parameter may be written with, both accepted.
struct ParameterLimits
{
    int low = 0;
    int high = 0;
};

/// Register code of a parameter: that of Register::SP1, SP2, Hst1 or Hst2.
[[nodiscard]] QString ParameterCode(Parameter p);
/// The limits of `p` for controller `entry`: TempLo..TempHi for the set-points, -128..127 for
/// the hysteresis.
[[nodiscard]] ParameterLimits LimitsOf(Parameter p, const sParm &entry);
/// The text shown when `value` is outside the limits of `p`, empty when it may be sent.
[[nodiscard]] QString LimitText(Parameter p, int value, const sParm &entry);

/// What the parameter rules need of the parameter dialog; TfmSet implements it.
class ParameterView
{
public:
    virtual ~ParameterView() = default;
    /// The text of a value field as it stands, typed or placed.
    [[nodiscard]] virtual QString fieldText(Parameter p) const = 0;
    /// Shows `value` as given, whatever the field's bounds.
    virtual void setFieldValue(Parameter p, int value) = 0;
    /// The bounds the field's arrows and focus-out stop at; the value shown stays.
    virtual void setFieldBounds(Parameter p, int minimum, int maximum) = 0;
    [[nodiscard]] virtual QString nameText() const = 0;
    virtual void setNameText(const QString &text) = 0;
    /// Panel 0 of StatusBarSet: every message of the dialog.
    virtual void setStatusText(const QString &text) = 0;
    /// Caption of the group box gbAdr.
    virtual void setControlCaption(const QString &text) = 0;
    /// Shows the dialog, not modally.
    virtual void showDialog() = 0;
};

/// The rules of the parameter dialog: the Set button's reads, the limit checks, the reads and
/// writes of the R and W buttons with their texts, and the controller's name. It always works
/// on the controller window the dialog was last opened from.
///
/// A transaction waits for the line while the event loop runs, so a second button can be
/// pressed meanwhile. Such a command is queued and runs once the one in progress is done; a
/// command that paused the acquisition runs the queued ones before starting it again, so the
/// acquisition restarts once, and only if it ran before the first command.
class Parameters
{
public:
    Parameters(BusMaster &bus, ControllerTable &table, Acquisition &acquisition,
               ParameterView &view);
    ~Parameters();
    Parameters(const Parameters &) = delete;
    Parameters &operator=(const Parameters &) = delete;

    /// The Set button of `window`: reads temperature and the four parameters (the acquisition
    /// paused meanwhile), fills the dialog and shows it. The dialog then works on `window`.
    void SetButton(ControllerView *window);
    /// The dialog became visible: the bounds of the four fields.
    void FormShow();
    /// A W button, or Enter in its field. A text that is no whole number (blanks at either end
    /// aside) sends nothing and says so.
    void WriteClick(Parameter p);
    /// An R button.
    void ReadClick(Parameter p);
    void NameWriteClick();
    void NameReadClick();
    /// A value field lost the focus: an empty text becomes 0.
    void FieldExit(Parameter p);

    /// The window the dialog works on, null once it is closed.
    [[nodiscard]] ControllerView *window() const { return m_window.view(); }
    /// True while a command runs (its transaction may be waiting).
    [[nodiscard]] bool busy() const { return m_busy; }

private:
    using Command = std::function<QCoro::Task<>()>;
    void submit(Command command);
    QCoro::Task<> runCommands();
    QCoro::Task<> runQueued();
    /// The window's address when it is alive and names an entry, else NoValue.
    [[nodiscard]] int addressOf(const ControllerRef &window) const;
    QCoro::Task<> readAll(ControllerRef window);
    QCoro::Task<> write(Parameter p);
    QCoro::Task<> read(Parameter p);

    BusMaster &m_bus;
    ControllerTable &m_table;
    Acquisition &m_acq;
    ParameterView &m_view;
    ControllerRef m_window{nullptr};
    QList<Command> m_queue;
    bool m_busy = false;
    // Commands wait for the line: called off when the rules go, it ends every wait of theirs.
    CancelToken m_alive;
};
