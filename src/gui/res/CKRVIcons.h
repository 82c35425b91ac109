#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The one accessor of dorvex's artwork (SVG files under :/icons/).
namespace CKRVIcons {
// An icon by its base name, e.g. Icon("dorvex") for :/icons/dorvex.svg.
QIcon Icon(const QString &name);
// The same rendered at size x size pixels.
QPixmap Pixmap(const QString &name, int size);
} // namespace CKRVIcons
