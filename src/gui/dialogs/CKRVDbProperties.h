#pragma once

#include "core/folder/CKRVFolderSettings.h"
#include "core/storage/CKRVDvxFile.h"

#include <QString>
#include <QWidget>

class CKRVDbMail;
class CKRVIntervalSpin;
class QCheckBox;
class QFormLayout;
class QSpinBox;
class QLineEdit;

// The connect information of one monitored database, and the saving of the
// whole record (this page and its recipients page) to its .dvx file.
// Modes: new (nothing loaded), edit (loaded), copy (loaded to be duplicated
// under a new description).
class CKRVDbProperties : public QWidget {
    Q_OBJECT
public:
    explicit CKRVDbProperties(QWidget *parent = nullptr);

    // Fills the page from the database's file (a path, or a description in
    // the .dvx folder). Throws CKRVFileException when the file cannot be
    // opened; returns the record's Read result (0 or -1).
    int LoadDatabase(const QString &nameOrPath, bool copyMode);
    // Validates, picks the file and writes the record. An edit reads the file
    // again and writes only the fields the user changed on top of it, so a
    // lock or host found while the sheet was open is kept. False keeps the
    // sheet open (a message has been shown and the offending field has focus).
    bool SaveDatabase();
    // The description the record is (or will be) stored under.
    QString GetDescription() const;
    // The file the record was written to (empty before a save).
    QString GetFilePath() const { return m_writtenPath; }

    CKRVDbMail *RecipientsPage() const { return m_recipientsPage; }
    // The first field, for the sheet's initial focus.
    QWidget *FirstField() const;

    // The longest connect identifier the page stores: a full connect
    // descriptor with several addresses fits. A longer one is refused on OK
    // with a message, never cut (the field itself holds up to 32767
    // characters, so that a longer paste shows as too long).
    static constexpr int kMaxDbNameLength = 4096;

private:
    void Refuse(QWidget *field, const QString &message);
    // The Labels field: "team=dba-emea, env=prod". ParseLabels says why a
    // text cannot be taken, or returns empty with out filled.
    static QString LabelsText(const CKRVFolderSettings::Labels &labels);
    static QString ParseLabels(const QString &text, CKRVFolderSettings::Labels &out);
    // Labels are the folder's, kept by description.
    void StoreLabels(const QString &folder, const QString &description,
                     const CKRVFolderSettings::Labels &labels);
    // The record as the user left the page.
    CKRVDvxFile Entered(int interval, bool keepPassword) const;
    // current (the file as it is now) with the fields of entered that the
    // user changed from what was loaded.
    CKRVDvxFile Merged(const CKRVDvxFile &current, const CKRVDvxFile &entered) const;
    // The new file of a new database or a copy: its description made from
    // the database name when that is no usable file name, numbered when the
    // name is taken.
    QString NewFilePath(const QString &dbName, QString &description) const;

    CKRVDbMail *m_recipientsPage = nullptr;
    CKRVIntervalSpin *m_intervalSpin = nullptr;
    QLineEdit *m_dbNameEdit = nullptr;
    QLineEdit *m_serverNameEdit = nullptr;
    QLineEdit *m_userNameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QCheckBox *m_disabledCheck = nullptr;
    QLineEdit *m_labelsEdit = nullptr;
    // "/" logs on with the client's wallet: no user name or password here.
    QCheckBox *m_walletCheck = nullptr;
    // The database's own bound of a slow log-on; -1 ("as in the options")
    // follows the setting slowLogonMs.
    QSpinBox *m_slowLogonSpin = nullptr;
    QFormLayout *m_connectForm = nullptr;
    void ShowWallet(bool wallet);

    QString m_description;
    QString m_loadedPath;
    QString m_writtenPath;
    // The record as loaded and the interval shown for it: what the user did
    // not change is taken from the file as it is when OK is pressed.
    CKRVDvxFile m_loadedRecord;
    int m_loadedInterval = 0;
    // The cloaked password as read. The edit never holds it: an empty edit
    // with the masked placeholder means "unchanged".
    QString m_storedPassword;
    QString m_storedDbName;
    bool m_loaded = false;
    bool m_copyMode = false;
};
