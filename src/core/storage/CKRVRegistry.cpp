/*
 * Wraps a handle from CKRVSettings, from the system store when m_administrator is set and from the
 * user store otherwise. CreateKey and Open set a current path. Reads and writes address
 * path/valueName. Close syncs, drops the handle and forgets the path. Each write syncs at once and
 * keeps the store's status in m_lastResult.
 */
#include "CKRVRegistry.h"

#include "CKRVSettings.h"

#include <QSettings>

CKRVRegistry::CKRVRegistry(bool administrator, bool readOnly)
    : m_administrator(administrator), m_readOnly(readOnly)
{
}

CKRVRegistry::~CKRVRegistry()
{
    Close();
}

QString CKRVRegistry::Normalise(const QString &subKey)
{
    QString key = subKey;
    // "Software\Korvanta\dorvex\Settings\" becomes ".../Settings", then "/Settings" once the
    // prefix goes, then "Settings".
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    // Paths may be given from the top of the store or from the application key.
    const QString prefix = QStringLiteral("Software/Korvanta/dorvex");
    if (key.startsWith(prefix, Qt::CaseInsensitive))
        key = key.mid(prefix.size());
    while (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    return key;
}

bool CKRVRegistry::KeyExists(const QString &subKey)
{
    auto settings = m_administrator ? CKRVSettings::OpenSystem() : CKRVSettings::Open();
    const QString key = Normalise(subKey);
    // An empty key is the application key itself, which always counts as present.
    if (key.isEmpty())
        return true;
    // The first segment must be a child group. A deeper key also needs some stored key that
    // contains key plus '/'.
    return settings->childGroups().contains(key.section(QLatin1Char('/'), 0, 0)) &&
           (key.count(QLatin1Char('/')) == 0 ||
            !settings->allKeys().filter(key + QLatin1Char('/')).isEmpty());
}

bool CKRVRegistry::CreateKey(const QString &subKey)
{
    if (m_readOnly)
        return false;
    // Groups come into being with their first value; nothing to create here.
    m_settings = m_administrator ? CKRVSettings::OpenSystem() : CKRVSettings::Open();
    m_path = Normalise(subKey);
    m_open = true;
    return true;
}

bool CKRVRegistry::Open(const QString &subKey)
{
    if (!m_settings)
        m_settings = m_administrator ? CKRVSettings::OpenSystem() : CKRVSettings::Open();
    const QString key = Normalise(subKey);
    // Open nests while open: Open("Settings") then Open("Window") gives "Settings/Window". After
    // Close, the path starts from the top again.
    m_path = m_open && !m_path.isEmpty() ? m_path + QLatin1Char('/') + key : key;
    m_open = true;
    return true;
}

bool CKRVRegistry::ReadString(const QString &valueName, QString &out)
{
    if (!m_open)
        return false;
    const QVariant value = m_settings->value(m_path + QLatin1Char('/') + valueName);
    if (!value.isValid())
        return false;
    const QString text = value.toString();
    // Strings longer than 199 UTF-8 bytes are refused, and out is left unchanged.
    if (text.toUtf8().size() + 1 > 200)
        return false;
    out = text;
    m_lastSize = text.toUtf8().size() + 1;
    return true;
}

bool CKRVRegistry::WriteDword(const QString &valueName, quint32 value)
{
    if (m_readOnly || !m_open)
        return false;
    // Stored signed, so 0xFFFFFFFF is written as -1, which CKRVSettings' reader also reads as -1.
    m_settings->setValue(m_path + QLatin1Char('/') + valueName, static_cast<qint32>(value));
    m_settings->sync();
    m_lastResult = m_settings->status();
    m_lastSize = 4;
    return m_lastResult == QSettings::NoError;
}

bool CKRVRegistry::WriteString(const QString &valueName, const QString &text)
{
    if (m_readOnly || !m_open)
        return false;
    m_settings->setValue(m_path + QLatin1Char('/') + valueName, text);
    m_settings->sync();
    m_lastResult = m_settings->status();
    m_lastSize = text.toUtf8().size() + 1;
    return m_lastResult == QSettings::NoError;
}

void CKRVRegistry::Close()
{
    if (m_settings)
        m_settings->sync();
    // Destroying the handle drops CKRVSettings' cached copy, so the next read sees what was
    // written.
    m_settings.reset();
    m_open = false;
    m_path.clear();
}

bool CKRVRegistry::WriteSettingsDword(const QString &valueName, quint32 value)
{
    CKRVRegistry registry;
    const QString section = QString::fromLatin1(CKRVSettings::kSettings);
    if (!registry.KeyExists(section) && !registry.CreateKey(section))
        return false;
    // Without this Close, Open would append the section to the path CreateKey set, giving
    // "Settings/Settings".
    registry.Close();
    if (!registry.Open(section))
        return false;
    const bool ok = registry.WriteDword(valueName, value);
    registry.Close();
    return ok;
}
