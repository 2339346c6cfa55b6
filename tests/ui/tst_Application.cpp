#include "ScriptedDialogs.h"
#include "ui/Application.h"

#include <QTest>
#include <QTimer>

#include <stdexcept>

namespace {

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
    void namesFromTheBuild();
};

void tst_Application::errorInAHandlerIsShownAndTheLoopGoesOn()
{
    ScriptedDialogs dialogs;
    Faulty faulty;
    QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(10, [&] { later = true; });
    QTRY_VERIFY(later); // the loop went on after the failure
    QCOMPARE(dialogs.texts(), QStringList{"Cannot open file X"});
    QCOMPARE(dialogs.shown[0].icon, Dialogs::Icon::Error);
}

void tst_Application::namesFromTheBuild()
{
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Kelvimon"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.2"));
}

int main(int argc, char **argv)
{
    KelvimonApplication app(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_Application.moc"
