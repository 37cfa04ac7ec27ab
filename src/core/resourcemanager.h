#pragma once
// The client's one way to its files: a virtual file system over PhysFS (work
// directory, search paths, packages, the write directory and the per-user
// directory) and the reads, writes and listings made through it.
// Set-up runs on the main thread at start-up and on the logic thread (scripts)
// afterwards; reads and path resolution also come from pool threads. PhysFS
// serialises its own calls; the checksum cache has its own lock.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/filestream.h"
#include "graphics/drawpooltype.h"

struct HttpResult;

class ResourceManager
{
public:
    // Answers the directory of the innermost running script function (no trailing
    // "/", "" when no script runs). Installed by the script engine.
    using ScriptSourceDirQuery = std::function<std::string()>;
    // Answers the calling thread's current draw pool (LAST when it drew none).
    // Installed by the draw-pool manager.
    using DrawPoolQuery = std::function<DrawPoolType()>;

    // Start-up and teardown.
    bool init(const char* argv0);
    void terminate();
    bool isInitialized() const;
    // Reads the running executable's absolute path from the system and stores it.
    bool loadExecutablePath();
    void setExecutablePath(std::filesystem::path path) { m_executablePath = std::move(path); }
    const std::filesystem::path& getExecutablePath() const { return m_executablePath; }
    // The value given after "--user-dir=" on the command line.
    void setUserDirOption(std::string directory) { m_userDirOption = std::move(directory); }
    const std::string& getUserDirOption() const { return m_userDirOption; }
    // The application's names: the per-user directory and the work-directory search use them.
    void setOrganizationName(std::string name) { m_organizationName = std::move(name); }
    void setCompactName(std::string name) { m_compactName = std::move(name); }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCompactName() const { return m_compactName; }

    // Hooks of the subsystems that resolvePath consults. Set them before other
    // threads resolve paths; an empty function restores the default.
    void setScriptSourceDirQuery(ScriptSourceDirQuery query);
    void setCurrentDrawPoolQuery(DrawPoolQuery query);

    // Work directory, search paths and the write directory.
    bool discoverWorkDir(const std::string& existentFile);
    // The same search over a given candidate list (the first that holds the file wins).
    bool discoverWorkDir(const std::string& existentFile, const std::vector<std::string>& candidates);
    static std::vector<std::string> workDirCandidates(const std::string& currentDir, const std::string& baseDir,
                                                      const std::string& compactName);
    bool setupUserWriteDir(const std::string& appWriteDirName);
    bool setWriteDir(const std::string& writeDir, bool create = false);
    bool addSearchPath(const std::string& path, bool pushFront = false);
    bool removeSearchPath(const std::string& path);
    void searchAndAddPackages(const std::string& packagesDir, const std::string& packageExt);
    std::deque<std::string> getSearchPaths() const { return m_searchPaths; }
    const std::string& getWorkDir() const { return m_workDir; }
    const std::string& getWriteDir() const { return m_writeDir; }
    std::string getUserDir() const;

    // File access.
    std::string resolvePath(const std::string& path) const;
    bool fileExists(const std::string& fileName) const;
    bool directoryExists(const std::string& directoryName) const;
    bool fileExistsInWorkDir(const std::string& fileName) const;
    std::string readFileContents(const std::string& fileName) const;
    std::string readFileContentsFromWorkDir(const std::string& fileName) const;
    void readFileStream(const std::string& fileName, std::iostream& out) const;
    FileStreamPtr openFile(const std::string& fileName) const;
    FileStreamPtr createFile(const std::string& fileName) const;
    bool writeFileContents(const std::string& fileName, std::string_view data, bool createDirectories = false) const;
    bool writeFileContentsToWorkDir(const std::string& fileName, std::string_view data);
    bool deleteFile(const std::string& fileName) const;
    bool makeDir(const std::string& directory) const;
    std::list<std::string> listDirectoryFiles(const std::string& directoryPath = "", bool fullPath = false,
                                              bool raw = false, bool recursive = false) const;
    std::vector<std::string> getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive);
    std::string getRealDir(const std::string& path) const;
    std::string getRealPath(const std::string& path) const;
    std::string getFileName(const std::string& path) const;
    int64_t getFileTime(const std::string& fileName) const;
    bool isFileType(const std::string& fileName, const std::string& type) const;
    std::string guessFilePath(const std::string& fileName, const std::string& type) const;
    std::string fileChecksum(const std::string& path);
    std::string fileSha256(const std::string& path) const;
    std::string fileSha256InWorkDir(const std::string& path) const;

    // Shared with the download, archive and self-update operations.
    // A path names a download when it is "/downloads" or lies below it: the one rule
    // every operation applies to its resolved path.
    static bool isDownloadPath(std::string_view path);
    static std::string normalizeWritePath(std::string_view path);
    // The path relative to the work directory, or "" when it would leave it.
    static std::string sanitizeWorkDirPath(std::string_view path);
    bool makeWriteDirs(const std::string& directory) const;
    std::shared_ptr<HttpResult> findDownloadedFile(std::string_view name) const;
    // Runs the operation with the work directory as the write directory, then puts
    // the write directory back and mounts the work directory first again.
    bool runWithWorkDirAsWriteDir(const std::function<bool()>& operation);

    static std::string lastFileSystemError();

    // The download folder's marker, as every operation tests it.
    static constexpr std::string_view DownloadsDir = "/downloads";

private:
    std::list<std::string> listResolvedDirectory(const std::string& base, bool fullPath, bool recursive) const;
    bool resolvedDirectoryExists(const std::string& resolved) const;

    std::string m_workDir;
    std::string m_writeDir;
    std::string m_userDirOption;
    std::filesystem::path m_executablePath;
    std::deque<std::string> m_searchPaths;

    std::string m_organizationName = "dade";
    std::string m_compactName = "velmora";
    ScriptSourceDirQuery m_scriptSourceDir;
    DrawPoolQuery m_currentDrawPool;

    mutable std::mutex m_checksumMutex;
    absl::flat_hash_map<std::string, std::string> m_checksums;
};

extern ResourceManager g_resources;
