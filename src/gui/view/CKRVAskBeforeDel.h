#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;

// "Delete from monitor list": Yes / No for the database named, and a box
// that stops the question for good (askBeforeDelete) when ticked and
// answered with Yes.
class CKRVAskBeforeDel : public QDialog {
    Q_OBJECT
public:
    // description and dbName: the database the question is about.
    CKRVAskBeforeDel(const QString &description, const QString &dbName, QWidget *parent = nullptr);

    bool DontAskAgain() const;
    QString Question() const;

public slots:
    void accept() override;

private:
    QCheckBox *m_dontAskAgain;
    QLabel *m_question;
};
