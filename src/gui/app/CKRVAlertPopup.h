#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTreeWidget;

// The alert pop-up: the databases whose state changed, one row each with
// what happened ("Down", "Up again", "Locked") and the error. Not modal: the
// window and its dialogs stay usable while it is open, and further changes
// are added to it (or replace a database's row) in place rather than
// opening another.
class CKRVAlertPopup : public QDialog {
    Q_OBJECT
public:
    explicit CKRVAlertPopup(QWidget *parent = nullptr);

    // kind: CKRVAlertPolicy::AlertKind; text: the error, or how long the
    // outage lasted. A database already listed has its row replaced.
    void Add(const QString &description, const QString &dbName, int kind, const QString &text);
    // The monitor itself is in trouble (why).
    void AddTrouble(const QString &why);

    // For tests and the frame: rows as "description|state|text".
    QStringList Rows() const;
    static QString StateText(int kind);

private:
    void Place(const QString &key, const QStringList &cells);

    QLabel *m_summary;
    QTreeWidget *m_list;
};
