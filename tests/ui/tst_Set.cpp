/*
 * Drives the number fields and the set-point dialog with key presses, clicks and focus changes,
 * then checks texts, status messages and the requests recorded by the fixture's line. The first
 * tests use a bare SpinField or SpinFieldValue() alone and settle how text becomes a number; the
 * rest scan a controller and open the dialog from its window. Leaving a field can change its text,
 * so tests that depend on focus first wait for an active window. settle() comes before bus results
 * are compared.
 */
#include "MainFixture.h"
#include "Sync.h"
#include "bus/Frame.h"
#include "ui/Set.h"
#include "ui/widgets/LedLabel.h"
#include "ui/widgets/SpinField.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The dialog opened from the window of controller 5 (set-points 30 and 10, TempHi 1300).
struct SetFixture : MainFixture
{
    // Stays null when the scan yields no window; the constructor then leaves the dialog closed, so
    // a test checks this pointer before it goes on.
    TfmCtrl *window = nullptr;
    TfmSet *set = nullptr;

    SetFixture()
    {
        window = scanOne();
        set = windows->fmSet;
        if (window) {
            window->bSetClick();
            (void)settle(*main);
        }
    }
    QByteArray lastSent() const { return line->sent().value(line->sent().size() - 1); }
};

// A field and something else to give the focus to.
struct FieldWindow
{
    QWidget window;
    // The layout below makes window the parent of both widgets, so they are destroyed with it and
    // need no delete.
    SpinField *field = new SpinField;
    QLineEdit *other = new QLineEdit;

    FieldWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.show();
        window.activateWindow();
    }
};

} // namespace

class tst_Set : public QObject
{
    Q_OBJECT
private slots:
    void spinField_data();
    void spinField();
    void spinFieldValueOfAText_data();
    void spinFieldValueOfAText();
    void setButtonShowsValuesAsRead();
    void emptyFieldBecomesZeroOnLeaving();
    void enterInAField_data();
    void enterInAField();
    void buttonsKeepTheFocusAwayAndOtherWindowsHideTheDialog();
    void writtenNameIsSavedWithTheSettings();
};

// Three rules meet in these rows: a step stops at the bounds -11 and 1300, typed text is brought
// inside them only when the field loses the focus, and a value placed by setValue() is left alone
// even then.
void tst_Set::spinField_data()
{
    QTest::addColumn<int>("placed");
    QTest::addColumn<QString>("typed"); // replaces the text when not null; "" clears it
    QTest::addColumn<int>("key");       // pressed afterwards, 0 for none
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("left"); // the text once the field lost the focus

    // A null string means no typing at all, while a row's "" is empty but not null and so clears
    // the field.
    const QString none;
    QTest::newRow("Up steps by 1") << 0 << none << int(Qt::Key_Up) << "1" << 1 << "1";
    QTest::newRow("Down stops at the minimum")
        << -11 << none << int(Qt::Key_Down) << "-11" << -11 << "-11";
    QTest::newRow("Page Up steps by 10") << 0 << none << int(Qt::Key_PageUp) << "10" << 10 << "10";
    QTest::newRow("Page Up stops at the maximum")
        << 1295 << none << int(Qt::Key_PageUp) << "1300" << 1300 << "1300";
    QTest::newRow("Page Down stops at the minimum")
        << -5 << none << int(Qt::Key_PageDown) << "-11" << -11 << "-11";
    QTest::newRow("typed 70000 is kept whole until leaving")
        << 0 << "70000" << 0 << "70000" << 70000 << "1300";
    QTest::newRow("typed -500 is kept until leaving")
        << 0 << "-500" << 0 << "-500" << -500 << "-11";
    // There are no digits to read, so value() already reports -11 while the text still shows the
    // sign; the text follows on leaving.
    QTest::newRow("lone minus counts as the minimum") << 0 << "-" << 0 << "-" << -11 << "-11";
    QTest::newRow("only digits and signs are typed") << 0 << "1a2b" << 0 << "12" << 12 << "12";
    QTest::newRow("a plus sign is typed") << 0 << "+7" << 0 << "+7" << 7 << "7";
    QTest::newRow("placed beyond the bounds is shown as placed")
        << 1500 << none << 0 << "1500" << 1500 << "1500";
    QTest::newRow("stepping from beyond the bounds stops at the bound")
        << 1500 << none << int(Qt::Key_Down) << "1300" << 1300 << "1300";
    // value() falls back to -11, yet leaving does not write that into the field; the dialog has
    // its own rule for an empty field.
    QTest::newRow("an empty text stays empty") << 5 << "" << 0 << "" << -11 << "";
}

void tst_Set::spinField()
{
    QFETCH(int, placed);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, left);
    FieldWindow w;
    // Without an active window the fields would get no focus events, and the last comparison rests
    // on them.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.field->setRange(-11, 1300);
    w.field->setValue(placed);
    w.field->setFocus();
    if (!typed.isNull()) {
        // Clearing by key press first lets a row with "" end up empty, since keyClicks() with no
        // characters presses nothing.
        w.field->selectAll();
        QTest::keyClick(w.field, Qt::Key_Backspace);
        QTest::keyClicks(w.field, typed);
    }
    if (key != 0) {
        QTest::keyClick(w.field, Qt::Key(key));
    }
    QCOMPARE(w.field->text(), text);
    QCOMPARE(w.field->value(), value);
    w.other->setFocus();
    QTRY_VERIFY(w.other->hasFocus());
    QCOMPARE(w.field->text(), left);
}

// Digits with at most one leading sign count as a number, and one too large for int ends at
// INT_MAX or INT_MIN; the other texts give the fallback passed in, -11 here.
void tst_Set::spinFieldValueOfAText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("digits") << "1300" << 1300;
    QTest::newRow("minus") << "-128" << -128;
    QTest::newRow("plus") << "+5" << 5;
    QTest::newRow("leading zeros") << "007" << 7;
    QTest::newRow("beyond int saturates") << "99999999999999999999" << INT_MAX;
    QTest::newRow("below int saturates") << "-99999999999999999999" << INT_MIN;
    QTest::newRow("empty is the minimum") << "" << -11;
    QTest::newRow("sign alone is the minimum") << "+" << -11;
    QTest::newRow("sign inside is the minimum") << "1-2" << -11;
    QTest::newRow("two signs is the minimum") << "--5" << -11;
}

void tst_Set::spinFieldValueOfAText()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(SpinFieldValue(text, -11), value);
}

// Values read from the controller are shown unclamped even where the field's range excludes them,
// so the operator sees what the device holds.
void tst_Set::setButtonShowsValuesAsRead()
{
    MainFixture f;
    f.controller(5, 20, 30, 10);
    f.controllers.set(5, "0110", 1500); // beyond TempHi 1300
    f.controllers.set(5, "0210", -20);  // below the design bound -11
    sync(f.main->clickScan());
    TfmCtrl *w = f.main->controllerWindowList().value(0);
    QVERIFY(w);
    w->bSetClick();
    QVERIFY(settle(*f.main));
    TfmSet &set = *f.windows->fmSet;
    QVERIFY(set.isVisible());
    QCOMPARE(set.seSP1->text(), QStringLiteral("1500"));
    QCOMPARE(set.seHst1->text(), QStringLiteral("-20"));
    QCOMPARE(set.seSP1->maximum(), 1300);
    QCOMPARE(set.seHst1->minimum(), -128);
    QCOMPARE(set.seHst2->maximum(), 127);
    QCOMPARE(w->llSP1->text(), QStringLiteral("1500"));

    // W of what was read meets the limit check: nothing clamped is sent.
    const qsizetype before = f.line->sent().size();
    // 1500 goes to the limit check as it stands and is refused; the unchanged count of sent frames
    // shows that no 1300 went out in its place.
    set.sbSP1W->click();
    QVERIFY(settle(*f.main));
    QCOMPARE(set.statusText(), QStringLiteral("Error... (SetPoint_1 debe ser menor a: 1300 [ºC]"));
    QCOMPARE(f.line->sent().size(), before);
    set.sbHst1W->click();
    QVERIFY(settle(*f.main));
    QCOMPARE(set.statusText(), QStringLiteral("Set_Ok... (Hst_1. Ejecutado correctamente)"));
    QCOMPARE(f.line->sent().last(), BuildRequest(5, WriteRegister, -20, u"0210"));
}

// A bare SpinField keeps an empty text on leaving, so the 0 expected here is the dialog's doing,
// checked for each of the four fields in the loop.
void tst_Set::emptyFieldBecomesZeroOnLeaving()
{
    SetFixture f;
    QVERIFY(f.window);
    QVERIFY(QTest::qWaitForWindowActive(f.set));
    for (SpinField *field : {f.set->seSP1, f.set->seSP2, f.set->seHst1, f.set->seHst2}) {
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QString());
        f.set->eNameCtrl->setFocus();
        QTRY_VERIFY(f.set->eNameCtrl->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("0"));
    }
}

void tst_Set::enterInAField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent"); // empty: nothing
    QTest::addColumn<QString>("status");

    const int ret = Qt::Key_Return;
    const int enter = Qt::Key_Enter;
    // The cast to qint16 fits every row that uses this helper; 70000 would become 4464, but that
    // row expects no frame.
    const auto frame = [](int v, const char16_t *code) {
        return BuildRequest(5, WriteRegister, qint16(v), code);
    };
    QTest::newRow("seSP1 Return") << "seSP1" << ret << "250" << frame(250, u"0110")
                                  << "Set_Ok... (SetPoint_1. Ejecutado correctamente)";
    QTest::newRow("seSP1 keypad Enter") << "seSP1" << enter << "251" << frame(251, u"0110")
                                        << "Set_Ok... (SetPoint_1. Ejecutado correctamente)";
    // Enter judges the number as typed: 70000 is reported as too high, not first reduced to 1300
    // as it is on leaving the field.
    QTest::newRow("seSP1 70000") << "seSP1" << ret << "70000" << QByteArray()
                                 << "Error... (SetPoint_1 debe ser menor a: 1300 [ºC]";
    // SpinField::value() would give the field's minimum for this text, an ordinary number, so the
    // message has to come from the text and not from value().
    QTest::newRow("seSP1 lone minus")
        << "seSP1" << ret << "-" << QByteArray() << "Error... (SetPoint_1 no es un número)";
    QTest::newRow("seHst2 1-2") << "seHst2" << enter << "1-2" << QByteArray()
                                << "Error... (Hst_2 no es un número)";
    QTest::newRow("seSP2 Return") << "seSP2" << ret << "120" << frame(120, u"0111")
                                  << "Set_Ok... (SetPoint_2. Ejecutado correctamente)";
    QTest::newRow("seSP2 -12") << "seSP2" << ret << "-12" << QByteArray()
                               << "Error... (SetPoint_2 debe ser mayor a: -11 [ºC]";
    // -128 here and 127 in the next row are sent although they equal the limits; 128 is the first
    // value refused at the top.
    QTest::newRow("seHst1 keypad Enter") << "seHst1" << enter << "-128" << frame(-128, u"0210")
                                         << "Set_Ok... (Hst_1. Ejecutado correctamente)";
    QTest::newRow("seHst2 Return") << "seHst2" << ret << "127" << frame(127, u"0211")
                                   << "Set_Ok... (Hst_2. Ejecutado correctamente)";
    QTest::newRow("seHst2 128") << "seHst2" << ret << "128" << QByteArray()
                                << "Error... (Hst_2 debe ser menor a: 127 [ºC]";
    QTest::newRow("eNameCtrl Return") << "eNameCtrl" << ret << "Horno 2" << QByteArray() << "";
}

void tst_Set::enterInAField()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QFETCH(QString, status);
    SetFixture f;
    QVERIFY(f.window);
    auto *control = f.set->findChild<QWidget *>(field);
    QVERIFY(control);
    // Opening the dialog has already sent requests, so only the difference from this count tells
    // what Enter did.
    const qsizetype before = f.line->sent().size();
    const QString caption = f.window->windowTitle();
    if (auto *spin = qobject_cast<SpinField *>(control)) {
        spin->selectAll();
    } else {
        static_cast<QLineEdit *>(control)->selectAll();
    }
    QTest::keyClicks(control, typed);
    QTest::keyClick(control, Qt::Key(key));
    QVERIFY(settle(*f.main));
    QCOMPARE(f.set->statusText(), status);
    if (sent.isEmpty()) {
        QCOMPARE(f.line->sent().size(), before);
    } else {
        QCOMPARE(f.line->sent().size(), before + 1);
        QCOMPARE(f.lastSent(), sent);
    }
    QCOMPARE(f.window->windowTitle(), caption); // Enter in the name field does nothing
    QVERIFY(f.set->isVisible());                // nor does it close the dialog
}

void tst_Set::buttonsKeepTheFocusAwayAndOtherWindowsHideTheDialog()
{
    SetFixture f;
    QVERIFY(f.window);
    QVERIFY(QTest::qWaitForWindowActive(f.set));
    const QList<QToolButton *> buttons = f.set->findChildren<QToolButton *>();
    // Fixing the count keeps the loop below from passing on an empty or shortened list.
    QCOMPARE(buttons.size(), 10);
    f.set->seSP2->setFocus();
    QTRY_VERIFY(f.set->seSP2->hasFocus());
    for (QToolButton *b : buttons) {
        QCOMPARE(b->size(), QSize(23, 22));
        QTest::mouseClick(b, Qt::LeftButton);
        // If a click took the focus, a 70000 typed in seSP1 would turn into 1300 before its W
        // button could refuse it.
        QVERIFY2(f.set->seSP2->hasFocus(), qPrintable(b->objectName()));
    }
    QVERIFY(f.set->isVisible());

    f.main->activateWindow(); // the operator clicks the main window
    QTRY_VERIFY(!f.set->isVisible());
    f.window->bSetClick(); // and the Set button brings it back
    QVERIFY(settle(*f.main));
    QTRY_VERIFY(f.set->isVisible());
}

// The name passes through two steps: the W button puts it in the window title, and closing the
// main window stores it in section Ctrl_5, numbered by the controller's address.
void tst_Set::writtenNameIsSavedWithTheSettings()
{
    SetFixture f;
    QVERIFY(f.window);
    f.set->eNameCtrl->setText(QStringLiteral("Cámara fría"));
    f.set->sbNameW->click();
    QVERIFY(settle(*f.main));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Cámara fría"));
    QVERIFY(f.main->close());
    ProfileFile file(f.dir.filePath("kelvimon.INI"));
    QCOMPARE(file.readString("Ctrl_5", "Name ", ""), QStringLiteral("Cámara fría"));
}

QTEST_MAIN(tst_Set)
#include "tst_Set.moc"
