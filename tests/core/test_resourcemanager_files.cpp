// Reading, writing and listing through the virtual file system.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <physfs.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "net/http.h"
#include "platform/platform.h"
#include "support/tempdir.h"

using testsupport::lastLogLine;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Stands in for the renderer's notion of the current pool. Being thread_local, a value set by a
// draw thread does not leak into the main thread, which stays at LAST and so still consults the
// script query.
thread_local DrawPoolType t_currentPool = DrawPoolType::LAST;

// Starts each test with "work" mounted as the work directory and "user" as the write directory
// behind it, so a file in "work" hides one of the same name in "user". Writes can then be checked
// on disk in one tree while reads come from either.
class ResourceFilesTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // discoverWorkDir accepts a directory only if it holds this file. The file also turns up
        // in listings of the root.
        writeFile(m_root / "work/init.lua", "print('hi')");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {workDir()}));
        // The folder must exist beforehand, since setWriteDir fails on an absent directory.
        fs::create_directories(m_root / "user");
        ASSERT_TRUE(g_resources.setWriteDir(userDir()));
    }

    std::string workDir() const { return (m_root / "work").generic_string() + "/"; }
    std::string userDir() const { return (m_root / "user").generic_string() + "/"; }

    // Stores a body as if it had been downloaded. The path is given without the "/downloads"
    // prefix: "/maps/a.bin" is read back as "/downloads/maps/a.bin".
    static void addDownload(const std::string& path, std::string body)
    {
        auto result = std::make_shared<HttpResult>();
        result->response = std::move(body);
        g_http.storeDownload(path, std::move(result));
    }

    // Gives the message of a thrown stdext::exception, or an empty string if the call returns
    // normally, so comparing with a non-empty text also proves the throw. Exceptions of unrelated
    // types pass through and fail the test.
    template<typename F>
    static std::string errorOf(F&& call)
    {
        try {
            call();
        } catch (const stdext::exception& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(ResourceFilesTest, ResolvePathFromScriptsAndDrawThreads)
{
    // Atomic because the query could also be run from the draw thread started below.
    std::atomic<int> scriptQueries{0};
    std::string sourceDir = "/modules/a";
    // The lambda refers to sourceDir itself, so later assignments change the answer without
    // installing a new query.
    g_resources.setScriptSourceDirQuery([&] {
        ++scriptQueries;
        return sourceDir;
    });
    g_resources.setCurrentDrawPoolQuery([] { return t_currentPool; });

    EXPECT_EQ(g_resources.resolvePath("x.png"), "/modules/a/x.png");
    EXPECT_EQ(g_resources.resolvePath("/data/x"), "/data/x");
    // Two paths were resolved but the query ran once: an absolute path is returned without asking
    // for the script's directory.
    EXPECT_EQ(scriptQueries.load(), 1);

    // A draw task on a pool thread resolves from the root and never asks the script engine.
    std::string fromDrawThread;
    std::thread drawTask([&] {
        t_currentPool = DrawPoolType::MAP;
        fromDrawThread = g_resources.resolvePath("x.png");
    });
    // Joining orders the write to fromDrawThread before the read below, so the string needs no
    // lock.
    drawTask.join();
    EXPECT_EQ(fromDrawThread, "/x.png");
    EXPECT_EQ(scriptQueries.load(), 1);

    // No running script: relative to the root. Doubled slashes are folded once per place.
    sourceDir = "";
    EXPECT_EQ(g_resources.resolvePath("x.png"), "/x.png");
    sourceDir = "/";
    EXPECT_EQ(g_resources.resolvePath("x.png"), "//x.png");
}

TEST_F(ResourceFilesTest, ExistenceTests)
{
    writeFile(m_root / "work/data/f.txt", "f");
    EXPECT_TRUE(g_resources.fileExists("/data/f.txt"));
    EXPECT_FALSE(g_resources.fileExists("/data"));
    EXPECT_TRUE(g_resources.directoryExists("/data"));
    EXPECT_FALSE(g_resources.directoryExists("/data/f.txt"));
    EXPECT_FALSE(g_resources.fileExists("/data/none.txt"));
    // With a script directory set, "f.txt" resolves to "/data/f.txt", which shows that the
    // existence tests resolve relative paths too.
    g_resources.setScriptSourceDirQuery([] { return std::string("/data"); });
    EXPECT_TRUE(g_resources.fileExists("f.txt"));
}

TEST_F(ResourceFilesTest, DownloadsAreRecognisedByOneRuleEverywhere)
{
    // The same name exists as a download and on disk with different contents, so the text read
    // back tells which source was used. The download wins.
    addDownload("/maps/a.bin", "downloaded");
    writeFile(m_root / "user/downloads/maps/a.bin", "on disk");
    writeFile(m_root / "user/downloads/disk-only.bin", "disk");
    writeFile(m_root / "user/x/downloads/maps/a.bin", "nested");

    // "/downloads" is a directory even with nothing downloaded below it.
    EXPECT_TRUE(g_resources.directoryExists("/downloads"));

    EXPECT_TRUE(g_resources.fileExists("/downloads/maps/a.bin"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/maps/a.bin"), "downloaded");
    auto stream = g_resources.openFile("/downloads/maps/a.bin");
    // 10 is the length of "downloaded". The read below asks for ten elements of one byte and
    // reports the number of elements read.
    EXPECT_EQ(stream->size(), 10u);
    char bytes[10];
    EXPECT_EQ(stream->read(bytes, 1, 10), 10u);
    EXPECT_EQ(std::string(bytes, 10), "downloaded");

    // A relative path that resolves into "/downloads" follows the same rule.
    EXPECT_TRUE(g_resources.fileExists("downloads/maps/a.bin"));
    EXPECT_EQ(g_resources.readFileContents("downloads/maps/a.bin"), "downloaded");

    // The marker elsewhere in a path, or a longer first component, is no download.
    EXPECT_EQ(g_resources.readFileContents("/x/downloads/maps/a.bin"), "nested");
    EXPECT_TRUE(g_resources.fileExists("/x/downloads/maps/a.bin"));
    EXPECT_FALSE(g_resources.fileExists("/downloadsmaps/a.bin"));

    // fileExists answers from the map alone; a reader falls back to the disk.
    EXPECT_FALSE(g_resources.fileExists("/downloads/disk-only.bin"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/disk-only.bin"), "disk");
}

TEST_F(ResourceFilesTest, WholeFileReads)
{
    // The length is passed explicitly, since the string would otherwise end at the embedded zero
    // byte. The bytes are a, NUL, b, CR, LF, c, so cutting at NUL or translating line ends would
    // show.
    const std::string binary("a\0b\r\nc", 6);
    writeFile(m_root / "work/bin.dat", binary);
    EXPECT_EQ(g_resources.readFileContents("/bin.dat"), binary);
    // Both readers fail alike: the message quotes the path and appends PhysFS's own text for the
    // error.
    EXPECT_EQ(errorOf([] { g_resources.readFileContents("/x"); }),
              std::string("unable to open file '/x': ") + PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_FOUND));
    EXPECT_EQ(errorOf([] { g_resources.openFile("/x"); }),
              std::string("unable to open file '/x': ") + PHYSFS_getErrorByCode(PHYSFS_ERR_NOT_FOUND));

    std::stringstream stream;
    g_resources.readFileStream("/bin.dat", stream);
    EXPECT_EQ(stream.str(), binary);
    // The stream is handed back positioned at its start, so the caller can parse it without
    // seeking.
    EXPECT_EQ(stream.get(), 'a');

    writeFile(m_root / "work/empty.dat", "");
    std::stringstream empty;
    g_resources.readFileStream("/empty.dat", empty);
    // An empty file sets the end-of-file state before anything is extracted, so a caller testing
    // eof() first sees it at once.
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.str(), "");
}

TEST_F(ResourceFilesTest, WorkDirPathSanitising)
{
    // Accepted paths come out relative with forward slashes. In "a/b/../c" the ".." removes b and
    // leaves "a/c"; in "a/../../x" the second ".." would climb above the work directory, so the
    // result is empty. "..foo" is an ordinary name, as only a whole ".." component climbs. Empty
    // stands both for a refused path and for one that reduces to the work directory itself, such
    // as "a/..".
    const std::pair<const char*, const char*> table[] = {
        {"a/b.txt", "a/b.txt"},   {"/x", "x"},         {"//x", "x"},          {"\\a\\b", "a/b"},
        {"a/./b", "a/b"},         {"a/b/../c", "a/c"}, {"..foo", "..foo"},    {"../x", ""},
        {"a/../../x", ""},        {"a/..", ""},        {".", ""},             {"..", ""},
        {"", ""},                 {"C:/x", ""},        {"c:x", ""},           {"/C:/x", ""},
        {"\\..\\x", ""},
    };
    // Streaming the input names the table row that failed.
    for (const auto& [input, expected] : table)
        EXPECT_EQ(ResourceManager::sanitizeWorkDirPath(input), expected) << input;
}

TEST_F(ResourceFilesTest, WorkDirReads)
{
    writeFile(m_root / "work/sub/w.bin", std::string("w\0\r\n", 4));
    // The file really exists beside "work", so the refusals below come from the path check and not
    // from a missing file.
    writeFile(m_root / "outside.txt", "secret");
    EXPECT_TRUE(g_resources.fileExistsInWorkDir("sub/w.bin"));
    EXPECT_FALSE(g_resources.fileExistsInWorkDir("sub"));
    EXPECT_FALSE(g_resources.fileExistsInWorkDir("../outside.txt"));
    EXPECT_EQ(g_resources.readFileContentsFromWorkDir("/sub/w.bin"), std::string("w\0\r\n", 4));

    // A refused path is quoted as it was given, whereas a valid path with no file behind it is
    // reported with its full location, as in the check after this loop.
    for (const char* bad : {"../outside.txt", "C:/x"})
        EXPECT_EQ(errorOf([&] { g_resources.readFileContentsFromWorkDir(bad); }),
                  std::string("invalid workdir file path '") + bad + "'");
    EXPECT_EQ(errorOf([] { g_resources.readFileContentsFromWorkDir("none.txt"); }),
              "unable to open workdir file '" + workDir() + "none.txt'");
}

TEST_F(ResourceFilesTest, WritesCreateDirectoriesInTheWriteDir)
{
    // Backslashes count as separators and the leading one is dropped, so the file lands at
    // a/b/c.txt below the write directory. The last argument asks for missing folders to be
    // created.
    EXPECT_TRUE(g_resources.writeFileContents("\\a\\b\\c.txt", "abc", true));
    EXPECT_EQ(readFile(m_root / "user/a/b/c.txt"), "abc");

    // Without the flag a missing folder is an error.
    EXPECT_FALSE(g_resources.writeFileContents("q/r.txt", "x"));

    // A file occupies the first component of "f/g/h.txt". Creation stops there, and the message
    // names that component rather than the whole path.
    writeFile(m_root / "user/f", "a file");
    EXPECT_FALSE(g_resources.writeFileContents("f/g/h.txt", "x", true));
    EXPECT_EQ(lastLogLine(), "Unable to create directory 'f': path is a file");

    // A folder of that name elsewhere on the search path does not exist in the write dir.
    writeFile(m_root / "work/modules/m/info.txt", "");
    EXPECT_TRUE(g_resources.writeFileContents("modules/m/settings.txt", "s", true));
    EXPECT_EQ(readFile(m_root / "user/modules/m/settings.txt"), "s");
}

TEST_F(ResourceFilesTest, WriteToWorkDirRestoresTheWriteDirAndMountsWorkDirFirst)
{
    writeFile(m_root / "mods/same.txt", "mods");
    writeFile(m_root / "work/same.txt", "work");
    // Put in front of "work", so that the change of order caused by the write below becomes
    // visible.
    ASSERT_TRUE(g_resources.addSearchPath((m_root / "mods").generic_string() + "/", true));
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "mods");

    // The missing folder "new" is created without a flag, unlike with writeFileContents.
    EXPECT_TRUE(g_resources.writeFileContentsToWorkDir("new/file.txt", "written"));
    EXPECT_EQ(readFile(m_root / "work/new/file.txt"), "written");
    EXPECT_EQ(g_resources.getWriteDir(), userDir());
    // A side effect to keep in mind: after writing to the work directory it is searched first, so
    // "mods" no longer hides its files.
    EXPECT_EQ(g_resources.readFileContents("/same.txt"), "work");
    // getWriteDir reports the restored directory; this write checks that files really go there
    // again.
    ASSERT_TRUE(g_resources.writeFileContents("after.txt", "u"));
    EXPECT_EQ(readFile(m_root / "user/after.txt"), "u");
}

TEST_F(ResourceFilesTest, CreateDeleteAndMakeDir)
{
    auto out = g_resources.createFile("made.txt");
    out->write("m", 1);
    // Closing flushes the stream; before that, the byte may not yet be on disk for readFile to
    // see.
    out->close();
    EXPECT_EQ(readFile(m_root / "user/made.txt"), "m");
    EXPECT_TRUE(g_resources.deleteFile("/made.txt"));
    EXPECT_FALSE(fs::exists(m_root / "user/made.txt"));
    // The file is already gone, and deleting a missing file reports false.
    EXPECT_FALSE(g_resources.deleteFile("/made.txt"));

    EXPECT_TRUE(g_resources.makeDir("d1/d2"));
    EXPECT_TRUE(fs::is_directory(m_root / "user/d1/d2"));

    // Clears the directory in PhysFS directly, so the next creation fails with PhysFS's own error.
    PHYSFS_setWriteDir(nullptr);
    EXPECT_EQ(errorOf([] { g_resources.createFile("x.txt"); }),
              std::string("failed to create file 'x.txt': ") + PHYSFS_getErrorByCode(PHYSFS_ERR_NO_WRITE_DIR));
}

TEST_F(ResourceFilesTest, Listings)
{
    // Written in reverse order, so the sorted result cannot come from the order of creation.
    writeFile(m_root / "work/d/b.txt", "");
    writeFile(m_root / "work/d/a.txt", "");
    writeFile(m_root / "work/d/sub/c.txt", "");
    writeFile(m_root / "work/d/sub/deep/e.txt", "");

    using List = std::list<std::string>;
    // Without recursion a folder is listed by name among the files: "sub" appears, its contents do
    // not.
    EXPECT_EQ(g_resources.listDirectoryFiles("/d"), (List{"a.txt", "b.txt", "sub"}));
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", true), (List{"/d/a.txt", "/d/b.txt", "/d/sub"}));
    // The flags after the path are full paths, raw and recursive. When recursing, a folder's entry
    // gives way to the files below it: "/d/sub" is replaced by c.txt and deep/e.txt.
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", true, false, true),
              (List{"/d/a.txt", "/d/b.txt", "/d/sub/c.txt", "/d/sub/deep/e.txt"}));
    // Below the root, a recursive listing of plain names still descends into its own folders.
    EXPECT_EQ(g_resources.listDirectoryFiles("/d", false, false, true), (List{"a.txt", "b.txt", "c.txt", "e.txt"}));
    EXPECT_TRUE(g_resources.listDirectoryFiles("/none").empty());

    // The root, full paths, recursive: files only, sorted.
    const auto all = g_resources.listDirectoryFiles("/", true, false, true);
    EXPECT_EQ(all, (List{"/d/a.txt", "/d/b.txt", "/d/sub/c.txt", "/d/sub/deep/e.txt", "/init.lua"}));

    // Relative to the running script unless raw.
    g_resources.setScriptSourceDirQuery([] { return std::string("/d"); });
    // The two calls differ in their prefixes: the resolved listing starts from "/d/sub", the raw
    // one keeps "d/sub" exactly as passed, without a leading slash.
    EXPECT_EQ(g_resources.listDirectoryFiles("sub", true), (List{"/d/sub/c.txt", "/d/sub/deep"}));
    EXPECT_EQ(g_resources.listDirectoryFiles("d/sub", true, true), (List{"d/sub/c.txt", "d/sub/deep"}));
}

TEST_F(ResourceFilesTest, RealDirectoryListingAlsoMountsTheFolder)
{
    writeFile(m_root / "real/one.txt", "listed");
    writeFile(m_root / "real/inner/two.txt", "");
    // The same name with other content in "work", to reveal which folder is searched first once
    // "real" has been listed.
    writeFile(m_root / "work/one.txt", "work");
    const std::string real = (m_root / "real").generic_string();

    // The first flag selects bare names and the second recursion: two.txt from "inner" is included
    // and the folder itself is not. With both off, full paths are returned and "inner" is listed
    // as an entry.
    auto names = g_resources.getDirectoryFiles(real, true, true);
    // Sorted here so that the comparison does not depend on the order in which the directory is
    // read.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "two.txt"}));
    auto full = g_resources.getDirectoryFiles(real, false, false);
    std::sort(full.begin(), full.end());
    EXPECT_EQ(full, (std::vector<std::string>{real + "/inner", real + "/one.txt"}));
    EXPECT_TRUE(g_resources.getDirectoryFiles(real + "/none", true, true).empty());

    // Kept as the client has always done it: a listed folder is searched first afterwards.
    EXPECT_EQ(g_resources.getSearchPaths().front(), real);
    EXPECT_EQ(g_resources.readFileContents("/one.txt"), "listed");
}

TEST_F(ResourceFilesTest, RealPathsNamesAndTimes)
{
    writeFile(m_root / "work/data/t.txt", "t");
    // The result is the mount that supplies the file, not the folder containing it; a path found
    // nowhere gives an empty string.
    EXPECT_EQ(g_resources.getRealDir("/data/t.txt"), workDir());
    EXPECT_EQ(g_resources.getRealDir("/none"), "");
    // The mount ends in a slash and two more follow, so three stand in a row. The operating system
    // treats them as one, but a comparison as text must expect them.
    EXPECT_EQ(g_resources.getRealPath("/data/t.txt"), workDir() + "//data/t.txt");
    EXPECT_EQ(g_resources.getFileName("/data/t.txt"), "t.txt");

    const int64_t time = g_resources.getFileTime("/data/t.txt");
    EXPECT_GT(time, 0);
    EXPECT_EQ(time, g_platform.getFileModificationTime((m_root / "work/data/t.txt").string()));
    // Zero means that the file was not found.
    EXPECT_EQ(g_resources.getFileTime("/none"), 0);
}

TEST_F(ResourceFilesTest, FileTypes)
{
    EXPECT_TRUE(g_resources.isFileType("window.qxui", "qxui"));
    // The ending is matched with its case and, as the next line shows, needs the dot before it.
    EXPECT_FALSE(g_resources.isFileType("window.QXUI", "qxui"));
    EXPECT_FALSE(g_resources.isFileType("windowqxui", "qxui"));
    EXPECT_EQ(g_resources.guessFilePath("window", "qxui"), "window.qxui");
    EXPECT_EQ(g_resources.guessFilePath("window.qxui", "qxui"), "window.qxui");
}

TEST_F(ResourceFilesTest, ChecksumsAndDigests)
{
    writeFile(m_root / "work/c.txt", "123456789");
    // This is the standard CRC-32 check value for the digits 1 to 9, written in lower-case
    // hexadecimal.
    EXPECT_EQ(g_resources.fileChecksum("/c.txt"), "cbf43926");
    // Cached under the path as given, never refreshed.
    writeFile(m_root / "work/c.txt", "changed");
    EXPECT_EQ(g_resources.fileChecksum("/c.txt"), "cbf43926");
    // A missing file is not cached.
    EXPECT_EQ(g_resources.fileChecksum("/late.txt"), "");
    writeFile(m_root / "work/late.txt", "");
    // An empty file has the checksum "0", without padding to eight digits, while an empty string
    // means that there was no file to read.
    EXPECT_EQ(g_resources.fileChecksum("/late.txt"), "0");

    writeFile(m_root / "work/abc.txt", "abc");
    // The published SHA-256 test vector for "abc". The virtual and the work directory variant must
    // agree on it.
    EXPECT_EQ(g_resources.fileSha256("/abc.txt"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(g_resources.fileSha256InWorkDir("abc.txt"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(g_resources.fileSha256("/none.txt"), "");
    // A path leaving the work directory gives an empty digest here, whereas
    // readFileContentsFromWorkDir throws for such a path.
    EXPECT_EQ(g_resources.fileSha256InWorkDir("../none.txt"), "");
}

TEST_F(ResourceFilesTest, ChecksumOfAFileLongerThan2GiB)
{
    // A sparse file: 2 GiB of zeros, then "end".
    {
        // The inner scope closes the stream, so the file has its full length before it is measured
        // and read.
        std::ofstream out(m_root / "work/big.bin", std::ios::binary);
        // The shift is done in 64 bits because 2147483648 is one more than a signed 32-bit integer
        // can hold. Seeking past the end and then writing leaves the gap reading as zeros.
        out.seekp((int64_t(1) << 31));
        out.write("end", 3);
    }
    // 2147483648 + 3 = 2147483651 bytes. The checksum below covers that whole length, so it would
    // come out wrong if the size or an offset were cut to a signed 32-bit value on the way.
    ASSERT_EQ(fs::file_size(m_root / "work/big.bin"), (uint64_t(1) << 31) + 3);
    EXPECT_EQ(g_resources.fileChecksum("/big.bin"), "869a25e6");
}

} // namespace
