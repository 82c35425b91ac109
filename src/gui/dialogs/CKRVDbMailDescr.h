#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// Asks for one recipient address. OK takes the text without surrounding
// blanks; a text that is not an address (local@domain, no blanks) is
// refused with the reason. Escape or the
// close box cancel.
class CKRVDbMailDescr : public QDialog {
    Q_OBJECT
public:
    explicit CKRVDbMailDescr(QWidget *parent = nullptr);

    // The typed address after OK, empty otherwise.
    QString MailAddress() const { return m_mailAddress; }

    void accept() override;

private:
    QLineEdit *m_mailAddressEdit = nullptr;
    QString m_mailAddress;
};
