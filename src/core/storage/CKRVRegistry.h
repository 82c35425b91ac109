#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// Small helper over the settings store for the writers that address a
// sub-key explicitly (view mode, delete confirmation, window position).
// Sub-keys are relative to Software\Korvanta\dorvex, e.g. "Settings".
class CKRVRegistry {
public:
    explicit CKRVRegistry(bool administrator = false, bool readOnly = false);
    ~CKRVRegistry();

    bool KeyExists(const QString &subKey);
    bool CreateKey(const QString &subKey);
    bool Open(const QString &subKey);
    bool ReadString(const QString &valueName, QString &out);
    bool WriteDword(const QString &valueName, quint32 value);
    bool WriteString(const QString &valueName, const QString &text);
    void Close();

    // Writes one DWORD into Settings, creating the section when needed.
    static bool WriteSettingsDword(const QString &valueName, quint32 value);

private:
    static QString Normalise(const QString &subKey);

    std::unique_ptr<QSettings> m_settings;
    bool m_administrator;
    bool m_readOnly;
    bool m_open = false;
    int m_lastResult = 0;
    int m_lastSize = 0;
    QString m_path;
};
