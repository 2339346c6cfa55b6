/*
 * Checks the commands of the parameter dialog: reading and writing set-points, hysteresis and
 * name, and how they share the line with a running acquisition. A test types into FakeDialog,
 * calls a click handler of Parameters, waits with settle(), then compares the status text, the
 * fields, the controller window and the frames sent. The handlers return before the reply is in,
 * so nothing may be compared before settle(). A command that pauses the acquisition starts it
 * again at the end, which polls at once and stores a row; the number of rows added therefore tells
 * how often it was restarted.
 */
#include "FakeChart.h"
#include "FakeControllerView.h"
#include "FakeControllers.h"
#include "FakeLine.h"
#include "Sync.h"
#include "acquisition/Acquisition.h"
#include "acquisition/Parameters.h"
#include "acquisition/RegisterGrid.h"
#include "bus/BusMaster.h"
#include "bus/Frame.h"
#include "core/Prompt.h"

#include <QTest>

namespace {

// The dialog as the rules see it: four texts, their bounds, the name and the status texts.
class FakeDialog : public ParameterView
{
public:
    // The three arrays are indexed by the number of the Parameter: 0 and 1 are the set-points, 2
    // and 3 the hysteresis values.
    QString texts[4] = {"0", "0", "0", "0"};
    // All four fields begin with the bounds of a set-point, so a test can tell whether FormShow()
    // has given the hysteresis fields bounds of their own.
    int minimum[4] = {-11, -11, -11, -11};
    int maximum[4] = {1300, 1300, 1300, 1300};
    QString name, caption;
    QStringList statuses; // every text shown, in order
    int shown = 0;

    // Returns a reference, so that a test can type into the field by assigning to it.
    QString &text(Parameter p) { return texts[int(p)]; }
    // With no status shown yet the index is -1, for which value() gives an empty text, where
    // last() would fail.
    QString status() const { return statuses.value(statuses.size() - 1); }

    QString fieldText(Parameter p) const override { return texts[int(p)]; }
    // The value is taken as it comes, without regard to the bounds, so a test sees just what
    // Parameters handed over.
    void setFieldValue(Parameter p, int value) override { texts[int(p)] = QString::number(value); }
    void setFieldBounds(Parameter p, int lo, int hi) override
    {
        minimum[int(p)] = lo;
        maximum[int(p)] = hi;
    }
    QString nameText() const override { return name; }
    void setNameText(const QString &t) override { name = t; }
    void setStatusText(const QString &t) override { statuses << t; }
    void setControlCaption(const QString &t) override { caption = t; }
    void showDialog() override { ++shown; }
};

// No test here scans, so the progress calls have nothing to record.
class NoProgress : public ScanProgress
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

// Collects both kinds of text in one list and returns at once, so that no test stops at a prompt.
class NoPrompt : public Prompt
{
public:
    QStringList messages;
    void showError(const QString &t) override { messages << t; }
    void showMessage(const QString &t) override { messages << t; }
};

// Controller 5 (TempHi 1300, TempLo -11) behind a scripted line, its window, the dialog.
struct Fixture : AcquisitionHost
{
    FakeLine line;
    FakeControllers controllers;
    ControllerTable table;
    LinkState link;
    LinkHealth health;
    BusMaster bus{line, table, link};
    RegisterGrid grid;
    FakeChart chart;
    NoPrompt prompt;
    NoProgress progress;
    Acquisition acq{bus, table, link, health, grid, chart, *this, prompt};
    FakeDialog dialog;
    Parameters params{bus, table, acq, dialog};
    // Guarded, because one test deletes the window in the middle of a command: the pointer then
    // turns null, controllerWindows() gives an empty list and the destructor deletes nothing.
    QPointer<FakeControllerView> window = new FakeControllerView;
    int echoOffset = 0; // added to the value a write echoes

    Fixture()
    {
        ResetControllerTable(table);
        grid.ResetGrid();
        ListenToRows(acq, grid, chart, table);
        // Every request passes through here on its way to `controllers`, so that the echo of a
        // write can be altered before it goes back.
        line.setResponder([this](const QByteArray &request) {
            FakeLine::Pieces reply = controllers.answer(request);
            // Only writes that were answered are altered. A silent or refused controller with no
            // reply has nothing to alter, and reads pass through unchanged.
            if (echoOffset != 0 && ParseHex(request.mid(3, 2)) == WriteRegister &&
                !reply.isEmpty()) {
                const int a = ParseHex(request.mid(1, 2));
                const QString code = QString::fromLatin1(request.mid(5, 4));
                // The four hex digits are read as unsigned and brought back to a signed value, so
                // FFF5 is -11. With an offset of 1 a write of 40 becomes 41.
                const qint16 v = qint16(quint16(ParseHex(request.mid(9, 4))) + echoOffset);
                // The register takes the altered value too, so that a later read agrees with the
                // echo, like a controller that settled on a value of its own.
                controllers.set(a, code, v);
                // The frame is built anew and not patched, so the reply is well formed and differs
                // from the request in the value alone.
                QByteArray r = BuildRequest(a, WriteRegister, v, code);
                reply.first().bytes = r;
            }
            return reply;
        });
        window->caption = "Dirección: 5";
        window->title = "Horno";
        sParm &e = table[5];
        e.Address = 5;
        e.Enable = true;
        e.Connect = true;
        e.TempHi = 1300;
        e.TempLo = -11;
        e.Name = "Horno";
        // The temperature 20 lies inside the band 10..30, so polling alone asks for no row; the
        // rows counted in the tests come from starts.
        for (auto [code, v] :
             {std::pair{"0A10", 20}, {"0110", 30}, {"0111", 10}, {"0210", 2}, {"0211", 3}}) {
            controllers.set(5, code, v);
        }
    }
    ~Fixture() override { delete window; }

    /// The Set button: the dialog opened from the window.
    void open()
    {
        // The dialog is filled by the command first, and FormShow() is called by hand because the
        // showDialog() of the fake merely counts.
        params.SetButton(window);
        (void)settle();
        params.FormShow();
        line.clock()->pass(1000);
    }
    // Waits for the whole first cycle, so its row is already stored when a test notes the number
    // of rows to compare with later.
    void run() { sync(acq.start()); }
    /// Waits until no command and no poll cycle waits for the line.
    [[nodiscard]] bool settle()
    {
        // Both conditions are needed: when a command has finished, the cycle set off by its
        // restart may still be reading.
        return waitUntil([this] { return !params.busy() && !acq.cycling(); });
    }
    [[nodiscard]] bool running() const
    {
        // The button alone is not enough: the timer has to be waiting for the next cycle as well,
        // or the polling would have ended unnoticed.
        return acq.vrOnOff().Active() && acq.TimerTs().isActive();
    }
    // The heading and the pending row are not counted.
    [[nodiscard]] int rows() const { return grid.rowCount() - 2; }
    [[nodiscard]] qsizetype sentCount() const { return line.sent().size(); }
    /// Requests sent since `from`.
    [[nodiscard]] QList<QByteArray> sentSince(qsizetype from) const
    {
        // `from` is the sentCount() noted before the step under test, which leaves out the
        // requests made by open() and run().
        return line.sent().mid(from);
    }

    PollList controllerWindows() override
    {
        return window ? PollList{ControllerRef(window.data())} : PollList{};
    }
    ControllerView *createControllerWindow() override { return nullptr; }
    void RefreshStatus() override {}
    void playAlarm() override {}
    void setBusy(bool) override {}
    ScanProgress &scanProgress() override { return progress; }
    QString projectFileName() const override { return {}; }
    void prepareChart(const QString &) override {}
    void setMainCaption(const QString &) override {}
};

// The expected frame for controller 5. A negative value goes through qint16, so -11 is sent in
// 16-bit two's complement.
QByteArray writeFrame(Parameter p, int value)
{
    return BuildRequest(5, WriteRegister, qint16(value), ParameterCode(p));
}

QByteArray readFrame(Parameter p)
{
    // The 1 is the number of registers asked for: each parameter is read with a request of its
    // own.
    return BuildRequest(5, ReadRegisters, 1, ParameterCode(p));
}

} // namespace

// QTest::addColumn and QFETCH need the enum as a meta type; the macro has to stand outside any
// namespace and before the first use.
Q_DECLARE_METATYPE(Parameter)

class tst_Parameters : public QObject
{
    Q_OBJECT
private slots:
    void setButtonReadsIntoTheDialog();
    void setButtonWithReadsFailing();
    void formShowSetsBoundsAndKeepsValues();
    void writeChecksTheLimitsFirst_data();
    void writeChecksTheLimitsFirst();
    void typoInAFieldSendsNothing_data();
    void typoInAFieldSendsNothing();
    void handlerTexts_data();
    void handlerTexts();
    void whichHandlersPauseTheAcquisition_data();
    void whichHandlersPauseTheAcquisition();
    void silentControllerIsAskedTwiceOnly();
    void name_data();
    void name();
    void secondCommandDuringAWaitRunsAfterIt_data();
    void secondCommandDuringAWaitRunsAfterIt();
    void runSwitchedOnDuringAWaitStartsOnce();
    void windowClosedDuringAWait_data();
    void windowClosedDuringAWait();
    void noWindowNothingHappens();
};

void tst_Parameters::setButtonReadsIntoTheDialog()
{
    Fixture f;
    f.controllers.set(5, "0110", 1500); // beyond TempHi: shown as read
    f.controllers.set(5, "0210", -20);
    // The acquisition runs before the Set button is pressed, so that the command has something to
    // pause and start again.
    f.run();
    const int rows = f.rows();
    f.open();
    QCOMPARE(f.dialog.caption, QStringLiteral(" Control: 5 "));
    // One empty text: the status line is cleared, and no read failed that would have to be named.
    QCOMPARE(f.dialog.statuses, QStringList{QString()});
    QCOMPARE(f.dialog.text(Parameter::SP1), QStringLiteral("1500"));
    QCOMPARE(f.dialog.text(Parameter::SP2), QStringLiteral("10"));
    QCOMPARE(f.dialog.text(Parameter::Hst1), QStringLiteral("-20"));
    QCOMPARE(f.dialog.text(Parameter::Hst2), QStringLiteral("3"));
    QCOMPARE(f.dialog.name, QStringLiteral("Horno"));
    // The Set button also reads the temperature, and both it and set-point 1 are passed on to the
    // controller window.
    QCOMPARE(f.window->temp, QStringLiteral("20"));
    QCOMPARE(f.window->sp1, QStringLiteral("1500"));
    QCOMPARE(f.dialog.shown, 1);
    QVERIFY(f.running());
    QCOMPARE(f.rows(), rows + 1); // restarted once, before the dialog is shown
    QCOMPARE(f.params.window(), f.window.data());
}

void tst_Parameters::setButtonWithReadsFailing()
{
    Fixture f;
    // Refused rather than unanswered: after a request that goes unanswered, the next reply of
    // that controller within a second could be a late answer to it, and is not taken.
    f.controllers.refuse(5, "0111");
    f.controllers.refuse(5, "0210");
    // A marker no register holds: if it is still there afterwards, the failed read did not touch
    // the field.
    f.dialog.text(Parameter::SP2) = "77";
    f.open();
    // The failed parameters are named in the order of reading, each followed by " - ", which
    // explains the dash at the end.
    QCOMPARE(f.dialog.status(), QStringLiteral("Error al leer: SetPoint_2 - Hst_1 - "));
    QCOMPARE(f.dialog.text(Parameter::SP2), QStringLiteral("77")); // kept
    // The read after the two refused ones still succeeds, so one failure does not end the series.
    QCOMPARE(f.dialog.text(Parameter::Hst2), QStringLiteral("3"));
    QCOMPARE(f.dialog.shown, 1);
}

void tst_Parameters::formShowSetsBoundsAndKeepsValues()
{
    Fixture f;
    // The upper bound is lowered from 1300 so that it can be seen to come from the table entry,
    // and the register holds 900, beyond it.
    f.table[5].TempHi = 800;
    f.controllers.set(5, "0110", 900);
    f.open();
    // The set-point fields take TempLo and TempHi of the controller; the hysteresis fields take
    // -128 and 127 whatever the controller's range is.
    QCOMPARE(f.dialog.minimum[0], -11);
    QCOMPARE(f.dialog.maximum[0], 800);
    QCOMPARE(f.dialog.maximum[1], 800);
    QCOMPARE(f.dialog.minimum[2], -128);
    QCOMPARE(f.dialog.maximum[3], 127);
    // Setting the bounds does not pull the value in: 900 stays although the maximum is now 800, so
    // the operator sees what the controller really holds.
    QCOMPARE(f.dialog.text(Parameter::SP1), QStringLiteral("900"));
}

// Each limit is tried from both sides: the limit itself is sent, one step beyond it is refused
// with a text that names the limit.
void tst_Parameters::writeChecksTheLimitsFirst_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("sent"); // empty: nothing on the line

    using P = Parameter;
    // The row's name is made of the register code and the typed text, which keeps the names
    // distinct. Rows made here expect the frame of `value`, those of `refused` an empty one.
    const auto ok = [](P p, const char *typed, int value, const char *status) {
        QTest::addRow("%s %s", qPrintable(ParameterCode(p)), typed)
            << p << QString::fromUtf8(typed) << QString::fromUtf8(status) << writeFrame(p, value);
    };
    const auto refused = [](P p, const char *typed, const char *status) {
        QTest::addRow("%s %s", qPrintable(ParameterCode(p)), typed)
            << p << QString::fromUtf8(typed) << QString::fromUtf8(status) << QByteArray();
    };
    ok(P::SP1, "1300", 1300, "Set_Ok... (SetPoint_1. Ejecutado correctamente)");
    refused(P::SP1, "1301", "Error... (SetPoint_1 debe ser menor a: 1300 [ºC]");
    ok(P::SP1, "-11", -11, "Set_Ok... (SetPoint_1. Ejecutado correctamente)");
    refused(P::SP1, "-12", "Error... (SetPoint_1 debe ser mayor a: -11 [ºC]");
    refused(P::SP1, "70000", "Error... (SetPoint_1 debe ser menor a: 1300 [ºC]"); // not 4464
    // Cut to 16 bits this would be -65546 + 65536 = -10, which is within the limits and would be
    // sent. The check has to look at the full number first.
    refused(P::SP1, "-65546", "Error... (SetPoint_1 debe ser mayor a: -11 [ºC]"); // not -10
    ok(P::SP2, "1300", 1300, "Set_Ok... (SetPoint_2. Ejecutado correctamente)");
    refused(P::SP2, "1301", "Error... (SetPoint_2 debe ser menor a: 1300 [ºC]");
    refused(P::SP2, "-12", "Error... (SetPoint_2 debe ser mayor a: -11 [ºC]");
    ok(P::Hst1, "127", 127, "Set_Ok... (Hst_1. Ejecutado correctamente)");
    refused(P::Hst1, "128", "Error... (Hst_1 debe ser menor a: 127 [ºC]");
    ok(P::Hst1, "-128", -128, "Set_Ok... (Hst_1. Ejecutado correctamente)");
    refused(P::Hst1, "-129", "Error... (Hst_1 debe ser mayor a: -128 [ºC]");
    ok(P::Hst2, "127", 127, "Set_Ok... (Hst_2. Ejecutado correctamente)");
    refused(P::Hst2, "128", "Error... (Hst_2 debe ser menor a: 127 [ºC]");
    ok(P::Hst2, "-128", -128, "Set_Ok... (Hst_2. Ejecutado correctamente)");
    refused(P::Hst2, "-129", "Error... (Hst_2 debe ser mayor a: -128 [ºC]");
}

void tst_Parameters::writeChecksTheLimitsFirst()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, typed);
    QFETCH(QString, status);
    QFETCH(QByteArray, sent);
    Fixture f;
    // The dialog is opened before the acquisition runs, so its reads and the first cycle are over
    // when the counts to compare with are taken.
    f.open();
    f.run();
    const int rows = f.rows();
    const qsizetype before = f.sentCount();
    f.dialog.text(parameter) = typed;
    f.params.WriteClick(parameter);
    // WriteClick() only sets the command going; the status, the frames and the restart's row are
    // complete once this returns true.
    QVERIFY(f.settle());

    QCOMPARE(f.dialog.status(), status);
    const QList<QByteArray> frames = f.sentSince(before);
    // An empty frame in the data stands for a refused value: no request, and no pause either, as a
    // restart would have added a row.
    if (sent.isEmpty()) {
        QVERIFY(frames.isEmpty());
        QCOMPARE(f.rows(), rows); // the acquisition was not disturbed
    } else {
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.first(), sent); // before the restart's poll
        // Once only: a write that was echoed correctly is not repeated.
        QCOMPARE(frames.count(sent), 1);
        QCOMPARE(f.rows(), rows + 1); // the restart polled at once and stored a row
    }
    QVERIFY(f.running());
    // A set-point 1 that was written shows in the controller window.
    if (parameter == Parameter::SP1 && !sent.isEmpty()) {
        QCOMPARE(f.window->sp1, f.dialog.text(parameter));
    } else if (parameter != Parameter::SP1) {
        QCOMPARE(f.window->sp1, QStringLiteral("30"));
    }
}

void tst_Parameters::typoInAFieldSendsNothing_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("sent"); // empty: nothing on the line

    using P = Parameter;
    // Here `sent` is given by each row itself, `{}` where the text is not a number.
    const auto row = [](P p, const char *typed, const char *status, const QByteArray &sent) {
        QTest::addRow("%s '%s'", qPrintable(ParameterCode(p)), typed)
            << p << QString::fromUtf8(typed) << QString::fromUtf8(status) << sent;
    };
    // Each of these once went out as the field's minimum, or as 0 for an empty field.
    row(P::SP1, "-", "Error... (SetPoint_1 no es un número)", {});
    row(P::SP1, "", "Error... (SetPoint_1 no es un número)", {});
    row(P::SP2, "abc", "Error... (SetPoint_2 no es un número)", {});
    row(P::SP2, "+", "Error... (SetPoint_2 no es un número)", {});
    row(P::Hst1, "", "Error... (Hst_1 no es un número)", {});
    row(P::Hst1, "  ", "Error... (Hst_1 no es un número)", {});
    row(P::Hst2, "1-2", "Error... (Hst_2 no es un número)", {});
    row(P::Hst2, "--5", "Error... (Hst_2 no es un número)", {});
    // Blanks at either end are no typo.
    row(P::SP1, " 12 ", "Set_Ok... (SetPoint_1. Ejecutado correctamente)", writeFrame(P::SP1, 12));
    row(P::Hst2, "12", "Set_Ok... (Hst_2. Ejecutado correctamente)", writeFrame(P::Hst2, 12));
    // A leading plus sign is accepted and the value is sent as 5.
    row(P::Hst1, "+5", "Set_Ok... (Hst_1. Ejecutado correctamente)", writeFrame(P::Hst1, 5));
}

void tst_Parameters::typoInAFieldSendsNothing()
{
    QFETCH(Parameter, parameter);
    QFETCH(QString, typed);
    QFETCH(QString, status);
    QFETCH(QByteArray, sent);
    Fixture f;
    f.open();
    f.run();
    const int rows = f.rows();
    const qsizetype before = f.sentCount();
    f.dialog.text(parameter) = typed;
    // The typed text reaches the command through fieldText(), so the check is made by Parameters
    // and does not rely on the dialog to filter what is typed.
    f.params.WriteClick(parameter);
    QVERIFY(f.settle());

    QCOMPARE(f.dialog.status(), status);
    const QList<QByteArray> frames = f.sentSince(before);
    if (sent.isEmpty()) {
        QVERIFY(frames.isEmpty());
        QCOMPARE(f.rows(), rows);                  // the acquisition was not disturbed
        QCOMPARE(f.dialog.text(parameter), typed); // left for the operator to mend
    } else {
        QVERIFY(!frames.isEmpty());
        // The write comes first; the frames behind it belong to the poll of the restarted
        // acquisition and are not compared.
        QCOMPARE(frames.first(), sent);
    }
    QVERIFY(f.running());
}

void tst_Parameters::handlerTexts_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("answer"); // 0 answers, 1 silent, 2 echoes the value plus one
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("field"); // what the field shows afterwards
    QTest::addColumn<QString>("llSP1");

    using P = Parameter;
    const auto row = [](const char *name, P p, bool write, int answer, const char *status,
                        const char *field, const char *sp1) {
        QTest::newRow(name) << p << write << answer << QString::fromUtf8(status)
                            << QString::fromLatin1(field) << QString::fromLatin1(sp1);
    };
    // Writes of 40 (set-points) or 4 (hysteresis) over a controller holding 30, 10, 2, 3.
    row("W SP1", P::SP1, true, 0, "Set_Ok... (SetPoint_1. Ejecutado correctamente)", "40", "40");
    row("W SP1 silent", P::SP1, true, 1, "Error... (SetPoint_1 No fué seteado)", "40", "30");
    row("W SP1 altered", P::SP1, true, 2, "Error... (SetPoint_1 No fué seteado)", "41", "41");
    // Set-point 2 and the hysteresis values follow the same pattern, except that the window keeps
    // its 30.
    row("W SP2", P::SP2, true, 0, "Set_Ok... (SetPoint_2. Ejecutado correctamente)", "40", "30");
    row("W SP2 silent", P::SP2, true, 1, "Error... (SetPoint_2 No fué seteado)", "40", "30");
    row("W SP2 altered", P::SP2, true, 2, "Error... (SetPoint_2 No fué seteado)", "41", "30");
    row("W Hst1", P::Hst1, true, 0, "Set_Ok... (Hst_1. Ejecutado correctamente)", "4", "30");
    row("W Hst1 silent", P::Hst1, true, 1, "Error... (Hst_1. No fué seteado)", "4", "30");
    row("W Hst1 altered", P::Hst1, true, 2, "Error... (Hst_1. No fué seteado)", "5", "30");
    row("W Hst2", P::Hst2, true, 0, "Set_Ok... (Hst_2. Ejecutado correctamente)", "4", "30");
    row("W Hst2 silent", P::Hst2, true, 1, "Error... (Hst_2. No fué seteado)", "4", "30");
    row("W Hst2 altered", P::Hst2, true, 2, "Error... (Hst_2. No fué seteado)", "5", "30");
    // Reads: the controller was changed to 50 / 6 behind the dialog's back; fields show 0.
    row("R SP1", P::SP1, false, 0, "SetPoint_1. Leido correctamente", "50", "50");
    // A read that fails leaves the field as it was, here the 0 put in before the click.
    row("R SP1 silent", P::SP1, false, 1, "Error... (No se pudo leer SetPoint_1)", "0", "30");
    row("R SP2", P::SP2, false, 0, "SetPoint_2. Leido correctamente", "50", "30");
    row("R SP2 silent", P::SP2, false, 1, "Error... (No se pudo leer SetPoint_2)", "0", "30");
    row("R Hst1", P::Hst1, false, 0, "Hst_1. Leido correctamente", "6", "30");
    row("R Hst1 silent", P::Hst1, false, 1, "Error... (No se pudo leer Hst_1)", "0", "30");
    row("R Hst2", P::Hst2, false, 0, "Hst_2. Leido correctamente", "6", "30");
    row("R Hst2 silent", P::Hst2, false, 1, "Error... (No se pudo leer Hst_2)", "0", "30");
}

void tst_Parameters::handlerTexts()
{
    QFETCH(Parameter, parameter);
    QFETCH(bool, write);
    QFETCH(int, answer);
    QFETCH(QString, status);
    QFETCH(QString, field);
    QFETCH(QString, llSP1);
    Fixture f;
    // Opening first fills the dialog and the window with 30, 10, 2 and 3 while the controller
    // still answers, so what changes later is the work of the one command.
    f.open();
    const bool setPoint = parameter == Parameter::SP1 || parameter == Parameter::SP2;
    if (write) {
        // 40 and 4 differ from the values held and lie within the limits, so the write goes out
        // and its effect can be seen.
        f.dialog.text(parameter) = setPoint ? "40" : "4";
    } else {
        f.dialog.text(parameter) = "0";
        // 50 or 6 in the register against 0 in the field: a read that succeeded cannot be mistaken
        // for a field left alone.
        f.controllers.set(5, ParameterCode(parameter), setPoint ? 50 : 6);
    }
    if (answer == 1) {
        // The controller is taken away only now; doing so before open() would have made the
        // opening fail as well.
        f.controllers.remove(5);
    }
    f.echoOffset = answer == 2 ? 1 : 0;
    if (write) {
        f.params.WriteClick(parameter);
        QVERIFY(f.settle());
    } else {
        f.params.ReadClick(parameter);
        QVERIFY(f.settle());
    }
    QCOMPARE(f.dialog.status(), status);
    QCOMPARE(f.dialog.text(parameter), field);
    QCOMPARE(f.window->sp1, llSP1);
}

// Each write pauses the acquisition, and so does the read of set-point 1. The other three reads
// share the line with it and leave it running, hence no added row.
void tst_Parameters::whichHandlersPauseTheAcquisition_data()
{
    QTest::addColumn<Parameter>("parameter");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("rowsAdded"); // by the restart's immediate poll

    QTest::newRow("W SP1") << Parameter::SP1 << true << 1;
    QTest::newRow("W SP2") << Parameter::SP2 << true << 1;
    QTest::newRow("W Hst1") << Parameter::Hst1 << true << 1;
    QTest::newRow("W Hst2") << Parameter::Hst2 << true << 1;
    QTest::newRow("R SP1") << Parameter::SP1 << false << 1;
    QTest::newRow("R SP2") << Parameter::SP2 << false << 0;
    QTest::newRow("R Hst1") << Parameter::Hst1 << false << 0;
    QTest::newRow("R Hst2") << Parameter::Hst2 << false << 0;
}

void tst_Parameters::whichHandlersPauseTheAcquisition()
{
    QFETCH(Parameter, parameter);
    QFETCH(bool, write);
    QFETCH(int, rowsAdded);
    // Each pass has its own Fixture, so rows and frames of the running case do not count in the
    // stopped one.
    for (bool running : {true, false}) {
        Fixture f;
        f.open();
        if (running) {
            f.run();
        }
        const int rows = f.rows();
        const qsizetype before = f.sentCount();
        // 5 is within the limits of set-points and hysteresis alike, so one value serves all four
        // writes. The reads ignore it.
        f.dialog.text(parameter) = "5";
        if (write) {
            f.params.WriteClick(parameter);
            QVERIFY(f.settle());
        } else {
            f.params.ReadClick(parameter);
            QVERIFY(f.settle());
        }
        // The command's own request comes before any poll, whether or not the acquisition was
        // running.
        QCOMPARE(f.sentSince(before).first(),
                 write ? writeFrame(parameter, 5) : readFrame(parameter));
        QCOMPARE(f.running(), running);
        // When the acquisition was stopped before, the command must not start it, so no row is
        // expected whatever the data says.
        QCOMPARE(f.rows(), rows + (running ? rowsAdded : 0));
        // A stopped acquisition stays stopped: the one request and nothing else.
        if (!running) {
            QCOMPARE(f.sentSince(before).size(), 1);
        }
    }
}

void tst_Parameters::silentControllerIsAskedTwiceOnly()
{
    Fixture f;
    f.open();
    f.controllers.remove(5);
    // The acquisition is not running, so everything sent from here on belongs to the write.
    const qsizetype before = f.sentCount();
    f.dialog.text(Parameter::SP2) = "40";
    f.params.WriteClick(Parameter::SP2);
    QVERIFY(f.settle());
    QCOMPARE(f.dialog.status(), QStringLiteral("Error... (SetPoint_2 No fué seteado)"));
    // The first attempt and one retry with the same frame. After that the command gives up and
    // does not try a read to find out what the controller holds.
    QCOMPARE(f.sentSince(before),
             (QList<QByteArray>{writeFrame(Parameter::SP2, 40), writeFrame(Parameter::SP2, 40)}));
}

void tst_Parameters::name_data()
{
    QTest::addColumn<QString>("caption"); // of gbName
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status"); // empty: nothing shown
    QTest::addColumn<QString>("title");  // of the window afterwards
    QTest::addColumn<QString>("name");   // the entry's Name afterwards
    QTest::addColumn<QString>("field");  // eNameCtrl afterwards

    // The address is taken from the number in the window's caption; "Dirección: x" holds none,
    // which gives the rows without an address.
    const QString a5 = QStringLiteral("Dirección: 5");
    QTest::newRow("W") << a5 << true << "Horno 2"
                       << "Nombre: Horno 2"
                       << "Horno 2"
                       << "Horno 2"
                       << "Horno 2";
    // An empty name is accepted and clears both the title and the entry.
    QTest::newRow("W empty") << a5 << true << ""
                             << "Nombre: "
                             << ""
                             << ""
                             << "";
    // A write without an address changes nothing and shows no text, while a read without one
    // reports an error, as the last row has it.
    QTest::newRow("W no address") << "Dirección: x" << true << "Horno 2"
                                  << ""
                                  << "Horno"
                                  << "Horno"
                                  << "Horno 2";
    // The name is read from the table entry and replaces what was typed.
    QTest::newRow("R") << a5 << false << "otro"
                       << "Nombre. Leido correctamente"
                       << "Horno"
                       << "Horno"
                       << "Horno";
    QTest::newRow("R no address") << "Dirección: x" << false << "otro"
                                  << "Error... (No se pudo leer el nombre)"
                                  << "Horno"
                                  << "Horno"
                                  << "otro";
}

void tst_Parameters::name()
{
    QFETCH(QString, caption);
    QFETCH(bool, write);
    QFETCH(QString, typed);
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QString, field);
    Fixture f;
    f.open();
    // Changed after the opening, so the command has to look at the caption when it is clicked and
    // not rely on the address found earlier.
    f.window->caption = caption;
    // Removes the text shown at the opening, so that the list holds only what the name command
    // says.
    f.dialog.statuses.clear();
    f.dialog.name = typed;
    const qsizetype before = f.sentCount();
    if (write) {
        f.params.NameWriteClick();
        QVERIFY(f.settle());
    } else {
        f.params.NameReadClick();
        QVERIFY(f.settle());
    }
    QCOMPARE(f.dialog.statuses, status.isEmpty() ? QStringList{} : QStringList{status});
    QCOMPARE(f.window->title, title);
    // Index 5 is checked in the rows without an address too: there it must still hold the old
    // name.
    QCOMPARE(f.table[5].Name, name);
    QCOMPARE(f.dialog.name, field);
    QCOMPARE(f.sentCount(), before); // nothing on the line
}

void tst_Parameters::secondCommandDuringAWaitRunsAfterIt_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("acquisition running") << true;
    QTest::newRow("acquisition stopped") << false;
}

void tst_Parameters::secondCommandDuringAWaitRunsAfterIt()
{
    QFETCH(bool, running);
    Fixture f;
    f.open();
    if (running) {
        f.run();
    }
    const int rows = f.rows();
    f.dialog.statuses.clear();
    // 40 and 20 keep the temperature 20 on the edge of the band, which counts as inside, so no row
    // comes from a reading out of band and the count below shows restarts alone.
    f.dialog.text(Parameter::SP1) = "40";
    f.dialog.text(Parameter::SP2) = "20";
    // While the write of set-point 1 waits for its echo: W of set-point 2, R of hysteresis 1,
    // and the Set button again.
    f.line.clock()->after(1, [&] {
        // A failing QVERIFY in here leaves only the lambda; the test is marked as failed but its
        // function goes on.
        QVERIFY(f.params.busy());
        f.params.WriteClick(Parameter::SP2);
        f.params.ReadClick(Parameter::Hst1);
        f.params.SetButton(f.window);
        QVERIFY(f.dialog.statuses.isEmpty()); // nothing ran inside the wait
    });
    const qsizetype before = f.sentCount();
    f.params.WriteClick(Parameter::SP1);
    QVERIFY(f.settle());

    // Each command finishes with its own text before the next one begins, in the order of the
    // clicks. The Set button adds its text after these three, so only the first three are
    // compared.
    QCOMPARE(f.dialog.statuses.mid(0, 3),
             (QStringList{"Set_Ok... (SetPoint_1. Ejecutado correctamente)",
                          "Set_Ok... (SetPoint_2. Ejecutado correctamente)",
                          "Hst_1. Leido correctamente"}));
    const QList<QByteArray> frames = f.sentSince(before);
    // The fourth frame, the temperature, is the first request of the queued Set button. Its other
    // reads and the restart's poll come later and are left out.
    QCOMPARE(frames.mid(0, 4),
             (QList<QByteArray>{writeFrame(Parameter::SP1, 40), writeFrame(Parameter::SP2, 20),
                                readFrame(Parameter::Hst1),
                                BuildRequest(5, ReadRegisters, 1, u"0A10")}));
    // Once, by the outermost command, and only when it ran before the first.
    QCOMPARE(f.running(), running);
    // Four commands, one restart: the acquisition stays paused between them, so only one row is
    // added.
    QCOMPARE(f.rows(), rows + (running ? 1 : 0));
    // Once from open() and once from the queued Set button.
    QCOMPARE(f.dialog.shown, 2);
    QVERIFY(!f.params.busy());
}

void tst_Parameters::runSwitchedOnDuringAWaitStartsOnce()
{
    Fixture f;
    f.open();
    f.run();
    const int rows = f.rows();
    f.dialog.text(Parameter::SP2) = "40";
    // Comes while the command has the acquisition paused. The start is not waited for here;
    // settle() waits for its cycle along with the command.
    f.line.clock()->after(1, [&] { // the operator presses "Run" while the write waits
        f.acq.start();
    });
    f.params.WriteClick(Parameter::SP2);
    QVERIFY(f.settle());
    QCOMPARE(f.dialog.status(), QStringLiteral("Set_Ok... (SetPoint_2. Ejecutado correctamente)"));
    QVERIFY(f.running());
    QCOMPARE(f.rows(), rows + 1); // the operator's start; the command does not start it again
}

void tst_Parameters::windowClosedDuringAWait_data()
{
    QTest::addColumn<int>("handler"); // 0 W SP1, 1 R SP2, 2 Set button
    QTest::addColumn<QString>("status");
    QTest::newRow("W SP1") << 0 << "Error... (SetPoint_1 No fué seteado)";
    QTest::newRow("R SP2") << 1 << "Error... (No se pudo leer SetPoint_2)";
    // The series of reads does not stop with the text of the first failure: once the window is
    // gone, all four parameters are named as not read.
    QTest::newRow("Set button") << 2 << "Error al leer: SetPoint_1 - SetPoint_2 - Hst_1 - Hst_2 - ";
}

void tst_Parameters::windowClosedDuringAWait()
{
    QFETCH(int, handler);
    QFETCH(QString, status);
    Fixture f;
    f.open();
    f.run();
    f.dialog.text(Parameter::SP1) = "40";
    // Taken after open() and run(), so that the count below covers the interrupted command alone.
    const qsizetype before = f.sentCount();
    const int shown = f.dialog.shown;
    // A New, an Open or a scan destroys the window while the request waits; those commands
    // stop the acquisition themselves.
    f.line.clock()->after(1, [&] {
        // The command had paused the acquisition and meant to start it again. This stop has to win
        // over that intention.
        f.acq.stop();
        delete f.window;
    });
    switch (handler) {
    case 0:
        f.params.WriteClick(Parameter::SP1);
        QVERIFY(f.settle());
        break;
    case 1:
        f.params.ReadClick(Parameter::SP2);
        QVERIFY(f.settle());
        break;
    default:
        f.params.SetButton(f.window);
        QVERIFY(f.settle());
        break;
    }
    QVERIFY(f.window.isNull());
    QCOMPARE(f.dialog.status(), status);
    // Neither a retry nor, for the Set button, the remaining reads may follow, as there is no
    // window left to take the address from.
    QCOMPARE(f.sentSince(before).size(), 1); // nothing asked for once it was gone
    QVERIFY(!f.acq.vrOnOff().Active());      // not started again behind the command's back
    // For the Set button this means that the dialog is not opened for a window that no longer
    // exists.
    QCOMPARE(f.dialog.shown, shown);
    // Parameters lets go of the window as well and does not hand out a pointer to a deleted one.
    QVERIFY(!f.params.window());
}

void tst_Parameters::noWindowNothingHappens()
{
    Fixture f;
    f.dialog.text(Parameter::SP1) = "40";
    // The Set button has not been pressed, so there is no window to take an address from; the
    // commands that follow end without a request or a status text.
    f.params.WriteClick(Parameter::SP1); // never opened
    QVERIFY(f.settle());
    f.params.ReadClick(Parameter::SP2);
    QVERIFY(f.settle());
    f.params.NameWriteClick();
    QVERIFY(f.settle());
    f.params.NameReadClick();
    QVERIFY(f.settle());
    f.params.FormShow();
    QVERIFY(f.dialog.statuses.isEmpty());
    QCOMPARE(f.sentCount(), 0);
    // FormShow() without a window leaves the bounds alone: the hysteresis field still has the 1300
    // it began with and not 127.
    QCOMPARE(f.dialog.maximum[2], 1300);

    // A window is given now, but its caption holds no number, so the Set button finds no address,
    // sends nothing and does not show the dialog.
    f.window->caption = "Dirección: ?";
    f.params.SetButton(f.window); // a window without an address
    QVERIFY(f.settle());
    QCOMPARE(f.sentCount(), 0);
    QCOMPARE(f.dialog.shown, 0);
}

// No screen is needed, since the dialog, the window and the chart are all fakes.
QTEST_GUILESS_MAIN(tst_Parameters)
#include "tst_Parameters.moc"
