#include "CKRVIcons.h"

#include <QFile>
#include <QHash>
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

static QPixmap Render(const QString &path, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter);
    }
    return pixmap;
}

QIcon Icon(const QString &name)
{
    // Icons are asked for on every repaint of the list; build each once.
    static QHash<QString, QIcon> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    // Some pictures have a drawing of their own for 16 pixels, where the
    // scaled-down large one would blur its small badge.
    const QString small = QStringLiteral(":/icons/16/%1.svg").arg(name);
    QIcon icon;
    if (QFile::exists(small)) {
        icon.addPixmap(Render(small, 16));
        for (int size : {24, 32, 48, 64})
            icon.addPixmap(Render(PathOf(name), size));
    } else {
        icon = QIcon(PathOf(name));
    }
    cache.insert(name, icon);
    return icon;
}

QPixmap Pixmap(const QString &name, int size)
{
    const QString small = QStringLiteral(":/icons/16/%1.svg").arg(name);
    return Render(size == 16 && QFile::exists(small) ? small : PathOf(name), size);
}

} // namespace CKRVIcons
