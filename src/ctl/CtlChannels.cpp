// The commands that keep the folder's notification settings: channel and label.

#include "CtlCommands.h"
#include "CtlCommon.h"

#include "core/channels/CKRVChannelDispatcher.h"
#include "core/channels/CKRVChannelQueue.h"
#include "core/folder/CKRVFolderSettings.h"
#include "core/storage/CKRVDvxArray.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace Ctl {

namespace {

// The options declared here, format and secret-file, are the only ones ChannelAdd reads with
// IsSet; for an alertmanager channel, either one is a usage error.
const CommandInfo kChannelCommand{
    QStringLiteral("channel"),
    QStringLiteral("add|list|remove|test ..."),
    QStringLiteral("Keeps the folder's notification channels besides mail.\n\n"
                   "channel add alertmanager NAME URL...: an Alertmanager cluster; every alert goes\n"
                   "to each base URL.\n\n"
                   "channel add webhook NAME URL [--format generic|slack|teams] [--secret-file FILE]:\n"
                   "a webhook; with a secret, each body is signed in X-Dorvex-Signature.\n\n"
                   "channel list: the channels, one per line: name, type, format, URLs, and\n"
                   "whether a secret signs them. The token of a Slack or Teams URL is not shown.\n\n"
                   "channel remove NAME: forgets a channel.\n\n"
                   "channel test NAME: sends one test alert and prints the answer; the exit status\n"
                   "is 1 when a URL did not take it.\n\n"
                   "URLs are http or https; https certificates are verified."),
    {
        {QStringLiteral("format"), QStringLiteral("FORMAT"),
         QStringLiteral("webhook body: generic (default), slack or teams")},
        {QStringLiteral("secret-file"), QStringLiteral("FILE"),
         QStringLiteral("webhook: a file whose first line is the signature's secret")},
    },
    true,
    1,
    -1,
};

// Label checks each key with CKRVFolderSettings::LabelNameProblem before anything is stored.
const CommandInfo kLabelCommand{
    QStringLiteral("label"),
    QStringLiteral("NAME [KEY=VALUE...]"),
    QStringLiteral("Sets the labels of a database, which its alerts and its metrics carry; an\n"
                   "empty VALUE removes the label. Without KEY=VALUE, or after setting them,\n"
                   "prints the database's labels, one KEY=VALUE a line. Label names are letters,\n"
                   "digits and '_', not starting with a digit; dorvex's own (database, connect,\n"
                   "host, monitor, alertname, instance, job, and those starting with '__') are\n"
                   "reserved."),
    {},
    true,
    1,
    -1,
};

// The pattern is anchored at both ends, so the whole name must match: ops-alerts.1 passes, and ops
// alerts fails on the blank.
const QRegularExpression kChannelName(QStringLiteral("^[A-Za-z0-9_.-]+$"));

QJsonObject ChannelJson(const CKRVFolderSettings::Channel &channel)
{
    // Only whether a secret exists is put in the output, never the secret itself. URLs go through
    // ShownUrls, and "format" is added only for webhooks.
    QJsonObject object{
        {QStringLiteral("name"), channel.name},
        {QStringLiteral("type"), CKRVFolderSettings::Channel::TypeName(channel.type)},
        {QStringLiteral("urls"), QJsonArray::fromStringList(channel.ShownUrls())},
        {QStringLiteral("signed"), !channel.secret.isEmpty()},
    };
    if (channel.type == CKRVFolderSettings::Channel::Webhook)
        object.insert(QStringLiteral("format"), channel.format);
    return object;
}

int ChannelList(const CKRVFolderSettings &settings, bool json)
{
    if (json) {
        QJsonArray array;
        for (const CKRVFolderSettings::Channel &channel : settings.channels)
            array.append(ChannelJson(channel));
        PrintJson(array);
        return 0;
    }
    // Prints one tab-separated line per channel in stored order: name, type, the format or "-"
    // when not a webhook, the space-joined URLs, and signed or unsigned. With no channels, nothing
    // is printed and the status is still 0.
    for (const CKRVFolderSettings::Channel &channel : settings.channels) {
        const bool webhook = channel.type == CKRVFolderSettings::Channel::Webhook;
        PrintLine(
            QStringList{Printable(channel.name), CKRVFolderSettings::Channel::TypeName(channel.type),
                        webhook ? channel.format : QStringLiteral("-"),
                        Printable(channel.ShownUrls().join(QLatin1Char(' '))),
                        channel.secret.isEmpty() ? QStringLiteral("unsigned") : QStringLiteral("signed")}
                .join(QLatin1Char('\t')));
    }
    return 0;
}

int ChannelAdd(const CtlArguments &arguments, const QString &folder, CKRVFolderSettings &settings)
{
    const QStringList positional = arguments.Positional().mid(1);
    if (positional.size() < 3)
        return UsageError(kChannelCommand, QStringLiteral("add needs a type, a name and a URL"));
    CKRVFolderSettings::Channel channel;
    const QString type = positional.at(0);
    channel.name = positional.at(1);
    channel.urls = positional.mid(2);
    if (type == QLatin1String("alertmanager")) {
        channel.type = CKRVFolderSettings::Channel::Alertmanager;
        if (arguments.IsSet(QStringLiteral("format")) || arguments.IsSet(QStringLiteral("secret-file")))
            return UsageError(kChannelCommand, QStringLiteral("--format and --secret-file are for webhooks"));
    } else if (type == QLatin1String("webhook")) {
        // A webhook takes exactly one URL, so a second URL is a usage error rather than a second
        // target.
        if (channel.urls.size() != 1)
            return UsageError(kChannelCommand, QStringLiteral("a webhook takes one URL"));
        if (arguments.IsSet(QStringLiteral("format")))
            channel.format = arguments.Value(QStringLiteral("format"));
        // The channel's format must be one of the three names, whether it was given with --format
        // or left as it was.
        if (!QStringList{QStringLiteral("generic"), QStringLiteral("slack"), QStringLiteral("teams")}
                 .contains(channel.format))
            return UsageError(
                kChannelCommand,
                QStringLiteral("unknown format '%1': generic, slack or teams").arg(channel.format));
        if (arguments.IsSet(QStringLiteral("secret-file"))) {
            QFile file(arguments.Value(QStringLiteral("secret-file")));
            if (!file.open(QIODevice::ReadOnly))
                return Fail(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file.fileName()),
                                                         file.errorString()));
            // Only the first line of the file is used, trimmed of blanks and the line break. An
            // empty first line fails rather than storing an unsigned channel.
            channel.secret = QString::fromUtf8(file.readLine(4096)).trimmed();
            if (channel.secret.isEmpty())
                return Fail(
                    QStringLiteral("%1 holds no secret").arg(QDir::toNativeSeparators(file.fileName())));
        }
    } else {
        return UsageError(
            kChannelCommand,
            QStringLiteral("unknown channel type '%1': alertmanager or webhook").arg(Printable(type)));
    }
    // The name, duplicate and URL checks come after the type checks, and all of them come before
    // the append, so a rejected add leaves the settings file untouched.
    if (!kChannelName.match(channel.name).hasMatch())
        return Fail(QStringLiteral("the channel name '%1' is not one of letters, digits, '_', '.' and '-'")
                        .arg(Printable(channel.name)));
    if (settings.FindChannel(channel.name) != nullptr)
        return Fail(QStringLiteral("a channel '%1' exists already").arg(channel.name));
    // The first URL with a problem ends the add, and its message is shown through Printable.
    for (const QString &url : std::as_const(channel.urls)) {
        if (const QString problem = CKRVFolderSettings::UrlProblem(url); !problem.isEmpty())
            return Fail(Printable(problem));
    }
    settings.channels.append(channel);
    QString error;
    // The exit status is 0 only when Save wrote the settings; otherwise Save's message becomes the
    // failure.
    return settings.Save(folder, &error) ? 0 : Fail(error);
}

int ChannelRemove(const QString &name, const QString &folder, CKRVFolderSettings &settings)
{
    // Names are compared exactly, and only the first match is removed before saving.
    for (qsizetype i = 0; i < settings.channels.size(); ++i) {
        if (settings.channels.at(i).name != name)
            continue;
        settings.channels.removeAt(i);
        QString error;
        return settings.Save(folder, &error) ? 0 : Fail(error);
    }
    return Fail(QStringLiteral("no channel '%1'").arg(Printable(name)));
}

int ChannelTest(const QString &name, const CKRVFolderSettings &settings)
{
    const CKRVFolderSettings::Channel *channel = settings.FindChannel(name);
    if (channel == nullptr)
        return Fail(QStringLiteral("no channel '%1'").arg(Printable(name)));
    // The test alert is stamped with the current time and turned into deliveries, and each
    // delivery is sent once, in order.
    const CKRVChannelAlert alert = CKRVChannelDispatcher::TestAlert(QDateTime::currentMSecsSinceEpoch());
    const QList<CKRVChannelQueue::Delivery> deliveries =
        CKRVChannelDispatcher::DeliveriesFor(*channel, alert, {});
    const QStringList shown = channel->ShownUrls();
    int status = 0;
    for (qsizetype i = 0; i < deliveries.size(); ++i) {
        const CKRVChannelQueue::Answer answer = CKRVChannelQueue::SendOnce(deliveries.at(i));
        const QString what =
            answer.error.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : answer.error;
        const QString body = Printable(QString::fromUtf8(answer.body).trimmed());
        PrintLine(QStringLiteral("%1: %2%3")
                      .arg(shown.value(i), what, body.isEmpty() ? QString() : QStringLiteral(" ") + body));
        if (!answer.error.isEmpty())
            status = 1;
    }
    return status;
}

void PrintLabels(const CKRVFolderSettings::Labels &labels, bool json)
{
    // JSON output is one object of KEY to VALUE. The plain form prints KEY=VALUE lines, with only
    // the value passed through Printable.
    if (json) {
        QJsonObject object;
        for (auto it = labels.begin(); it != labels.end(); ++it)
            object.insert(it.key(), it.value());
        PrintJson(object);
        return;
    }
    for (auto it = labels.begin(); it != labels.end(); ++it)
        PrintLine(it.key() + QLatin1Char('=') + Printable(it.value()));
}

} // namespace

int Channel(const QStringList &args)
{
    CtlArguments arguments;
    // A non-negative status from Begin ends the command with that status; only a negative one goes
    // on.
    if (const int status = Begin(kChannelCommand, args, arguments); status >= 0)
        return status;
    const QString folder = ExistingFolder();
    if (folder.isEmpty())
        return 1;
    CKRVFolderSettings settings;
    // The settings are loaded before the verb is looked at, so a settings file that fails to load
    // stops list and test as well as add and remove.
    if (QString error; !CKRVFolderSettings::Load(folder, settings, &error))
        return Fail(error);
    const QString verb = arguments.Positional().constFirst();
    const qsizetype rest = arguments.Positional().size() - 1;
    // add checks its own argument count; list takes no further argument, and remove and test take
    // exactly one. Anything else is a usage error.
    if (verb == QLatin1String("add"))
        return ChannelAdd(arguments, folder, settings);
    if (verb == QLatin1String("list") && rest == 0)
        return ChannelList(settings, arguments.Json());
    if (verb == QLatin1String("remove") && rest == 1)
        return ChannelRemove(arguments.Positional().at(1), folder, settings);
    if (verb == QLatin1String("test") && rest == 1)
        return ChannelTest(arguments.Positional().at(1), settings);
    return UsageError(kChannelCommand, QStringLiteral("expected add, list, remove NAME or test NAME"));
}

int Label(const QStringList &args)
{
    CtlArguments arguments;
    if (const int status = Begin(kLabelCommand, args, arguments); status >= 0)
        return status;
    const QString folder = ExistingFolder();
    if (folder.isEmpty())
        return 1;
    const QString name = arguments.Positional().constFirst();
    CKRVDvxArray list;
    list.LoadFolder(folder, false);
    // The database is found in the folder's list by name, but its labels are stored and looked up
    // under its description.
    const int index = list.FindIndex(name);
    if (index == -1)
        return Fail(
            QStringLiteral("no database '%1' in %2").arg(Printable(name), QDir::toNativeSeparators(folder)));
    const QString description = list.At(index).description;
    CKRVFolderSettings settings;
    if (QString error; !CKRVFolderSettings::Load(folder, settings, &error))
        return Fail(error);
    const QStringList pairs = arguments.Positional().mid(1);
    if (!pairs.isEmpty()) {
        // Pairs are applied in order to a copy of the stored labels, so a later pair for the same
        // key wins. A bad pair returns before Save, so none of the pairs is stored.
        CKRVFolderSettings::Labels labels = settings.labels.value(description);
        for (const QString &pair : pairs) {
            // The split is at the first "=", so url=a=b sets url to a=b, and env= removes env.
            const qsizetype equals = pair.indexOf(QLatin1Char('='));
            if (equals < 0)
                return UsageError(kLabelCommand,
                                  QStringLiteral("'%1' is not KEY=VALUE").arg(Printable(pair)));
            const QString key = pair.left(equals);
            if (const QString problem = CKRVFolderSettings::LabelNameProblem(key); !problem.isEmpty())
                return Fail(Printable(problem));
            const QString value = pair.mid(equals + 1);
            if (value.isEmpty())
                labels.remove(key);
            else
                labels.insert(key, value);
        }
        settings.labels.insert(description, labels);
        if (QString error; !settings.Save(folder, &error))
            return Fail(error);
    }
    // Without pairs, this prints the stored labels; after a successful save, it prints the labels
    // as just stored.
    PrintLabels(settings.labels.value(description), arguments.Json());
    return 0;
}

} // namespace Ctl
