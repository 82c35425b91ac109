#include "CKRVWizardSupport.h"

#include "gui/res/CKRVIcons.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWizard>
#include <QWizardPage>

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

namespace CKRVWizardSupport {

void ApplyLook(QWizard *wizard)
{
    EnsureArtwork();
    wizard->setWizardStyle(QWizard::ModernStyle);
    wizard->setOption(QWizard::NoBackButtonOnStartPage, true);
    wizard->setPixmap(QWizard::LogoPixmap, CKRVIcons::Pixmap(QStringLiteral("wizard-header"), 49));
    wizard->setWindowIcon(CKRVIcons::Icon(QStringLiteral("wizard-header")));
}

void MakeExteriorPage(QWizardPage *page)
{
    EnsureArtwork();
    page->setPixmap(QWizard::WatermarkPixmap,
                    CKRVIcons::Icon(QStringLiteral("wizard-watermark")).pixmap(QSize(164, 434)));
}

void Refuse(QWidget *parent, const QString &message, QWidget *focus)
{
    QMessageBox::warning(parent, QGuiApplication::applicationDisplayName(), message);
    if (focus)
        focus->setFocus();
}

} // namespace CKRVWizardSupport
