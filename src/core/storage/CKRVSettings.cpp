#include "CKRVSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace CKRVSettings {

std::unique_ptr<QSettings> Open()
{
    auto settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                    QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
#ifndef Q_OS_WIN
    KeepOwnerOnly(settings->fileName());
#endif
    return settings;
}

void KeepOwnerOnly(const QString &path)
{
    // The file holds the cloaked SMTP password. Every write replaces it with
    // a file of the same mode, so the mode set here before any write lasts.
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        QDir().mkpath(QFileInfo(path).path());
        if (file.open(QIODevice::WriteOnly, ownerOnly))
            file.close();
        return;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo(path).isFile() && (file.permissions() & others))
        file.setPermissions(ownerOnly);
}

std::unique_ptr<QSettings> OpenSystem()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::SystemScope,
                                       QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication));
}

int ReadInt(QSettings &settings, const QString &path, int defaultValue)
{
    const QVariant value = settings.value(path);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // Values arrive as 32-bit registry numbers on Windows and as text in an
    // INI file; both signed and unsigned spellings of -1 must read as -1.
    const qlonglong number = value.toString().trimmed().toLongLong(&ok);
    if (!ok || number < INT_MIN || number > qlonglong(UINT_MAX))
        return defaultValue;
    return static_cast<int>(static_cast<quint32>(number));
}

int ReadInt(const IntKey &key)
{
    return ReadInt(*Open(), key.path(), key.defaultValue);
}

QString ReadText(QSettings &settings, const QString &path, const QString &defaultValue)
{
    const QVariant value = settings.value(path);
    if (!value.isValid())
        return defaultValue;
    return value.toString();
}

QString ReadText(const TextKey &key)
{
    return ReadText(*Open(), key.path(), QString::fromUtf8(key.defaultValue));
}

bool WriteInt(const IntKey &key, int value)
{
    auto settings = Open();
    settings->setValue(key.path(), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool WriteText(const TextKey &key, const QString &value)
{
    auto settings = Open();
    settings->setValue(key.path(), value);
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString NotSavedMessage()
{
    return QStringLiteral("The settings could not be saved to %1. Nothing you changed here will be kept.")
        .arg(QDir::toNativeSeparators(Open()->fileName()));
}

} // namespace CKRVSettings
