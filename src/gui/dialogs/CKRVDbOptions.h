#pragma once

#include "core/storage/DatabaseFacts.h"

#include <QDialog>

class CKRVDbProperties;
class QTabWidget;

// The property sheet of one monitored database: its connect information
// and its mail recipients. OK saves the record (and stays open when the
// page refuses); Cancel writes nothing. There is no Apply.
class CKRVDbOptions : public QDialog {
    Q_OBJECT
public:
    explicit CKRVDbOptions(const QString &caption, QWidget *parent = nullptr);

    CKRVDbProperties *PropertiesPage() const { return m_propertiesPage; }
    // Adds the History tab of a stored database, read from historyPath
    // under its file name; its header says what answered the last
    // successful check.
    void AddHistoryPage(const QString &historyPath, const QString &fileName, const QString &description,
                        const DatabaseFacts &lastSeen = DatabaseFacts());

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTabWidget *m_tabs = nullptr;
    CKRVDbProperties *m_propertiesPage = nullptr;
    bool m_initialised = false;
};
