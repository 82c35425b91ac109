#pragma once

#include <QWizardPage>

class CKRVCheckList;

// Every stored database, to tick for the change. Built once per run.
class CKRVBulkWizardPage2 : public QWizardPage {
    Q_OBJECT
public:
    enum Column { ColDescription, ColDatabase, ColHostName };

    explicit CKRVBulkWizardPage2(QWidget *parent = nullptr);

    // Rows carry the full path of the file they were read from.
    CKRVCheckList *EntryList() const { return m_entryList; }

    void initializePage() override;

private:
    CKRVCheckList *m_entryList;
    bool m_listFilled = false;
};
