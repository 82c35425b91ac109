/*
 * Edits the column layout one column at a time: the list picks a column by its row, which equals
 * the column id, and the editors show that column. A private CKRVColumnManager holds every column;
 * ShowColumn copies one into the editors and records its id, and StoreShownColumn copies the
 * editors back. Moving to another row stores first and shows second, and a refused width keeps the
 * old row. Only accept saves the manager, so Cancel drops every edit.
 */
#include "CKRVColumnLayoutMgr.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The id is what checkedId reports: the width group uses 0 for a typed width and 1 for best fit,
// and the alignment group uses 0, 1, 2 for left, center, right, the values StoreShownColumn
// writes.
QRadioButton *NewRadio(const QString &text, const char *objectName, QButtonGroup *group, int id)
{
    auto *radio = new QRadioButton(text);
    radio->setObjectName(QLatin1String(objectName));
    group->addButton(radio, id);
    return radio;
}

} // namespace

CKRVColumnLayoutMgr::CKRVColumnLayoutMgr(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("columnLayoutDialog"));
    setWindowTitle(tr("Column Manager"));

    m_fieldList = new QListWidget;
    m_fieldList->setObjectName(QStringLiteral("fieldList"));
    // Fixed names in identifier order, so that the row is the column id.
    for (int id = 0; id < CKRVColumnManager::kColumnCount; ++id)
        m_fieldList->addItem(CKRVColumnManager::ColumnName(id));
    // The list is only as wide as its longest name, plus both frames and 24 pixels.
    m_fieldList->setMaximumWidth(m_fieldList->sizeHintForColumn(0) + 2 * m_fieldList->frameWidth() + 24);

    m_labelEdit = new QLineEdit;
    m_labelEdit->setObjectName(QStringLiteral("labelEdit"));
    m_widthModeGroup = new QButtonGroup(this);
    QRadioButton *specifyRadio = NewRadio(tr("Specify width: "), "specifyWidthRadio", m_widthModeGroup, 0);
    QRadioButton *bestFitRadio = NewRadio(tr("Best Fit"), "bestFitRadio", m_widthModeGroup, 1);
    m_widthEdit = new QLineEdit;
    m_widthEdit->setObjectName(QStringLiteral("widthEdit"));
    m_widthEdit->setAlignment(Qt::AlignRight);
    m_widthEdit->setMaximumWidth(m_widthEdit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    m_alignGroup = new QButtonGroup(this);
    QRadioButton *leftRadio = NewRadio(tr("Left"), "alignLeftRadio", m_alignGroup, 0);
    QRadioButton *centerRadio = NewRadio(tr("Center"), "alignCenterRadio", m_alignGroup, 1);
    QRadioButton *rightRadio = NewRadio(tr("Right"), "alignRightRadio", m_alignGroup, 2);
    m_visibleCheck = new QCheckBox(tr("Column is visible in the view"));
    m_visibleCheck->setObjectName(QStringLiteral("visibleCheck"));
    m_defaultTextEdit = new QLineEdit;
    m_defaultTextEdit->setObjectName(QStringLiteral("defaultTextEdit"));

    auto *group = new QGroupBox(tr("Column"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(tr("Label:")), 0, 0);
    grid->addWidget(m_labelEdit, 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Width:")), 1, 0);
    grid->addWidget(specifyRadio, 1, 1);
    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(m_widthEdit);
    widthRow->addWidget(new QLabel(tr("Pixels")));
    widthRow->addStretch();
    grid->addLayout(widthRow, 1, 2, 1, 2);
    grid->addWidget(bestFitRadio, 2, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Alignment:")), 3, 0);
    grid->addWidget(leftRadio, 3, 1);
    grid->addWidget(centerRadio, 3, 2);
    grid->addWidget(rightRadio, 3, 3);
    grid->addWidget(m_visibleCheck, 4, 1, 1, 3);
    grid->addWidget(new QLabel(tr("Default text: ")), 5, 0);
    grid->addWidget(m_defaultTextEdit, 5, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(6, 1);
    // The "Label:" and "Default text:" labels were made inline and are found again by cell; the
    // casts rely on those two cells holding labels, so moving grid rows means moving these lines
    // too.
    static_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget())->setBuddy(m_labelEdit);
    static_cast<QLabel *>(grid->itemAtPosition(5, 0)->widget())->setBuddy(m_defaultTextEdit);

    auto *listColumn = new QVBoxLayout;
    auto *listLabel = new QLabel(tr("Available fields:"));
    listLabel->setBuddy(m_fieldList);
    listColumn->addWidget(listLabel);
    listColumn->addWidget(m_fieldList);

    auto *body = new QHBoxLayout;
    body->addLayout(listColumn);
    body->addWidget(group, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVColumnLayoutMgr::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVColumnLayoutMgr::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(buttons);
    setMinimumWidth(500);

    setTabOrder(m_fieldList, m_labelEdit);
    setTabOrder(m_labelEdit, specifyRadio);
    setTabOrder(specifyRadio, m_widthEdit);
    setTabOrder(m_widthEdit, bestFitRadio);
    setTabOrder(bestFitRadio, leftRadio);
    setTabOrder(leftRadio, centerRadio);
    setTabOrder(centerRadio, rightRadio);
    setTabOrder(rightRadio, m_visibleCheck);
    setTabOrder(m_visibleCheck, m_defaultTextEdit);

    // idToggled fires for the button unchecked and for the one checked; UpdateWidthEdit reads
    // checkedId, so each call leaves the same state.
    connect(m_widthModeGroup, &QButtonGroup::idToggled, this, &CKRVColumnLayoutMgr::UpdateWidthEdit);
    connect(m_fieldList, &QListWidget::currentRowChanged, this, &CKRVColumnLayoutMgr::SelectionChanged);

    // The signal is blocked while the first row is chosen, so the Description column is filled in
    // once, by the call below; that call also moves m_currentId off -1.
    m_columns = std::make_unique<CKRVColumnManager>(true);
    {
        const QSignalBlocker blocker(m_fieldList);
        m_fieldList->setCurrentRow(COLUMN_DESCRIPTION);
    }
    ShowColumn(COLUMN_DESCRIPTION);
    m_fieldList->setFocus();
}

CKRVColumnLayoutMgr::~CKRVColumnLayoutMgr() = default;

void CKRVColumnLayoutMgr::UpdateWidthEdit()
{
    // The width can be typed only with "Specify width" checked; with no width button checked (-1)
    // it stays disabled.
    m_widthEdit->setEnabled(m_widthModeGroup->checkedId() == 0);
}

bool CKRVColumnLayoutMgr::StoreShownColumn()
{
    // Nothing shown yet, so nothing to store.
    if (m_currentId < 0)
        return true;
    const bool bestFit = m_widthModeGroup->checkedId() == 1;
    int width = 0;
    // A width that is not used (best fit) is not checked either.
    if (!bestFit) {
        bool isNumber = false;
        // Spaces around the number are allowed; empty text or "12px" fails as not an integer, and
        // -5 or anything above kMaxWidth gets the range message.
        width = m_widthEdit->text().trimmed().toInt(&isNumber);
        QString problem;
        if (!isNumber)
            problem = tr("Please enter an integer.");
        else if (width < 0 || width > kMaxWidth)
            problem = tr("Please enter an integer between %1 and %2.").arg(0).arg(kMaxWidth);
        if (!problem.isEmpty()) {
            QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), problem);
            m_widthEdit->setFocus();
            m_widthEdit->selectAll();
            return false;
        }
    }
    CKRVColumnManager::tagCOLUMN_INFO info;
    // Read first, so any field this dialog does not edit keeps its stored value.
    m_columns->GetColumnInfo(m_currentId, info);
    info.headerText = m_labelEdit->text();
    info.defaultText = m_defaultTextEdit->text();
    info.visible = m_visibleCheck->isChecked() ? 1 : 0;
    // No alignment checked gives -1, which is stored as 0, left.
    info.align = qMax(0, m_alignGroup->checkedId());
    // Best fit stores the kBestFit marker in place of a width; the typed text is dropped.
    info.length = bestFit ? CKRVColumnManager::kBestFit : width;
    m_columns->SetColumnInfo(m_currentId, info);
    return true;
}

void CKRVColumnLayoutMgr::ShowColumn(int id)
{
    CKRVColumnManager::tagCOLUMN_INFO info;
    m_columns->GetColumnInfo(id, info);
    m_labelEdit->setText(info.headerText);
    m_defaultTextEdit->setText(info.defaultText);
    m_visibleCheck->setChecked(info.visible == 1);
    // An alignment with no button, outside 0 to 2, shows as Right.
    if (QAbstractButton *align = m_alignGroup->button(info.align))
        align->setChecked(true);
    else
        m_alignGroup->button(2)->setChecked(true);
    const bool bestFit = info.length == CKRVColumnManager::kBestFit;
    m_widthModeGroup->button(bestFit ? 1 : 0)->setChecked(true);
    // Under best fit the disabled edit shows 0, which stays if the user then picks Specify width.
    m_widthEdit->setText(QString::number(bestFit ? 0 : info.length));
    UpdateWidthEdit();
    // Only the Message column's default text can be edited, yet StoreShownColumn writes the field
    // back for every column.
    m_defaultTextEdit->setEnabled(id == COLUMN_MESSAGE);
    m_currentId = id;
}

void CKRVColumnLayoutMgr::SelectionChanged(int row)
{
    if (row == m_currentId)
        return;
    if (!StoreShownColumn()) {
        // Stay on the column whose width was refused.
        const QSignalBlocker blocker(m_fieldList);
        // Blocked so that moving back does not run this slot again; the editors keep the refused
        // text.
        m_fieldList->setCurrentRow(m_currentId);
        return;
    }
    if (row >= 0)
        ShowColumn(row);
}

void CKRVColumnLayoutMgr::accept()
{
    // A refused width keeps the dialog open; otherwise every column edited since the dialog opened
    // is saved in one go.
    if (!StoreShownColumn())
        return;
    m_columns->Save();
    QDialog::accept();
}
