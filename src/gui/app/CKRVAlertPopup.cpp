/*
 * A modeless dialog that collects database state changes and monitor trouble notices as rows of a
 * five-column list. Add and AddTrouble build the cells and hand them to Place, which removes any
 * row with the same key and appends the new one at the bottom with the current time. Each row
 * carries its key under kKeyRole, so a database has at most one row and there is at most one
 * trouble row. Rows returns the listed rows as "description|state|message" text.
 */
#include "CKRVAlertPopup.h"

#include "core/monitor/CKRVAlertPolicy.h"
#include "gui/res/CKRVIcons.h"

#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// ColCount is the number of columns and also the bound for the column loops in Place.
enum Column { ColDescription, ColDatabase, ColState, ColMessage, ColTime, ColCount };
// Data role, on the description cell, that holds the row key Place matches on.
constexpr int kKeyRole = Qt::UserRole + 1;
} // namespace

CKRVAlertPopup::CKRVAlertPopup(QWidget *parent)
    : QDialog(parent), m_summary(new QLabel(this)), m_list(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("alertPopup"));
    setWindowTitle(QApplication::applicationDisplayName());
    setWindowIcon(CKRVIcons::Icon(QStringLiteral("warning")));
    setModal(false);
    // Qt deletes the dialog once it is closed.
    setAttribute(Qt::WA_DeleteOnClose);

    m_summary->setObjectName(QStringLiteral("alertSummaryLabel"));
    m_summary->setText(QStringLiteral("These databases changed their state:"));
    m_list->setObjectName(QStringLiteral("alertList"));
    m_list->setColumnCount(ColCount);
    m_list->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Database"),
                             QStringLiteral("State"), QStringLiteral("Message"), QStringLiteral("Time")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->header()->setStretchLastSection(false);
    // Only the Message column stretches; Place sizes every other column to its contents.
    m_list->header()->setSectionResizeMode(ColMessage, QHeaderView::Stretch);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(640, 260);
}

// Gives the text for the State column; a kind it does not know gives an empty string.
QString CKRVAlertPopup::StateText(int kind)
{
    switch (kind) {
    case CKRVAlertPolicy::AlertDown:
        return QStringLiteral("Down");
    case CKRVAlertPolicy::AlertRecovered:
        return QStringLiteral("Up again");
    case CKRVAlertPolicy::AlertLocked:
        return QStringLiteral("Locked");
    default:
        return QString();
    }
}

void CKRVAlertPopup::Add(const QString &description, const QString &dbName, int kind, const QString &text)
{
    // The key is "db:" plus the description, so a new alert for the same description replaces the
    // earlier row.
    Place(QStringLiteral("db:") + description, {description, dbName, StateText(kind), text});
    // Place always appends the new item, so the last row is the one just added.
    const int row = m_list->topLevelItemCount() - 1;
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    // The icon follows the kind: recovered gives status-up, locked gives status-disabled, and any
    // other kind gives status-down.
    item->setIcon(ColDescription,
                  CKRVIcons::Icon(kind == CKRVAlertPolicy::AlertRecovered ? QStringLiteral("status-up")
                                  : kind == CKRVAlertPolicy::AlertLocked  ? QStringLiteral("status-disabled")
                                                                          : QStringLiteral("status-down")));
}

void CKRVAlertPopup::AddTrouble(const QString &why)
{
    // Every trouble notice shares the key "trouble", so only the latest one is kept as a row.
    Place(QStringLiteral("trouble"),
          {QStringLiteral("dorvex"), QString(), QStringLiteral("Monitor in trouble"), why});
    m_list->topLevelItem(m_list->topLevelItemCount() - 1)
        ->setIcon(ColDescription, CKRVIcons::Icon(QStringLiteral("warning")));
}

void CKRVAlertPopup::Place(const QString &key, const QStringList &cells)
{
    // The newest news last; a database that changes again while listed
    // moves there with its new state, so no row contradicts another.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->data(ColDescription, kKeyRole).toString() == key) {
            // takeTopLevelItem detaches the item from the list, and the delete frees it.
            delete m_list->takeTopLevelItem(i);
            break;
        }
    }
    auto *item = new QTreeWidgetItem(m_list);
    item->setData(ColDescription, kKeyRole, key);
    // Cells fill columns from the first; the time is set separately below, so callers pass only
    // four cells.
    for (int column = 0; column < cells.size(); ++column)
        item->setText(column, cells.at(column));
    item->setText(ColTime, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    // The full message also goes into the tooltip, because the stretched column may show it cut
    // off.
    item->setToolTip(ColMessage, cells.value(ColMessage));
    for (int column = 0; column < ColCount; ++column) {
        if (column != ColMessage)
            m_list->resizeColumnToContents(column);
    }
    // The list scrolls so that the newest row is in view.
    m_list->scrollToItem(item);
}

QStringList CKRVAlertPopup::Rows() const
{
    QStringList rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        // Joins description, state and message with '|', one string per row from top to bottom,
        // e.g. "db1|Down|timeout".
        rows << QStringList{item->text(ColDescription), item->text(ColState), item->text(ColMessage)}.join(
            QLatin1Char('|'));
    }
    return rows;
}
