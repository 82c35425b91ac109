#pragma once

#include "core/folder/CKRVFolderSettings.h"

#include <QWidget>

class QPushButton;
class QTreeWidget;

// The Options dialog's "Notifications" page: the channels of the .dvx
// folder, with add, edit, remove and test. Changes are kept until Save (the
// dialog's OK); a test sends what the dialog shows.
class CKRVNotificationsPage : public QWidget {
    Q_OBJECT
public:
    explicit CKRVNotificationsPage(QWidget *parent = nullptr);

    // Reads the channels of folder.
    void Load(const QString &folder);
    // Writes them when they were changed; false and error set when the file
    // could not be written.
    bool Save(QString *error);

private:
    void Fill();
    void UpdateButtons();
    void AddChannel();
    void EditChannel();
    void RemoveChannel();
    void TestChannel();
    int Current() const;
    QStringList NamesBut(int index) const;

    QString m_folder;
    CKRVFolderSettings m_settings;
    bool m_changed = false;
    QTreeWidget *m_list = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_testButton = nullptr;
};
