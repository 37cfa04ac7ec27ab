// Every entry point of the resource manager while the file system is down (before
// init, after terminate): a clean failure, never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <physfs.h>

#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "support/logmarker.h"
#include "support/tempdir.h"

using testsupport::writeFile;

namespace {

// An empty result means the call returned without throwing. Other exception types are not caught
// here and would fail the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return {};
}

// The checks run once on a file system that never started and once on one that was
// started, given a search path and a write directory, and shut down again.
void expectCleanFailures(const testsupport::TempDir& root)
{
    // The checks mean nothing on a running file system, so this helper returns at once if one is
    // up.
    ASSERT_FALSE(g_resources.isInitialized());
    ResourceManager& r = g_resources;
    const std::string dir = root.dir();

    // Each call is wrapped under its own name, so that the loop below can say which one did not
    // return false. The lambdas hold references to r and dir, which outlive the table.
    const std::pair<const char*, std::function<bool()>> refused[] = {
        {"discoverWorkDir", [&] { return r.discoverWorkDir("init.lua", {dir}); }},
        {"setupUserWriteDir", [&] { return r.setupUserWriteDir("/velmora"); }},
        {"setWriteDir", [&] { return r.setWriteDir(dir); }},
        {"addSearchPath", [&] { return r.addSearchPath(dir); }},
        {"removeSearchPath", [&] { return r.removeSearchPath(dir); }},
        {"fileExists", [&] { return r.fileExists("/init.lua"); }},
        {"directoryExists", [&] { return r.directoryExists("/sub"); }},
        {"writeFileContents", [&] { return r.writeFileContents("a.txt", "x", true); }},
        {"writeFileContentsToWorkDir", [&] { return r.writeFileContentsToWorkDir("a.txt", "x"); }},
        {"deleteFile", [&] { return r.deleteFile("/init.lua"); }},
        {"makeDir", [&] { return r.makeDir("sub"); }},
        {"makeWriteDirs", [&] { return r.makeWriteDirs("a/b"); }},
        {"writeDownloadedFile", [&] { return r.writeDownloadedFile("none.bin", "none.bin"); }},
        {"extractDownloadedArchive", [&] { return r.extractDownloadedArchive("none.zip", "x"); }},
        {"runWithWorkDirAsWriteDir", [&] { return r.runWithWorkDirAsWriteDir([] { return true; }); }},
    };
    for (const auto& [name, call] : refused)
        EXPECT_FALSE(call()) << name;

    // Queries that return data report the failure as an empty result instead of throwing, unlike
    // the readers further down.
    EXPECT_TRUE(r.listDirectoryFiles("/", true, false, true).empty());
    EXPECT_EQ(r.getRealDir("/init.lua"), "");
    EXPECT_EQ(r.getUserDir(), "");
    EXPECT_EQ(r.fileChecksum("/init.lua"), "");
    EXPECT_EQ(r.fileSha256("/init.lua"), "");
    EXPECT_TRUE(r.filesChecksums().empty());
    // These two return nothing to check: the test passes here if they come back without a crash or
    // an exception.
    r.searchAndAddPackages("/", ".zip");
    r.updateFiles({"/a.txt"});

    // The message quotes the path as it was given and then the reason, so callers can tell a file
    // system that is down from a missing file.
    EXPECT_EQ(errorOf([&] { r.readFileContents("/init.lua"); }), "unable to open file '/init.lua': not initialized");
    EXPECT_EQ(errorOf([&] { r.openFile("/init.lua"); }), "unable to open file '/init.lua': not initialized");
    EXPECT_EQ(errorOf([&] { r.createFile("new.bin"); }), "failed to create file 'new.bin': not initialized");
    std::stringstream out;
    // Just the fact that it throws is checked here, not the wording.
    EXPECT_NE(errorOf([&] { r.readFileStream("/init.lua", out); }), "");

    // Nothing was written anywhere on disk.
    EXPECT_FALSE(std::filesystem::exists(root / "a.txt"));
}

// g_resources is a global that other tests use too, so it is shut down both before and after the
// test. The first call may find it already down, so terminate has to accept that.
class ResourcesWithoutFileSystem : public ::testing::Test
{
protected:
    void SetUp() override { g_resources.terminate(); }
    void TearDown() override { g_resources.terminate(); }

    testsupport::TempDir m_root;
};

TEST_F(ResourcesWithoutFileSystem, EveryEntryPointFailsCleanlyBeforeInitAndAfterTerminate)
{
    // The file really exists on disk, so a failed lookup of /init.lua comes from the file system
    // being down, not from a missing file.
    writeFile(m_root / "init.lua", "");
    {
        SCOPED_TRACE("never initialised");
        expectCleanFailures(m_root);
    }
    {
        SCOPED_TRACE("after terminate");
        // All three steps must succeed, or the second round would repeat the first one instead of
        // checking that terminate drops the search path and the write directory.
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        ASSERT_TRUE(g_resources.setWriteDir(m_root.dir()));
        g_resources.terminate();
        expectCleanFailures(m_root);
    }
}

TEST_F(ResourcesWithoutFileSystem, WritersSayWhyTheyFailed)
{
    testsupport::LogMarker log("uninit");
    // These writers return false instead of throwing, so the log is where the reason can be found.
    EXPECT_FALSE(g_resources.writeFileContents("a.txt", "x"));
    EXPECT_FALSE(g_resources.setWriteDir(m_root.dir()));
    EXPECT_TRUE(log.contains("Unable to write file 'a.txt': not initialized", Fw::LogError));
    EXPECT_TRUE(log.contains("Unable to set write directory '" + m_root.dir() + "': not initialized", Fw::LogError));
}

} // namespace
