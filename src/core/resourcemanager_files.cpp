// Reading and writing through the virtual file system: path resolution, existence
// tests, whole-file reads, streams, writes, listings, real paths and checksums.
#include "core/resourcemanager.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <iterator>

#include <openssl/evp.h>
#include <physfs.h>
#include <zlib.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "net/http.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Reads an open PhysFS file to its end; false on a read error.
bool readWhole(PHYSFS_File* file, std::string& out)
{
    // PhysFS reports a negative length when it cannot tell the size, which sends the file to the
    // block loop below; a known length is read in one call. After a false return, out may hold
    // part of the data, so callers must not use it.
    const PHYSFS_sint64 length = PHYSFS_fileLength(file);
    if (length >= 0) {
        out.resize(static_cast<size_t>(length));
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, out.data(), static_cast<PHYSFS_uint64>(length));
        if (got < 0)
            return false;
        out.resize(static_cast<size_t>(got));
        return true;
    }
    // A length PhysFS cannot tell: read until the end.
    out.clear();
    char block[65536];
    for (;;) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, block, sizeof(block));
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(block, static_cast<size_t>(got));
    }
}

// Two lowercase digits for each byte, high half first, so 0x0A becomes "0a" and a SHA-256 digest
// gives 64 characters. Empty data has a digest too; an empty result means that hashing failed.
std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr))
        return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

void replaceAll(std::string& text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
}

} // namespace

// Gives the absolute virtual path that the readers here hand to PhysFS. A path with a leading "/"
// comes back untouched; a relative one depends on who asks: with a script directory of
// "modules/game", "a.lua" becomes "/modules/game/a.lua", while inside a draw task it becomes
// "/a.lua".
std::string ResourceManager::resolvePath(const std::string& path) const
{
    if (!path.empty() && path.front() == '/')
        return path;

    std::string result;
    const DrawPoolType pool = m_currentDrawPool ? m_currentDrawPool() : DrawPoolType::LAST;
    if (pool == DrawPoolType::LAST) {
        // Relative to the running script; a draw task never asks the script engine.
        const std::string sourceDir = m_scriptSourceDir ? m_scriptSourceDir() : std::string();
        result = "/" + sourceDir + "/" + path;
    } else {
        result = "/" + path;
    }

    for (size_t pos = result.find("//"); pos != std::string::npos; pos = result.find("//", pos + 1))
        result.erase(pos, 1);
    return result;
}

bool ResourceManager::isDownloadPath(std::string_view path)
{
    // The character after the prefix must be a slash, or the path must end there; otherwise a
    // sibling whose name merely begins with the same text would be taken for a download.
    return path.starts_with(DownloadsDir) && (path.size() == DownloadsDir.size() || path[DownloadsDir.size()] == '/');
}

std::shared_ptr<HttpResult> ResourceManager::findDownloadedFile(std::string_view name) const
{
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    return g_http.findDownload(std::string(name));
}

// A path under the downloads directory is answered from the HTTP results alone, even before the
// file system is ready; PhysFS is not asked about it.
bool ResourceManager::fileExists(const std::string& fileName) const
{
    const std::string resolved = resolvePath(fileName);
    if (isDownloadPath(resolved))
        return findDownloadedFile(std::string_view(resolved).substr(DownloadsDir.size())) != nullptr;
    if (!fileSystemReady())
        return false;
    // PHYSFS_exists is true for directories as well, so these are ruled out by the second test.
    return PHYSFS_exists(resolved.c_str()) && !resolvedDirectoryExists(resolved);
}

bool ResourceManager::resolvedDirectoryExists(const std::string& resolved) const
{
    // Downloads live in memory, not in PhysFS, so their directory is reported as existing without
    // a look at the file system.
    if (resolved == DownloadsDir)
        return true;
    if (!fileSystemReady())
        return false;
    PHYSFS_Stat stat;
    return PHYSFS_stat(resolved.c_str(), &stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

bool ResourceManager::directoryExists(const std::string& directoryName) const
{
    return resolvedDirectoryExists(resolvePath(directoryName));
}

// Looks among the downloads first and falls back to PhysFS when no download has that name. Failure
// throws, so an empty string means an empty file or an empty response.
std::string ResourceManager::readFileContents(const std::string& fileName) const
{
    const std::string resolved = resolvePath(fileName);
    if (isDownloadPath(resolved)) {
        if (auto download = findDownloadedFile(std::string_view(resolved).substr(DownloadsDir.size())))
            return download->response;
    }

    if (!fileSystemReady())
        throw stdext::exception("unable to open file '{}': {}", resolved, notInitializedError());
    PHYSFS_File* file = PHYSFS_openRead(resolved.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", resolved, lastFileSystemError());
    std::string contents;
    const bool ok = readWhole(file, contents);
    // The error text is fetched before the close, since closing is another PhysFS call that can
    // replace the last error. The close comes before the throw so that the handle is released on
    // both outcomes.
    const std::string error = ok ? std::string() : lastFileSystemError();
    PHYSFS_close(file);
    if (!ok)
        throw stdext::exception("unable to read file '{}': {}", resolved, error);
    return contents;
}

// Copies the whole file into the stream and leaves it ready to be read from the start. A missing
// file throws from readFileContents before the stream is touched.
void ResourceManager::readFileStream(const std::string& fileName, std::iostream& out) const
{
    const std::string contents = readFileContents(fileName);
    if (contents.empty()) {
        out.setstate(std::ios::eofbit);
        return;
    }
    // Writing to a stream with an error or end flag set does nothing, so the flags are cleared
    // first.
    out.clear();
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.seekg(0, std::ios::beg);
}

// Turns a name into a relative path with forward slashes, or "" when it is refused: "\a\..\b.txt"
// becomes "b.txt", while "a/../../x" is refused. Callers must test for "" before joining, since
// the result would otherwise name the work directory itself.
std::string ResourceManager::sanitizeWorkDirPath(std::string_view path)
{
    std::string text(path);
    replaceAll(text, '\\', '/');
    text.erase(0, text.find_first_not_of('/'));
    // A drive name ("C:x", "C:/x") would be a root on the other platform; here it would
    // read as a relative name, so it is refused by hand.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        return {};

    // Normalising is purely textual: nothing on disk is consulted and links are not followed. It
    // has to come before the ".." tests, because "a/../../x" shows its climb only at the front of
    // the normal form, "../x".
    const fs::path normal = fs::path(text).lexically_normal();
    if (normal.empty() || normal.has_root_name() || normal.has_root_directory())
        return {};
    std::string result = normal.generic_string();
    if (result.empty() || result == "." || result == ".." || result.starts_with("../"))
        return {};
    return result;
}

bool ResourceManager::fileExistsInWorkDir(const std::string& fileName) const
{
    const std::string relative = sanitizeWorkDirPath(fileName);
    if (relative.empty())
        return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(m_workDir) / relative, ec);
}

std::string ResourceManager::readFileContentsFromWorkDir(const std::string& fileName) const
{
    const std::string relative = sanitizeWorkDirPath(fileName);
    if (relative.empty())
        throw stdext::exception("invalid workdir file path '{}'", fileName);
    const std::string fullPath = (fs::path(m_workDir) / relative).generic_string();
    std::ifstream in(fullPath, std::ios::binary);
    if (!in)
        throw stdext::exception("unable to open workdir file '{}'", fullPath);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FileStreamPtr ResourceManager::openFile(const std::string& fileName) const
{
    const std::string resolved = resolvePath(fileName);
    // Downloads are served from memory here as by the other readers, so a file that
    // fileExists reports can also be opened.
    if (isDownloadPath(resolved)) {
        if (auto download = findDownloadedFile(std::string_view(resolved).substr(DownloadsDir.size())))
            return std::make_shared<FileStream>(resolved, download->response);
    }
    if (!fileSystemReady())
        throw stdext::exception("unable to open file '{}': {}", resolved, notInitializedError());
    PHYSFS_File* file = PHYSFS_openRead(resolved.c_str());
    if (!file)
        throw stdext::exception("unable to open file '{}': {}", resolved, lastFileSystemError());
    return std::make_shared<FileStream>(resolved, file, false);
}

// The name goes to PhysFS as given, without resolvePath, so it is relative to the write directory
// and not to the running script. PHYSFS_openWrite empties a file that already exists.
FileStreamPtr ResourceManager::createFile(const std::string& fileName) const
{
    if (!fileSystemReady())
        throw stdext::exception("failed to create file '{}': {}", fileName, notInitializedError());
    PHYSFS_File* file = PHYSFS_openWrite(fileName.c_str());
    if (!file)
        throw stdext::exception("failed to create file '{}': {}", fileName, lastFileSystemError());
    return std::make_shared<FileStream>(fileName, file, true);
}

// Makes a name relative to the write directory: "\data\a.txt" becomes "data/a.txt". For slashes
// alone find_first_not_of returns npos, and the erase then leaves "".
std::string ResourceManager::normalizeWritePath(std::string_view path)
{
    std::string text(path);
    replaceAll(text, '\\', '/');
    text.erase(0, text.find_first_not_of('/'));
    return text;
}

// Creates the directory one component at a time: "a/./b//c" is handled as "a", "a/b" and "a/b/c",
// with empty and "." parts passed over. Folders made before a failure stay. With the file system
// ready, an empty name succeeds without making anything.
bool ResourceManager::makeWriteDirs(const std::string& directory) const
{
    if (!fileSystemReady()) {
        g_logger.error("Unable to create directory '{}': {}", directory, notInitializedError());
        return false;
    }
    // Existence is judged inside the write directory itself: a folder of the same
    // name elsewhere on the search path does not make one here.
    const char* writeDir = PHYSFS_getWriteDir();
    std::string prefix;
    size_t start = 0;
    while (start <= directory.size()) {
        size_t end = directory.find('/', start);
        if (end == std::string::npos)
            end = directory.size();
        const std::string component = directory.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        prefix = prefix.empty() ? component : prefix + "/" + component;

        std::error_code ec;
        const fs::file_status status = writeDir ? fs::status(fs::path(writeDir) / prefix, ec) : fs::file_status();
        if (!writeDir || !fs::exists(status)) {
            if (!PHYSFS_mkdir(prefix.c_str())) {
                g_logger.error("Unable to create directory '{}': {}", prefix, lastFileSystemError());
                return false;
            }
        } else if (!fs::is_directory(status)) {
            g_logger.error("Unable to create directory '{}': path is a file", prefix);
            return false;
        }
    }
    return true;
}

// Overwrites the file in place, emptying it on open, so a failure part way leaves a shortened
// file; writeFileAtomically is the variant that keeps the old content until the new is complete.
// Failures are logged and returned, not thrown.
bool ResourceManager::writeFileContents(const std::string& fileName, std::string_view data, bool createDirectories) const
{
    const std::string path = normalizeWritePath(fileName);
    if (!fileSystemReady()) {
        g_logger.error("Unable to write file '{}': {}", path, notInitializedError());
        return false;
    }
    if (createDirectories) {
        const std::string parent = fs::path(path).parent_path().generic_string();
        if (!parent.empty() && !makeWriteDirs(parent))
            return false;
    }

    PHYSFS_File* file = PHYSFS_openWrite(path.c_str());
    if (!file) {
        g_logger.error(lastFileSystemError());
        return false;
    }
    const PHYSFS_sint64 written = PHYSFS_writeBytes(file, data.data(), data.size());
    // Taken before the close for the same reason as in readFileContents. The close result matters
    // too: buffered data may reach the disk only then.
    const std::string writeError = written == static_cast<PHYSFS_sint64>(data.size()) ? std::string() : lastFileSystemError();
    const bool closed = PHYSFS_close(file) != 0;
    // A short write (a full disk) is a failure, not a saved file.
    if (!writeError.empty() || !closed) {
        g_logger.error("Unable to write file '{}': {}", path, writeError.empty() ? lastFileSystemError() : writeError);
        return false;
    }
    return true;
}

bool ResourceManager::writeFileContentsToWorkDir(const std::string& fileName, std::string_view data)
{
    return runWithWorkDirAsWriteDir([&] { return writeFileContents(fileName, data, true); });
}

bool ResourceManager::deleteFile(const std::string& fileName) const
{
    return fileSystemReady() && PHYSFS_delete(resolvePath(fileName).c_str()) != 0;
}

bool ResourceManager::makeDir(const std::string& directory) const
{
    return fileSystemReady() && PHYSFS_mkdir(directory.c_str()) != 0;
}

// raw takes the path as it stands instead of resolving it. Sorting happens once here, over the
// complete result, and not in each recursive step.
std::list<std::string> ResourceManager::listDirectoryFiles(const std::string& directoryPath, bool fullPath, bool raw,
                                                           bool recursive) const
{
    auto files = listResolvedDirectory(raw ? directoryPath : resolvePath(directoryPath), fullPath, recursive);
    files.sort();
    return files;
}

// With recursive set, subdirectories themselves do not appear, so an empty one leaves no trace;
// without it, directories are listed by name like files. A failed enumeration gives an empty list.
std::list<std::string> ResourceManager::listResolvedDirectory(const std::string& base, bool fullPath, bool recursive) const
{
    std::list<std::string> files;
    if (!fileSystemReady())
        return files;
    char** names = PHYSFS_enumerateFiles(base.c_str());
    if (!names)
        return files;

    for (char** it = names; *it; ++it) {
        const std::string name = *it;
        const std::string child = !base.empty() && base.back() == '/' ? base + name : base + "/" + name;
        if (recursive) {
            // Subdirectories are listed in place of themselves, under their own path, so
            // that a listing below the root finds them where they are.
            const std::string absolute = child.front() == '/' ? child : "/" + child;
            if (resolvedDirectoryExists(absolute)) {
                files.splice(files.end(), listResolvedDirectory(child, fullPath, recursive));
                continue;
            }
        }
        files.push_back(fullPath ? child : name);
    }
    PHYSFS_freeList(names);
    return files;
}

// Lists a folder of the real disk, not of the virtual file system, in the order the directory
// iterator gives. The recursive call goes through this method again, so each nested folder is
// mounted on the search path as well.
std::vector<std::string> ResourceManager::getDirectoryFiles(const std::string& path, bool filenameOnly, bool recursive)
{
    std::vector<std::string> files;
    const fs::path directory(path);
    std::error_code ec;
    if (!fs::exists(directory, ec))
        return files;

    // The listed folder is also mounted first on the search path.
    addSearchPath(directory.generic_string(), true);

    for (const auto& entry : fs::directory_iterator(directory)) {
        if (recursive && entry.is_directory()) {
            auto nested = getDirectoryFiles(entry.path().generic_string(), filenameOnly, recursive);
            files.insert(files.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
            continue;
        }
        const std::string name = entry.path().filename().generic_string();
        files.push_back(filenameOnly ? name : directory.generic_string() + "/" + name);
    }
    return files;
}

std::string ResourceManager::getRealDir(const std::string& path) const
{
    if (!fileSystemReady())
        return {};
    const char* dir = PHYSFS_getRealDir(resolvePath(path).c_str());
    return dir ? dir : "";
}

std::string ResourceManager::getRealPath(const std::string& path) const
{
    return getRealDir(path) + "/" + path;
}

std::string ResourceManager::getFileName(const std::string& path) const
{
    return fs::path(path).filename().generic_string();
}

int64_t ResourceManager::getFileTime(const std::string& fileName) const
{
    return g_platform.getFileModificationTime(getRealPath(fileName));
}

bool ResourceManager::isFileType(const std::string& fileName, const std::string& type) const
{
    const std::string suffix = "." + type;
    return fileName.size() >= suffix.size() &&
           fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The dot and the letter case count: "init.lua" stays as it is for type "lua", "init" becomes
// "init.lua" and "init.txt" becomes "init.txt.lua".
std::string ResourceManager::guessFilePath(const std::string& fileName, const std::string& type) const
{
    return isFileType(fileName, type) ? fileName : fileName + "." + type;
}

// The CRC-32 is cached under the path exactly as passed, which is also the name opened, without
// resolvePath. While an entry is in the map the file is not read again. Failures return "" and are
// not cached, so a later call tries anew.
std::string ResourceManager::fileChecksum(const std::string& path)
{
    {
        // The lock covers only the lookup; the file is read without it, so other threads are not
        // held up by a long read. Two threads may compute the same path at once, and emplace then
        // keeps the entry stored first.
        std::lock_guard lock(m_checksumMutex);
        auto it = m_checksums.find(path);
        if (it != m_checksums.end())
            return it->second;
    }

    if (!fileSystemReady())
        return {};
    PHYSFS_File* file = PHYSFS_openRead(path.c_str());
    if (!file)
        return {};
    // Streamed with 64-bit counts: files of any length get their true checksum.
    uLong crc = crc32_z(0L, Z_NULL, 0);
    char block[65536];
    bool ok = true;
    for (;;) {
        const PHYSFS_sint64 got = PHYSFS_readBytes(file, block, sizeof(block));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block), static_cast<z_size_t>(got));
    }
    PHYSFS_close(file);
    if (!ok)
        return {};

    // Hex without padding: a CRC of 0x00ab12cd gives "ab12cd". Code that compares checksums has to
    // use the same form.
    std::string checksum = fmt::format("{:x}", static_cast<uint32_t>(crc));
    std::lock_guard lock(m_checksumMutex);
    m_checksums.emplace(path, checksum);
    return checksum;
}

// Goes through readFileContents, so relative paths are resolved and downloads are hashed too. A
// failed read becomes "" with a debug line instead of an exception.
std::string ResourceManager::fileSha256(const std::string& path) const
{
    try {
        return sha256Hex(readFileContents(path));
    } catch (const stdext::exception& e) {
        g_logger.debug("Unable to read '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}

std::string ResourceManager::fileSha256InWorkDir(const std::string& path) const
{
    try {
        return sha256Hex(readFileContentsFromWorkDir(path));
    } catch (const stdext::exception& e) {
        g_logger.debug("Unable to read workdir file '{}' for SHA-256: {}", path, e.what());
        return {};
    }
}
