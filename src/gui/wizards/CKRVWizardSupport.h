#pragma once

#include <QString>

class QWidget;
class QWizard;
class QWizardPage;

// What the tnsnames and bulk update wizards share.
namespace CKRVWizardSupport {

// Modern style with dorvex's header picture on the interior pages.
void ApplyLook(QWizard *wizard);
// The watermark of the welcome and finish pages, which have no header.
void MakeExteriorPage(QWizardPage *page);

// A mistake of the user: a modal box with the application's title.
void Refuse(QWidget *parent, const QString &message, QWidget *focus = nullptr);

} // namespace CKRVWizardSupport
