#pragma once

#include <QStringList>
#include <QWizard>

class CKRVBulkWizardPage1;
class CKRVBulkWizardPage2;
class CKRVBulkWizardPage3;
class CKRVBulkWizardPage4;
class CKRVCheckList;

// Changes user name, password, interval, lock and recipients of many stored
// databases at once, rewriting each ticked record in place. Recipients are
// added to a record's own unless replaced; an address it has already (in any
// case) is not added twice.
class CKRVBulkWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { WelcomePage, EntriesPage, ValuesPage, FinishPage };

    explicit CKRVBulkWizard(QWidget *parent = nullptr);

    CKRVCheckList *EntryList() const;
    CKRVBulkWizardPage2 *EntriesPageWidget() const { return m_page2; }
    CKRVBulkWizardPage3 *ValuesPageWidget() const { return m_page3; }
    CKRVBulkWizardPage4 *FinishPageWidget() const { return m_page4; }

    // Finish: rewrites the ticked records, then closes.
    void accept() override;

signals:
    // Finish has rewritten these databases' files. Their monitor list
    // entries still hold the old values (user name, password, interval,
    // lock) until they are refreshed from the files.
    void recordsChanged(const QStringList &descriptions);

private:
    CKRVBulkWizardPage1 *m_page1;
    CKRVBulkWizardPage2 *m_page2;
    CKRVBulkWizardPage3 *m_page3;
    CKRVBulkWizardPage4 *m_page4;
};
