/*
 * Checks, through Qt's accessibility interface, that the program's windows and controls have a
 * name a screen reader can speak. MainFixture supplies the windows over a scripted line; the
 * helpers add a window for controller 5, pick a window by a short kind name and collect the names
 * of a widget. One test sweeps the operator controls of each window for missing names, one pins
 * exact names for chosen controls, and one follows read-outs whose name must change with what they
 * show. The controller window has to be created before it is looked up.
 */
#include "MainFixture.h"
#include "ui/About.h"
#include "ui/Ctrl.h"
#include "ui/Help.h"
#include "ui/Scan.h"
#include "ui/Set.h"
#include "ui/StatusPanels.h"
#include "ui/widgets/BlinkLed.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/PowerButton.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

namespace {

// An object without an accessible interface gives an empty string, the same as one with an empty
// name, so callers need one check for both.
QString spokenName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

// Names and labels a screen reader may speak for `object`: some platforms speak an editable
// box by its text and take its name from the label that points to it.
QStringList spokenNames(QObject *object)
{
    QStringList names;
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    if (!face) {
        return names;
    }
    names << face->text(QAccessible::Name);
    // The relation asked for is Label, so these are the objects that label this one, such as the
    // QLabel whose buddy is an edit box.
    for (const auto &[label, relation] : face->relations(QAccessible::Label)) {
        names << label->text(QAccessible::Name);
    }
    // Empty names are dropped so that an empty list means there is nothing to speak.
    names.removeAll(QString());
    return names;
}

// What the operator reads or uses, as opposed to the pieces a control is built of.
bool isOperatorControl(const QWidget *w)
{
    // Qt gives this prefix to inner parts of its own widgets, such as the line edit inside a spin
    // box.
    if (w->objectName().startsWith(QLatin1String("qt_"))) {
        return false;
    }
    // Starts at the parent, so a spin box or combo box itself still counts while the editor inside
    // it does not. The walk ends at the window, which is not examined.
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractItemView *>(p)) {
            return false;
        }
    }
    // The list pops up in a window of its own, so the walk above stops before it reaches the combo
    // box. The class is private to Qt and can be matched only by name.
    if (w->window()->inherits("QComboBoxPrivateContainer")) {
        return false; // a box's list
    }
    // A new kind of control must be added here, or the sweep passes over it without a word.
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const PowerButton *>(w) ||
           qobject_cast<const BlinkLed *>(w) || qobject_cast<const LedLabel *>(w) ||
           qobject_cast<const StatusPanels *>(w) || qobject_cast<const ColorPanel *>(w) ||
           qobject_cast<const QMdiSubWindow *>(w);
}

// A controller window for address 5 as a scan leaves it, without a scan.
TfmCtrl *controllerWindow(MainFixture &f, const QString &name)
{
    // A reference into the main window's table: the fields must be filled in before
    // CreateControllerWindows() runs.
    sParm &e = f.main->table()[5];
    e.Enable = true;
    e.Connect = true;
    e.Address = 5;
    e.Name = name;
    f.main->acquisition().CreateControllerWindows();
    // value(0) gives null when no window was made, which the callers check first.
    return f.main->controllerWindowList().value(0);
}

QWidget *windowOfKind(MainFixture &f, const QString &kind)
{
    if (kind == QLatin1String("main")) {
        return f.main;
    }
    if (kind == QLatin1String("controller")) {
        // Null unless controllerWindow() has run on the same fixture.
        return f.main->controllerWindowList().value(0);
    }
    if (kind == QLatin1String("parameters")) {
        return f.windows->fmSet;
    }
    if (kind == QLatin1String("scan")) {
        return f.windows->fmScan;
    }
    if (kind == QLatin1String("settings")) {
        return f.windows->fmConfig;
    }
    if (kind == QLatin1String("help")) {
        return f.windows->fmHelp;
    }
    // "about" has no branch of its own and ends here, as would an unknown kind, so a new kind
    // needs its branch above.
    return f.windows->fmAbout;
}

} // namespace

class tst_Accessibility : public QObject
{
    Q_OBJECT
private slots:
    void everyControlHasANameToSpeak_data();
    void everyControlHasANameToSpeak();
    void controlsByTheirNames_data();
    void controlsByTheirNames();
    void readOutsAreSpokenAsShown();
};

void tst_Accessibility::everyControlHasANameToSpeak_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"main", "controller", "parameters", "scan", "settings", "help", "about"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind);
    }
}

void tst_Accessibility::everyControlHasANameToSpeak()
{
    QFETCH(QString, kind);
    MainFixture f;
    QVERIFY(controllerWindow(f, "Horno"));
    QWidget *window = windowOfKind(f, kind);
    window->show();
    // findChildren() below returns descendants only, so the window's own name is checked
    // separately.
    QCOMPARE_NE(spokenName(window), QString());
    // Collected rather than failed one by one, so a single run lists every nameless control with
    // its object name and class.
    QStringList unnamed;
    int controls = 0;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!isOperatorControl(w)) {
            continue;
        }
        ++controls;
        if (spokenNames(w).isEmpty()) {
            unnamed << QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
        }
    }
    // Guards against an empty pass: if the filter matched nothing, the list of unnamed controls
    // would be empty too.
    QVERIFY(controls > 0);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
}

void tst_Accessibility::controlsByTheirNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    // Must equal one of the control's names in full, case and units included; a part of a name is
    // not enough. The literals reach this QString column as UTF-8, which keeps the accented
    // letters intact.
    QTest::addColumn<QString>("spoken");
    QTest::newRow("vrOnOff") << "main"
                             << "vrOnOff"
                             << "Run";
    QTest::newRow("vrScan") << "main"
                            << "vrScan"
                            << "Scan Red";
    QTest::newRow("vrLedTx") << "main"
                             << "vrLedTx"
                             << "Tx";
    QTest::newRow("vrLedRx") << "main"
                             << "vrLedRx"
                             << "Rx";
    QTest::newRow("bSet") << "controller"
                          << "bSet"
                          << "Setear";
    QTest::newRow("cbTemp") << "controller"
                            << "cbTemp"
                            << "Graficar Temperatura";
    QTest::newRow("pColorSP1") << "controller"
                               << "pColorSP1"
                               << "Color SetPoint_1";
    QTest::newRow("seSP1") << "parameters"
                           << "seSP1"
                           << "SetPoint_1 [ºC]";
    QTest::newRow("seHst1") << "parameters"
                            << "seHst1"
                            << "Histéresis_1";
    QTest::newRow("eNameCtrl") << "parameters"
                               << "eNameCtrl"
                               << "Nombre";
    // The read and write buttons are expected to name their parameter before the R or W, since a
    // bare letter would not tell one row from another when heard.
    QTest::newRow("sbSP1R") << "parameters"
                            << "sbSP1R"
                            << "SetPoint_1 R";
    QTest::newRow("sbSP2W") << "parameters"
                            << "sbSP2W"
                            << "SetPoint_2 W";
    QTest::newRow("sbHst2W") << "parameters"
                             << "sbHst2W"
                             << "Histéresis_2 W";
    QTest::newRow("sbNameR") << "parameters"
                             << "sbNameR"
                             << "Nombre R";
    QTest::newRow("cbPorts") << "settings"
                             << "cbPorts"
                             << "Puerto";
    QTest::newRow("cbBaud") << "settings"
                            << "cbBaud"
                            << "Velocidad";
    QTest::newRow("cbAlarm") << "settings"
                             << "cbAlarm"
                             << "Habilitar Alarma";
    QTest::newRow("seMTa") << "settings"
                           << "seMTa"
                           << "Minutos Ta";
    QTest::newRow("seSTs") << "settings"
                           << "seSTs"
                           << "Segundos Ts";
    QTest::newRow("bOk") << "settings"
                         << "bOk"
                         << "OK";
}

void tst_Accessibility::controlsByTheirNames()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, spoken);
    MainFixture f;
    QVERIFY(controllerWindow(f, "Horno"));
    QWidget *window = windowOfKind(f, kind);
    auto *control = window->findChild<QWidget *>(objectName);
    // Tested before use, so a renamed control fails with its object name instead of a null
    // pointer.
    QVERIFY2(control, qPrintable(objectName));
    QVERIFY2(spokenNames(control).contains(spoken), qPrintable(spokenNames(control).join(", ")));
}

void tst_Accessibility::readOutsAreSpokenAsShown()
{
    MainFixture f;
    TfmMain &m = *f.main;
    TfmCtrl *w = controllerWindow(f, QString());
    QVERIFY(w);
    QCOMPARE(spokenName(w), QStringLiteral("Dirección: 5")); // no name: its address
    // The spoken name has to follow the title after creation too, not just the text set at the
    // start.
    w->setWindowTitle(QStringLiteral("Horno"));
    QCOMPARE(spokenName(w), QStringLiteral("Horno"));

    // The read-out as it stands before any reading is shown; the calls below must change the
    // spoken name along with the text.
    QCOMPARE(spokenName(w->llTemp), QStringLiteral("-SE-"));
    w->showTemperature(QStringLiteral("Hi"));
    w->showSetPoint1(QStringLiteral("30"));
    QCOMPARE(spokenName(w->llTemp), QStringLiteral("Hi"));
    QCOMPARE(spokenName(w->llSP1), QStringLiteral("30"));

    // Only the two ends are pinned, the acquisition state with its period and the time-out count;
    // what stands between them is left open.
    QVERIFY(spokenName(m.sbMain).startsWith(QStringLiteral("Adquisición detenida, Ta =00:30:00")));
    QVERIFY(spokenName(m.sbMain).endsWith(QStringLiteral("TimeOut: 0")));
    // The fixture handed this line to the Station through its options, so `f.line` is a borrowed
    // pointer. The close comes before RefreshStatus() so that the port panel is rebuilt from the
    // closed state.
    f.line->close();
    m.RefreshStatus();
    QCOMPARE(spokenName(m.sbPort),
             QStringLiteral("Error: Puerto COM1. Abierto por otro programa, Alarma: Desactivada"));
    // The controller's own panel still says connected with the port closed: the two panels report
    // different things.
    QCOMPARE(spokenName(w->sbCtrl), QStringLiteral("Conectado a la red"));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(tst_Accessibility)
#include "tst_Accessibility.moc"
