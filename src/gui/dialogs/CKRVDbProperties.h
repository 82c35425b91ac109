#pragma once

#include <QString>
#include <QWidget>

class CKRVDbMail;
class CKRVIntervalSpin;
class QCheckBox;
class QLineEdit;

// The connect information of one monitored database, and the saving of the
// whole record (this page and its recipients page) to its .dvx file.
// Modes: new (nothing loaded), edit (loaded), copy (loaded to be duplicated
// under a new description).
class CKRVDbProperties : public QWidget {
    Q_OBJECT
public:
    explicit CKRVDbProperties(QWidget *parent = nullptr);

    // Fills the page from the database's file. Throws CKRVFileException when
    // the file cannot be opened; returns the record's Read result (0 or -1).
    int LoadDatabase(const QString &description, bool copyMode);
    // Validates, picks the file and writes the record. False keeps the sheet
    // open (a message has been shown and the offending field has focus).
    bool SaveDatabase();
    // The description the record is (or will be) stored under.
    QString GetDescription() const;

    CKRVDbMail *RecipientsPage() const { return m_recipientsPage; }
    // The first field, for the sheet's initial focus.
    QWidget *FirstField() const;

    // Why a description cannot name a .dvx file, or empty when it can.
    static QString FileNameProblem(const QString &description);

private:
    void Refuse(QWidget *field, const QString &message);

    CKRVDbMail *m_recipientsPage = nullptr;
    CKRVIntervalSpin *m_intervalSpin = nullptr;
    QLineEdit *m_dbNameEdit = nullptr;
    QLineEdit *m_serverNameEdit = nullptr;
    QLineEdit *m_userNameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QCheckBox *m_disabledCheck = nullptr;

    QString m_description;
    // The cloaked password as read. The edit never holds it: an empty edit
    // with the masked placeholder means "unchanged".
    QString m_storedPassword;
    QString m_storedDbName;
    bool m_loaded = false;
    bool m_copyMode = false;
};
