#include "ui/widgets/LedLabel.h"
#include "ui/widgets/RepaintThrottle.h"

#include <QCoreApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>

#include <cmath>

namespace {

enum Segment : int {
    SegA = 1 << 0, // top
    SegB = 1 << 1, // upper right
    SegC = 1 << 2, // lower right
    SegD = 1 << 3, // bottom
    SegE = 1 << 4, // lower left
    SegF = 1 << 5, // upper left
    SegG = 1 << 6, // middle
};

constexpr int Digits[10] = {
    SegA | SegB | SegC | SegD | SegE | SegF,        // 0
    SegB | SegC,                                    // 1
    SegA | SegB | SegD | SegE | SegG,               // 2
    SegA | SegB | SegC | SegD | SegG,               // 3
    SegB | SegC | SegF | SegG,                      // 4
    SegA | SegC | SegD | SegF | SegG,               // 5
    SegA | SegC | SegD | SegE | SegF | SegG,        // 6
    SegA | SegB | SegC,                             // 7
    SegA | SegB | SegC | SegD | SegE | SegF | SegG, // 8
    SegA | SegB | SegC | SegD | SegF | SegG,        // 9
};

constexpr qreal Slant = 0.08;

// A segment as a pointed bar between two points of its centre line.
QPolygonF bar(QPointF from, QPointF to, qreal thick)
{
    const qreal h = thick / 2.0;
    if (qFuzzyCompare(from.y(), to.y())) {
        return QPolygonF({from,
                          {from.x() + h, from.y() - h},
                          {to.x() - h, to.y() - h},
                          to,
                          {to.x() - h, to.y() + h},
                          {from.x() + h, from.y() + h}});
    }
    return QPolygonF({from,
                      {from.x() + h, from.y() + h},
                      {to.x() + h, to.y() - h},
                      to,
                      {to.x() - h, to.y() - h},
                      {from.x() - h, from.y() + h}});
}

// Draws the segments in `mask` of one digit centred at the origin, `w` by `h`.
void drawDigit(QPainter &p, int mask, qreal w, qreal h, const QBrush &brush)
{
    const qreal t = qMax(1.5, w * 0.19);
    const qreal gap = qMax(0.6, t * 0.12);
    const qreal l = -w / 2.0 + t / 2.0;
    const qreal r = w / 2.0 - t / 2.0;
    const qreal top = -h / 2.0 + t / 2.0;
    const qreal bottom = h / 2.0 - t / 2.0;
    const qreal mid = 0.0;
    const QPolygonF segs[7] = {
        bar({l + gap, top}, {r - gap, top}, t),       // a
        bar({r, top + gap}, {r, mid - gap}, t),       // b
        bar({r, mid + gap}, {r, bottom - gap}, t),    // c
        bar({l + gap, bottom}, {r - gap, bottom}, t), // d
        bar({l, mid + gap}, {l, bottom - gap}, t),    // e
        bar({l, top + gap}, {l, mid - gap}, t),       // f
        bar({l + gap, mid}, {r - gap, mid}, t),       // g
    };
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    for (int s = 0; s < 7; ++s) {
        if (mask & (1 << s)) {
            p.drawPolygon(segs[s]);
        }
    }
}

// The displays' frames and digits, drawn once and copied since: a reading changes a few cells,
// and drawing their segments anew cost most of a repaint. Shared, as the controllers' displays
// are alike; each key holds all a picture depends on, so none is ever out of date.
struct Face
{
    QSize size;
    int dpr; // per cent
    QRgb window;
    QRgb background;
    bool operator==(const Face &) const = default;
};

struct Cell
{
    QSize size;
    int dpr; // per cent
    QRgb lit;
    QRgb dim;
    int cells;
    int place;
    int mask;
    bool operator==(const Cell &) const = default;
};

size_t qHash(const Face &k, size_t seed = 0)
{
    return qHashMulti(seed, k.size.width(), k.size.height(), k.dpr, k.window, k.background);
}

size_t qHash(const Cell &k, size_t seed = 0)
{
    return qHashMulti(seed, k.size.width(), k.size.height(), k.dpr, k.lit, k.dim, k.cells, k.place,
                      k.mask);
}

// Goes with the application object, so no picture outlives it.
class Pictures : public QObject
{
public:
    using QObject::QObject;
    // Far more than a station's displays need; a display cycling through many texts and sizes
    // cannot grow it without bound.
    static constexpr qsizetype Most = 2048;

    QHash<Face, QPixmap> faces;
    QHash<Cell, QPixmap> cells;

    template<typename Key> static QPixmap &slot(QHash<Key, QPixmap> &hash, const Key &key)
    {
        if (hash.size() >= Most && !hash.contains(key)) {
            hash.clear();
        }
        return hash[key];
    }
};

Pictures &pictures()
{
    static QPointer<Pictures> shared;
    if (!shared) {
        shared = new Pictures(QCoreApplication::instance());
    }
    return *shared;
}

} // namespace

LedLabel::LedLabel(QWidget *parent)
    : LedLabel(QString(), parent)
{}

LedLabel::LedLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_lit(255, 48, 32)
    , m_dim(58, 16, 12)
    , m_background(22, 8, 8)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LedLabel::setText(const QString &text)
{
    if (m_text != text) {
        m_text = text;
        setAccessibleName(text); // a screen reader speaks what is shown
        RepaintThrottle::update(this);
    }
}

void LedLabel::setLitColor(const QColor &color)
{
    m_lit = color;
    update();
}

void LedLabel::setDimColor(const QColor &color)
{
    m_dim = color;
    update();
}

void LedLabel::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

int LedLabel::segmentsOf(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u >= u'0' && u <= u'9') {
        return Digits[u - u'0'];
    }
    switch (u) {
    case u'-':
        return SegG;
    case u'H':
        return SegB | SegC | SegE | SegF | SegG;
    case u'i':
        return SegC;
    case u'L':
        return SegD | SegE | SegF;
    case u'o':
        return SegC | SegD | SegE | SegG;
    case u'D': // drawn as a lower-case d, which a display cannot confuse with 0
        return SegB | SegC | SegD | SegE | SegG;
    case u'e':
        return SegA | SegB | SegD | SegE | SegF | SegG;
    case u's':
    case u'S':
        return Digits[5];
    case u'c':
        return SegD | SegE | SegG;
    case u'E':
        return SegA | SegD | SegE | SegF | SegG;
    default:
        return 0;
    }
}

QSize LedLabel::sizeHint() const
{
    return {88, 34};
}

QSize LedLabel::minimumSizeHint() const
{
    return {32, 14};
}

void LedLabel::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    const int dprKey = qRound(dpr * 100);
    const QColor window = palette().color(QPalette::Window);
    QPixmap &face =
        Pictures::slot(pictures().faces, Face{size(), dprKey, window.rgba(), m_background.rgba()});
    if (face.isNull()) {
        face = QPixmap(size() * dpr);
        face.setDevicePixelRatio(dpr);
        QPainter f(&face);
        // Painted whole, corners included, so a new reading repaints this label and nothing
        // beneath.
        f.fillRect(rect(), window);
        f.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        f.setPen(QPen(m_background.lighter(250), 1.0));
        f.setBrush(m_background);
        f.drawRoundedRect(frame, 3, 3);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, face);

    const int n = qMax<int>(Cells, m_text.size());
    const qreal padX = qMax(3.0, height() * 0.12);
    const qreal padY = qMax(3.0, height() * 0.14);
    const QRectF area = QRectF(rect()).adjusted(padX, padY, -padX, -padY);
    if (area.width() <= 0 || area.height() <= 0) {
        return;
    }
    const qreal cell = area.width() / n;
    // A digit keeps its proportions while it fits its cell; narrow cells make it slimmer.
    const qreal dh = area.height();
    const qreal dw = qMin(cell * 0.78, dh * 0.56);
    const int first = n - int(m_text.size());
    const QColor lit = isEnabled() ? m_lit : m_lit.darker(160);
    // What a cell's ink can cover around its centre: the slant and the edge's smoothing.
    const qreal reachX = dw / 2.0 + Slant * dh / 2.0 + 2.0;
    const qreal reachY = dh / 2.0 + 2.0;

    for (int i = 0; i < n; ++i) {
        const int mask = i >= first ? segmentsOf(m_text.at(i - first)) : 0;
        const QPointF centre(area.left() + cell * (i + 0.5), area.center().y());
        // On whole device pixels, so the copy lands where the digit would have been drawn.
        const int left = int(std::floor((centre.x() - reachX) * dpr));
        const int top = int(std::floor((centre.y() - reachY) * dpr));
        const QPointF origin(left / dpr, top / dpr);
        QPixmap &picture = Pictures::slot(
            pictures().cells, Cell{size(), dprKey, lit.rgba(), m_dim.rgba(), n, i, mask});
        if (picture.isNull()) {
            picture = QPixmap(int(std::ceil((centre.x() + reachX) * dpr)) - left,
                              int(std::ceil((centre.y() + reachY) * dpr)) - top);
            picture.setDevicePixelRatio(dpr);
            picture.fill(Qt::transparent);
            QPainter c(&picture);
            c.setRenderHint(QPainter::Antialiasing);
            c.translate(centre - origin);
            c.setTransform(QTransform().shear(-Slant, 0), true);
            if (m_dim.alpha() > 0) {
                drawDigit(c, 0x7F & ~mask, dw, dh, QBrush(m_dim));
            }
            drawDigit(c, mask, dw, dh, QBrush(lit));
        }
        p.drawPixmap(origin, picture);
    }
}
