/*
 * Checks the help and about windows: their fixed size, colours and texts, and that the texts fit
 * their boxes in the font at hand. In the help window a click on a label shows one text box and
 * hides the one before; a click on the background, or closing the window and showing it again,
 * clears it. Labels and boxes are looked up by object name, so the names in the data rows have to
 * match those set in the window. Both windows hide when another window is activated and can then
 * be shown again.
 */
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/widgets/Icons.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

namespace {

// Continuation lines are indented with literal blanks, which are part of the text that the boxes
// hold.
QString blanks(int n)
{
    return QString(n, QLatin1Char(' '));
}

QString lines(const QStringList &l)
{
    return l.join(QLatin1Char('\n'));
}

// These are object names, by which findChild looks the boxes up. visibleTopics returns its result
// in this order, so the expected lists must follow it too.
const QStringList TopicBoxes = {"mFile", "mConfig", "mWindows", "mRun", "mScanRed"};

// Names of the topic boxes shown now.
QStringList visibleTopics(const TfmHelp &help)
{
    QStringList out;
    for (const QString &name : TopicBoxes) {
        // isVisible() is false for a child of a window that is not shown, so an empty result says
        // something about the topics only after show().
        if (help.findChild<QPlainTextEdit *>(name)->isVisible()) {
            out << name;
        }
    }
    return out;
}

} // namespace

class tst_HelpAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void help_window();
    void help_controls_data();
    void help_controls();
    void help_topicShowsItsText_data();
    void help_topicShowsItsText();
    void help_topicLinesFitTheirBox();
    void help_opensWithNoTopic();
    void help_backgroundClickHidesTopic();
    void help_centredOnOwner();

    void about_window();

    void deactivationHides_data();
    void deactivationHides();
};

// Qt Test runs this once before the first test, so the application name, version and resources are
// in place before a window is built.
void tst_HelpAbout::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kelvimon"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.2"));
    initKelvimonResources();
}

void tst_HelpAbout::help_window()
{
    TfmHelp help(nullptr);
    QCOMPARE(help.windowTitle(), QStringLiteral("Ayuda Kelvimon"));
    // Fixed, at the design's size or as much larger as the texts need in the face at hand.
    QCOMPARE(help.minimumSize(), help.maximumSize());
    QVERIFY(help.width() >= 373 && help.height() >= 265);
    QVERIFY(help.isWindow());
    // The flag covers both buttons, so the check fails if either the minimize or the maximize
    // button is requested.
    QVERIFY(!(help.windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(help.palette().color(QPalette::Window), QColor(Qt::white));
}

void tst_HelpAbout::help_controls_data()
{
    // labelTop and top are compared exactly, but height is only a lower bound, because a box may
    // grow with the font.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("labelTop");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("height");
    QTest::newRow("Archivo") << "lArchivo"
                             << "Archivo" << 8 << "mFile" << 7 << 209;
    // The boxes overlap: mFile covers y 7 to 216 and mConfig 53 to 249 at their least heights, so
    // showing one has to hide the other.
    QTest::newRow("Configurar") << "lConfig"
                                << "Configurar" << 46 << "mConfig" << 53 << 196;
    QTest::newRow("Ventanas") << "lWindows"
                              << "Ventanas" << 84 << "mWindows" << 83 << 89;
    QTest::newRow("Run") << "lRun"
                         << "Run" << 130 << "mRun" << 129 << 32;
    QTest::newRow("Scan Red") << "lScan"
                              << "Scan Red" << 170 << "mScanRed" << 169 << 24;
}

void tst_HelpAbout::help_controls()
{
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(int, labelTop);
    QFETCH(QString, box);
    QFETCH(int, top);
    QFETCH(int, height);
    TfmHelp help(nullptr);

    auto *l = help.findChild<QLabel *>(label);
    // findChild gives null when the name or the type does not match; stopping here keeps the lines
    // below from using a null pointer.
    QVERIFY(l);
    QCOMPARE(l->text(), caption);
    QCOMPARE(l->y(), labelTop);
    QVERIFY(l->font().underline());
    QCOMPARE(l->font().pixelSize(), 19);
    QCOMPARE(l->palette().color(QPalette::WindowText), QColor(Qt::blue));
    QCOMPARE(l->cursor().shape(), Qt::WhatsThisCursor);
    // The boxes start at x 128. QRect::right() is the last column inside the rectangle, so a label
    // may reach 127 at most.
    QVERIFY(l->geometry().right() < 128);

    auto *m = help.findChild<QPlainTextEdit *>(box);
    QVERIFY(m);
    QCOMPARE(m->pos(), QPoint(128, top));
    // At the least width the box ends at 128 + 233 = 361, which leaves a margin inside the least
    // window width of 373.
    QVERIFY(m->width() >= 233 && m->height() >= height);
    QCOMPARE(m->width(), help.mFile->width()); // one column of texts
    QVERIFY(m->geometry().right() < help.width());
    QVERIFY(m->isReadOnly());
    // Tab must not stop at a text that cannot be edited. Just the Tab flag is tested, so focus by
    // a mouse click stays possible.
    QVERIFY(!(m->focusPolicy() & Qt::TabFocus));
    QCOMPARE(m->palette().color(QPalette::Base), QColor(255, 251, 240));
}

void tst_HelpAbout::help_topicShowsItsText_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box");
    // Compared character for character, including double blanks, trailing blanks and empty lines.
    // A change to a text in the window has to be repeated here.
    QTest::addColumn<QString>("text");

    QTest::newRow("Archivo") << "lArchivo"
                             << "mFile"
                             << lines({"Nuevo: Permite generar un nuevo proyecto.", "",
                                       "Abrir: Permite abrir un proyecto existente.", "",
                                       "Guardar: Salva proyecto actual.", "",
                                       "Guardar Como: Salva proyecto actual",
                                       blanks(25) + "con un nombre especificado.", "",
                                       "Imprimir:  Imprime el gráfico actual.", "",
                                       "Exportar:  Exporta  a XLS (Excel) la tabla con",
                                       blanks(16) + "los datos adquiridos.", "",
                                       "Salir:  Cierra aplicación."});
    QTest::newRow("Configurar") << "lConfig"
                                << "mConfig"
                                << lines({"Configura la adquisición de datos.", "",
                                          "Puerto :  Puerto serie, por el cual se establece ",
                                          blanks(14) + "la comunicación.", "",
                                          "Velocidad :  Velocidad de la transmición ",
                                          blanks(19) + "[Baudios]. Por defecto los MX7700 ",
                                          blanks(19) + "se comunican a 9600 [Baudios].", "",
                                          "Ts :  Tiempo entre muestras HH:MM:SS. ", "",
                                          "Ta: Tiempo de almacenamiento HH:MM:SS.", "",
                                          "Alarma Sonora: Habilita/Desabilita alarma."});
    QTest::newRow("Ventanas") << "lWindows"
                              << "mWindows"
                              << lines({"Permite ordenar por Nombre o por Cascada a ",
                                        "las ventanas de los correspondientes controles.", "",
                                        "Título : Ordena los controles por nombre.", "",
                                        "Cascada : Ordena los controles en cascada."});
    QTest::newRow("Run") << "lRun"
                         << "mRun"
                         << lines({"Inicia la adquisición de los parámetros",
                                   "a los controles conectados a la red."});
    QTest::newRow("Scan Red") << "lScan"
                              << "mScanRed"
                              << lines({"Detecta los controladores conectados a la red."});
}

void tst_HelpAbout::help_topicShowsItsText()
{
    QFETCH(QString, label);
    QFETCH(QString, box);
    QFETCH(QString, text);
    TfmHelp help(nullptr);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    // Another topic first, so the click must also hide what was shown.
    QTest::mouseClick(label == "lRun" ? help.lScan : help.lRun, Qt::LeftButton);

    QTest::mouseClick(help.findChild<QLabel *>(label), Qt::LeftButton);

    // Comparing the whole list checks two things at once: the wanted box is visible and the other
    // four are not.
    QCOMPARE(visibleTopics(help), QStringList{box});
    QCOMPARE(help.findChild<QPlainTextEdit *>(box)->toPlainText(), text);
}

// The boxes break their lines by hand; a line the box cuts or wraps would read wrongly.
void tst_HelpAbout::help_topicLinesFitTheirBox()
{
    TfmHelp help(nullptr);
    for (const QString &name : TopicBoxes) {
        auto *m = help.findChild<QPlainTextEdit *>(name);
        // The floating point metrics avoid rounding each line's width, which could hide a slight
        // overflow.
        const QFontMetricsF metrics(m->font());
        const qreal margin = m->document()->documentMargin();
        // Frame and document margin are taken off on both sides. With a frame of 1 and a margin of
        // 4, a box 233 wide leaves 233 - 2 - 8 = 223 for a line.
        const qreal room = m->width() - 2 * m->frameWidth() - 2 * margin;
        const QStringList text = m->toPlainText().split(QLatin1Char('\n'));
        for (const QString &line : text) {
            QVERIFY2(metrics.horizontalAdvance(line) <= room, qPrintable(name + ": " + line));
        }
        // split() keeps empty parts, so blank lines count towards the height: the text of mFile
        // makes 15 lines. The one pixel of slack in the check below allows for the fractional sum
        // against a whole box height.
        const qreal needed = text.size() * metrics.height() + 2 * margin + 2 * m->frameWidth();
        QVERIFY2(needed <= m->height() + 1, qPrintable(name));
    }
}

void tst_HelpAbout::help_opensWithNoTopic()
{
    TfmHelp help(nullptr);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    QCOMPARE(visibleTopics(help), QStringList{});

    QTest::mouseClick(help.lConfig, Qt::LeftButton);
    QCOMPARE(visibleTopics(help), QStringList{"mConfig"});
    QTest::mouseClick(help.lRun, Qt::LeftButton);
    QCOMPARE(visibleTopics(help), QStringList{"mRun"});

    // Showing it again while visible keeps the topic; showing it after a close clears it.
    help.show();
    QCOMPARE(visibleTopics(help), QStringList{"mRun"});
    // close() hides the window without destroying it, so the same object is shown again and has to
    // clear its own topic.
    help.close();
    help.show();
    QCOMPARE(visibleTopics(help), QStringList{});
}

void tst_HelpAbout::help_backgroundClickHidesTopic()
{
    TfmHelp help(nullptr);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    QTest::mouseClick(help.lConfig, Qt::LeftButton);
    QCOMPARE(visibleTopics(help), QStringList{"mConfig"});

    // A click on the text itself is not a click on the background.
    QTest::mouseClick(help.mConfig->viewport(), Qt::LeftButton);
    QCOMPARE(visibleTopics(help), QStringList{"mConfig"});

    // This point is background: it lies left of the boxes, which start at x 128, and below the
    // last label, whose top is at 170, yet inside the least window height of 265.
    QTest::mouseClick(&help, Qt::LeftButton, {}, QPoint(60, 240));
    QCOMPARE(visibleTopics(help), QStringList{});
}

void tst_HelpAbout::help_centredOnOwner()
{
    QWidget owner;
    owner.setGeometry(150, 120, 700, 500);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TfmHelp help(&owner);
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    // A widget with a parent is embedded in it unless it has a window flag, so this checks that
    // the owner does not swallow the help window.
    QVERIFY(help.isWindow());
    const QPoint offset = help.frameGeometry().center() - owner.frameGeometry().center();
    // The horizontal and vertical distances are added: 10 and 25 make 35 and pass, 25 and 25 make
    // 50 and fail. The slack leaves room for frames and placement by the window system.
    QVERIFY2(offset.manhattanLength() <= 40,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void tst_HelpAbout::about_window()
{
    TfmAbout about(nullptr);
    QCOMPARE(about.windowTitle(), QStringLiteral("Acerca de Kelvimon ..."));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(about.width() >= 394 && about.height() >= 168);
    QVERIFY(!(about.windowFlags() & Qt::WindowMinMaxButtonsHint));

    QTextEdit *info = about.info();
    QCOMPARE(info->toPlainText(),
             lines({"Este programa ha sido desarrollado por ", "Vardeluz, para registrar datos",
                    "de equipos con conección RS232 o RS485."}));
    QVERIFY(info->isReadOnly());
    QVERIFY(!(info->focusPolicy() & Qt::TabFocus));
    QCOMPARE(info->frameShape(), QFrame::NoFrame);
    QVERIFY(info->document()->defaultTextOption().alignment() & Qt::AlignHCenter);
    // Compared with the application palette rather than a fixed colour, because the tooltip colour
    // depends on the platform style.
    QCOMPARE(info->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::ToolTipBase));
    // The note takes the full width from y 89 to the bottom edge. At the least window height of
    // 168 that leaves it 79 pixels.
    QCOMPARE(info->geometry(), QRect(0, 89, about.width(), about.height() - 89));
    const QFontMetricsF metrics(info->font());
    const qreal margin = info->document()->documentMargin();
    const QStringList text = info->toPlainText().split(QLatin1Char('\n'));
    for (const QString &line : text) {
        // No frame width is taken off here, unlike in the help boxes, because the note has no
        // frame.
        QVERIFY2(metrics.horizontalAdvance(line) <= info->width() - 2 * margin, qPrintable(line));
    }
    QVERIFY(text.size() * metrics.height() + 2 * margin <= info->height() + 1);

    // Nothing but the banner above the note.
    auto *banner = about.findChild<QWidget *>(QStringLiteral("banner"));
    QVERIFY(banner);
    // The banner ends where the note begins, so the two fill the window with neither a gap nor an
    // overlap.
    QCOMPARE(banner->geometry(), QRect(0, 0, about.width(), 89));
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Renders the window into an image, so that the check below sees what is really painted; its
    // point (5, 5) lies within the banner.
    const QImage image = about.grab().toImage();
    QVERIFY(!image.isNull());
    // The banner is painted, not left as window background.
    QVERIFY(image.pixelColor(5, 5) != about.palette().color(QPalette::Window));
}

void tst_HelpAbout::deactivationHides_data()
{
    // The same steps serve both windows; the flag chooses which one is built.
    QTest::addColumn<bool>("isHelp");
    QTest::newRow("help") << true;
    QTest::newRow("about") << false;
}

void tst_HelpAbout::deactivationHides()
{
    QFETCH(bool, isHelp);
    QWidget owner;
    owner.setGeometry(100, 100, 600, 450);
    owner.show();
    // The owner is the window that takes the activation back later, so it must be up and active
    // before the other one opens.
    QVERIFY(QTest::qWaitForWindowActive(&owner));

    // Declared after the owner and so destroyed before it. The window then leaves its parent's
    // list of children in time, and the owner does not delete it a second time.
    std::unique_ptr<QWidget> window;
    if (isHelp) {
        window = std::make_unique<TfmHelp>(&owner);
    } else {
        window = std::make_unique<TfmAbout>(&owner);
    }
    window->show();
    window->activateWindow();
    // A window can lose the activation only after it has had it, so the test waits for that before
    // going back to the owner.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    owner.activateWindow();
    // The change of activation arrives through the event loop, so the check is retried until the
    // window has hidden itself or the time runs out.
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(owner.isVisible());

    // It hides rather than going away: the program shows the same window again.
    window->show();
    window->activateWindow();
    // Waiting for activation also shows that the window does not hide itself again while it is
    // being shown.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

QTEST_MAIN(tst_HelpAbout)
#include "tst_HelpAbout.moc"
