#include "CKRVOciLibrary.h"

#include "core/storage/CKRVOptionHandler.h"

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    if (!configured.isEmpty())
        return QFileInfo(configured).isDir() ? inFolder(configured) : QStringList{configured};

    QStringList candidates;
    if (!applicationDir.isEmpty())
        candidates << inFolder(applicationDir);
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
    QString fromEnvironment = qEnvironmentVariable("DORVEX_OCI_LIBRARY");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return CKRVOptionHandler().GetOciLibrary();
}

bool CKRVOciLibrary::Resolve(QLibrary &library, QString *missing)
{
    Functions fn;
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
    if (!missing->isEmpty())
        return false;
    fn.serverRelease2 = reinterpret_cast<CKRVOci::FnServerRelease2>(library.resolve("OCIServerRelease2"));
    fn.serverVersion = reinterpret_cast<CKRVOci::FnServerVersion>(library.resolve("OCIServerVersion"));
    m_fn = fn;
    return true;
}

QStringList CKRVOciLibrary::CompanionPatterns()
{
#if defined(Q_OS_WIN)
    return {};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libclntshcore.dylib*"), QStringLiteral("libnnz*.dylib"),
            QStringLiteral("libons.dylib"), QStringLiteral("libociei.dylib"),
            QStringLiteral("libociicus.dylib")};
#else
    // What the client needs by name (libnnz, the core library, ONS, the IPC
    // and messaging libraries) and what it opens itself (the data files).
    return {QStringLiteral("libclntshcore.so*"), QStringLiteral("libnnz*.so*"), QStringLiteral("libons.so"),
            QStringLiteral("libmql1.so"),        QStringLiteral("libipc1.so"),  QStringLiteral("libociei.so"),
            QStringLiteral("libociicus.so")};
#endif
}

void CKRVOciLibrary::LoadCompanions()
{
    if (m_companionFolder.isEmpty() || !m_companions.empty())
        return;
    const QFileInfoList files =
        QDir(m_companionFolder).entryInfoList(CompanionPatterns(), QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        auto companion = std::make_unique<QLibrary>(file.absoluteFilePath());
        // Global, so that the client's own references to it resolve here.
        companion->setLoadHints(QLibrary::ExportExternalSymbolsHint);
        // One that does not load is named by the client's own failure.
        if (companion->load())
            m_companions.push_back(std::move(companion));
    }
}

QString CKRVOciLibrary::Advice(const QString &loaderText) const
{
#if defined(Q_OS_UNIX)
    // "libfoo.so.1: cannot open shared object file": which file is missing,
    // and whether it lies beside the client.
    static const QRegularExpression missingFile(
        QStringLiteral("([^\\s:()]+): cannot open shared object file"));
    const QRegularExpressionMatch match = missingFile.match(loaderText);
    if (!match.hasMatch())
        return QString();
    const QString name = match.captured(1);
    const QString folder = m_companionFolder;
    if (!folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(name)))
#if defined(Q_OS_MACOS)
        return QStringLiteral("start dorvex with DYLD_LIBRARY_PATH=%1").arg(QDir::toNativeSeparators(folder));
#else
        return QStringLiteral("start dorvex with LD_LIBRARY_PATH=%1").arg(QDir::toNativeSeparators(folder));
#endif
    if (name.startsWith(QLatin1String("libaio")))
        return QStringLiteral("install the system's libaio package (libaio1 on Debian and Ubuntu)");
    return QStringLiteral("install %1 or put it beside the client library").arg(name);
#else
    Q_UNUSED(loaderText);
    return QString();
#endif
}

bool CKRVOciLibrary::Load(const QStringList &candidates)
{
    m_error.clear();
    m_foundError.clear();
    m_foundAny = false;
    m_tried.clear();
    LoadCompanions();
    QString firstAbsent;
    auto note = [this](const QString &problem) {
        if (m_error.isEmpty())
            m_error = problem;
    };
    for (const QString &candidate : candidates) {
        m_tried << candidate;
        // A path (not a bare name for the loader's search) that leads to no
        // file is said to be absent in the words it was given: the loader
        // would try variants of it and name one the user never wrote.
        const bool isPath = candidate.contains(QLatin1Char('/')) || QDir::isAbsolutePath(candidate);
        if (isPath && !QFileInfo::exists(candidate)) {
            // Folders we search on a guess need not hold the library at all.
            if (candidates.size() > 1) {
                if (firstAbsent.isEmpty())
                    firstAbsent = candidate;
            } else {
                note(QStringLiteral("%1 does not exist").arg(candidate));
            }
            continue;
        }
        auto library = std::make_unique<QLibrary>(candidate);
        if (!library->load()) {
            const QString loaderText = library->errorString();
            // Found but not loadable says more than any "not found": the
            // loader names the missing dependency or the wrong architecture.
            const QString own =
                QFileInfo(candidate).fileName() + QStringLiteral(": cannot open shared object file");
            const bool there =
                QDir::isAbsolutePath(candidate) ? QFileInfo::exists(candidate) : !loaderText.contains(own);
            if (there && m_foundError.isEmpty()) {
                m_foundAny = true;
                m_foundError = loaderText;
                const QString advice = Advice(loaderText);
                if (!advice.isEmpty())
                    m_foundError += QStringLiteral("; ") + advice;
            }
            note(loaderText);
            continue;
        }
        m_foundAny = true;
        QString missing;
        if (!Resolve(*library, &missing)) {
            note(QStringLiteral("%1: entry point %2 missing").arg(candidate, missing));
            library->unload();
            continue;
        }
        int version[5] = {0, 0, 0, 0, 0};
        m_fn.clientVersion(&version[0], &version[1], &version[2], &version[3], &version[4]);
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
        m_foundError.clear();
        return true;
    }
    if (candidates.isEmpty())
        note(QStringLiteral("nothing to load"));
    else if (!firstAbsent.isEmpty())
        note(QStringLiteral("%1 does not exist").arg(firstAbsent));
    return false;
}

QString CKRVOciLibrary::VersionText() const
{
    if (!m_library)
        return {};
    return QStringLiteral("%1.%2.%3.%4")
        .arg(m_version[0])
        .arg(m_version[1])
        .arg(m_version[2])
        .arg(m_version[3]);
}
