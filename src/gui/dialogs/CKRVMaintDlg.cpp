/*
 * Two maintenance dialogs for one folder. CKRVMaintDlg turns its fields into one CKRVMaintWindow
 * in FromFields (scope, then time zone, then the kind of schedule, then window.Problem). accept
 * stores the window with CKRVFolderSettings::AddMaintWindow and keeps it in m_window.
 * CKRVMaintListDlg shows the folder's windows with their next start and end and rebuilds the list
 * every 30 seconds. New opens a CKRVMaintDlg, while Remove and End now go to CKRVFolderSettings
 * and then reload. A failed read or change shows in a red label under the list.
 */
#include "CKRVMaintDlg.h"

#include "core/folder/CKRVFolderSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The edits show times in this format, and refusal messages name a time the same way, so a message
// matches what the user typed.
const QString kShownTime = QStringLiteral("yyyy-MM-dd HH:mm");

// A count and a unit of time side by side; the unit combo holds seconds.
QWidget *DurationRow(QSpinBox *&spin, QComboBox *&unit, const char *spinName, const char *unitName)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    spin = new QSpinBox;
    spin->setObjectName(QLatin1String(spinName));
    // The count is 1 to 9999, so a duration is never zero, and the unit data below multiplies it.
    spin->setRange(1, 9999);
    spin->setValue(1);
    unit = new QComboBox;
    unit->setObjectName(QLatin1String(unitName));
    // The item data is the unit's length in seconds, which Seconds() reads.
    unit->addItem(QObject::tr("minutes"), 60);
    unit->addItem(QObject::tr("hours"), 3600);
    unit->addItem(QObject::tr("days"), 86400);
    // Hours is selected first, so "1 hours" is the starting duration.
    unit->setCurrentIndex(1);
    layout->addWidget(spin);
    layout->addWidget(unit);
    layout->addStretch(1);
    return row;
}

qint64 Seconds(const QSpinBox *spin, const QComboBox *unit)
{
    // For example, 3 with "hours" gives 3 * 3600 = 10800 seconds. The product is taken as qint64,
    // which is what addSecs and durationSecs receive.
    return qint64(spin->value()) * unit->currentData().toLongLong();
}

QString ShownTime(const QDateTime &t)
{
    // An invalid time, such as a window with no next occurrence, shows as "-" rather than an empty
    // cell.
    return t.isValid() ? t.toLocalTime().toString(kShownTime) : QStringLiteral("-");
}

} // namespace

CKRVMaintDlg::CKRVMaintDlg(const QString &folder, const QString &description, const QString &host,
                           QWidget *parent)
    : QDialog(parent), m_folder(folder), m_description(description), m_host(host.trimmed())
{
    setObjectName(QStringLiteral("maintenanceDialog"));
    setWindowTitle(tr("Maintenance"));

    auto *intro = new QLabel(tr("During a maintenance window the databases are still checked, but no "
                                "alert goes out for them: no pop-up, tray blink, mail or channel alert."));
    intro->setWordWrap(true);

    auto *scopeBox = new QGroupBox(tr("Covers"));
    auto *scopeLayout = new QVBoxLayout(scopeBox);
    // The host radio is shown only with a host and the database radio only with a description.
    // With no description, "every database of the folder" starts checked.
    m_databaseRadio = new QRadioButton(tr("The database %1").arg(description));
    m_databaseRadio->setObjectName(QStringLiteral("scopeDatabaseRadio"));
    m_hostRadio = new QRadioButton(tr("Every database on the host %1").arg(m_host));
    m_hostRadio->setObjectName(QStringLiteral("scopeHostRadio"));
    m_allRadio = new QRadioButton(tr("Every database of the folder"));
    m_allRadio->setObjectName(QStringLiteral("scopeAllRadio"));
    for (QRadioButton *radio : {m_databaseRadio, m_hostRadio, m_allRadio})
        scopeLayout->addWidget(radio);
    m_databaseRadio->setVisible(!description.isEmpty());
    m_hostRadio->setVisible(!m_host.isEmpty());
    (description.isEmpty() ? m_allRadio : m_databaseRadio)->setChecked(true);

    auto *whenBox = new QGroupBox(tr("When"));
    auto *whenForm = new QFormLayout(whenBox);
    m_whenCombo = new QComboBox;
    m_whenCombo->setObjectName(QStringLiteral("whenCombo"));
    // UpdateControls uses the item data as the stack page index. The pages below are added in the
    // same order, so each value must equal its page's position.
    m_whenCombo->addItem(tr("For a time from now"), ForDuration);
    m_whenCombo->addItem(tr("Until a date and time"), UntilTime);
    m_whenCombo->addItem(tr("Every week"), Weekly);
    m_whenCombo->addItem(tr("Every month"), Monthly);
    whenForm->addRow(tr("Kind"), m_whenCombo);

    m_whenStack = new QStackedWidget;
    m_whenStack->setObjectName(QStringLiteral("whenStack"));
    m_whenStack->addWidget(DurationRow(m_forSpin, m_forUnitCombo, "forSpin", "forUnitCombo"));
    m_untilEdit = new QDateTimeEdit;
    m_untilEdit->setObjectName(QStringLiteral("untilEdit"));
    m_untilEdit->setDisplayFormat(kShownTime);
    m_untilEdit->setCalendarPopup(true);
    m_whenStack->addWidget(m_untilEdit);
    auto *days = new QWidget;
    auto *daysLayout = new QHBoxLayout(days);
    daysLayout->setContentsMargins(0, 0, 0, 0);
    for (int day = 0; day < 7; ++day) {
        // Each day is one bit: day 0 is bit 1 and day 6 is bit 64. FromFields ORs the checked bits
        // into window.days.
        m_dayChecks[day] = new QCheckBox(CKRVMaintText::FormatDays(1 << day));
        m_dayChecks[day]->setObjectName(QStringLiteral("dayCheck%1").arg(day + 1));
        daysLayout->addWidget(m_dayChecks[day]);
    }
    m_whenStack->addWidget(days);
    m_monthDaySpin = new QSpinBox;
    m_monthDaySpin->setObjectName(QStringLiteral("monthDaySpin"));
    m_monthDaySpin->setRange(1, 31);
    m_monthDaySpin->setPrefix(tr("day "));
    // For example, day 31 in a 30-day month falls on the 30th, according to this tip.
    m_monthDaySpin->setToolTip(tr("A day the month does not have stands for its last day."));
    m_whenStack->addWidget(m_monthDaySpin);
    whenForm->addRow(QString(), m_whenStack);

    // A weekly or monthly window's start and length.
    m_repeatRow = new QWidget;
    auto *repeatLayout = new QHBoxLayout(m_repeatRow);
    repeatLayout->setContentsMargins(0, 0, 0, 0);
    // A repeating window starts at 02:00 unless changed. Only hours and minutes are shown and
    // kept.
    m_atEdit = new QTimeEdit(QTime(2, 0));
    m_atEdit->setObjectName(QStringLiteral("atEdit"));
    m_atEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    repeatLayout->addWidget(new QLabel(tr("at")));
    repeatLayout->addWidget(m_atEdit);
    repeatLayout->addWidget(new QLabel(tr("for")));
    repeatLayout->addWidget(
        DurationRow(m_durationSpin, m_durationUnitCombo, "durationSpin", "durationUnitCombo"));
    whenForm->addRow(QString(), m_repeatRow);

    m_zoneCombo = new QComboBox;
    m_zoneCombo->setObjectName(QStringLiteral("zoneCombo"));
    m_zoneCombo->setEditable(true);
    m_zoneCombo->setInsertPolicy(QComboBox::NoInsert);
    // The ids are sorted so that the editable combo lists them alphabetically. The system zone is
    // selected by default.
    QList<QByteArray> zones = QTimeZone::availableTimeZoneIds();
    std::sort(zones.begin(), zones.end());
    for (const QByteArray &zone : std::as_const(zones))
        m_zoneCombo->addItem(QString::fromUtf8(zone));
    m_zoneCombo->setCurrentText(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    m_zoneCombo->setToolTip(tr("The time zone of the times, an IANA name such as Europe/Berlin. Weekly and "
                               "monthly windows follow its daylight-saving changes."));
    whenForm->addRow(tr("Time zone"), m_zoneCombo);

    // "Until" starts one hour ahead with the seconds dropped. For example, at 14:37:52 it shows
    // 15:37.
    const QDateTime inAnHour = QDateTime::currentDateTime().addSecs(3600);
    m_untilEdit->setDateTime(
        QDateTime(inAnHour.date(), QTime(inAnHour.time().hour(), inAnHour.time().minute())));

    auto *form = new QFormLayout;
    m_commentEdit = new QLineEdit;
    m_commentEdit->setObjectName(QStringLiteral("commentEdit"));
    m_commentEdit->setPlaceholderText(tr("What the work is, e.g. quarterly patch"));
    form->addRow(tr("Comment"), m_commentEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CKRVMaintDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVMaintDlg::reject);
    connect(m_whenCombo, &QComboBox::currentIndexChanged, this, &CKRVMaintDlg::UpdateControls);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(scopeBox);
    layout->addWidget(whenBox);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    UpdateControls();
}

void CKRVMaintDlg::UpdateControls()
{
    // Page and repeat row follow the chosen kind. Start and length apply only to the weekly and
    // monthly kinds.
    const int when = m_whenCombo->currentData().toInt();
    m_whenStack->setCurrentIndex(when);
    m_repeatRow->setEnabled(when == Weekly || when == Monthly);
    // A time from now is the same instant in every zone.
    m_zoneCombo->setEnabled(when != ForDuration);
}

bool CKRVMaintDlg::Refuse(QWidget *field, const QString &message)
{
    QMessageBox::warning(this, QGuiApplication::applicationDisplayName(), message);
    field->setFocus();
    return false;
}

std::optional<CKRVMaintWindow> CKRVMaintDlg::FromFields(const QDateTime &now)
{
    CKRVMaintWindow window;
    // A checked radio whose target is empty falls through to the whole folder, so a window never
    // has an empty database or host.
    if (m_databaseRadio->isChecked() && !m_description.isEmpty()) {
        window.scope = CKRVMaintWindow::Scope::Databases;
        window.databases = QStringList{m_description};
    } else if (m_hostRadio->isChecked() && !m_host.isEmpty()) {
        window.scope = CKRVMaintWindow::Scope::Host;
        window.host = m_host;
    } else {
        window.scope = CKRVMaintWindow::Scope::All;
    }
    window.comment = m_commentEdit->text().trimmed();

    const int when = m_whenCombo->currentData().toInt();
    // Any text the user typed is trimmed first and must name a zone Qt knows and can build. For a
    // time from now the zone is ignored.
    const QByteArray zoneId = m_zoneCombo->currentText().trimmed().toUtf8();
    if (when != ForDuration && (!QTimeZone::isTimeZoneIdAvailable(zoneId) || !QTimeZone(zoneId).isValid())) {
        Refuse(m_zoneCombo, tr("Unknown time zone '%1'. Choose an IANA name such as Europe/Berlin.")
                                .arg(m_zoneCombo->currentText()));
        return std::nullopt;
    }
    switch (when) {
    case ForDuration:
        window.from = now;
        window.until = now.addSecs(Seconds(m_forSpin, m_forUnitCombo));
        break;
    case UntilTime: {
        const QDateTime shown = m_untilEdit->dateTime();
        // The seconds are dropped, so the window ends on the minute shown.
        const QTime minute(shown.time().hour(), shown.time().minute());
        // The shown wall-clock time is read in the chosen zone, not in the system zone the edit
        // uses.
        const QDateTime until(shown.date(), minute, QTimeZone(zoneId));
        // A time in a daylight-saving gap, such as 02:30 on a night the clock jumps from 02:00 to
        // 03:00, comes back invalid or moved to another time. Either way it is refused.
        if (!until.isValid() || until.time() != minute) {
            Refuse(m_untilEdit, tr("%1 does not happen in %2: the clock skips it.")
                                    .arg(shown.toString(kShownTime), QString::fromUtf8(zoneId)));
            return std::nullopt;
        }
        // now is UTC, so both sides are compared as UTC. A time equal to now counts as passed.
        if (until.toUTC() <= now) {
            Refuse(m_untilEdit, tr("%1 has passed already.").arg(shown.toString(kShownTime)));
            return std::nullopt;
        }
        window.from = now;
        window.until = until.toUTC();
        break;
    }
    case Weekly:
    case Monthly:
        if (when == Weekly) {
            window.repeat = CKRVMaintWindow::Repeat::Weekly;
            for (int day = 0; day < 7; ++day)
                window.days |= m_dayChecks[day]->isChecked() ? 1 << day : 0;
            if (window.days == 0) {
                Refuse(m_dayChecks[0], tr("Choose one or more days of the week."));
                return std::nullopt;
            }
        } else {
            window.repeat = CKRVMaintWindow::Repeat::Monthly;
            window.monthDay = m_monthDaySpin->value();
        }
        // The seconds are dropped, as the edit shows only HH:mm.
        window.at = QTime(m_atEdit->time().hour(), m_atEdit->time().minute());
        window.durationSecs = Seconds(m_durationSpin, m_durationUnitCombo);
        window.zone = zoneId;
        break;
    default:
        break;
    }
    // The window runs its own checks last. A one-off problem focuses the time page, and a
    // repeating one focuses the length.
    if (const QString problem = window.Problem(); !problem.isEmpty()) {
        Refuse(window.repeat == CKRVMaintWindow::Repeat::Once ? static_cast<QWidget *>(m_whenStack)
                                                              : static_cast<QWidget *>(m_durationSpin),
               problem);
        return std::nullopt;
    }
    // The id, author and creation time are set only after every check has passed.
    window.id = CKRVMaintWindow::NewId();
    window.author = CKRVMaintText::Author();
    window.created = now;
    return window;
}

void CKRVMaintDlg::accept()
{
    // One UTC "now" is used for the start, the passed check and created, so all three agree.
    const std::optional<CKRVMaintWindow> window = FromFields(QDateTime::currentDateTimeUtc());
    if (!window)
        return;
    QString error;
    // If storing fails, the dialog stays open with its fields intact, and m_window is not set.
    if (!CKRVFolderSettings::AddMaintWindow(m_folder, *window, &error)) {
        QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                              tr("The maintenance window could not be stored: %1").arg(error));
        return;
    }
    // m_window is kept only for a window that was stored.
    m_window = *window;
    QDialog::accept();
}

// ---- the list of windows ----

CKRVMaintListDlg::CKRVMaintListDlg(const QString &folder, const QString &description, const QString &host,
                                   QWidget *parent)
    : QDialog(parent), m_folder(folder), m_description(description), m_host(host),
      m_list(new QTreeWidget(this)), m_errorLabel(new QLabel(this)), m_reloadTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("maintenanceListDialog"));
    setWindowTitle(tr("Maintenance windows"));

    m_list->setObjectName(QStringLiteral("maintenanceList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // These labels must stay in the order of the Col values used by Reload.
    m_list->setHeaderLabels({tr("Id"), tr("Covers"), tr("Schedule"), tr("Start"), tr("End"), tr("Comment"),
                             tr("Author"), tr("Active")});
    // Every column is sized to its contents in Reload, so the last one is not stretched.
    m_list->header()->setStretchLastSection(false);
    m_errorLabel->setObjectName(QStringLiteral("maintenanceErrorLabel"));
    // Dark red marks a failed read or change. The label stays hidden while there is none.
    m_errorLabel->setStyleSheet(QStringLiteral("color: #b00000"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("closeButton"));
    QPushButton *newButton = buttons->addButton(tr("&New..."), QDialogButtonBox::ActionRole);
    newButton->setObjectName(QStringLiteral("newButton"));
    m_removeButton = buttons->addButton(tr("&Remove"), QDialogButtonBox::ActionRole);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_endButton = buttons->addButton(tr("&End now"), QDialogButtonBox::ActionRole);
    m_endButton->setObjectName(QStringLiteral("endButton"));
    m_endButton->setToolTip(tr("End a one-off window in force now."));
    connect(buttons, &QDialogButtonBox::rejected, this, &CKRVMaintListDlg::reject);
    connect(newButton, &QPushButton::clicked, this, &CKRVMaintListDlg::OnNew);
    connect(m_removeButton, &QPushButton::clicked, this, &CKRVMaintListDlg::OnRemove);
    connect(m_endButton, &QPushButton::clicked, this, &CKRVMaintListDlg::OnEnd);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CKRVMaintListDlg::UpdateButtons);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_errorLabel);
    layout->addWidget(buttons);
    resize(820, 320);

    // A window starts, ends or comes from dorvexctl without a word here.
    m_reloadTimer->setInterval(30000);
    connect(m_reloadTimer, &QTimer::timeout, this, &CKRVMaintListDlg::Reload);
    m_reloadTimer->start();
    // The list is filled once at once, since the timer's first tick comes only after 30 seconds.
    Reload();
}

void CKRVMaintListDlg::Reload()
{
    // clear() destroys the items, so the selection is kept by id and restored on the new item with
    // the same id.
    const QString selected = SelectedId();
    CKRVFolderSettings settings;
    // When the read fails, settings stays empty and the list below ends up empty beside the error.
    // A later successful read hides the label again.
    if (QString error; !CKRVFolderSettings::Load(m_folder, settings, &error))
        ShowError(tr("The maintenance windows cannot be read: %1").arg(error));
    else
        m_errorLabel->hide();
    m_list->clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const CKRVMaintWindow &window : std::as_const(settings.maintenance)) {
        // Next gives the start and end the Start and End columns show. With none, both show "-".
        const auto next = window.Next(now);
        const bool active = window.ActiveAt(now).has_value();
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(ColId, window.id);
        item->setText(ColScope, window.ScopeText());
        item->setText(ColSchedule, window.ScheduleText());
        item->setText(ColStart, ShownTime(next ? next->start : QDateTime()));
        item->setText(ColEnd, ShownTime(next ? next->end : QDateTime()));
        item->setText(ColComment, window.comment);
        item->setText(ColAuthor, window.author);
        item->setText(ColActive, active ? tr("yes") : tr("no"));
        // The flag marks one-off windows active now. It is the only case in which UpdateButtons
        // enables End now.
        item->setData(ColId, Qt::UserRole, active && window.repeat == CKRVMaintWindow::Repeat::Once);
        if (window.id == selected)
            item->setSelected(true);
    }
    // Columns are resized after each rebuild, so a longer comment or schedule widens its column.
    for (int column = 0; column < ColCount; ++column)
        m_list->resizeColumnToContents(column);
    UpdateButtons();
}

QString CKRVMaintListDlg::SelectedId() const
{
    const QList<QTreeWidgetItem *> items = m_list->selectedItems();
    return items.isEmpty() ? QString() : items.constFirst()->text(ColId);
}

void CKRVMaintListDlg::UpdateButtons()
{
    const QList<QTreeWidgetItem *> items = m_list->selectedItems();
    m_removeButton->setEnabled(!items.isEmpty());
    // Remove works on any selected row. End now needs the flag set in Reload.
    m_endButton->setEnabled(!items.isEmpty() && items.constFirst()->data(ColId, Qt::UserRole).toBool());
}

void CKRVMaintListDlg::ShowError(const QString &message)
{
    m_errorLabel->setText(message);
    m_errorLabel->show();
}

void CKRVMaintListDlg::OnNew()
{
    CKRVMaintDlg dialog(m_folder, m_description, m_host, this);
    // The list is reloaded only when a window was stored. Cancel changes nothing.
    if (dialog.exec() == QDialog::Accepted)
        Reload();
}

void CKRVMaintListDlg::OnRemove()
{
    const QString id = SelectedId();
    if (id.isEmpty())
        return;
    QString error;
    const bool removed = CKRVFolderSettings::RemoveMaintWindow(m_folder, id, &error);
    // The list is reloaded even after a failure, to show the file as it is. The error comes
    // afterwards because a successful read in Reload hides the label.
    Reload();
    if (!removed)
        ShowError(tr("The window %1 could not be removed: %2").arg(id, error));
}

void CKRVMaintListDlg::OnEnd()
{
    const QString id = SelectedId();
    if (id.isEmpty())
        return;
    QString error;
    const bool ended =
        CKRVFolderSettings::EndMaintWindow(m_folder, id, QDateTime::currentDateTimeUtc(), &error);
    Reload();
    if (!ended)
        ShowError(tr("The window %1 could not be ended: %2").arg(id, error));
}
