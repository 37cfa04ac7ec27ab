#pragma once
// Temporary directory trees for tests, archives written into them, and a fixture
// that gives every test a fresh virtual file system and an empty current directory.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// A unique directory under the system's temporary folder, removed with its contents.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The directory as text with '/' separators and a trailing '/'.
    std::string dir() const { return m_path.generic_string() + "/"; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Writes a file, creating its parent directories.
void writeFile(const std::filesystem::path& path, std::string_view contents);
std::string readFile(const std::filesystem::path& path);

// Writes a ZIP archive of (name, contents) entries, stored without compression.
void writeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries);

// The text of the newest log line.
std::string lastLogLine();

// A fresh PhysFS for every test: initialised before, deinitialised after, with the
// resource manager's hooks and options reset and the current directory moved to an
// empty folder so that relative mounts never see the directory the tests run in.
class VirtualFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir m_root;     // scratch tree for the test's files
    TempDir m_emptyCwd; // the current directory while the test runs

private:
    std::filesystem::path m_savedCwd;
};

} // namespace testsupport
