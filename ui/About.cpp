/*
 * Builds the About window from two fixed parts, a painted banner above a read-only note, and sizes
 * it once in the constructor to fit the note's font. The banner draws the application's name and
 * version at paint time, so they are read from QCoreApplication and not stored. After that the
 * window only reacts to events: it centres itself when the program shows it and closes when it
 * loses activation.
 */
#include "ui/About.h"

#include "ui/widgets/Icons.h"
#include "ui/widgets/Placement.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>
#include <QSvgRenderer>
#include <QTextEdit>

namespace {

// Smallest size of the window's contents; the note gets the 168 - 89 = 79 pixels under the banner.
constexpr int ClientWidth = 394;
constexpr int ClientHeight = 168;
constexpr int BannerHeight = 89;

// The breaks are fixed here: the note does not wrap, and the widest of these lines can widen the
// window.
const QStringList InfoLines = {
    QStringLiteral("Este programa ha sido desarrollado por "),
    QStringLiteral("Vardeluz, para registrar datos"),
    QStringLiteral("de equipos con conección RS232 o RS485."),
};

// The drawing with the product name and version written over it, so both always match the
// build rather than a picture made once.
class AboutBanner : public QWidget
{
public:
    explicit AboutBanner(QWidget *parent)
        : QWidget(parent)
        , m_art(QStringLiteral(":/icons/banner.svg"))
    {
        // Fills the whole banner without distortion. What sticks out on the longer side is cut off
        // by the clip set in paintEvent().
        m_art.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setClipRect(rect());
        if (m_art.isValid()) {
            m_art.render(&p, QRectF(rect()));
        } else {
            // A plain blue ground when the drawing cannot be loaded, so that the white text stays
            // readable.
            p.fillRect(rect(), QColor(13, 59, 122));
        }

        const QString name = QCoreApplication::applicationName();
        const QString version = QCoreApplication::applicationVersion();
        // Proportional, so the text keeps its place over the drawing when the window is wider: 75
        // pixels at a width of 394.
        const int left = qRound(width() * 0.19);

        QFont big = font();
        big.setPixelSize(34);
        big.setBold(true);
        big.setLetterSpacing(QFont::PercentageSpacing, 104);
        QFont small = font();
        small.setPixelSize(13);

        // Baseline of the name, raised to make room when a version follows. At a height of 89 it
        // is 56 alone, or 48 with the version's baseline at 70.
        const int nameBase = version.isEmpty() ? height() / 2 + 12 : height() / 2 + 4;
        p.setFont(big);
        // A translucent shadow, drawn first so that the white name lies on top of it.
        p.setPen(QColor(0, 0, 0, 70));
        p.drawText(QPoint(left + 1, nameBase + 2), name);
        p.setPen(Qt::white);
        p.drawText(QPoint(left, nameBase), name);
        if (!version.isEmpty()) {
            p.setFont(small);
            p.setPen(QColor(187, 222, 251));
            p.drawText(QPoint(left + 2, nameBase + 22), QStringLiteral("Versión %1").arg(version));
        }
    }

private:
    QSvgRenderer m_art;
};

} // namespace

// CustomizeWindowHint turns off the default decorations, leaving just the title, system menu and
// close button listed here.
TfmAbout::TfmAbout(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("Acerca de Kelvimon ..."));
    setWindowIcon(applicationIcon());

    m_banner = new AboutBanner(this);
    m_banner->setObjectName(QStringLiteral("banner"));

    m_info = new QTextEdit(this);
    m_info->setObjectName(QStringLiteral("info"));
    m_info->setAccessibleName(QStringLiteral("Acerca de Kelvimon"));
    m_info->setFrameStyle(QFrame::NoFrame);
    m_info->setReadOnly(true);
    // The Tab key passes the note by, while a click still lets the user select and copy text.
    m_info->setFocusPolicy(Qt::ClickFocus);
    m_info->setLineWrapMode(QTextEdit::NoWrap);
    m_info->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_info->setAcceptRichText(false);
    QPalette pal = m_info->palette();
    // Takes the tooltip colours from the palette in use, so background and text stay a matching
    // pair under any theme.
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    m_info->setPalette(pal);

    // Families are tried in order and the first one installed is used, so the text width differs
    // between machines; the size is measured below for that reason.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    font.setPixelSize(19);
    const qreal margin = 6;
    // Set explicitly because the size calculation below adds this same margin on both sides.
    m_info->document()->setDocumentMargin(margin);
    m_info->setFont(font);
    QTextOption centred = m_info->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    m_info->document()->setDefaultTextOption(centred);
    m_info->setPlainText(InfoLines.join(QLatin1Char('\n')));

    // As wide and high as the note needs in the face at hand, the design's size at least; the
    // banner spans the width.
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &line : InfoLines) {
        widest = qMax(widest, metrics.horizontalAdvance(line));
    }
    // Two spare pixels keep rounding from clipping the text. A widest line of 400.3 gives 414.3,
    // so 415; a narrow one stays at 394.
    const int width = qMax(ClientWidth, qCeil(widest + 2 * margin + 2));
    // Three lines spaced at 23 need 69 + 12 = 81 pixels and exceed the minimum of 79; spaced at 22
    // they need 78 and the minimum holds.
    const int noteHeight = qMax(ClientHeight - BannerHeight,
                                qCeil(InfoLines.size() * metrics.lineSpacing() + 2 * margin));
    // No layout is used: as the size cannot change, placing both children once is enough.
    setFixedSize(width, BannerHeight + noteHeight);
    m_banner->setGeometry(0, 0, width, BannerHeight);
    m_info->setGeometry(0, BannerHeight, width, noteHeight);
}

void TfmAbout::FormDeactivate()
{
    close();
}

// The visibility check keeps a window that is already hidden, and loses activation because of it,
// from being closed a second time. The event still goes on to QWidget.
bool TfmAbout::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && isVisible()) {
        FormDeactivate();
    }
    return QWidget::event(event);
}

void TfmAbout::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window. Skipping them leaves the window where the user moved it.
    if (!event->spontaneous()) {
        centreOnOwner(this);
    }
    QWidget::showEvent(event);
}
