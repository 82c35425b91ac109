#pragma once

#include "core/storage/CKRVDvxFile.h"

#include <QList>
#include <QWidget>

class QListWidget;

// The recipients of one database: a list of addresses with "+" and "-".
// Until the page is first shown the held recipients are the truth; from
// then on the lines of the list are.
class CKRVDbMail : public QWidget {
    Q_OBJECT
public:
    explicit CKRVDbMail(QWidget *parent = nullptr);

    // Held recipients, e.g. those of a loaded record, in stored order.
    void AppendRecipient(const tagMAILADDRESS_INFO &recipient);
    // What is to be stored: every entry with description = address, type TO.
    QList<tagMAILADDRESS_INFO> Recipients() const;
    bool IsListShown() const { return m_listFilled; }

    // The two procedures that the wizards' recipient lists share.
    // Asks for one address (sending the user to the mail options first when
    // the server or the sender is missing) and appends it, selected.
    static void AddRecipient(QWidget *parent, QListWidget *list);
    // Removes the selected line and selects its successor, else the last.
    static void RemoveRecipient(QListWidget *list);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillList();

    QList<tagMAILADDRESS_INFO> m_recipients;
    QListWidget *m_recipientList = nullptr;
    bool m_listFilled = false;
};
