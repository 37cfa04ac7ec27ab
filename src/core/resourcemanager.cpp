// Setting up the virtual file system: PhysFS, the work directory, search paths,
// packages, the write directory and the per-user directory.
#include "core/resourcemanager.h"

#include <algorithm>
#include <system_error>

#include <physfs.h>

#include "core/logger.h"
#include "platform/platform.h"

// PhysFS keeps one process-wide set of mounts, and this object keeps the matching record: work
// directory, write directory and search paths. init must come first; discoverWorkDir,
// setupUserWriteDir and the search path calls fail or do nothing before it.
ResourceManager g_resources;

// Reading the code also clears it for the calling thread, so ask once, directly after the failed
// call; a second read finds no error.
std::string ResourceManager::lastFileSystemError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    return text ? text : "";
}

bool ResourceManager::fileSystemReady()
{
    return PHYSFS_isInit() != 0;
}

std::string ResourceManager::notInitializedError()
{
    const char* text = PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_INITIALIZED);
    return text ? text : "not initialized";
}

bool ResourceManager::init(const char* argv0)
{
    // PHYSFS_init fails when PhysFS is already up, so a repeated init skips it and still succeeds.
    if (!PHYSFS_isInit() && !PHYSFS_init(argv0)) {
        g_logger.error("Unable to initialize the file system: {}", lastFileSystemError());
        return false;
    }
    // PhysFS ignores symbolic links inside its mounts unless this is set.
    PHYSFS_permitSymbolicLinks(1);
    return true;
}

void ResourceManager::terminate()
{
    if (PHYSFS_isInit()) {
        // Comes before PHYSFS_deinit, which closes the files still open through PhysFS.
        FileStream::fileSystemEnding();
        PHYSFS_deinit();
    }
    // Deinitialising drops every mount; the records of them go with it.
    m_workDir.clear();
    m_writeDir.clear();
    m_searchPaths.clear();
    std::lock_guard lock(m_checksumMutex);
    m_checksums.clear();
}

bool ResourceManager::isInitialized() const
{
    return PHYSFS_isInit() != 0;
}

// Linux only: follows the /proc/self/exe link. If the link can't be read, the stored path stays as
// it was; if making it absolute fails, it becomes empty.
bool ResourceManager::loadExecutablePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty())
        return false;
    m_executablePath = std::filesystem::absolute(path, ec);
    return !ec;
}

void ResourceManager::setScriptSourceDirQuery(ScriptSourceDirQuery query)
{
    m_scriptSourceDir = std::move(query);
}

void ResourceManager::setCurrentDrawPoolQuery(DrawPoolQuery query)
{
    m_currentDrawPool = std::move(query);
}

// Plain concatenation, so baseDir must end in a separator, as the one from PhysFS does:
// "/opt/app/bin/" with "velmora" gives "/opt/app/bin/../share/velmora/" as the last place.
std::vector<std::string> ResourceManager::workDirCandidates(const std::string& currentDir, const std::string& baseDir,
                                                            const std::string& compactName)
{
    return {
        currentDir,
        baseDir,
        baseDir + "/game_data/",
        baseDir + "../",
        baseDir + "../share/" + compactName + "/",
    };
}

std::vector<std::string> ResourceManager::workDirCandidates() const
{
    const char* baseDir = PHYSFS_isInit() ? PHYSFS_getBaseDir() : nullptr;
    return workDirCandidates(g_platform.getCurrentDir(), baseDir ? baseDir : "", m_compactName);
}

bool ResourceManager::discoverWorkDir(const std::string& existentFile)
{
    return discoverWorkDir(existentFile, workDirCandidates());
}

// Mounts each candidate in front and asks for the file through the virtual file system, so no
// earlier mount should already hold it. The winner stays mounted but is not entered in
// m_searchPaths; the losers are unmounted.
bool ResourceManager::discoverWorkDir(const std::string& existentFile, const std::vector<std::string>& candidates)
{
    if (!fileSystemReady())
        return false;
    for (const auto& candidate : candidates) {
        if (candidate.empty() || !PHYSFS_mount(candidate.c_str(), nullptr, 0))
            continue;
        if (PHYSFS_exists(existentFile.c_str())) {
            g_logger.debug("Found work dir at '{}'", candidate);
            m_workDir = candidate;
            return true;
        }
        PHYSFS_unmount(candidate.c_str());
    }
    return false;
}

// The command line's directory wins and is then used as given, without appWriteDirName; otherwise
// the write directory lies below the per-user directory.
bool ResourceManager::setupUserWriteDir(const std::string& appWriteDirName)
{
    if (!fileSystemReady()) {
        g_logger.error("Unable to set up the write directory: {}", notInitializedError());
        return false;
    }
    if (!m_userDirOption.empty()) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(m_userDirOption, ec);
        if (ec) {
            g_logger.error("Unable to resolve user directory '{}': {}", m_userDirOption, ec.message());
            return false;
        }
        const std::string path = absolute.generic_string();
        // Returns false for a directory that already exists, so only the error code tells a
        // failure.
        std::filesystem::create_directories(absolute, ec);
        if (ec) {
            g_logger.error("Unable to create user directory '{}': {}", path, ec.message());
            return false;
        }
        return setWriteDir(path, false);
    }

    const std::string userDir = getUserDir();
    const std::string writeDir = userDir + appWriteDirName;
    // PhysFS accepts only an existing write directory and creates folders only below the current
    // one. When the target is missing, the per-user directory therefore becomes the write
    // directory first, and the target is made inside it.
    if (PHYSFS_setWriteDir(writeDir.c_str()) ||
        (PHYSFS_setWriteDir(userDir.c_str()) && PHYSFS_mkdir(appWriteDirName.c_str())))
        return setWriteDir(writeDir, false);

    g_logger.error("Unable to create write directory '{}': {}", writeDir, lastFileSystemError());
    return false;
}

bool ResourceManager::setWriteDir(const std::string& writeDir, bool create)
{
    (void)create;
    if (!fileSystemReady()) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, notInitializedError());
        return false;
    }
    if (!PHYSFS_setWriteDir(writeDir.c_str())) {
        g_logger.error("Unable to set write directory '{}': {}", writeDir, lastFileSystemError());
        return false;
    }
    // The old directory is unmounted before the new one is mounted; the other way round, setting
    // the same directory again would leave it unmounted.
    if (!m_writeDir.empty())
        removeSearchPath(m_writeDir);
    m_writeDir = writeDir;
    // Appended: what the client wrote is searched last.
    if (!addSearchPath(writeDir, false))
        g_logger.error("Unable to add write '{}' directory to search path", writeDir);
    return true;
}

// Tries the path as given, then appended to each recorded search path until one mounts:
// "/opt/app/" and "data" give "/opt/app/data". No separator is inserted.
bool ResourceManager::addSearchPath(const std::string& path, bool pushFront)
{
    if (!fileSystemReady())
        return false;
    const int append = pushFront ? 0 : 1;
    // Holds the path that really mounted; removeSearchPath needs this form, not the relative one.
    std::string mounted;
    if (PHYSFS_mount(path.c_str(), nullptr, append)) {
        mounted = path;
    } else {
        // A path relative to one of the recorded search paths.
        for (const auto& searchPath : m_searchPaths) {
            const std::string candidate = searchPath + path;
            if (PHYSFS_mount(candidate.c_str(), nullptr, append)) {
                mounted = candidate;
                break;
            }
        }
        if (mounted.empty())
            return false;
    }
    if (pushFront)
        m_searchPaths.push_front(std::move(mounted));
    else
        m_searchPaths.push_back(std::move(mounted));
    return true;
}

bool ResourceManager::removeSearchPath(const std::string& path)
{
    if (!fileSystemReady() || !PHYSFS_unmount(path.c_str()))
        return false;
    auto it = std::find(m_searchPaths.begin(), m_searchPaths.end(), path);
    // A mount made by discoverWorkDir has no record here, and removing it still counts as success.
    if (it != m_searchPaths.end())
        m_searchPaths.erase(it);
    return true;
}

void ResourceManager::searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt)
{
    if (!fileSystemReady())
        return;
    const std::string directory = resolvePath(packagesDir);
    for (const auto& name : listDirectoryFiles(directory, false, true, false)) {
        // The size test comes first because the subtraction would wrap for names shorter than the
        // extension.
        if (name.size() < packageExt.size() || name.compare(name.size() - packageExt.size(), packageExt.size(), packageExt) != 0)
            continue;
        // The package's real path: the mount that holds it joined with the package's
        // place inside that mount, so a packages folder below a mount's root works too.
        const std::string virtualPath = (!directory.empty() && directory.back() == '/' ? directory : directory + "/") + name;
        // With "/opt/app" mounted at the root, "/packages/a.zip" becomes
        // "/opt/app/packages/a.zip".
        std::string package = getRealDir(virtualPath);
        std::string inside = virtualPath;
        inside.erase(0, inside.find_first_not_of('/'));
        if (!package.empty() && package.back() != '/')
            package += '/';
        package += inside;
        // Mounted in front, so a package hides same-named files of earlier mounts, and later
        // packages hide earlier ones.
        if (!addSearchPath(package, true))
            g_logger.error("Unable to read package '{}': {}", package, lastFileSystemError());
    }
}

// PHYSFS_getPrefDir creates the directory when needed and ends it with a separator, so callers can
// append a name directly.
std::string ResourceManager::getUserDir() const
{
    if (!fileSystemReady())
        return {};
    const char* dir = PHYSFS_getPrefDir(m_organizationName.c_str(), m_compactName.c_str());
    return dir ? dir : "";
}

bool ResourceManager::runWithWorkDirAsWriteDir(const std::function<bool()>& operation)
{
    // A copy, because setWriteDir overwrites m_writeDir.
    const std::string previous = m_writeDir;
    // On failure the operation does not run, and false is returned just as for a failed operation.
    if (!setWriteDir(m_workDir, false))
        return false;
    const bool result = operation();
    if (!previous.empty()) {
        setWriteDir(previous, false);
    } else {
        // There was no write directory before: leave none.
        PHYSFS_setWriteDir(nullptr);
        removeSearchPath(m_writeDir);
        m_writeDir.clear();
    }
    // Switching the write directory away unmounted the work directory.
    addSearchPath(m_workDir, true);
    return result;
}
