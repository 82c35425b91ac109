/*
 * Builds the welcome page of the bulk update wizard. It is an exterior-styled page with three
 * word-wrapped labels stacked vertically, and it holds no state.
 */
#include "CKRVBulkWizardPage1.h"

#include "CKRVWizardSupport.h"

#include <QLabel>
#include <QVBoxLayout>

CKRVBulkWizardPage1::CKRVBulkWizardPage1(QWidget *parent) : QWizardPage(parent)
{
    setObjectName(QStringLiteral("bulkWelcomePage"));
    setTitle(tr("Welcome to bulk update wizard"));
    CKRVWizardSupport::MakeExteriorPage(this);
    auto *layout = new QVBoxLayout(this);
    for (const QString &text :
         {tr("This wizard enables you to set the properties of several databases at once."),
          tr("On the next pages you will have to set the properties which you want to change.\n These "
             "options will "
             "be set for all the databases you have chosen."),
          tr("When finished, the databases will be automatically updated with the new properties.")}) {
        auto *label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The trailing stretch takes the spare height, so the labels stay together at the top instead
    // of spreading down the page.
    layout->addStretch();
}
