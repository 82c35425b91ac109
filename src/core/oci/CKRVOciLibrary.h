#pragma once

#include "CKRVOciApi.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Finds and loads the Oracle client library and resolves the entry points
// dorvex calls. A library without any one of them is refused, so callers never
// meet a null function pointer.
class CKRVOciLibrary {
public:
    struct Functions {
        CKRVOci::FnClientVersion clientVersion = nullptr;
        CKRVOci::FnEnvNlsCreate envNlsCreate = nullptr;
        CKRVOci::FnHandleAlloc handleAlloc = nullptr;
        CKRVOci::FnHandleFree handleFree = nullptr;
        CKRVOci::FnErrorGet errorGet = nullptr;
        CKRVOci::FnAttrSet attrSet = nullptr;
        CKRVOci::FnServerAttach serverAttach = nullptr;
        CKRVOci::FnServerDetach serverDetach = nullptr;
        CKRVOci::FnSessionBegin sessionBegin = nullptr;
        CKRVOci::FnSessionEnd sessionEnd = nullptr;
        CKRVOci::FnStmtPrepare2 stmtPrepare2 = nullptr;
        CKRVOci::FnDefineByPos defineByPos = nullptr;
        CKRVOci::FnStmtExecute stmtExecute = nullptr;
        CKRVOci::FnStmtFetch2 stmtFetch2 = nullptr;
        CKRVOci::FnStmtRelease stmtRelease = nullptr;
        // Optional: serverRelease2 from client 18.1 on, serverVersion its
        // fallback; null when the library lacks them.
        CKRVOci::FnServerRelease2 serverRelease2 = nullptr;
        CKRVOci::FnServerVersion serverVersion = nullptr;
    };

    // The client's file names on this platform, most wanted first.
    static QStringList LibraryNames();
    // Where to look, in order. A configured path (a file, or a folder holding
    // one of the names) is the only candidate; otherwise the application's
    // folder, the system's own search (plain names) and $ORACLE_HOME.
    static QStringList Candidates(const QString &configured, const QString &applicationDir,
                                  const QString &oracleHome);
    // The path the user configured: DORVEX_OCI_LIBRARY, else the setting
    // ociLibrary; empty when neither is set.
    static QString ConfiguredPath();

    // An Instant Client folder whose companion libraries (libnnz, the core
    // library, ...) are loaded from there before the client itself, so that
    // the client finds them without LD_LIBRARY_PATH. Empty: none.
    void SetCompanionFolder(const QString &folder) { m_companionFolder = folder; }
    // The companion libraries' file names looked for in that folder.
    static QStringList CompanionPatterns();

    // Tries the candidates in order and keeps the first library that has
    // every entry point and reports a usable version.
    bool Load(const QStringList &candidates);

    const Functions &Fn() const { return m_fn; }
    QString Path() const { return m_path; }
    int MajorVersion() const { return m_version[0]; }
    QString VersionText() const;
    // Why Load failed, for the user to act on: the loader's own text for a
    // library that is there but could not be loaded, else the first problem
    // met.
    QString Error() const { return m_foundError.isEmpty() ? m_error : m_foundError; }
    // Whether some candidate was there: loaded and refused, or found but not
    // loadable (a missing libaio, the wrong architecture).
    bool FoundAny() const { return m_foundAny; }
    // The candidates Load went through, in order.
    QStringList Tried() const { return m_tried; }

private:
    bool Resolve(QLibrary &library, QString *missing);
    void LoadCompanions();
    // What to do about a library that is there but did not load.
    QString Advice(const QString &loaderText) const;

    std::unique_ptr<QLibrary> m_library;
    Functions m_fn;
    QString m_path;
    int m_version[5] = {0, 0, 0, 0, 0};
    QString m_error;
    QString m_foundError;
    QString m_companionFolder;
    QStringList m_tried;
    std::vector<std::unique_ptr<QLibrary>> m_companions;
    bool m_foundAny = false;
};
