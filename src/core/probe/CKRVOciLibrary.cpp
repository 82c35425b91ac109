/*
 * Finds and loads the OCI client library. Candidates builds an ordered list of paths and bare
 * names. Load tries each in turn, resolves a fixed set of entry points and keeps the first library
 * whose reported major version is above zero. Load records the first problem it meets in m_error
 * and clears it on success. m_foundAny says whether any candidate loaded at all. After a success,
 * m_library, m_fn, m_version and m_path describe the kept library, and VersionText reads them.
 */
#include "CKRVOciLibrary.h"

#include "core/storage/CKRVOptionHandler.h"

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList CKRVOciLibrary::LibraryNames()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("oci.dll")};
#else
#if defined(Q_OS_MACOS)
    const QString base = QStringLiteral("libclntsh.dylib");
#else
    const QString base = QStringLiteral("libclntsh.so");
#endif
    // The newest clients ship only the unversioned link.
    QStringList names{base};
    // The unversioned name comes first, then one name per listed version in this order; on Linux,
    // for example, libclntsh.so, then libclntsh.so.19.1, and so on.
    for (const char *version : {"19.1", "18.1", "12.1", "11.1", "20.1", "21.1"})
        names << base + QLatin1Char('.') + QLatin1String(version);
    return names;
#endif
}

QStringList CKRVOciLibrary::Candidates(const QString &configured, const QString &applicationDir,
                                       const QString &oracleHome)
{
    const QStringList names = LibraryNames();
    auto inFolder = [&names](const QString &folder) {
        QStringList paths;
        for (const QString &name : names)
            paths << QDir(folder).filePath(name);
        return paths;
    };
    // A configured value replaces the whole search. A folder yields each library name inside it,
    // and anything else is tried as the single file.
    if (!configured.isEmpty())
        return QFileInfo(configured).isDir() ? inFolder(configured) : QStringList{configured};

    QStringList candidates;
    if (!applicationDir.isEmpty())
        candidates << inFolder(applicationDir);
    // Bare names leave the lookup to the system loader. They are tried after the program's folder
    // and before the Oracle home.
    candidates << names;
    if (!oracleHome.isEmpty()) {
#if defined(Q_OS_WIN)
        candidates << inFolder(QDir(oracleHome).filePath(QStringLiteral("bin")));
#else
        candidates << inFolder(QDir(oracleHome).filePath(QStringLiteral("lib")));
#endif
    }
    return candidates;
}

QString CKRVOciLibrary::ConfiguredPath()
{
    // The environment variable takes precedence over the stored option.
    const QString fromEnvironment = qEnvironmentVariable("DORVEX_OCI_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return CKRVOptionHandler().GetOciLibrary();
}

bool CKRVOciLibrary::Resolve(QLibrary &library, QString *missing)
{
    Functions fn;
    // Each symbol is cast to the type of the member it fills. missing must point to an empty
    // string and keeps only the first absent name.
    auto get = [&library, missing](auto &pointer, const char *name) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(library.resolve(name));
        if (!pointer && missing->isEmpty())
            *missing = QLatin1String(name);
    };
    get(fn.clientVersion, "OCIClientVersion");
    get(fn.envNlsCreate, "OCIEnvNlsCreate");
    get(fn.handleAlloc, "OCIHandleAlloc");
    get(fn.handleFree, "OCIHandleFree");
    get(fn.errorGet, "OCIErrorGet");
    get(fn.attrSet, "OCIAttrSet");
    get(fn.serverAttach, "OCIServerAttach");
    get(fn.serverDetach, "OCIServerDetach");
    get(fn.sessionBegin, "OCISessionBegin");
    get(fn.sessionEnd, "OCISessionEnd");
    get(fn.stmtPrepare2, "OCIStmtPrepare2");
    get(fn.defineByPos, "OCIDefineByPos");
    get(fn.stmtExecute, "OCIStmtExecute");
    get(fn.stmtFetch2, "OCIStmtFetch2");
    get(fn.stmtRelease, "OCIStmtRelease");
    // m_fn is assigned only when every entry point resolved, so a partial table never replaces the
    // current one.
    if (!missing->isEmpty())
        return false;
    m_fn = fn;
    return true;
}

bool CKRVOciLibrary::Load(const QStringList &candidates)
{
    m_error.clear();
    m_foundAny = false;
    QString firstAbsent;
    auto note = [this](const QString &problem) {
        if (m_error.isEmpty())
            m_error = problem;
    };
    for (const QString &candidate : candidates) {
        // Folders we search on a guess need not hold the library at all.
        if (QDir::isAbsolutePath(candidate) && candidates.size() > 1 && !QFileInfo::exists(candidate)) {
            if (firstAbsent.isEmpty())
                firstAbsent = candidate;
            continue;
        }
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load()) {
            note(library->errorString());
            continue;
        }
        // This is set as soon as any load succeeds, even if that library is rejected afterwards.
        m_foundAny = true;
        QString missing;
        if (!Resolve(*library, &missing)) {
            note(QStringLiteral("%1: entry point %2 missing").arg(candidate, missing));
            library->unload();
            continue;
        }
        int version[5] = {0, 0, 0, 0, 0};
        m_fn.clientVersion(&version[0], &version[1], &version[2], &version[3], &version[4]);
        // A major version of zero or below is refused. m_fn is reset because Resolve had already
        // filled it for this library.
        if (version[0] <= 0) {
            note(QStringLiteral("%1: unusable client (version %2)").arg(candidate).arg(version[0]));
            m_fn = Functions();
            library->unload();
            continue;
        }
        std::copy(version, version + 5, m_version);
        m_path = library->fileName();
#if defined(Q_OS_UNIX)
        // A library found by the loader's search is known only by its name;
        // the user wants to see which file it was.
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(m_fn.clientVersion), &info) && info.dli_fname)
            m_path = QFile::decodeName(info.dli_fname);
#endif
        m_library = std::move(library);
        m_error.clear();
        return true;
    }
    // note keeps only the first message, so a load, entry-point or version failure outranks these
    // fallback texts.
    if (candidates.isEmpty())
        note(QStringLiteral("nothing to load"));
    else if (!firstAbsent.isEmpty())
        note(QStringLiteral("%1 does not exist").arg(firstAbsent));
    return false;
}

QString CKRVOciLibrary::VersionText() const
{
    // This is empty until a Load has succeeded.
    if (!m_library)
        return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_version[0])
        .arg(m_version[1])
        .arg(m_version[2])
        .arg(m_version[3]);
}
