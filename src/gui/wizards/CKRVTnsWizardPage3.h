#pragma once

#include <QWizardPage>

class CKRVCheckList;
class QLabel;

// The entries of the chosen file, to tick for monitoring. Entries whose
// connect identifier is already monitored are marked and left out of
// "Select All", so that running the wizard again does not double them.
class CKRVTnsWizardPage3 : public QWizardPage {
    Q_OBJECT
public:
    enum Column { ColDescription, ColTnsName, ColHostName, ColMonitoredAs };

    explicit CKRVTnsWizardPage3(QWidget *parent = nullptr);

    CKRVCheckList *EntryList() const { return m_entryList; }
    QString LastReadPath() const { return m_lastReadPath; }

    void initializePage() override;

private:
    void Fill(const QString &path);

    CKRVCheckList *m_entryList;
    QLabel *m_problemsLabel;
    QString m_lastReadPath;
};
