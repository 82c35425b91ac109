#pragma once

#include "core/folder/CKRVFolderSettings.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

// Adds or edits one notification channel of the Notifications page. OK
// refuses a name that is taken or malformed and URLs that are not http or
// https, with the field in focus.
class CKRVChannelDlg : public QDialog {
    Q_OBJECT
public:
    // taken: the names of the other channels.
    CKRVChannelDlg(const CKRVFolderSettings::Channel &channel, const QStringList &taken,
                   QWidget *parent = nullptr);

    CKRVFolderSettings::Channel Channel() const { return m_channel; }
    void accept() override;

private:
    void UpdateControls();
    bool Refuse(QWidget *field, const QString &message);

    CKRVFolderSettings::Channel m_channel;
    QStringList m_taken;
    QLineEdit *m_nameEdit = nullptr;
    QComboBox *m_typeCombo = nullptr;
    QLineEdit *m_urlsEdit = nullptr;
    QComboBox *m_formatCombo = nullptr;
    QLineEdit *m_secretEdit = nullptr;
};
