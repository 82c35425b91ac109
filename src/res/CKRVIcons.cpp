#include "CKRVIcons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace CKRVIcons {

static QString PathOf(const QString &name)
{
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
