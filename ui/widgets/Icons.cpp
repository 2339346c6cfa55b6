#include "ui/widgets/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Q_INIT_RESOURCE expands to a declaration that may not sit inside a namespace.
static void registerIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

const char *const IndexNames[KelvimonIcons::Count] = {
    "new",    "open", "save", "save-as", "export", "print", "exit",
    "config", "run",  "scan", "help",    "about",  "tile",
};

// Rendered once per size rather than left to the SVG icon engine: the engine is a plugin and a
// missing plugin would leave every button blank.
QIcon iconFromSvg(const QString &path)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    QIcon icon;
    for (int side : {16, 20, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

void initKelvimonResources()
{
    registerIconResources();
}

QIcon kelvimonIcon(int index)
{
    if (index < 0 || index >= KelvimonIcons::Count) {
        return {};
    }
    return kelvimonIcon(QString::fromLatin1(IndexNames[index]));
}

QIcon kelvimonIcon(const QString &name)
{
    // Rendering is costly and the status icons are asked for after every transaction.
    static QHash<QString, QIcon> rendered;
    const auto found = rendered.constFind(name);
    if (found != rendered.cend()) {
        return *found;
    }
    const QString path = QStringLiteral(":/icons/%1.svg").arg(name);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || !QFile::exists(path)) {
        return {};
    }
    const QIcon icon = iconFromSvg(path);
    rendered.insert(name, icon);
    return icon;
}

QIcon controllerStatusIcon(int index)
{
    switch (index) {
    case 0:
        return kelvimonIcon(QStringLiteral("ctrl-connected"));
    case 1:
        return kelvimonIcon(QStringLiteral("ctrl-disconnected"));
    default:
        return {};
    }
}

QIcon applicationIcon()
{
    initKelvimonResources(); // windows ask for it first, before any other icon
    return kelvimonIcon(QStringLiteral("kelvimon"));
}
