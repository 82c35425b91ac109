#include "CKRVToolTip.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QWidget>

// The artwork is compiled into a static library; nothing else references
// its resource object, so the linker would leave it out unless asked for.
static void EnsureArtwork()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(dorvex);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace CKRVToolTip {

QString Html(const QString &text)
{
    EnsureArtwork();
    // QTextDocument resolves resource images by their ":/" path, not "qrc:".
    return QStringLiteral("<table cellspacing=\"4\"><tr>"
                          "<td valign=\"top\"><img src=\":/icons/info.svg\" width=\"24\" height=\"24\"></td>"
                          "<td valign=\"middle\"><p style=\"white-space:pre\">%1</p></td>"
                          "</tr></table>")
        .arg(text);
}

void Set(QWidget *widget, const QString &text)
{
    const QString html = Html(text);
    widget->setToolTip(html);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->setToolTip(html);
}

QLineEdit *AddEdit(QFormLayout *form, const QString &label, const char *objectName, const QString &tip)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QLatin1String(objectName));
    Set(edit, tip);
    form->addRow(label, edit);
    return edit;
}

} // namespace CKRVToolTip
