// The virtual file system's set-up: work directory, search paths, packages, the
// write directory and the per-user directory, on real PhysFS over temporary trees.
#include <gtest/gtest.h>

#include <cstdlib>

#include <physfs.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "platform/platform.h"
#include "support/tempdir.h"

using testsupport::lastLogLine;
using testsupport::writeFile;
using testsupport::writeZip;
namespace fs = std::filesystem;

namespace {

// Compares two views of the search path: mounts() asks PhysFS itself, getSearchPaths() is the
// record g_resources keeps. The two may differ: a discovered work directory is mounted but not
// recorded, and a repeated add is recorded twice but mounted once. The trees to mount are built
// below m_root.
class ResourceSetupTest : public testsupport::VirtualFileSystemTest
{
protected:
    // PhysFS's own search path, in search order.
    static std::vector<std::string> mounts()
    {
        std::vector<std::string> result;
        // PhysFS allocates this null-terminated array, so the names are copied into strings before
        // PHYSFS_freeList releases it. The loop also accepts a null list and then yields no
        // mounts.
        char** list = PHYSFS_getSearchPath();
        for (char** it = list; it && *it; ++it)
            result.emplace_back(*it);
        PHYSFS_freeList(list);
        return result;
    }

    // Search paths are compared here as plain text, so the forward slashes and the slash at the
    // end are part of the expected value.
    std::string dir(const std::string& relative) const { return (m_root / relative).generic_string() + "/"; }

    // Creates a directory by writing one file into it; writeFile has to make the missing parent
    // folders.
    void makeDir(const std::string& relative, const std::string& file, const std::string& contents)
    {
        writeFile(m_root / relative / file, contents);
    }
};

TEST_F(ResourceSetupTest, WorkDirCandidatesInOrder)
{
    // The candidates are joined as text and not normalised: "/opt/bin/" followed by "/game_data/"
    // keeps its double slash, and ".." stays in the path.
    EXPECT_EQ(ResourceManager::workDirCandidates("/cwd/", "/opt/bin/", "velmora"),
              (std::vector<std::string>{"/cwd/", "/opt/bin/", "/opt/bin//game_data/", "/opt/bin/../",
                                        "/opt/bin/../share/velmora/"}));
}

TEST_F(ResourceSetupTest, DiscoverWorkDirTakesTheFirstCandidateHoldingTheFile)
{
    // One candidate of each kind: "missing" does not exist, "a" lacks the file, "b" is the first
    // match, and "c" would match too but comes later.
    makeDir("a", "other.txt", "x");
    makeDir("b", "init.lua", "b");
    makeDir("c", "init.lua", "c");
    const std::vector<std::string> candidates = {dir("missing"), dir("a"), dir("b"), dir("c")};

    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", candidates));
    EXPECT_EQ(g_resources.getWorkDir(), dir("b"));
    // The candidate that mounted but lacked the file was unmounted again.
    EXPECT_EQ(mounts(), std::vector<std::string>{dir("b")});
    // The content tells "b" from "c", and the empty record below shows that discovery mounts the
    // directory without recording it.
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "b");
    EXPECT_TRUE(g_resources.getSearchPaths().empty());
}

TEST_F(ResourceSetupTest, DiscoverWorkDirWithoutAnyHolderLeavesNothingMounted)
{
    makeDir("a", "other.txt", "x");
    EXPECT_FALSE(g_resources.discoverWorkDir("init.lua", {dir("a"), dir("none")}));
    EXPECT_TRUE(mounts().empty());
    EXPECT_EQ(g_resources.getWorkDir(), "");
}

TEST_F(ResourceSetupTest, DiscoverWorkDirLooksInTheCurrentDirectoryFirst)
{
    // No candidate list is passed, so the default one applies, and a file in the current directory
    // is found ahead of its other entries.
    writeFile(m_emptyCwd / "init.lua", "cwd");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua"));
    EXPECT_EQ(g_resources.getWorkDir(), g_platform.getCurrentDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "cwd");
}

TEST_F(ResourceSetupTest, SearchPathOrderFollowsThePushFrontFlag)
{
    // The same name with different contents in three directories: whichever text is read back
    // shows which mount is searched first.
    makeDir("first", "same.txt", "first");
    makeDir("second", "same.txt", "second");
    makeDir("third", "same.txt", "third");

    ASSERT_TRUE(g_resources.addSearchPath(dir("first")));
    ASSERT_TRUE(g_resources.addSearchPath(dir("second"), false));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "first");
    ASSERT_TRUE(g_resources.addSearchPath(dir("third"), true));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "third");
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("third"), dir("first"), dir("second")}));

    // Mounting again succeeds without moving it, and is recorded once more.
    ASSERT_TRUE(g_resources.addSearchPath(dir("second"), true));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "third");
    EXPECT_EQ(mounts(), (std::vector<std::string>{dir("third"), dir("first"), dir("second")}));
    // Four records now stand for three mounts, so the size of the record is not the number of
    // mounted directories.
    EXPECT_EQ(g_resources.getSearchPaths().size(), 4u);

    // A directory that cannot be mounted is not recorded, so the count stays at 4.
    EXPECT_FALSE(g_resources.addSearchPath(dir("nowhere")));
    EXPECT_EQ(g_resources.getSearchPaths().size(), 4u);
}

TEST_F(ResourceSetupTest, RelativeSearchPathIsRetriedBelowTheRecordedOnes)
{
    makeDir("game/mods", "mod.txt", "mod");
    // base.txt lies in both trees, so its content shows whether the retried path really went to
    // the front.
    makeDir("game/mods", "base.txt", "from mods");
    makeDir("base", "base.txt", "from base");
    ASSERT_TRUE(g_resources.addSearchPath(dir("base"), false));
    ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));

    // "mods/" is no directory of the (empty) current directory, but lies in the second path.
    ASSERT_TRUE(g_resources.addSearchPath("mods/", true));
    // The record holds the expanded path rather than the "mods/" that was passed in, and the
    // removal below has to name that full path.
    EXPECT_EQ(g_resources.getSearchPaths().front(), dir("game") + "mods/");
    EXPECT_EQ(g_resources.readFileContents("/base.txt"), "from mods");
    EXPECT_TRUE(g_resources.removeSearchPath(dir("game") + "mods/"));
    EXPECT_EQ(g_resources.readFileContents("/base.txt"), "from base");
}

TEST_F(ResourceSetupTest, RemoveSearchPath)
{
    // An empty init.lua is enough, because discovery tests for the file and not for its contents.
    makeDir("work", "init.lua", "");
    ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {dir("work")}));
    // The work directory is mounted but not recorded: removing it unmounts it only.
    EXPECT_TRUE(g_resources.removeSearchPath(dir("work")));
    EXPECT_TRUE(mounts().empty());
    EXPECT_TRUE(g_resources.getSearchPaths().empty());
    // Nothing is mounted under that name any more, so a second removal reports failure.
    EXPECT_FALSE(g_resources.removeSearchPath(dir("work")));
}

TEST_F(ResourceSetupTest, WriteDirIsSearchedLastAndMovesOnReset)
{
    makeDir("data", "same.txt", "data");
    makeDir("user", "same.txt", "user");
    makeDir("other", "keep.txt", "");
    ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    // The write directory went in first, so appending "data" leaves "user" ahead of it. It is last
    // only at the moment it is set, which is why the order of these two calls matters.
    ASSERT_TRUE(g_resources.addSearchPath(dir("data"), false));
    EXPECT_EQ(g_resources.getWriteDir(), dir("user"));
    EXPECT_EQ(mounts(), (std::vector<std::string>{dir("user"), dir("data")}));

    // Setting the same write directory again moves it to the back.
    ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    EXPECT_EQ(mounts(), (std::vector<std::string>{dir("data"), dir("user")}));
    // With "user" at the back, a file in "data" hides the user's file of the same name.
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "data");

    // A new write directory replaces the old one in the search path.
    ASSERT_TRUE(g_resources.setWriteDir(dir("other")));
    EXPECT_EQ(mounts(), (std::vector<std::string>{dir("data"), dir("other")}));
    EXPECT_EQ(g_resources.getSearchPaths(), (std::deque<std::string>{dir("data"), dir("other")}));

    EXPECT_FALSE(g_resources.setWriteDir(dir("absent")));
    // rfind with position 0 tests for a prefix, which leaves the reason after the colon open. The
    // failed call keeps the earlier write directory.
    EXPECT_EQ(lastLogLine().rfind("Unable to set write directory '" + dir("absent") + "': ", 0), 0u);
    EXPECT_EQ(g_resources.getWriteDir(), dir("other"));
}

TEST_F(ResourceSetupTest, UserDirOptionIsMadeAbsoluteAndCreated)
{
    // With the option set, the argument of setupUserWriteDir is not used: no "ignored" folder
    // appears below the result.
    g_resources.setUserDirOption("profiles/one");
    ASSERT_TRUE(g_resources.setupUserWriteDir("ignored"));
    const std::string expected = (fs::current_path() / "profiles/one").generic_string();
    EXPECT_EQ(g_resources.getWriteDir(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_FALSE(fs::exists(fs::path(expected) / "ignored"));
    ASSERT_TRUE(g_resources.writeFileContents("settings.qxml", "s"));
    EXPECT_EQ(testsupport::readFile(fs::path(expected) / "settings.qxml"), "s");
}

TEST_F(ResourceSetupTest, UserDirOptionThatCannotBeCreatedFails)
{
    // A regular file stands where a parent folder is needed, so creating "blocker/sub" must fail.
    writeFile(m_root / "blocker", "a file");
    g_resources.setUserDirOption((m_root / "blocker/sub").string());
    EXPECT_FALSE(g_resources.setupUserWriteDir("app"));
    EXPECT_EQ(lastLogLine().rfind("Unable to create user directory '" + (m_root / "blocker/sub").generic_string() + "': ", 0),
              0u);
    EXPECT_EQ(g_resources.getWriteDir(), "");
}

TEST_F(ResourceSetupTest, DefaultUserWriteDirIsBelowThePreferenceDirectory)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is used just to tell an unset variable from an empty one.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", m_root.path().c_str(), 1);

    // Both calls must run while XDG_DATA_HOME points into the temporary tree, since the preference
    // directory is derived from it.
    const std::string userDir = g_resources.getUserDir();
    const bool ok = g_resources.setupUserWriteDir("profile");

    // Restored ahead of the checks: a failing ASSERT_TRUE returns at once and would leave the
    // changed variable to later tests.
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(userDir, dir(g_resources.getCompactName()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_resources.getWriteDir(), userDir + "profile");
    EXPECT_TRUE(fs::is_directory(userDir + "profile"));
}

TEST_F(ResourceSetupTest, LaterSortedPackageWinsAndSubfolderPackagesAreFound)
{
    // The packages lie in a sub-folder of the mount, not at its root.
    writeZip(m_root / "data/packages/a.zip", {{"same.txt", "from a"}, {"only-a.txt", "a"}});
    writeZip(m_root / "data/packages/b.zip", {{"same.txt", "from b"}});
    writeZip(m_root / "data/packages/c.ZIP", {{"same.txt", "from c"}}); // the ending is case-sensitive
    writeFile(m_root / "data/same.txt", "loose");
    ASSERT_TRUE(g_resources.addSearchPath(dir("data"), false));

    // Packages are mounted at the front in sorted order, a.zip and then b.zip, which gives the
    // order b.zip, a.zip, data. The loose same.txt therefore loses to both packages.
    g_resources.searchAndAddPackages("/packages", ".zip");
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "from b");
    EXPECT_EQ(g_resources.readFileContents("/only-a.txt"), "a");
    const auto paths = g_resources.getSearchPaths();
    // Two packages and "data" itself make three; c.ZIP is not among them. The assertion also
    // guards the indexing below.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], dir("data") + "packages/b.zip");
    EXPECT_EQ(paths[1], dir("data") + "packages/a.zip");
}

TEST_F(ResourceSetupTest, PackagesAtTheRootOfAMountAndUnreadablePackages)
{
    writeZip(m_root / "pk/good.zip", {{"g.txt", "good"}});
    // Sorts ahead of good.zip, so the test also shows that an unreadable package does not stop the
    // ones after it.
    writeFile(m_root / "pk/bad.zip", "this is no archive");
    ASSERT_TRUE(g_resources.addSearchPath(dir("pk"), false));

    g_resources.searchAndAddPackages("/", ".zip");
    EXPECT_EQ(g_resources.readFileContents("/g.txt"), "good");
    bool logged = false;
    // The whole history is searched, because the message need not be the last line logged.
    for (const auto& line : g_logger.getHistory())
        logged |= line.text.rfind("Unable to read package '" + dir("pk") + "bad.zip': ", 0) == 0;
    EXPECT_TRUE(logged);
}

} // namespace
