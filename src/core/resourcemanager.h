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
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    // The places discoverWorkDir(existentFile) looks at for this process, in order.
    std::vector<std::string> workDirCandidates() const;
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
    // PhysFS dereferences its missing state when called before init or after deinit:
    // every entry point that reaches it asks this first and fails like a missing file.
    static bool fileSystemReady();
    // The error text of a call made while the file system is down.
    static std::string notInitializedError();

    // The download folder's marker, as every operation tests it.
    static constexpr std::string_view DownloadsDir = "/downloads";

    // Downloads, archives and self-update (scripts, logic thread; the newest-copy
    // launch runs on the main thread at start-up).
    // Bounds on what one archive may expand to; an archive over any of them is refused.
    struct ArchiveLimits
    {
        uint64_t maxEntries = 65536;
        uint64_t maxEntrySize = 256ull << 20;
        uint64_t maxTotalSize = 256ull << 20;
    };
    // Decoded output allowed from one .xz/.lzma download, and the decoder's memory bound.
    static constexpr uint64_t LzmaOutputLimit = 268435456;
    static constexpr uint64_t LzmaMemoryLimit = 256ull << 20;
    // Kept in the update record directory: "<sha256>  <copy name>" per written copy.
    static constexpr std::string_view ExecutableDigestsFile = "executable-copies.sha256";

    // A download by name: "\" read as "/", leading "/" and one "downloads/" dropped.
    std::shared_ptr<HttpResult> lookupDownload(std::string_view name) const;
    bool writeDownloadedFile(const std::string& name, const std::string& target, bool lzma = false) const;
    bool writeDownloadedFileToWorkDir(const std::string& name, const std::string& target, bool lzma = false);
    bool extractDownloadedArchive(const std::string& name, const std::string& targetDir,
                                  const std::string& prefix = "", bool strip = false) const;
    bool extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                           const std::string& prefix = "", bool strip = false);
    bool extractDownloadedZip(const std::string& name, const std::string& targetDir, const std::string& prefix = "",
                              bool strip = false) const;
    void updateFiles(const std::set<std::string>& files);
    void updateExecutable(std::string name);
    std::map<std::string, std::string> filesChecksums() const;
    std::string selfChecksum();
    std::string createArchive(const std::map<std::string, std::string>& files) const;
    std::map<std::string, std::string> decompressArchive(const std::string& data) const;
    // Starts the newest verified copy written by updateExecutable beside the running
    // executable; true when it started (start-up then ends this process).
    bool launchNewestExecutable(const std::vector<std::string>& args);

    static bool decompressLzma(std::string_view input, std::string& output, uint64_t outputLimit = LzmaOutputLimit,
                               uint64_t memoryLimit = LzmaMemoryLimit);
    // Where an archive entry lands below the target directory, or "" when it is not extracted.
    static std::string archiveEntryTarget(std::string_view entryName, std::string_view prefix, bool strip);
    // The stem cut before its first "-", lower-cased: the group of an executable's copies.
    static std::string executableBaseName(std::string_view stem);
    // The name updateExecutable gives a copy of this executable written at the given time.
    static std::string executableCopyName(const std::filesystem::path& executable, int64_t seconds);
    // Whether a file name has the form of such a copy.
    static bool isExecutableCopyName(std::string_view name, const std::filesystem::path& executable);

    void setArchiveLimits(const ArchiveLimits& limits) { m_archiveLimits = limits; }
    const ArchiveLimits& getArchiveLimits() const { return m_archiveLimits; }
    // The directory that keeps the digests of written executable copies. Unless set, it
    // is fixed on first use: the "--user-dir=" directory, else the per-user directory.
    void setUpdateRecordDir(std::string directory) { m_updateRecordDir = std::move(directory); }
    std::string getUpdateRecordDir();

private:
    std::list<std::string> listResolvedDirectory(const std::string& base, bool fullPath, bool recursive) const;
    bool resolvedDirectoryExists(const std::string& resolved) const;
    // Writes a file of the write directory under a temporary name and renames it into
    // place; "error" receives the reason of a failure.
    bool writeFileAtomically(const std::string& path, std::string_view data, bool executable, std::string& error) const;
    bool recordExecutableDigest(const std::string& copyName, const std::string& digest);
    std::string recordedExecutableDigest(const std::string& copyName);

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
    std::string m_selfChecksum; // guarded by m_checksumMutex

    ArchiveLimits m_archiveLimits;
    std::string m_updateRecordDir;
};

extern ResourceManager g_resources;
