/*
 * Turns the folder's JSON file into typed channels, labels and maintenance windows, and back. Load
 * reads all three. Save loads the file afresh and replaces only the channels and labels arrays.
 * Each maintenance change goes through ChangeMaintenance, which loads the file, edits the one
 * array and saves it. Current keeps one cached copy per folder and reads the file again only when
 * its size or modification time moved, and at most once a second. Secrets, and the URLs of
 * channels whose path carries a token, are stored only in cloaked form.
 */
#include "CKRVFolderSettings.h"

#include "CKRVFolderConfig.h"

#include "core/storage/CKRVCloack.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {
// The top-level keys of the file's object that this code reads or writes.
const QString kChannels = QStringLiteral("channels");
const QString kLabels = QStringLiteral("labels");
const QString kMaintenance = QStringLiteral("maintenance");

// A secret as the file holds it: cloaked, with the zero padding of the
// cipher's last block taken off again when read.
QString Cloaked(const QString &plain)
{
    return CKRVCloack().Cloak(plain);
}

QString Uncloaked(const QString &cloaked)
{
    QString plain = CKRVCloack().Uncloak(cloaked, true);
    // Only trailing NUL characters are removed; any inside the text are kept.
    while (plain.endsWith(QChar(0)))
        plain.chop(1);
    return plain;
}

bool CarriesToken(const CKRVFolderSettings::Channel &channel)
{
    // Every webhook whose format is not generic counts, including a format this code does not
    // know; an Alertmanager channel never does.
    return channel.type == CKRVFolderSettings::Channel::Webhook && channel.format != QLatin1String("generic");
}

CKRVFolderSettings::Channel ChannelFrom(const QJsonObject &object)
{
    CKRVFolderSettings::Channel channel;
    channel.name = object.value(QStringLiteral("name")).toString();
    // Any other type text, a misspelled or missing one included, reads as a webhook.
    channel.type = object.value(QStringLiteral("type")).toString() == QLatin1String("alertmanager")
                       ? CKRVFolderSettings::Channel::Alertmanager
                       : CKRVFolderSettings::Channel::Webhook;
    channel.format = object.value(QStringLiteral("format")).toString(QStringLiteral("generic"));
    // Both arrays are read, plain URLs first, so a file that holds both keeps every URL.
    for (const auto &url : object.value(QStringLiteral("urls")).toArray())
        channel.urls << url.toString();
    for (const auto &url : object.value(QStringLiteral("urlsCloaked")).toArray())
        channel.urls << Uncloaked(url.toString());
    channel.secret = Uncloaked(object.value(QStringLiteral("secret")).toString());
    return channel;
}

QJsonObject ChannelTo(const CKRVFolderSettings::Channel &channel)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), channel.name);
    object.insert(QStringLiteral("type"), CKRVFolderSettings::Channel::TypeName(channel.type));
    QJsonArray urls;
    for (const QString &url : channel.urls)
        urls.append(CarriesToken(channel) ? Cloaked(url) : url);
    object.insert(CarriesToken(channel) ? QStringLiteral("urlsCloaked") : QStringLiteral("urls"), urls);
    // Alertmanager channels store no format and read back with the generic default.
    if (channel.type == CKRVFolderSettings::Channel::Webhook)
        object.insert(QStringLiteral("format"), channel.format);
    // An empty secret leaves the key out of the file entirely.
    if (!channel.secret.isEmpty())
        object.insert(QStringLiteral("secret"), Cloaked(channel.secret));
    return object;
}

struct Cached {
    CKRVFolderSettings settings;
    QDateTime modified;
    // -1 means never read, so the first Current for a folder always stats and loads.
    qint64 size = -1;
    qint64 lookedAtMs = 0;
};
} // namespace

QString CKRVFolderSettings::Channel::TypeName(Type type)
{
    return type == Alertmanager ? QStringLiteral("alertmanager") : QStringLiteral("webhook");
}

QStringList CKRVFolderSettings::Channel::ShownUrls() const
{
    if (!CarriesToken(*this))
        return urls;
    QStringList shown;
    for (const QString &url : urls) {
        const QUrl parsed(url);
        // Port, user info, path and query are all dropped, so nothing after the host can leak.
        shown << parsed.scheme() + QStringLiteral("://") + parsed.host() + QStringLiteral("/…");
    }
    return shown;
}

bool CKRVFolderSettings::Load(const QString &folder, CKRVFolderSettings &out, QString *error)
{
    // Reset first: when the file cannot be read, out is left empty rather than holding stale
    // values.
    out = CKRVFolderSettings();
    CKRVFolderConfig config(folder);
    if (!config.Load(error))
        return false;
    // An entry that is not an object becomes a channel with default values; a channels value that
    // is not an array gives no channels.
    for (const auto &channel : config.Root().value(kChannels).toArray())
        out.channels << ChannelFrom(channel.toObject());
    const QJsonObject labels = config.Root().value(kLabels).toObject();
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        // operator[] creates the entry even when the database has no pairs; values that are not
        // strings read as empty text.
        Labels &of = out.labels[it.key()];
        const QJsonObject pairs = it.value().toObject();
        for (auto pair = pairs.begin(); pair != pairs.end(); ++pair)
            of.insert(pair.key(), pair.value().toString());
    }
    for (const auto &stored : config.Root().value(kMaintenance).toArray()) {
        QString unreadable;
        // A window that cannot be read is skipped, and its reason is discarded; the entry stays in
        // the file because only the maintenance functions write that key.
        if (auto window = CKRVMaintWindow::FromJson(stored.toObject(), &unreadable))
            out.maintenance << *window;
    }
    return true;
}

bool CKRVFolderSettings::Save(const QString &folder, QString *error) const
{
    CKRVFolderConfig config(folder);
    // The fresh load keeps the maintenance array and any unknown keys; an unreadable file makes
    // Save fail here without writing anything.
    if (!config.Load(error))
        return false;
    QJsonArray channelArray;
    for (const Channel &channel : channels)
        channelArray.append(ChannelTo(channel));
    QJsonObject labelObject;
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        // Databases without labels are left out, so removing a database's last label removes its
        // key.
        if (it.value().isEmpty())
            continue;
        QJsonObject pairs;
        for (auto pair = it.value().begin(); pair != it.value().end(); ++pair)
            pairs.insert(pair.key(), pair.value());
        labelObject.insert(it.key(), pairs);
    }
    config.Root().insert(kChannels, channelArray);
    config.Root().insert(kLabels, labelObject);
    return config.Save(error);
}

const CKRVFolderSettings &CKRVFolderSettings::Current(const QString &folder)
{
    // A function-local static with no lock, hence the single-thread rule.
    static QHash<QString, Cached> cache;
    Cached &cached = cache[folder];
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Within a second of the last look, the cache is returned without a stat. A clock set back
    // makes nowMs smaller than lookedAtMs: for example, looked at 10000 and now 9000, so the file
    // is looked at again instead of the cache being trusted until the clock catches up.
    if (cached.size >= 0 && nowMs >= cached.lookedAtMs && nowMs - cached.lookedAtMs < 1000)
        return cached.settings;
    cached.lookedAtMs = nowMs;
    const QFileInfo info(CKRVFolderConfig::PathFor(folder));
    // A missing file counts as size 0 with a null time. A file deleted after it was read therefore
    // differs from the cache, and Load gives empty settings.
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : 0;
    if (cached.size == size && cached.modified == modified)
        return cached.settings;
    cached.size = size;
    cached.modified = modified;
    // Load's result is ignored: an unreadable file gives empty settings until its size or time
    // changes.
    Load(folder, cached.settings);
    return cached.settings;
}

namespace {
// Runs change on the file's maintenance array and writes the file back
// when change returns true; change leaves its reason in error otherwise.
template <typename Change> bool ChangeMaintenance(const QString &folder, QString *error, Change change)
{
    CKRVFolderConfig config(folder);
    if (!config.Load(error))
        return false;
    // A missing or non-array key starts an empty array.
    QJsonArray windows = config.Root().value(kMaintenance).toArray();
    // When change refuses, nothing is written and error holds its reason.
    if (!change(windows))
        return false;
    config.Root().insert(kMaintenance, windows);
    return config.Save(error);
}

qsizetype IndexOf(const QJsonArray &windows, const QString &id)
{
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // Entries that cannot be read as windows still match by their id field; the first match
        // wins.
        if (windows.at(i).toObject().value(QStringLiteral("id")).toString() == id)
            return i;
    }
    return -1;
}

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

bool CKRVFolderSettings::AddMaintWindow(const QString &folder, const CKRVMaintWindow &window, QString *error)
{
    // The window is checked before the file is opened, so an invalid window never causes a read or
    // a write.
    if (const QString problem = window.Problem(); !problem.isEmpty()) {
        SetError(error, problem);
        return false;
    }
    return ChangeMaintenance(folder, error, [&](QJsonArray &windows) {
        // Duplicate ids are refused against every entry, unreadable ones included.
        if (IndexOf(windows, window.id) >= 0) {
            SetError(error,
                     QStringLiteral("a maintenance window with the id %1 exists already").arg(window.id));
            return false;
        }
        windows.append(window.ToJson());
        return true;
    });
}

bool CKRVFolderSettings::RemoveMaintWindow(const QString &folder, const QString &id, QString *error)
{
    return ChangeMaintenance(folder, error, [&](QJsonArray &windows) {
        const qsizetype at = IndexOf(windows, id);
        if (at < 0) {
            SetError(error, QStringLiteral("there is no maintenance window %1").arg(id));
            return false;
        }
        windows.removeAt(at);
        return true;
    });
}

bool CKRVFolderSettings::EndMaintWindow(const QString &folder, const QString &id, const QDateTime &now,
                                        QString *error)
{
    return ChangeMaintenance(folder, error, [&](QJsonArray &windows) {
        const qsizetype at = IndexOf(windows, id);
        if (at < 0) {
            SetError(error, QStringLiteral("there is no maintenance window %1").arg(id));
            return false;
        }
        QString why;
        // Only an entry that parses can be ended; an unreadable one can still be removed.
        std::optional<CKRVMaintWindow> window = CKRVMaintWindow::FromJson(windows.at(at).toObject(), &why);
        if (!window) {
            SetError(error, QStringLiteral("the maintenance window %1 cannot be read: %2").arg(id, why));
            return false;
        }
        // Recurring windows, and one-off windows not in force at now, are refused rather than
        // shortened.
        if (window->repeat != CKRVMaintWindow::Repeat::Once || !window->ActiveAt(now)) {
            SetError(error, QStringLiteral("the maintenance window %1 is not a one-off window in force now; "
                                           "remove it instead")
                                .arg(id));
            return false;
        }
        // The file keeps whole seconds: a window ended within the second it
        // began would read as ending before it starts, and be unreadable.
        window->until = std::max(now, window->from.addSecs(1));
        // Replaced in place, so the order of windows in the file is kept.
        windows.replace(at, window->ToJson());
        return true;
    });
}

const CKRVFolderSettings::Channel *CKRVFolderSettings::FindChannel(const QString &name) const
{
    for (const Channel &channel : channels) {
        // The first channel with that name wins; the pointer is into channels and is invalid once
        // that list changes.
        if (channel.name == name)
            return &channel;
    }
    return nullptr;
}

QString CKRVFolderSettings::LabelNameProblem(const QString &name)
{
    static const QRegularExpression rule(QStringLiteral("^[a-zA-Z_][a-zA-Z0-9_]*$"));
    static const QStringList reserved{
        QStringLiteral("database"), QStringLiteral("connect"),   QStringLiteral("host"),
        QStringLiteral("monitor"),  QStringLiteral("alertname"), QStringLiteral("instance"),
        QStringLiteral("job"),      QStringLiteral("role"),      QStringLiteral("reason")};
    if (!rule.match(name).hasMatch())
        return QStringLiteral("the label name '%1' is not one of letters, digits and '_' starting with a "
                              "letter or '_'")
            .arg(name);
    // Besides the listed names, any name that starts with two underscores is refused.
    if (reserved.contains(name) || name.startsWith(QLatin1String("__")))
        return QStringLiteral("the label name '%1' is reserved: dorvex sets it itself").arg(name);
    return {};
}

QString CKRVFolderSettings::UrlProblem(const QString &url)
{
    // StrictMode makes a URL with invalid characters invalid instead of having them corrected; the
    // scheme is compared in lower case.
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QStringLiteral("'%1' is not an http or https URL").arg(url);
    // A URL made of a scheme and a path alone parses as valid, but it has no host.
    if (parsed.host().isEmpty())
        return QStringLiteral("'%1' names no host").arg(url);
    return {};
}
