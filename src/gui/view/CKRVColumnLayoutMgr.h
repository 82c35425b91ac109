#pragma once

#include "core/storage/CKRVColumnManager.h"

#include <QDialog>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;

// Label, width, alignment and visibility of each of the eight columns, and
// the Message column's default text. Edits are kept in a private manager
// holding all columns while the user moves between them; only OK writes
// them, and only once every field of the shown column is valid.
class CKRVColumnLayoutMgr : public QDialog {
    Q_OBJECT
public:
    explicit CKRVColumnLayoutMgr(QWidget *parent = nullptr);
    ~CKRVColumnLayoutMgr() override;

    static constexpr int kMaxWidth = CKRVColumnManager::kMaxLength;

    void accept() override;

private:
    void SelectionChanged(int row);
    // Stores the shown column into the private manager. False (after a
    // message, with the focus on the width) when the width is refused.
    bool StoreShownColumn();
    void ShowColumn(int id);
    void UpdateWidthEdit();

    std::unique_ptr<CKRVColumnManager> m_columns;
    QListWidget *m_fieldList = nullptr;
    QLineEdit *m_defaultTextEdit = nullptr;
    QLineEdit *m_labelEdit = nullptr;
    QCheckBox *m_visibleCheck = nullptr;
    QButtonGroup *m_alignGroup = nullptr;
    QLineEdit *m_widthEdit = nullptr;
    QButtonGroup *m_widthModeGroup = nullptr;
    int m_currentId = -1;
};
