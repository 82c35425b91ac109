/*
 * Sorts every entry of a monitor list into one state and counts the states for a one-line summary.
 * Of asks StateOf for each entry's state, but counts an entry in a maintenance window under
 * maintenance unless it is disabled or the "add" row. Text then joins the counts that are not 0 in
 * a fixed order, with the monitor's trouble first.
 */
#include "CKRVStateCounts.h"

#include "core/storage/CKRVDvxArray.h"

#include <QStringList>

int CKRVStateCounts::StateOf(const tagDVXARRAY &entry)
{
    // Any status other than STATUS_PROBING counts as it stands; a probing entry is mapped back
    // through its outage record and last check.
    if (entry.status != STATUS_PROBING)
        return entry.status;
    if (entry.outage.confirmed)
        return STATUS_DOWN;
    if (entry.outage.failures > 0)
        return STATUS_UNCONFIRMED;
    // With neither lastCheckedUtcMs nor a lastChecked text the entry was never checked, so it
    // counts as unchecked rather than up.
    return entry.lastCheckedUtcMs != 0 || !entry.lastChecked.isEmpty() ? int(STATUS_UP)
                                                                       : int(STATUS_UNCHECKED);
}

CKRVStateCounts CKRVStateCounts::Of(const CKRVDvxArray &list)
{
    CKRVStateCounts counts;
    for (int i = 0; i < list.GetCount(); ++i) {
        const tagDVXARRAY &entry = list.At(i);
        const int state = StateOf(entry);
        // A lock stops the checks, so a locked database counts as disabled
        // even in a window.
        if (entry.InMaintenance() && state != STATUS_DISABLED && state != STATUS_NEW_ROW) {
            ++counts.maintenance;
            continue;
        }
        switch (state) {
        case STATUS_DOWN:
            ++counts.down;
            break;
        case STATUS_UNCONFIRMED:
            ++counts.unconfirmed;
            break;
        case STATUS_UP:
            ++counts.up;
            break;
        case STATUS_DISABLED:
            ++counts.disabled;
            break;
        case STATUS_NEW_ROW:
            break; // the "add" row is no database
        default:
            ++counts.unchecked;
            break;
        }
    }
    return counts;
}

QString CKRVStateCounts::Text(const QString &trouble) const
{
    QStringList parts;
    if (!trouble.isEmpty())
        parts << QStringLiteral("Monitor in trouble: %1").arg(trouble);
    // The order of this table is the order of the text: down first, not checked last.
    const std::pair<int, const char *> figures[] = {
        {down, "down"}, {unconfirmed, "unconfirmed"}, {maintenance, "in maintenance"},
        {up, "up"},     {disabled, "disabled"},       {unchecked, "not checked"},
    };
    bool any = false;
    for (const auto &[count, name] : figures) {
        if (count == 0)
            continue;
        any = true;
        parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(name));
    }
    // Only the six counts decide this, not the trouble text: trouble "x" with an empty list gives
    // "Monitor in trouble: x · no databases".
    if (!any)
        parts << QStringLiteral("no databases");
    return parts.join(QStringLiteral(" \u00b7 "));
}
