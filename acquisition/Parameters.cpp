/*
 * Carries out the commands of a parameter dialog as coroutines in one queue, so that a button
 * pressed while a transaction waits for the line runs later instead of overlapping it. A command
 * takes the address from its window's caption, has the bus do the transaction, then finds the
 * value in the controller's table entry and passes it to the dialog and the window. Values to be
 * written are parsed and held against the limits before anything is sent. After a wait, a command
 * has to look at its own copy of the cancel token before it touches a member, and at its window
 * reference before it uses the window.
 */
#include "acquisition/Parameters.h"

#include "acquisition/Acquisition.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

constexpr int HysteresisLow = -128;
constexpr int HysteresisHigh = 127;

struct ParameterTexts
{
    Register reg;
    const char *limitName; // as the limit texts name it
    const char *writeFailed;
    const char *written;
    const char *read;
    const char *readFailed;
};

const ParameterTexts &textsOf(Parameter p)
{
    // Indexed by the enum value, so the rows must stay in the order of Parameter. Being static,
    // the table outlives every wait, which lets a coroutine keep a reference to a row across a
    // co_await.
    static const ParameterTexts texts[] = {
        {Register::SP1, "SetPoint_1", "Error... (SetPoint_1 No fué seteado)",
         "Set_Ok... (SetPoint_1. Ejecutado correctamente)", "SetPoint_1. Leido correctamente",
         "Error... (No se pudo leer SetPoint_1)"},
        {Register::SP2, "SetPoint_2", "Error... (SetPoint_2 No fué seteado)",
         "Set_Ok... (SetPoint_2. Ejecutado correctamente)", "SetPoint_2. Leido correctamente",
         "Error... (No se pudo leer SetPoint_2)"},
        {Register::Hst1, "Hst_1", "Error... (Hst_1. No fué seteado)",
         "Set_Ok... (Hst_1. Ejecutado correctamente)", "Hst_1. Leido correctamente",
         "Error... (No se pudo leer Hst_1)"},
        {Register::Hst2, "Hst_2", "Error... (Hst_2. No fué seteado)",
         "Set_Ok... (Hst_2. Ejecutado correctamente)", "Hst_2. Leido correctamente",
         "Error... (No se pudo leer Hst_2)"},
    };
    return texts[int(p)];
}

QString text(const char *utf8)
{
    // The texts hold accented letters as UTF-8; read as Latin-1, the é of "fué" would come out as
    // two characters.
    return QString::fromUtf8(utf8);
}

qint16 &fieldOf(sParm &entry, Parameter p)
{
    return RegisterField(entry, textsOf(p).reg);
}

// Digits with an optional sign, saturated to int: a number too long for int is beyond every
// limit anyway, and the limit check says so. Anything else, empty included, is no number.
std::optional<int> wholeNumber(QStringView text)
{
    text = text.trimmed();
    qsizetype at = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        ++at;
    }
    // Nothing left after the optional sign: an empty or blank text, or a lone "-" or "+".
    if (at == text.size()) {
        return std::nullopt;
    }
    // One above the largest int, 2147483648, which is also the magnitude of the smallest, so both
    // ends of int can still be reached exactly. Capping at each digit keeps the next
    // multiplication by ten far inside 64 bits: "99999999999" stops at 2147483648 and the clamp
    // returns 2147483647.
    constexpr qint64 Beyond = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        magnitude = std::min(Beyond, magnitude * 10 + (c - u'0'));
    }
    return int(std::clamp<qint64>(negative ? -magnitude : magnitude,
                                  std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

} // namespace

QString ParameterCode(Parameter p)
{
    return RegisterCode(textsOf(p).reg);
}

ParameterLimits LimitsOf(Parameter p, const sParm &entry)
{
    // Set-point limits belong to the controller's entry, so they can differ between controllers
    // and have to be looked up again for each use.
    if (p == Parameter::SP1 || p == Parameter::SP2) {
        return {entry.TempLo, entry.TempHi};
    }
    return {HysteresisLow, HysteresisHigh};
}

QString LimitText(Parameter p, int value, const sParm &entry)
{
    const ParameterLimits limits = LimitsOf(p, entry);
    const QString name = QString::fromLatin1(textsOf(p).limitName);
    // The texts end with the unit and no closing parenthesis.
    if (value > limits.high) {
        return QStringLiteral("Error... (%1 debe ser menor a: %2 [ºC]").arg(name).arg(limits.high);
    }
    if (value < limits.low) {
        return QStringLiteral("Error... (%1 debe ser mayor a: %2 [ºC]").arg(name).arg(limits.low);
    }
    return {};
}

Parameters::Parameters(BusMaster &bus, ControllerTable &table, Acquisition &acquisition,
                       ParameterView &view)
    : m_bus(bus)
    , m_table(table)
    , m_acq(acquisition)
    , m_view(view)
{}

Parameters::~Parameters()
{
    // Suspended commands hold copies of this token in their frames. Once it is cancelled they
    // return without touching the members, which are gone by the time they resume.
    m_alive.cancel();
}

void Parameters::submit(Command command)
{
    m_queue.append(std::move(command));
    if (m_busy) {
        return; // runs once the command in progress is done
    }
    // Set before the coroutine starts, because a QCoro task runs at once up to its first wait and
    // a command submitted from inside it must find the flag up. The task returned is dropped; the
    // coroutine goes on without it.
    m_busy = true;
    runCommands();
}

QCoro::Task<> Parameters::runCommands()
{
    // Copied into the frame, since the object, m_alive included, may be destroyed during the wait.
    const CancelToken alive = m_alive;
    try {
        co_await runQueued();
    } catch (...) {
        // A command that throws takes the waiting ones with it. Were m_busy left true, every later
        // command would be queued and none started.
        if (!alive.cancelled()) {
            m_busy = false;
            m_queue.clear();
        }
        throw;
    }
    if (!alive.cancelled()) {
        m_busy = false;
    }
}

// Called by runCommands() and again from inside commands that have paused the acquisition. Such a
// nested call empties the queue first, so the outer loop finds nothing left when it gets control
// back.
QCoro::Task<> Parameters::runQueued()
{
    const CancelToken alive = m_alive;
    while (!alive.cancelled() && !m_queue.isEmpty()) {
        // Taken off the queue before it runs, so a nested runQueued() cannot start it again. The
        // local also keeps the closure alive during the wait: a coroutine lambda reads its
        // captures from the closure, not from its own frame.
        const Command command = m_queue.takeFirst();
        co_await command();
    }
}

int Parameters::addressOf(const ControllerRef &window) const
{
    if (!window.alive()) {
        return NoValue;
    }
    // The caption is parsed at each call, so a command works with the address the window shows
    // when it runs, not when the button was pressed.
    const int a = AddressOfCaption(window.view()->gbNameCaption());
    return IsBusAddress(a) ? a : NoValue;
}

void Parameters::SetButton(ControllerView *window)
{
    const ControllerRef ref(window);
    submit([this, ref]() -> QCoro::Task<> {
        if (addressOf(ref) == NoValue) {
            co_return;
        }
        // The dialog changes window only when this command's turn comes, so writes and reads
        // queued before it still go to the window they were meant for.
        m_window = ref;
        const CancelToken alive = m_alive;
        // Named, not a temporary in the co_await: g++ 12 destroys such a closure twice.
        const std::function<QCoro::Task<bool>()> work = [this, ref, alive]() -> QCoro::Task<bool> {
            co_await readAll(ref);
            if (alive.cancelled()) {
                co_return false;
            }
            // Commands queued during the reads run here, while the acquisition is still paused,
            // and therefore before the dialog is shown.
            co_await runQueued();
            // A window closed meanwhile went with a New, an Open or a scan: those leave the
            // acquisition as they want it.
            co_return !alive.cancelled() && ref.alive();
        };
        co_await m_acq.pausedDuring(work);
        if (!alive.cancelled() && ref.alive()) {
            m_view.showDialog();
        }
    });
}

QCoro::Task<> Parameters::readAll(ControllerRef window)
{
    const CancelToken alive = m_alive;
    const int a = addressOf(window);
    if (a == NoValue) {
        co_return;
    }
    // Transact() returns only an outcome; the values read are found in this entry afterwards,
    // which is why it is held by reference across the waits.
    sParm &e = m_table[a];
    m_view.setControlCaption(QStringLiteral(" Control: %1 ").arg(a));
    m_view.setStatusText(QString());

    // Collects the names of the steps that failed: with SetPoint_2 and Hst_1 unanswered it ends as
    // "Error al leer: SetPoint_2 - Hst_1 - ". A failed step does not stop the following ones, and
    // its field keeps what it showed before.
    QString error = QStringLiteral("Error al leer: ");
    bool failed = false;
    // The temperature first, then the four parameters in register order.
    struct Step
    {
        const char *name;
        std::optional<Parameter> parameter;
    };
    const Step steps[] = {{"Temp - ", {}},
                          {"SetPoint_1 - ", Parameter::SP1},
                          {"SetPoint_2 - ", Parameter::SP2},
                          {"Hst_1 - ", Parameter::Hst1},
                          {"Hst_2 - ", Parameter::Hst2}};
    for (const Step &step : steps) {
        // Once the window is gone the rest is not asked for: nobody would see it.
        bool ok = false;
        if (window.alive()) {
            const QString code =
                step.parameter ? ParameterCode(*step.parameter) : RegisterCode(Register::Temp);
            const TransactResult result = co_await m_bus.Transact(a, ReadRegisters, 1, code, alive);
            // Cancelled means the rules are being destroyed, so not even the view may be told.
            if (result == TransactResult::Cancelled) {
                co_return;
            }
            ok = result == TransactResult::Succeeded;
        }
        if (!ok) {
            error += QString::fromLatin1(step.name);
            failed = true;
        } else if (!step.parameter) {
            if (window.alive()) {
                window.view()->showTemperature(TemperatureText(e));
            }
        } else {
            if (*step.parameter == Parameter::SP1 && window.alive()) {
                window.view()->showSetPoint1(QString::number(e.SP1));
            }
            m_view.setFieldValue(*step.parameter, fieldOf(e, *step.parameter));
        }
    }
    if (window.alive()) {
        m_view.setNameText(window.view()->windowCaption());
    }
    if (failed) {
        m_view.setStatusText(error);
    }
}

void Parameters::FormShow()
{
    // Without a usable address the fields keep their earlier bounds. The bounds only guide typing;
    // write() checks the limits again with the entry as it is then.
    const int a = addressOf(m_window);
    if (a == NoValue) {
        return;
    }
    for (Parameter p : {Parameter::SP1, Parameter::SP2, Parameter::Hst1, Parameter::Hst2}) {
        const ParameterLimits limits = LimitsOf(p, m_table[a]);
        m_view.setFieldBounds(p, limits.low, limits.high);
    }
}

void Parameters::FieldExit(Parameter p)
{
    // A text of blanks is not empty and stays as it is; write() then refuses it as no number.
    if (m_view.fieldText(p).isEmpty()) {
        m_view.setFieldValue(p, 0);
    }
}

void Parameters::WriteClick(Parameter p)
{
    // The field is read when the command runs, so text changed while it was queued is what gets
    // sent.
    submit([this, p] { return write(p); });
}

void Parameters::ReadClick(Parameter p)
{
    submit([this, p] { return read(p); });
}

QCoro::Task<> Parameters::write(Parameter p)
{
    // A local copy, because a Set command run from the queue further down may point m_window at
    // another window.
    const ControllerRef window = m_window;
    const int a = addressOf(window);
    if (a == NoValue) {
        co_return;
    }
    // A typo is no value: taken for a bound, or for 0, it would reach the controller.
    const std::optional<int> typed = wholeNumber(m_view.fieldText(p));
    if (!typed) {
        m_view.setStatusText(QStringLiteral("Error... (%1 no es un número)")
                                 .arg(QString::fromLatin1(textsOf(p).limitName)));
        co_return;
    }
    // The whole integer typed: a value beyond 16 bits must meet the limits, not wrap first.
    const int value = *typed;
    sParm &e = m_table[a];
    // Checked as int, ahead of the cast to 16 bits: 70000 cast first would become 4464 and could
    // pass as a set-point.
    const QString refused = LimitText(p, value, e);
    if (!refused.isEmpty()) {
        m_view.setStatusText(refused);
        co_return;
    }
    const CancelToken alive = m_alive;
    const std::function<QCoro::Task<bool>()> work = [this, p, value, window, a, &e,
                                                     alive]() -> QCoro::Task<bool> {
        const ParameterTexts &t = textsOf(p);
        const TransactResult result =
            co_await m_bus.Transact(a, WriteRegister, qint16(value), ParameterCode(p), alive);
        if (result == TransactResult::Cancelled) {
            co_return false;
        }
        const bool ok = result == TransactResult::Succeeded;
        if (!window.alive()) {
            m_view.setStatusText(text(t.writeFailed));
            co_await runQueued();
            co_return false;
        }
        // Read only after the transaction, when the entry holds the controller's answer instead of
        // the earlier value.
        const qint16 echoed = fieldOf(e, p);
        if (ok && p == Parameter::SP1) {
            window.view()->showSetPoint1(QString::number(echoed));
        }
        // A controller that echoes another value did not take the one asked for: the field
        // shows what it holds, and the write is not reported as done.
        if (ok && echoed != value) {
            m_view.setFieldValue(p, echoed);
        }
        // Asked for 80 and answered 75, the field changes to 75 and the failure text appears. When
        // the transaction itself fails, the field keeps the typed value.
        m_view.setStatusText(text(ok && echoed == value ? t.written : t.writeFailed));
        co_await runQueued();
        co_return !alive.cancelled();
    };
    co_await m_acq.pausedDuring(work);
}

QCoro::Task<> Parameters::read(Parameter p)
{
    const ControllerRef window = m_window;
    const int a = addressOf(window);
    if (a == NoValue) {
        co_return;
    }
    const CancelToken alive = m_alive;
    // False when the window or the rules went while the read waited.
    const auto readOnce = [this, p, window, a, alive]() -> QCoro::Task<bool> {
        const ParameterTexts &t = textsOf(p);
        const TransactResult result =
            co_await m_bus.Transact(a, ReadRegisters, 1, ParameterCode(p), alive);
        if (result == TransactResult::Cancelled) {
            co_return false;
        }
        const bool ok = result == TransactResult::Succeeded;
        if (!window.alive()) {
            m_view.setStatusText(text(t.readFailed));
            co_return false;
        }
        sParm &e = m_table[a];
        if (ok) {
            if (p == Parameter::SP1) {
                window.view()->showSetPoint1(QString::number(e.SP1));
            }
            m_view.setFieldValue(p, fieldOf(e, p));
        }
        m_view.setStatusText(text(ok ? t.read : t.readFailed));
        co_return true;
    };
    // Only set-point 1 keeps the polls off the line; the other reads queue behind them.
    if (p == Parameter::SP1) {
        const std::function<QCoro::Task<bool>()> work = [this, readOnce,
                                                         alive]() -> QCoro::Task<bool> {
            const bool goesOn = co_await readOnce();
            if (alive.cancelled()) {
                co_return false;
            }
            // Runs even when the window was closed during the read, so that waiting commands are
            // served within this pause.
            co_await runQueued();
            co_return goesOn && !alive.cancelled();
        };
        co_await m_acq.pausedDuring(work);
    } else {
        (void)co_await readOnce();
    }
}

void Parameters::NameWriteClick()
{
    // Nothing goes over the bus here, yet the command is queued to keep its place behind a Set
    // that may still change m_window.
    submit([this]() -> QCoro::Task<> {
        const ControllerRef window = m_window;
        if (addressOf(window) == NoValue) {
            co_return;
        }
        const QString name = m_view.nameText();
        window.view()->setWindowCaption(name);
        m_view.setStatusText(QStringLiteral("Nombre: ") + name);
        // The table gets the caption as read back from the window, so the two agree even if the
        // window altered the text.
        m_table[addressOf(window)].Name = window.view()->windowCaption();
    });
}

void Parameters::NameReadClick()
{
    submit([this]() -> QCoro::Task<> {
        const ControllerRef window = m_window;
        // A closed window ends the command silently; an open one whose caption gives no bus
        // address gets the error text below.
        if (!window.alive()) {
            co_return;
        }
        const int a = addressOf(window);
        if (a == NoValue) {
            m_view.setStatusText(QStringLiteral("Error... (No se pudo leer el nombre)"));
            co_return;
        }
        m_view.setNameText(m_table[a].Name);
        m_view.setStatusText(QStringLiteral("Nombre. Leido correctamente"));
    });
}
