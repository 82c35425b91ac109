#pragma once

#include <QStringList>
#include <QWizard>

class CKRVCheckList;
class CKRVTnsWizardPage1;
class CKRVTnsWizardPage2;
class CKRVTnsWizardPage3;
class CKRVTnsWizardPage4;
class CKRVTnsWizardPage5;

// Adds many databases from a tnsnames.ora in one go: the file, the entries
// to monitor, the values they share, then one .dvx record per ticked entry.
class CKRVTnsWizard : public QWizard {
    Q_OBJECT
public:
    enum PageId { WelcomePage, FilePage, EntriesPage, DefaultsPage, FinishPage };

    explicit CKRVTnsWizard(QWidget *parent = nullptr);

    // The file chosen on the file page, as last handed over by it.
    QString TnsFilePath() const { return m_tnsFilePath; }
    void SetTnsFilePath(const QString &path) { m_tnsFilePath = path; }
    CKRVCheckList *EntryList() const;

    CKRVTnsWizardPage2 *FilePageWidget() const { return m_page2; }
    CKRVTnsWizardPage3 *EntriesPageWidget() const { return m_page3; }
    CKRVTnsWizardPage4 *DefaultsPageWidget() const { return m_page4; }
    CKRVTnsWizardPage5 *FinishPageWidget() const { return m_page5; }

    // Finish: writes the records, then closes.
    void accept() override;

signals:
    // Finish has written its records (descriptions as stored, possibly
    // none); the monitor view should pick up the new files.
    void recordsWritten(const QStringList &descriptions);

private:
    QString m_tnsFilePath;
    CKRVTnsWizardPage1 *m_page1;
    CKRVTnsWizardPage2 *m_page2;
    CKRVTnsWizardPage3 *m_page3;
    CKRVTnsWizardPage4 *m_page4;
    CKRVTnsWizardPage5 *m_page5;
};
