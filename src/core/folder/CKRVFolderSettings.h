#pragma once

#include "core/maint/CKRVMaintWindow.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The channels and labels of one .dvx folder, as typed values read from its
// CKRVFolderConfig file. Secrets are plain here, in memory only: the file
// holds them cloaked like the mail password.
struct CKRVFolderSettings {
    struct Channel {
        enum Type { Alertmanager, Webhook };
        QString name;
        Type type = Webhook;
        // Alertmanager: the cluster's base URLs, every alert goes to each.
        // Webhook: one URL.
        QStringList urls;
        QString format = QStringLiteral("generic"); // webhook: generic, slack or teams
        QString secret;                             // webhook: the signature's key; empty = none

        static QString TypeName(Type type);
        // The URLs as a list may show them: a Slack or Teams URL carries its
        // token in the path, so only its scheme and host are shown.
        QStringList ShownUrls() const;
    };

    using Labels = QMap<QString, QString>;

    QList<Channel> channels;
    // By database description.
    QHash<QString, Labels> labels;
    // The maintenance windows that could be read; one that cannot (written
    // by a newer version, or damaged) is left in the file untouched.
    QList<CKRVMaintWindow> maintenance;

    // Reads folder's file; false and error set when it cannot be read (the
    // settings are empty then).
    static bool Load(const QString &folder, CKRVFolderSettings &out, QString *error = nullptr);
    // Stores channels and labels into folder's file, keeping every other key
    // of it. False and error set when it could not be written.
    bool Save(const QString &folder, QString *error = nullptr) const;

    // The settings of folder as read at most a second ago: the file is read
    // again when its size or time changed, so a change by another monitor
    // or by dorvexctl shows at the next check. UI thread (or any one thread).
    static const CKRVFolderSettings &Current(const QString &folder);

    const Channel *FindChannel(const QString &name) const;

    // The maintenance windows are changed one at a time, read, changed and
    // written back in one step, so that the other keys of the file and the
    // windows this version cannot read are kept as they are. Save() never
    // touches them. Each returns false, with the reason in error, when the
    // file cannot be read or written, or when the window is not there
    // (Remove, End) or is not an active one-off window (End).
    static bool AddMaintWindow(const QString &folder, const CKRVMaintWindow &window,
                               QString *error = nullptr);
    static bool RemoveMaintWindow(const QString &folder, const QString &id, QString *error = nullptr);
    // Ends the one-off window id now: its end becomes now.
    static bool EndMaintWindow(const QString &folder, const QString &id, const QDateTime &now,
                               QString *error = nullptr);

    // Why name cannot be a label name, or empty: Prometheus' rule
    // [a-zA-Z_][a-zA-Z0-9_]*, and none of the labels dorvex sets itself.
    static QString LabelNameProblem(const QString &name);
    // Why url cannot be a channel's URL, or empty: http or https with a host.
    static QString UrlProblem(const QString &url);
};
