#pragma once

#include <QDateTime>
#include <QDockWidget>
#include <QString>

class CKRVLogModel;
class QTableView;

// The docking "Log" pane: every logged line, newest on top. Listens to
// CKRVLogger, which has already appended the line to the log file. Adding a
// line costs the same however many lines the pane holds: the columns only
// ever grow to the widest line seen, no rescan of the rows.
class CKRVSchemaBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CKRVSchemaBar(QWidget *parent = nullptr);
    ~CKRVSchemaBar() override;

    // Logs a line through CKRVLogger (file and pane); any thread.
    static void AddMessage(const QString &message, int kind);
    // Shows one line; UI thread.
    void AddLine(const QDateTime &when, const QString &message, int kind);
    void ClearLog();

    // The selected lines as "stamp<TAB>message" lines, top to bottom.
    QString SelectedText() const;
    void CopySelection();
    void SelectAll();
    void Deselect();

    int LineCount() const;
    CKRVLogModel *Model() const { return m_model; }
    QTableView *List() const { return m_list; }

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    void GrowColumn(int column, int width);

    CKRVLogModel *m_model;
    QTableView *m_list;
    int m_stampWidth = 0;
    int m_messageWidth = 0;
};
