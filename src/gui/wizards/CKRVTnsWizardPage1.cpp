/*
 * Builds the welcome page of the tnsnames wizard. It is an exterior-styled page with three
 * word-wrapped labels stacked vertically, and it holds no state.
 */
#include "CKRVTnsWizardPage1.h"

#include "CKRVWizardSupport.h"

#include <QLabel>
#include <QVBoxLayout>

CKRVTnsWizardPage1::CKRVTnsWizardPage1(QWidget *parent) : QWizardPage(parent)
{
    setObjectName(QStringLiteral("tnsWelcomePage"));
    setTitle(tr("Welcome to bulk wizard for tnsnames."));
    CKRVWizardSupport::MakeExteriorPage(this);
    auto *layout = new QVBoxLayout(this);
    for (const QString &text :
         {tr("This wizard will guide you through the steps so you can easily add a lot of databases from "
             "tnsnames.ora in a few easy steps."),
          tr("On the next pages you will have to choose a valid tnsnames.ora, choose which databases you "
             "want to "
             "add and fill in some default options."),
          tr("When finished, the databases will automatically appear on your database monitor list.")}) {
        auto *label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // The stretch absorbs the extra height, so the labels stay grouped at the top of the page.
    layout->addStretch();
}
