/*
 * Wraps tooltip text in an HTML table with an info icon beside it and sets the result on a widget
 * and on all of its descendants.
 */
#include "CKRVToolTip.h"

#include <QWidget>

namespace CKRVToolTip {

QString Html(const QString &text)
{
    // qrc: is the form QTextDocument resolves for resource images.
    return QStringLiteral("<table cellspacing=\"4\"><tr>"
                          "<td valign=\"top\"><img src=\"qrc:/icons/info.svg\" width=\"24\" height=\"24\"></td>"
                          "<td valign=\"middle\"><p style=\"white-space:pre\">%1</p></td>"
                          "</tr></table>")
        .arg(text);
}

void Set(QWidget *widget, const QString &text)
{
    const QString html = Html(text);
    widget->setToolTip(html);
    // Children get the same tip, so hovering over an inner part shows it too.
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setToolTip(html);
}

} // namespace CKRVToolTip
