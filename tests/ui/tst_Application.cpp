/*
 * Tests the application object around the windows: errors that escape a handler or start-up end in
 * a box, box texts are also logged, Qt's own dialogs speak Spanish and known environment messages
 * are filtered. The application is built in main() before the tests run, and they rely on what it
 * has set up. The logging tests share g_logged: they clear it, install record() as Qt's message
 * handler, provoke a message and put the previous handler back before comparing.
 */
#include "ScriptedDialogs.h"
#include "ui/Application.h"
#include "ui/widgets/Icons.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

struct Logged
{
    QtMsgType type;
    QString category;
    QString text;
};
// Global because a Qt message handler is a plain function and can carry no state of its own.
QList<Logged> g_logged;

// Keeps the message and forwards it to no other handler, so what is logged meanwhile is seen only
// in g_logged.
void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_logged.append({type, QString::fromLatin1(context.category), text});
}

// An event handler that fails the way platform code can: by throwing.
class Faulty : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("Cannot open file X");
        }
        return QObject::event(e);
    }
};

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT
private slots:
    void errorInAHandlerIsShownAndTheLoopGoesOn();
    void errorEscapingStartUpIsShown();
    void namesFromTheBuild();
    void boxTextsGoToStandardError_data();
    void boxTextsGoToStandardError();
    void toolkitTextsAreSpanish_data();
    void toolkitTextsAreSpanish();
    void theMachinesNoiseIsDroppedAndTheRestPasses_data();
    void theMachinesNoiseIsDroppedAndTheRestPasses();
};

void tst_Application::errorInAHandlerIsShownAndTheLoopGoesOn()
{
    ScriptedDialogs dialogs;
    Faulty faulty;
    // Posted, not sent: the loop delivers it later, so the exception has to be caught around event
    // delivery, not here. The event queue owns the event and deletes it.
    QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(10, [&] { later = true; });
    QTRY_VERIFY(later); // the loop went on after the failure
    QCOMPARE(dialogs.texts(), QStringList{"Cannot open file X"});
    QCOMPARE(dialogs.shown[0].icon, Dialogs::Icon::Error);
}

void tst_Application::errorEscapingStartUpIsShown()
{
    ScriptedDialogs dialogs;
    // A body that only throws would deduce void, hence the explicit int. An escaped exception
    // becomes exit code 1; a normal return keeps its value and shows no box.
    QCOMPARE(RunGuarded([]() -> int { throw std::runtime_error("Out of memory"); }), 1);
    QCOMPARE(RunGuarded([]() -> int { throw 42; }), 1); // not an error object: an empty message
    QCOMPARE(RunGuarded([] { return 0; }), 0);
    QCOMPARE(dialogs.texts(), (QStringList{"Out of memory", QString()}));
    QCOMPARE(dialogs.shown[0].icon, Dialogs::Icon::Error);
}

void tst_Application::namesFromTheBuild()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kelvimon"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.2"));
    // Every box shows the program's icon.
    QVERIFY(!QApplication::windowIcon().isNull());
    // QIcon has no equality operator, so the icons are compared by their pixels at size 32.
    QCOMPARE(QApplication::windowIcon().pixmap(32).toImage(),
             applicationIcon().pixmap(32).toImage());
}

void tst_Application::boxTextsGoToStandardError_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    QTest::newRow("error box") << 0 << "[error] Error al abrir el puerto: /dev/x";
    QTest::newRow("plain box") << 1 << "[message] Ningún control conectado a la red !!!";
    QTest::newRow("question") << 2 << "[question] ¿Guardar?";
}

void tst_Application::boxTextsGoToStandardError()
{
    QFETCH(int, kind);
    QFETCH(QString, line);
    ScriptedDialogs dialogs;
    // Drops the first word, the tag: "[question] ¿Guardar?" leaves "¿Guardar?" for the box.
    const QString text = line.section(QLatin1Char(' '), 1);
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    if (kind == 0) {
        Dialogs::current().showError(text);
    } else if (kind == 1) {
        Dialogs::current().showMessage(text);
    } else {
        (void)Dialogs::current().box(Dialogs::Icon::Question, "Kelvimon", text,
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    }
    // Restored before the first QCOMPARE: a failing one returns at once and would leave record()
    // installed for the tests that follow.
    qInstallMessageHandler(previous);
    QCOMPARE(dialogs.texts(), QStringList{text}); // the box itself is still shown
    QCOMPARE(g_logged.size(), 1);
    QCOMPARE(g_logged[0].type, QtWarningMsg);
    QCOMPARE(g_logged[0].category, QStringLiteral("kelvimon.ui"));
    QCOMPARE(g_logged[0].text, line);
}

void tst_Application::toolkitTextsAreSpanish_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("spanish"); // with or without its shortcut mark
    QMessageBox box(QMessageBox::Question, "Kelvimon", "¿Guardar?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QTest::newRow("Yes") << box.button(QMessageBox::Yes)->text() << QStringList{"&Sí", "Sí"};
    QTest::newRow("Cancel") << box.button(QMessageBox::Cancel)->text()
                            << QStringList{"&Cancelar", "Cancelar"};
    QMessageBox notice(QMessageBox::NoIcon, "Kelvimon", "Presione ScanRed.", QMessageBox::Ok);
    QTest::newRow("OK") << notice.button(QMessageBox::Ok)->text()
                        << QStringList{"&Aceptar", "Aceptar"};
    QColorDialog colour;
    QTest::newRow("colour dialog") << colour.windowTitle() << QStringList{"Selecciona color"};
    QFileDialog files;
    // Makes Qt build the dialog from its own widgets, so the label can be found by name. If it is
    // not, the row gets an empty text and fails instead of reading a null pointer.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    QTest::newRow("file dialog") << (lookIn ? lookIn->text() : QString()) << QStringList{"Ver en:"};
}

void tst_Application::toolkitTextsAreSpanish()
{
    QFETCH(QString, shown);
    QFETCH(QStringList, spanish);
    QVERIFY2(spanish.contains(shown), qPrintable(shown));
}

void tst_Application::theMachinesNoiseIsDroppedAndTheRestPasses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("passes");
    QTest::newRow("no runtime folder")
        << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << false;
    QTest::newRow("no sound server") << "PulseAudioService: pa_context_connect() failed" << false;
    QTest::newRow("no audio device") << "No audio device detected" << false;
    QTest::newRow("offscreen hints")
        << "This plugin does not support propagateSizeHints()" << false;
    QTest::newRow("offscreen raising") << "This plugin does not support raise()" << false;
    QTest::newRow("any other") << "QSocketNotifier: Invalid socket 12 and type 'Read', disabling..."
                               << true;
    // Matching the words anywhere is not enough to drop a message: here they follow "cannot play:
    // " and it must pass.
    QTest::newRow("the noise's words later in a message")
        << "cannot play: No audio device detected" << true;
}

void tst_Application::theMachinesNoiseIsDroppedAndTheRestPasses()
{
    QFETCH(QString, text);
    QFETCH(bool, passes);
    g_logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record);
    // Must come after record() is installed: the filter hands what it lets through to the handler
    // it finds. In the other order record() would replace the filter and receive the noise too.
    QuietEnvironmentNoise();
    // Without noquote() the text would be logged inside quotation marks and neither start nor
    // compare as written.
    qWarning().noquote() << text;
    qInstallMessageHandler(previous);
    QCOMPARE(g_logged.size(), passes ? 1 : 0);
    if (passes) {
        QCOMPARE(g_logged[0].text, text);
    }
}

// Written out because QTEST_MAIN would create a plain QApplication, and the tests need the
// program's own application object.
int main(int argc, char **argv)
{
    KelvimonApplication app(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Application.moc"
