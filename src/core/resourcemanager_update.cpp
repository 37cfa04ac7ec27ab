// Turning downloads into files: single files (optionally .xz/.lzma decoded),
// archives, client files, new copies of the executable and the launch of the newest
// copy at start-up; checksums of the virtual file system and of the executable.
#include "core/resourcemanager.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <physfs.h>
#include <zlib.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "net/http.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t BlockSize = 8192;
// Copies kept in the digest record; older lines fall out.
constexpr size_t MaxRecordedCopies = 16;

std::string hexOf(const unsigned char* bytes, unsigned int length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr))
        return {};
    return hexOf(digest, length);
}

// SHA-256 of a real file, read in blocks; "" when it cannot be read.
std::string fileSha256Hex(const fs::path& path)
{
    // An empty result cannot equal a recorded digest, since launchNewestExecutable passes over
    // empty records before it compares, so an unreadable copy is not started.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        return {};
    char block[65536];
    // The last read usually comes up short and sets the fail flag, yet gcount still gives its
    // bytes; they must be hashed before the loop ends. Only bad() afterwards tells a real read
    // error from the end of the file.
    while (in) {
        in.read(block, sizeof(block));
        const std::streamsize got = in.gcount();
        if (got > 0 && !EVP_DigestUpdate(context.get(), block, static_cast<size_t>(got)))
            return {};
    }
    if (in.bad())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(context.get(), digest, &length))
        return {};
    return hexOf(digest, length);
}

bool hasDriveName(std::string_view path)
{
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Compares whole components, so "a/../b" is caught while "a..b/c" is not. The caller must have
// turned backslashes into slashes first.
bool hasParentComponent(std::string_view path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

// An entry that names an absolute place or climbs with ".." is never extracted,
// whatever the prefix would make of it.
bool isUnsafeEntryName(std::string entry)
{
    // Backslashes are converted first because the tests below know only "/". Leading "./" parts
    // are removed so that what stands behind them is judged: "./C:/x" is tested as "C:/x".
    std::replace(entry.begin(), entry.end(), '\\', '/');
    while (entry.starts_with("./"))
        entry.erase(0, 2);
    return entry.starts_with('/') || hasDriveName(entry) || hasParentComponent(entry);
}

// "-" followed by decimal seconds, once or more: the suffix of a written copy (a
// copy started from another copy writes its own copies under its longer stem).
bool isTimeSuffix(std::string_view text)
{
    // An empty text is no suffix, so a program's bare name does not count as a copy. Each round
    // takes one dash with its digits: "-100-200" passes, "-100-" fails for want of digits and
    // "-12a" fails at the letter.
    if (text.empty())
        return false;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '-')
            return false;
        const size_t digits = pos + 1;
        pos = digits;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos == digits)
            return false;
    }
    return true;
}

// A file of the write directory written under a temporary name beside its place and
// renamed over it once complete, so that no reader ever sees half a file. The
// temporary file is removed when the write is abandoned.
class PendingFile
{
public:
    PendingFile() = default;
    // Copying is barred because two objects would close one handle and delete one temporary file.
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile()
    {
        // The handle is closed before the delete, since some platforms refuse to remove an open
        // file. m_opened keeps the destructor from deleting a file this object did not create, and
        // m_committed tells that the temporary name has already been renamed away.
        if (m_file)
            PHYSFS_close(m_file);
        if (m_opened && !m_committed)
            PHYSFS_delete(m_temporary.c_str());
    }

    // Must come first and succeed: write and commit use the handle without testing it. The parent
    // directory has to exist already, which callers ensure with makeWriteDirs.
    bool open(const std::string& path)
    {
        m_path = path;
        // A name no file of the folder has (an archive may hold "x.part" beside "x").
        const char* writeDir = PHYSFS_getWriteDir();
        std::error_code ec;
        m_temporary = path + ".part";
        // Tries "x.part", then "x.part1", "x.part2" and so on. symlink_status looks at the name
        // itself, so a link with no target also counts as taken.
        for (int n = 1; writeDir && fs::exists(fs::symlink_status(fs::path(writeDir) / m_temporary, ec)); ++n)
            m_temporary = path + ".part" + std::to_string(n);
        m_file = PHYSFS_openWrite(m_temporary.c_str());
        if (!m_file) {
            m_error = ResourceManager::lastFileSystemError();
            return false;
        }
        m_opened = true;
        return true;
    }

    bool write(const void* data, size_t size)
    {
        if (PHYSFS_writeBytes(m_file, data, size) != static_cast<PHYSFS_sint64>(size)) {
            m_error = ResourceManager::lastFileSystemError();
            return false;
        }
        return true;
    }

    bool commit(bool executable)
    {
        // The data must be flushed and the handle closed before the rename. The handle is
        // forgotten even if the close fails, so that the destructor does not close it again.
        // m_committed stays false on each early return, which lets the destructor delete the
        // temporary file.
        const bool closed = PHYSFS_close(m_file) != 0;
        m_file = nullptr;
        if (!closed) {
            m_error = ResourceManager::lastFileSystemError();
            return false;
        }
        const char* writeDir = PHYSFS_getWriteDir();
        if (!writeDir) {
            m_error = "write directory is not set";
            return false;
        }
        const fs::path temporary = fs::path(writeDir) / m_temporary;
        const fs::path target = fs::path(writeDir) / m_path;

        std::error_code ec;
        // A replaced file keeps its permissions (a replaced program stays runnable).
        const fs::file_status previous = fs::symlink_status(target, ec);
        if (!ec && fs::is_regular_file(previous))
            fs::permissions(temporary, previous.permissions(), ec);
        ec.clear();
        if (executable) {
            // Executable for whoever may read it.
            const fs::perms perms = fs::status(temporary, ec).permissions();
            // Execute bits follow the read bits: a file with mode 0644 ends up as 0755, and one
            // with 0600 as 0700.
            fs::perms exec = fs::perms::none;
            if ((perms & fs::perms::owner_read) != fs::perms::none)
                exec |= fs::perms::owner_exec;
            if ((perms & fs::perms::group_read) != fs::perms::none)
                exec |= fs::perms::group_exec;
            if ((perms & fs::perms::others_read) != fs::perms::none)
                exec |= fs::perms::others_exec;
            if (!ec)
                fs::permissions(temporary, exec, fs::perm_options::add, ec);
            if (ec) {
                m_error = ec.message();
                return false;
            }
        }
        // Both names are in the same folder, so the rename does not cross file systems, and an
        // existing target is replaced by it.
        fs::rename(temporary, target, ec);
        if (ec) {
            m_error = ec.message();
            return false;
        }
        m_committed = true;
        return true;
    }

    const std::string& error() const { return m_error; }

private:
    PHYSFS_File* m_file = nullptr;
    std::string m_path;
    std::string m_temporary;
    std::string m_error;
    bool m_opened = false;
    bool m_committed = false;
};

struct ArchiveReaderDeleter
{
    void operator()(archive* reader) const { archive_read_free(reader); }
};

std::string archiveError(archive* reader)
{
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

} // namespace

// Accepts "/downloads/a.zip", "downloads/a.zip" and "a.zip" for the same download, with
// backslashes too. Callers test the result for null.
std::shared_ptr<HttpResult> ResourceManager::lookupDownload(std::string_view name) const
{
    std::string path = normalizeWritePath(name);
    if (path.size() > 9 && path.starts_with("downloads/"))
        path.erase(0, 10);
    return findDownloadedFile(path);
}

// Decodes .xz and .lzma data held in memory. output is replaced, and an error during decoding
// leaves it empty, so no partial result is seen. Reaching outputLimit exactly is allowed; one byte
// more fails.
bool ResourceManager::decompressLzma(std::string_view input, std::string& output, uint64_t outputLimit,
                                     uint64_t memoryLimit)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // The memory bound refuses headers that ask for huge dictionaries before any
    // allocation is made. An .xz file may be several streams one after another (the
    // xz tools write and read such files): all of them are decoded, and anything
    // after the last one that is not a whole stream is an error.
    lzma_ret ret = lzma_auto_decoder(&stream, memoryLimit, LZMA_CONCATENATED);
    if (ret != LZMA_OK) {
        g_logger.error("Unable to initialize LZMA decoder: {}", static_cast<int>(ret));
        return false;
    }

    output.clear();
    stream.next_in = reinterpret_cast<const uint8_t*>(input.data());
    stream.avail_in = input.size();
    uint8_t block[BlockSize];
    for (;;) {
        stream.next_out = block;
        stream.avail_out = sizeof(block);
        // The whole input is supplied at once, so LZMA_FINISH is passed from the first call; with
        // LZMA_CONCATENATED the decoder needs it to know that no further stream follows. Truncated
        // input ends in an error code, not in an endless loop.
        ret = lzma_code(&stream, LZMA_FINISH);
        if (ret != LZMA_OK && ret != LZMA_STREAM_END) {
            lzma_end(&stream);
            output.clear();
            g_logger.error("LZMA decompression failed: {}", static_cast<int>(ret));
            return false;
        }
        const uint64_t produced = sizeof(block) - stream.avail_out;
        if (output.size() + produced > outputLimit) {
            lzma_end(&stream);
            output.clear();
            g_logger.error("LZMA decompression output exceeded limit ({} bytes)", outputLimit);
            return false;
        }
        if (output.size() + produced > output.capacity()) {
            // Grow by doubling but never past the limit, so the largest allowed output
            // does not leave twice its size reserved.
            const uint64_t wanted = std::max<uint64_t>(output.capacity() * 2, 65536);
            // Starting from a small string with a limit of 100000, the first reserve asks for
            // 65536 and a later one for min(131072, 100000) = 100000. The limit check above
            // ensures that the pending block fits.
            output.reserve(static_cast<size_t>(std::min(wanted, outputLimit)));
        }
        output.append(reinterpret_cast<const char*>(block), static_cast<size_t>(produced));
        if (ret == LZMA_STREAM_END) {
            lzma_end(&stream);
            return true;
        }
    }
}

// Replaces the target only once the new content is complete: parent directories are created, the
// data goes through PendingFile, and commit renames it into place. error is set on failure, and
// reporting it is left to the caller.
bool ResourceManager::writeFileAtomically(const std::string& path, std::string_view data, bool executable,
                                          std::string& error) const
{
    if (!fileSystemReady()) {
        error = notInitializedError();
        return false;
    }
    const std::string target = normalizeWritePath(path);
    const std::string parent = fs::path(target).parent_path().generic_string();
    if (!parent.empty() && !makeWriteDirs(parent)) {
        error = "unable to create directory '" + parent + "'";
        return false;
    }
    PendingFile file;
    if (!file.open(target) || !file.write(data.data(), data.size()) || !file.commit(executable)) {
        error = file.error();
        return false;
    }
    return true;
}

bool ResourceManager::writeDownloadedFile(const std::string& name, const std::string& target, bool lzma) const
{
    const auto download = lookupDownload(name);
    if (!download) {
        g_logger.error("Cannot find downloaded file '{}'", name);
        return false;
    }
    // The download stays alive through its shared pointer; its body is only read.
    std::string_view content = download->response;
    // content is only a view: it points into download->response and, after decoding, into decoded.
    // Both must therefore stay in scope until the write is done.
    std::string decoded;
    if (lzma) {
        if (!decompressLzma(content, decoded))
            return false;
        content = decoded;
    }
    std::string error;
    if (!writeFileAtomically(target, content, false, error)) {
        g_logger.error("Unable to write file '{}': {}", normalizeWritePath(target), error);
        return false;
    }
    return true;
}

bool ResourceManager::writeDownloadedFileToWorkDir(const std::string& name, const std::string& target, bool lzma)
{
    return runWithWorkDirAsWriteDir([&] { return writeDownloadedFile(name, target, lzma); });
}

// Maps an archive name to a path below the target directory, or "" for an entry to skip. For
// "repo/data/a.txt" the prefix "data" becomes "data/": the result is "a.txt" with strip and
// "data/a.txt" without. With no prefix, strip removes the first folder, giving "data/a.txt", and a
// name without a slash stays whole.
std::string ResourceManager::archiveEntryTarget(std::string_view entryName, std::string_view prefixText, bool strip)
{
    if (isUnsafeEntryName(std::string(entryName)))
        return {};

    std::string entry(entryName);
    std::string prefix(prefixText);
    std::replace(entry.begin(), entry.end(), '\\', '/');
    std::replace(prefix.begin(), prefix.end(), '\\', '/');
    while (entry.starts_with("./"))
        entry.erase(0, 2);
    prefix.erase(0, prefix.find_first_not_of('/'));

    if (!prefix.empty() && prefix.back() != '/') {
        // A prefix without an extension names a folder.
        const size_t slash = prefix.rfind('/');
        const std::string_view last = std::string_view(prefix).substr(slash == std::string::npos ? 0 : slash + 1);
        // The search starts at the second character, so the dot of ".config" is not taken for an
        // extension and the name counts as a folder; "init.lua" gets no slash.
        const size_t dot = last.find('.', 1);
        if (dot == std::string_view::npos)
            prefix += '/';
    }

    std::string candidate;
    if (!prefix.empty()) {
        size_t pos = entry.find(prefix);
        // The match must begin at a component boundary: the prefix "data/" is found in
        // "mydata/a.txt" at position 2, rejected because "y" comes before it, and the search goes
        // on behind it.
        while (pos != std::string::npos && pos != 0 && entry[pos - 1] != '/')
            pos = entry.find(prefix, pos + 1);
        if (pos == std::string::npos)
            return {};
        candidate = strip ? entry.substr(pos + prefix.size()) : entry.substr(pos);
    } else if (strip) {
        const size_t slash = entry.find('/');
        candidate = slash == std::string::npos ? entry : entry.substr(slash + 1);
    } else {
        candidate = entry;
    }

    if (candidate.empty())
        return {};
    // Checked again although the raw name passed, since cutting off the front can bring a new one
    // to light: "x/C:/y" with strip leaves "C:/y", which is refused.
    const std::string normal = fs::path(candidate).lexically_normal().generic_string();
    if (normal.empty() || hasDriveName(normal) || normal.starts_with("//") || normal == "." || normal == ".." ||
        normal.starts_with("../"))
        return {};
    return normal;
}

// Returns true only when the archive was read to its end and at least one file was written, so an
// archive with no matching entry gives false. Files committed before a failure stay in place; only
// the one being written is dropped.
bool ResourceManager::extractDownloadedArchive(const std::string& name, const std::string& targetDir,
                                               const std::string& prefix, bool strip) const
{
    const auto download = lookupDownload(name);
    if (!download) {
        g_logger.error("Cannot find downloaded archive '{}'", name);
        return false;
    }
    const std::string& body = download->response;
    if (body.empty()) {
        g_logger.error("Downloaded archive '{}' is empty", name);
        return false;
    }
    if (!fileSystemReady()) {
        g_logger.error("Unable to extract downloaded archive '{}': {}", name, notInitializedError());
        return false;
    }

    std::unique_ptr<archive, ArchiveReaderDeleter> reader(archive_read_new());
    if (!reader) {
        g_logger.error("Unable to initialize archive reader for '{}'", name);
        return false;
    }
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_rar(reader.get());
    archive_read_support_format_rar5(reader.get());
    archive_read_support_filter_all(reader.get());
    // libarchive reads straight from this buffer and makes no copy, so the download must outlive
    // the reader. It does, because it is declared first and is destroyed last.
    if (archive_read_open_memory(reader.get(), body.data(), body.size()) != ARCHIVE_OK) {
        g_logger.error("Unable to open downloaded archive '{}': {}", name, archiveError(reader.get()));
        return false;
    }

    std::string directory = normalizeWritePath(targetDir);
    if (!directory.empty() && directory.back() != '/')
        directory += '/';

    const ArchiveLimits limits = m_archiveLimits;
    uint64_t entries = 0;
    uint64_t total = 0;
    bool wroteAny = false;
    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF)
            return wroteAny;
        if (result != ARCHIVE_OK) {
            g_logger.error("Unable to read archive '{}': {}", name, archiveError(reader.get()));
            return false;
        }
        // Each header counts, directories and skipped entries included; with a limit of 3 the
        // fourth header ends the extraction.
        if (++entries > limits.maxEntries) {
            g_logger.error("Archive '{}' holds more than {} entries", name, limits.maxEntries);
            return false;
        }

        const char* utf8Name = archive_entry_pathname_utf8(entry);
        const char* plainName = utf8Name ? utf8Name : archive_entry_pathname(entry);
        const std::string entryName = plainName ? plainName : "";
        // A directory is recognised by its name as well as by its stored type. Directories are not
        // created on their own, only as parents of files, so an empty one in the archive leaves
        // nothing behind.
        const bool isDirectory = entryName.ends_with('/') || entryName.ends_with('\\') ||
                                 archive_entry_filetype(entry) == AE_IFDIR;
        const std::string target = archiveEntryTarget(entryName, prefix, strip);
        if (isDirectory || target.empty()) {
            if (!isDirectory && isUnsafeEntryName(entryName))
                g_logger.warning("Skipping archive entry '{}' of '{}': it leaves the target directory", entryName, name);
            archive_read_data_skip(reader.get());
            continue;
        }

        if (archive_entry_size_is_set(entry)) {
            // A negative declared size is taken as 0. Declared sizes only allow an early stop
            // before a file is created; total is not raised here, otherwise the bytes would count
            // twice once they are read.
            const uint64_t declared = static_cast<uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (declared > limits.maxEntrySize) {
                g_logger.error("Archive entry '{}' of '{}' is larger than {} bytes", entryName, name, limits.maxEntrySize);
                return false;
            }
            if (total + declared > limits.maxTotalSize) {
                g_logger.error("Archive '{}' expands to more than {} bytes", name, limits.maxTotalSize);
                return false;
            }
        }

        // Streamed into a temporary file: no entry is held whole in memory, and the
        // counts are checked on what is really read, whatever the header claimed.
        const std::string path = directory + target;
        const std::string parent = fs::path(path).parent_path().generic_string();
        if (!parent.empty() && !makeWriteDirs(parent))
            return false;
        // Declared inside the loop over entries, so each return below destroys it and removes the
        // half-written file.
        PendingFile file;
        if (!file.open(path)) {
            g_logger.error(file.error());
            return false;
        }
        uint64_t entryBytes = 0;
        char block[BlockSize];
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.get(), block, sizeof(block));
            if (got < 0) {
                g_logger.error("Unable to read archive entry '{}' from '{}': {}", entryName, name,
                               archiveError(reader.get()));
                return false;
            }
            if (got == 0)
                break;
            entryBytes += static_cast<uint64_t>(got);
            total += static_cast<uint64_t>(got);
            // Both limits are tested before the block is written, so the temporary file does not
            // grow past them. entryBytes starts anew for each entry, while total runs over all
            // extracted ones.
            if (entryBytes > limits.maxEntrySize) {
                g_logger.error("Archive entry '{}' of '{}' is larger than {} bytes", entryName, name, limits.maxEntrySize);
                return false;
            }
            if (total > limits.maxTotalSize) {
                g_logger.error("Archive '{}' expands to more than {} bytes", name, limits.maxTotalSize);
                return false;
            }
            if (!file.write(block, static_cast<size_t>(got))) {
                g_logger.error("Unable to write file '{}': {}", path, file.error());
                return false;
            }
        }
        if (!file.commit(false)) {
            g_logger.error("Unable to write file '{}': {}", path, file.error());
            return false;
        }
        wroteAny = true;
    }
}

bool ResourceManager::extractDownloadedArchiveToWorkDir(const std::string& name, const std::string& targetDir,
                                                        const std::string& prefix, bool strip)
{
    return runWithWorkDirAsWriteDir([&] { return extractDownloadedArchive(name, targetDir, prefix, strip); });
}

bool ResourceManager::extractDownloadedZip(const std::string& name, const std::string& targetDir,
                                           const std::string& prefix, bool strip) const
{
    return extractDownloadedArchive(name, targetDir, prefix, strip);
}

void ResourceManager::updateFiles(const std::set<std::string>& files)
{
    g_logger.info("Updating client, {} files", files.size());
    // When the work directory cannot be made the write directory (setWriteDir logs
    // why) nothing is written: the files belong there and nowhere else.
    runWithWorkDirAsWriteDir([&] {
        // A missing download or a failed write is logged and the loop goes on, so one bad file
        // does not hold up the rest and an update can end partly done.
        for (const auto& file : files) {
            if (file.empty())
                continue;
            std::string name = file;
            if (name.size() > 1 && name.front() == '/')
                name.erase(0, 1);
            const auto download = findDownloadedFile(name);
            if (!download) {
                g_logger.error("Cannot find file: {} in downloads", name);
                continue;
            }
            std::string error;
            if (!writeFileAtomically(name, download->response, false, error))
                g_logger.error("Cannot write file: {}", name);
        }
        return true;
    });
}

// Gives the part before the first dash in lower case: "Client-1000" becomes "client". Without a
// dash find returns npos and the whole stem is used.
std::string ResourceManager::executableBaseName(std::string_view stem)
{
    std::string base(stem.substr(0, stem.find('-')));
    for (char& c : base)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return base;
}

std::string ResourceManager::executableCopyName(const fs::path& executable, int64_t seconds)
{
    return executable.stem().string() + "-" + std::to_string(seconds) + executable.extension().string();
}

// For a running "client-1000.exe" the leads are "client-1000" and "client", so
// "client-1000-2000.exe" and "client-2000.exe" both match, while "client-old.exe" does not. The
// running program's own name can match through the second lead, which is why
// launchNewestExecutable excludes it separately.
bool ResourceManager::isExecutableCopyName(std::string_view name, const fs::path& executable)
{
    const std::string extension = executable.extension().string();
    const std::string stem = executable.stem().string();
    if (!name.ends_with(extension))
        return false;
    name.remove_suffix(extension.size());
    // Written under the running stem, or under the group's base stem by the program
    // that started this one.
    for (const std::string_view lead : {std::string_view(stem), std::string_view(stem).substr(0, stem.find('-'))}) {
        if (!lead.empty() && name.starts_with(lead) && isTimeSuffix(name.substr(lead.size())))
            return true;
    }
    return false;
}

// Once set, the value is returned as it is. An empty answer is not kept, so a later call tries
// again, and callers must be ready for "". When the option is given but cannot be made absolute,
// the user directory is not used in its place.
std::string ResourceManager::getUpdateRecordDir()
{
    if (m_updateRecordDir.empty()) {
        // Fixed once, at the start-up check, from what is known then (later name
        // changes by scripts must not move it).
        if (!m_userDirOption.empty()) {
            std::error_code ec;
            const auto absolute = fs::absolute(m_userDirOption, ec);
            if (!ec)
                m_updateRecordDir = absolute.generic_string();
        } else if (PHYSFS_isInit()) {
            m_updateRecordDir = getUserDir();
        }
    }
    return m_updateRecordDir;
}

// Each line of the record is a digest, two spaces and the copy's name; the digest is hex, so the
// first double space ends it. The last matching line wins, and a missing record file yields no
// lines and so "".
std::string ResourceManager::recordedExecutableDigest(const std::string& copyName)
{
    const std::string directory = getUpdateRecordDir();
    if (directory.empty())
        return {};
    std::ifstream in(fs::path(directory) / ExecutableDigestsFile);
    std::string line;
    std::string digest;
    while (std::getline(in, line)) {
        const size_t gap = line.find("  ");
        if (gap != std::string::npos && line.compare(gap + 2, std::string::npos, copyName) == 0)
            digest = line.substr(0, gap);
    }
    return digest;
}

// Rewrites the whole record: lines for other names are kept, an older line for the same name and
// lines without the separator are dropped, and the new line goes last.
bool ResourceManager::recordExecutableDigest(const std::string& copyName, const std::string& digest)
{
    const std::string directory = getUpdateRecordDir();
    if (directory.empty() || digest.empty())
        return false;
    const fs::path record = fs::path(directory) / ExecutableDigestsFile;
    std::error_code ec;
    fs::create_directories(directory, ec);

    std::vector<std::string> lines;
    {
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            const size_t gap = line.find("  ");
            if (gap != std::string::npos && line.compare(gap + 2, std::string::npos, copyName) != 0)
                lines.push_back(line);
        }
    }
    lines.push_back(digest + "  " + copyName);
    // The oldest lines stand at the front: 16 kept lines and the new one make 17, so the first is
    // erased.
    if (lines.size() > MaxRecordedCopies)
        lines.erase(lines.begin(), lines.end() - MaxRecordedCopies);

    const fs::path temporary = record.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines)
            out << line << '\n';
        // The flush makes a full disk show in the stream state before the rename. The end of the
        // block then closes the file, which some platforms require before it can be renamed.
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, record, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// Writes the downloaded program under a new name with the time in it and leaves the running file
// alone; launchNewestExecutable looks for such copies at start-up. The code below counts on fatal
// not returning, since the name and the download are then used without another test.
void ResourceManager::updateExecutable(std::string name)
{
    if (name.size() <= 2)
        g_logger.fatal("Invalid executable name");
    if (name.front() == '/')
        name.erase(0, 1);
    const auto download = findDownloadedFile(name);
    if (!download)
        g_logger.fatal("Cannot find executable: {} in downloads", name);
    if (m_executablePath.empty()) {
        g_logger.error("Cannot update the executable: its own path is unknown");
        return;
    }

    // The digest is recorded before the copy is written. If the write fails, a line without a file
    // remains, which is not looked up because no copy has that name; a copy without a line would
    // be passed over with a warning.
    const std::string copyName = executableCopyName(m_executablePath, static_cast<int64_t>(std::time(nullptr)));
    g_logger.info("Updating binary file: {}", copyName);
    // The copy only starts at the next start-up once its digest matches this record.
    if (!recordExecutableDigest(copyName, sha256Hex(download->response)))
        g_logger.error("Unable to record the digest of '{}' in '{}'; it will not be started", copyName,
                       getUpdateRecordDir());

    std::string error = "unable to use the work directory as write directory";
    // Like the other work-directory operations this mounts the work directory again
    // afterwards, so scripts and data stay readable.
    const bool written = runWithWorkDirAsWriteDir([&] { return writeFileAtomically(copyName, download->response, true, error); });
    if (!written)
        g_logger.fatal("Can't open {} for writing: {}", copyName, error);
}

// Returns true only when a newer copy was started; no suitable copy, an unreadable folder and a
// failed start all give false. Example: the running program has time 100 and the copies have 300
// with a wrong digest, 200 with the right one, and 90. The copy of 200 is started, 90 is deleted
// and 300 stays.
bool ResourceManager::launchNewestExecutable(const std::vector<std::string>& args)
{
    const fs::path executable = m_executablePath;
    const fs::path folder = executable.parent_path();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return false;
    // Fixes where digests are recorded before any script can rename the application.
    getUpdateRecordDir();

    struct Copy
    {
        fs::path path;
        int64_t time;
    };
    auto timeOf = [](const fs::path& path) {
        const int64_t time = g_platform.getFileModificationTime(path.string());
        // A time of 0 is treated as unknown and becomes the smallest value: such a copy sorts last
        // and does not count as newer than the running program.
        return time != 0 ? time : INT64_MIN;
    };

    const std::string ownName = executable.filename().string();
    std::vector<Copy> copies;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return false;
    // On an error increment(ec) moves the iterator to the end, so the loop can finish without
    // reaching the test inside it; the test after the loop catches that. A partly read folder thus
    // leads to neither a start nor a deletion.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return false;
        std::error_code statusError;
        if (it->is_directory(statusError))
            continue;
        const std::string name = it->path().filename().string();
        if (name == ownName || !isExecutableCopyName(name, executable))
            continue;
        copies.push_back({it->path(), timeOf(it->path())});
    }
    if (ec)
        return false;
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.time > b.time; });

    // The newest copy newer than the running executable whose content is the one the
    // update wrote; anything else of that name form is never started.
    const int64_t ownTime = timeOf(executable);
    const Copy* newest = nullptr;
    for (const auto& copy : copies) {
        if (copy.time <= ownTime)
            break;
        const std::string name = copy.path.filename().string();
        const std::string recorded = recordedExecutableDigest(name);
        if (recorded.empty()) {
            g_logger.warning("Ignoring executable '{}': no update wrote it", name);
            continue;
        }
        if (fileSha256Hex(copy.path) != recorded) {
            g_logger.warning("Ignoring executable '{}': its digest does not match the update record", name);
            continue;
        }
        // This points into copies, so the vector must not change from here on; deleteSuperseded
        // also compares addresses to spare this copy.
        newest = &copy;
        break;
    }

    const int64_t keptTime = newest ? newest->time : ownTime;
    auto deleteSuperseded = [&] {
        // Older copies only; the running executable stays (a launcher may start it by
        // name), and so do newer copies that were refused.
        for (const auto& copy : copies) {
            if (&copy != newest && copy.time <= keptTime)
                g_platform.removeFile(copy.path.string());
        }
    };

    if (!newest) {
        deleteSuperseded();
        return false;
    }

    // The new copy gets this start's arguments; the program path takes the place of
    // the first one.
    const std::vector<std::string> arguments(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // Deletion waits until the start has worked: after a failed start every copy stays where it
    // is.
    if (!g_platform.spawnProcess(newest->path.string(), arguments)) {
        g_logger.error("Unable to start '{}'; going on with '{}'", newest->path.string(), executable.string());
        return false;
    }
    g_logger.info("Started '{}'", newest->path.string());
    deleteSuperseded();
    return true;
}

// Keys are absolute virtual paths such as "/data/a.txt". A file that cannot be opened is left out,
// whereas a read error throws and no map is returned. The cache of fileChecksum is neither used
// nor filled, so each call reads the files again.
std::map<std::string, std::string> ResourceManager::filesChecksums() const
{
    std::map<std::string, std::string> checksums;
    for (const auto& path : listDirectoryFiles("/", true, false, true)) {
        PHYSFS_File* file = PHYSFS_openRead(path.c_str());
        if (!file)
            continue;
        uLong crc = crc32_z(0L, Z_NULL, 0);
        char block[65536];
        for (;;) {
            const PHYSFS_sint64 got = PHYSFS_readBytes(file, block, sizeof(block));
            if (got < 0) {
                const std::string error = lastFileSystemError();
                PHYSFS_close(file);
                throw stdext::exception("unable to read file '{}': {}", path, error);
            }
            if (got == 0)
                break;
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block), static_cast<z_size_t>(got));
        }
        PHYSFS_close(file);
        // The same unpadded form as in fileChecksum, so that values from both methods can be
        // compared.
        checksums[path] = fmt::format("{:x}", static_cast<uint32_t>(crc));
    }
    return checksums;
}

// Read from the file on disk once and then kept. An empty member means "not yet known", which
// works because even an empty file gives "0". The lock is not held while reading, so two threads
// may both do the work. A failed read gives "" and is tried again on the next call.
std::string ResourceManager::selfChecksum()
{
    {
        std::lock_guard lock(m_checksumMutex);
        if (!m_selfChecksum.empty())
            return m_selfChecksum;
    }
    std::ifstream in(m_executablePath, std::ios::binary);
    if (!in)
        return {};
    uLong crc = crc32_z(0L, Z_NULL, 0);
    char block[65536];
    while (in) {
        in.read(block, sizeof(block));
        const std::streamsize got = in.gcount();
        if (got > 0)
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block), static_cast<z_size_t>(got));
    }
    if (in.bad())
        return {};
    std::lock_guard lock(m_checksumMutex);
    m_selfChecksum = fmt::format("{:x}", static_cast<uint32_t>(crc));
    return m_selfChecksum;
}

std::string ResourceManager::createArchive(const std::map<std::string, std::string>& files) const
{
    (void)files;
    return {};
}

std::map<std::string, std::string> ResourceManager::decompressArchive(const std::string& data) const
{
    (void)data;
    return {};
}
