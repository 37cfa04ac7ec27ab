/*
 * Provides scratch directories, plain and zipped file output, and a fixture that isolates the
 * process-wide resource manager and HTTP client. The fixture switches the current directory and
 * restarts these globals before a test, then undoes both afterwards. Failures to create or open
 * files are thrown as exceptions, whereas removing a directory ignores errors.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "net/http.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string itself, so the pattern holds the real
    // name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error code overloads keep the destructor from throwing. Owner rights are restored first,
    // so that a test which made the top directory read-only does not prevent its removal.
    std::error_code ec;
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void writeFile(const fs::path& path, std::string_view contents)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failed open is caught here too, since the stream then stays in its failed state through
    // the write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_zip_set_compression_store(zip);
    if (archive_write_open_filename(zip, path.string().c_str()) != ARCHIVE_OK) {
        archive_write_free(zip);
        throw std::runtime_error("cannot create " + path.string());
    }
    for (const auto& [name, contents] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        // The size and the other metadata must be set before the header is written, as the data
        // that follows is bounded by it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(zip, entry);
        archive_write_data(zip, contents.data(), contents.size());
        archive_entry_free(entry);
    }
    archive_write_close(zip);
    archive_write_free(zip);
}

std::string lastLogLine()
{
    const auto& history = g_logger.getHistory();
    return history.empty() ? std::string() : history.back().text;
}

void VirtualFileSystemTest::SetUp()
{
    m_savedCwd = fs::current_path();
    fs::current_path(m_emptyCwd.path());
    g_resources.terminate();
    // A failure leaves SetUp at once, but GoogleTest still calls TearDown, which restores the
    // directory saved above.
    ASSERT_TRUE(g_resources.init(nullptr));
    g_resources.setScriptSourceDirQuery(nullptr);
    g_resources.setCurrentDrawPoolQuery(nullptr);
    g_resources.setUserDirOption("");
    g_http.init();
}

void VirtualFileSystemTest::TearDown()
{
    g_http.terminate();
    g_resources.terminate();
    g_resources.setScriptSourceDirQuery(nullptr);
    g_resources.setCurrentDrawPoolQuery(nullptr);
    g_resources.setUserDirOption("");
    // This must happen before the fixture's members are destroyed, because the directory being
    // left is deleted with them.
    fs::current_path(m_savedCwd);
}

} // namespace testsupport
