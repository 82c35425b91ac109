#pragma once

#include "core/maint/CKRVMaintWindow.h"

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;
class QTimer;
class QTreeWidget;

// Plans a maintenance window for the selected database, every database on
// its host or the whole folder: for a time from now, until a date and time,
// every week or every month, in a time zone (the machine's by default). OK
// stores it in the folder's settings, where every monitor of the folder
// reads it; a window that cannot be kept is refused with the field in
// focus.
class CKRVMaintDlg : public QDialog {
    Q_OBJECT
public:
    enum When { ForDuration, UntilTime, Weekly, Monthly };

    // description and host: the selected database and its host, empty
    // when there is none (the window then covers the whole folder).
    CKRVMaintDlg(const QString &folder, const QString &description, const QString &host,
                 QWidget *parent = nullptr);

    // The window OK stored.
    const CKRVMaintWindow &Window() const { return m_window; }
    void accept() override;

private:
    // The window the fields describe, at now; nullopt after refusing it.
    std::optional<CKRVMaintWindow> FromFields(const QDateTime &now);
    bool Refuse(QWidget *field, const QString &message);
    void UpdateControls();

    QString m_folder;
    QString m_description;
    QString m_host;
    CKRVMaintWindow m_window;
    QRadioButton *m_databaseRadio = nullptr;
    QRadioButton *m_hostRadio = nullptr;
    QRadioButton *m_allRadio = nullptr;
    QComboBox *m_whenCombo = nullptr;
    QStackedWidget *m_whenStack = nullptr;
    QSpinBox *m_forSpin = nullptr;
    QComboBox *m_forUnitCombo = nullptr;
    QDateTimeEdit *m_untilEdit = nullptr;
    QCheckBox *m_dayChecks[7] = {};
    QSpinBox *m_monthDaySpin = nullptr;
    QWidget *m_repeatRow = nullptr;
    QTimeEdit *m_atEdit = nullptr;
    QSpinBox *m_durationSpin = nullptr;
    QComboBox *m_durationUnitCombo = nullptr;
    QComboBox *m_zoneCombo = nullptr;
    QLineEdit *m_commentEdit = nullptr;
};

// The folder's maintenance windows, one row each: id, what it covers, when
// it holds, its current or next start and end, comment, author and whether
// it is in force now. New opens CKRVMaintDlg; Remove forgets the selected
// window; End now ends a one-off window in force. The rows are read from
// the folder again after each change and every half minute, so a window
// added by dorvexctl shows too.
class CKRVMaintListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column {
        ColId,
        ColScope,
        ColSchedule,
        ColStart,
        ColEnd,
        ColComment,
        ColAuthor,
        ColActive,
        ColCount
    };

    CKRVMaintListDlg(const QString &folder, const QString &description, const QString &host,
                     QWidget *parent = nullptr);

    void Reload();

private:
    QString SelectedId() const;
    void UpdateButtons();
    void OnNew();
    void OnRemove();
    void OnEnd();
    void ShowError(const QString &message);

    QString m_folder;
    QString m_description;
    QString m_host;
    QTreeWidget *m_list = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_endButton = nullptr;
    QTimer *m_reloadTimer = nullptr;
};
