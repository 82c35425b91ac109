#include "CKRVIcons.h"

#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: nothing would pull them into a
// program unless they are registered by hand.
static void RegisterResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(dorvex);
        return true;
    }();
    Q_UNUSED(once);
}

namespace CKRVIcons {

static QString PathOf(const QString &name)
{
    RegisterResources();
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QIcon Icon(const QString &name)
{
    return QIcon(PathOf(name));
}

QPixmap Pixmap(const QString &name, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(PathOf(name));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

} // namespace CKRVIcons
