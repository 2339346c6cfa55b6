/*
 * Builds a fixed-size help window with underlined topic labels on the left and one read-only text
 * box per topic, all boxes sharing the column on the right. The constructor makes labels and
 * boxes, fitTexts() enlarges boxes and window to the font at hand, and hideTopics() leaves the
 * column empty. Clicks on labels arrive through eventFilter() and end in showTopic(), which hides
 * every box before showing one, so at most one is visible. Clicks on the background hide the text,
 * and losing activation closes the window.
 */
#include "ui/Help.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/Placement.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShowEvent>

namespace {

constexpr int ClientWidth = 373;
constexpr int ClientHeight = 265;
constexpr int TextLeft = 128;
constexpr int TextWidth = 233;
constexpr int TopicLeft = 8;
// 373 - 128 - 233 = 12 px are left free to the right of the text column; fitTexts() keeps this
// margin when the column grows.
constexpr int RightMargin = ClientWidth - TextLeft - TextWidth;
// The text box that reaches lowest is mConfig, from 53 to 53 + 196 = 249, which leaves 265 - 249 =
// 16 px below it.
constexpr int BottomMargin = ClientHeight - (53 + 196); // below the lowest text
const QColor Cream(255, 251, 240);

// Narrow system faces first: the texts break their lines by hand for a narrow 11 px font, and
// the boxes grow where the face at hand is wider.
const QStringList UiFamilies = {QStringLiteral("MS Sans Serif"),
                                QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")};

// An empty entry is a blank line. Leading spaces line a continuation up under the text above it;
// the boxes do not wrap, so each entry stays one line on screen.
const QStringList FileLines = {
    QStringLiteral("Nuevo: Permite generar un nuevo proyecto."),
    QString(),
    QStringLiteral("Abrir: Permite abrir un proyecto existente."),
    QString(),
    QStringLiteral("Guardar: Salva proyecto actual."),
    QString(),
    QStringLiteral("Guardar Como: Salva proyecto actual"),
    QStringLiteral("                         con un nombre especificado."),
    QString(),
    QStringLiteral("Imprimir:  Imprime el gráfico actual."),
    QString(),
    QStringLiteral("Exportar:  Exporta  a XLS (Excel) la tabla con"),
    QStringLiteral("                los datos adquiridos."),
    QString(),
    QStringLiteral("Salir:  Cierra aplicación."),
};

const QStringList ConfigLines = {
    QStringLiteral("Configura la adquisición de datos."),
    QString(),
    QStringLiteral("Puerto :  Puerto serie, por el cual se establece "),
    QStringLiteral("              la comunicación."),
    QString(),
    QStringLiteral("Velocidad :  Velocidad de la transmición "),
    QStringLiteral("                   [Baudios]. Por defecto los MX7700 "),
    QStringLiteral("                   se comunican a 9600 [Baudios]."),
    QString(),
    QStringLiteral("Ts :  Tiempo entre muestras HH:MM:SS. "),
    QString(),
    QStringLiteral("Ta: Tiempo de almacenamiento HH:MM:SS."),
    QString(),
    QStringLiteral("Alarma Sonora: Habilita/Desabilita alarma."),
};

const QStringList WindowsLines = {
    QStringLiteral("Permite ordenar por Nombre o por Cascada a "),
    QStringLiteral("las ventanas de los correspondientes controles."),
    QString(),
    QStringLiteral("Título : Ordena los controles por nombre."),
    QString(),
    QStringLiteral("Cascada : Ordena los controles en cascada."),
};

const QStringList RunLines = {
    QStringLiteral("Inicia la adquisición de los parámetros"),
    QStringLiteral("a los controles conectados a la red."),
};

const QStringList ScanLines = {
    QStringLiteral("Detecta los controladores conectados a la red."),
};

} // namespace

// CustomizeWindowHint turns off the default decorations, so the title bar has just the parts named
// here: title, system menu and close button.
TfmHelp::TfmHelp(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmHelp"));
    setWindowTitle(QStringLiteral("Ayuda Kelvimon"));
    setWindowIcon(applicationIcon());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    lArchivo = makeTopic("lArchivo", QStringLiteral("Archivo"), 8);
    lConfig = makeTopic("lConfig", QStringLiteral("Configurar"), 46);
    lWindows = makeTopic("lWindows", QStringLiteral("Ventanas"), 84);
    lRun = makeTopic("lRun", QStringLiteral("Run"), 130);
    lScan = makeTopic("lScan", QStringLiteral("Scan Red"), 170);

    // The last two numbers are top and least height; fitTexts() keeps the top and may raise the
    // height.
    mFile = makeText("mFile", FileLines, 7, 209);
    mConfig = makeText("mConfig", ConfigLines, 53, 196);
    mWindows = makeText("mWindows", WindowsLines, 83, 89);
    mRun = makeText("mRun", RunLines, 129, 32);
    mScanRed = makeText("mScanRed", ScanLines, 169, 24);
    for (auto [text, topic] :
         {std::pair{mFile, lArchivo}, std::pair{mConfig, lConfig}, std::pair{mWindows, lWindows},
          std::pair{mRun, lRun}, std::pair{mScanRed, lScan}}) {
        text->setAccessibleName(topic->text());
    }
    // Needs all the boxes with their fonts and texts in place, since it measures every one of them
    // to find the common width.
    fitTexts();
    hideTopics();
}

void TfmHelp::fitTexts()
{
    // Every box as wide as the widest line of any (they share one column), each as high as its
    // lines; the design's sizes are the least they get.
    const QList<QPlainTextEdit *> boxes{mFile, mConfig, mWindows, mRun, mScanRed};
    int width = TextWidth;
    QList<int> heights;
    for (const QPlainTextEdit *box : boxes) {
        const QFontMetricsF metrics(box->font());
        // Border and document margin on both sides: with the line width 1 and margin 2 set in
        // makeText() this is 2 * 1 + 2 * 2 = 6 px, used for the width and the height alike.
        const qreal frame = 2 * box->frameWidth() + 2 * box->document()->documentMargin();
        const QStringList lines = box->toPlainText().split(u'\n');
        qreal widest = 0;
        for (const QString &line : lines) {
            widest = qMax(widest, metrics.horizontalAdvance(line));
        }
        // Starts from the design's 233 px and only grows: a widest line of 240.3 px gives 240.3 +
        // 6 + 2 = 248.3, rounded up to 249.
        width = qMax(width, qCeil(widest + frame + 2)); // the cursor's width and rounding
        // box->height() is still the design height from makeText(). The 15 lines of mFile at 13 px
        // need 15 * 13 + 6 = 201 px, so 209 stays; at 14 px they need 216 and the box grows.
        heights << qMax(box->height(), qCeil(lines.size() * metrics.lineSpacing() + frame));
    }
    int bottom = 0;
    for (int i = 0; i < boxes.size(); ++i) {
        // A second pass, because the common width is known only after the last box has been
        // measured.
        boxes[i]->setGeometry(TextLeft, boxes[i]->y(), width, heights[i]);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: mConfig at its
        // design size gives 248 + 1 = 249.
        bottom = qMax(bottom, boxes[i]->geometry().bottom() + 1);
    }
    // With nothing enlarged this comes to 128 + 233 + 12 = 373 by 249 + 16 = 265, the design size.
    // The size is fixed, so it has to hold the largest text even while no topic is shown.
    setFixedSize(qMax(ClientWidth, TextLeft + width + RightMargin),
                 qMax(ClientHeight, bottom + BottomMargin));
}

QLabel *TfmHelp::makeTopic(const char *name, const QString &caption, int top)
{
    auto *label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    QFont font;
    font.setFamilies(UiFamilies);
    font.setPixelSize(19);
    font.setUnderline(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    pal.setColor(QPalette::Window, Qt::white);
    label->setPalette(pal);
    label->setAutoFillBackground(true);
    label->setCursor(Qt::WhatsThisCursor);
    label->adjustSize();
    label->move(TopicLeft, top);
    // A QLabel has no click signal; its presses and releases are watched in eventFilter() instead.
    label->installEventFilter(this);
    return label;
}

QPlainTextEdit *TfmHelp::makeText(const char *name, const QStringList &lines, int top, int height)
{
    auto *box = new QPlainTextEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(TextLeft, top, TextWidth, height);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::ClickFocus);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Scroll bars are off in both directions, so text that did not fit would simply be cut;
    // fitTexts() makes the room.
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setLineWidth(1);
    box->document()->setDocumentMargin(2);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, Cream);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(128, 128, 128)); // the flat border
    box->setPalette(pal);

    QFont font;
    font.setFamilies(UiFamilies);
    font.setPixelSize(11);
    box->setFont(font);
    box->setPlainText(lines.join(QLatin1Char('\n')));
    return box;
}

void TfmHelp::hideTopics()
{
    for (QPlainTextEdit *box : {mFile, mConfig, mWindows, mRun, mScanRed}) {
        box->hide();
    }
}

void TfmHelp::showTopic(QPlainTextEdit *box)
{
    hideTopics();
    // Back to the first line, in case the operator moved the cursor or scrolled when the topic was
    // last open.
    box->moveCursor(QTextCursor::Start);
    box->show();
}

void TfmHelp::FormShow()
{
    hideTopics();
}

void TfmHelp::FormClick()
{
    hideTopics();
}

void TfmHelp::lArchivoClick()
{
    showTopic(mFile);
}

void TfmHelp::lConfigClick()
{
    showTopic(mConfig);
}

void TfmHelp::lWindowsClick()
{
    showTopic(mWindows);
}

void TfmHelp::lRunClick()
{
    showTopic(mRun);
}

void TfmHelp::lScanClick()
{
    showTopic(mScanRed);
}

void TfmHelp::FormDeactivate()
{
    close();
}

bool TfmHelp::event(QEvent *event)
{
    // The visibility test keeps a deactivation that arrives while the window is already hidden
    // from closing it a second time.
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        FormDeactivate();
    }
    return QWidget::event(event);
}

bool TfmHelp::eventFilter(QObject *watched, QEvent *event)
{
    // A press on a topic belongs to the topic, not to the background behind it.
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QLabel *>(watched)) {
        // Swallowed for every mouse button. Without this the label would pass the press to the
        // window, m_backgroundPressed would be set and the release could count as a background
        // click.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *label = qobject_cast<QLabel *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A click counts on release, and only with the left button inside the label; dragging off
        // the label before letting go cancels it.
        if (label && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            if (label == lArchivo) {
                lArchivoClick();
            } else if (label == lConfig) {
                lConfigClick();
            } else if (label == lWindows) {
                lWindowsClick();
            } else if (label == lRun) {
                lRunClick();
            } else if (label == lScan) {
                lScanClick();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmHelp::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, for example after the window was minimised;
    // place and open topic are then left as they were.
    if (!event->spontaneous()) {
        centreOnOwner(this);
        FormShow();
    }
    QWidget::showEvent(event);
}

void TfmHelp::mousePressEvent(QMouseEvent *event)
{
    // Remembers that the press began on the background. mouseReleaseEvent() needs this to tell a
    // whole click from a release whose press went elsewhere.
    m_backgroundPressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TfmHelp::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_backgroundPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        FormClick();
    }
    // Cleared after any release, so one press can hide the topics at most once.
    m_backgroundPressed = false;
    QWidget::mouseReleaseEvent(event);
}
