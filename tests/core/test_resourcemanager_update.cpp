// Downloads written as files, .xz/.lzma decoding, archive extraction, client and
// executable updates, the launch of the newest executable copy, and checksums.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <physfs.h>
#include <sys/stat.h>
#include <zlib.h>

#include "core/logger.h"
#include "core/resourcemanager.h"
#include "net/http.h"
#include "support/freshtestprocess.h"
#include "support/tempdir.h"

using testsupport::FreshTestProcess;
using testsupport::lastLogLine;
using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Encodes `size` bytes made of `pattern` repeated, as .xz or as legacy .lzma, fed in
// pieces so that large payloads never exist whole in memory.
std::string encodeLzma(std::string_view pattern, uint64_t size, bool legacy, uint32_t preset = 0)
{
    // liblzma needs this initial value before an encoder is set up on the stream.
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    // The options matter for the legacy encoder alone; the .xz encoder takes the preset number
    // directly.
    lzma_lzma_preset(&options, preset);
    const lzma_ret init = legacy ? lzma_alone_encoder(&stream, &options)
                                 : lzma_easy_encoder(&stream, preset, LZMA_CHECK_CRC64);
    if (init != LZMA_OK)
        throw std::runtime_error("lzma encoder init failed");

    // Holds whole repeats of the pattern, at least 1 MiB of them: for "abc" that is 349526
    // repeats, 1048578 bytes. The pattern must not be empty, or this loop would not end.
    std::string chunk;
    while (chunk.size() < (1u << 20))
        chunk += pattern;
    std::string out;
    uint8_t buffer[65536];
    uint64_t fed = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < size) {
            // A full piece ends on a pattern boundary, so starting again at the front of the chunk
            // continues the pattern without a seam. The last piece is cut to what is left of size.
            const uint64_t piece = std::min<uint64_t>(chunk.size() - chunk.size() % pattern.size(), size - fed);
            stream.next_in = reinterpret_cast<const uint8_t*>(chunk.data());
            stream.avail_in = piece;
            fed += piece;
        }
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        // fed counts bytes handed over, not bytes consumed. After the last piece the action stays
        // LZMA_FINISH until the stream ends, as liblzma requires; a size of 0 starts with it at
        // once.
        const lzma_ret ret = lzma_code(&stream, fed < size ? LZMA_RUN : LZMA_FINISH);
        // The buffer is offered whole in each turn, so what is no longer free was written in this
        // one. It is appended before ret is looked at, because the turn that ends the stream can
        // also deliver bytes.
        out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - stream.avail_out);
        if (ret == LZMA_STREAM_END)
            break;
        if (ret != LZMA_OK)
            throw std::runtime_error("lzma encoding failed");
    }
    lzma_end(&stream);
    return out;
}

// Builds the plain text that encodeLzma encodes for the same pattern and size, to compare with
// decoded output. It overshoots by less than one pattern and cuts the rest; a pattern of no bytes
// would loop forever if size is above 0.
std::string repeated(std::string_view pattern, size_t size)
{
    std::string text;
    while (text.size() < size)
        text += pattern;
    text.resize(size);
    return text;
}

// One entry for makeZip. The name goes into the archive as given, so tests can store names such as
// "../evil.txt"; directories are given with empty content.
struct ArchiveItem
{
    std::string name;
    std::string content;
    bool directory = false;
};

// A ZIP archive in memory (deflated entries), written with libarchive's writer.
std::string makeZip(const std::vector<ArchiveItem>& items)
{
    std::string out;
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    // Without this libarchive pads the last block for a callback writer, and the string would run
    // on past the end of the ZIP.
    archive_write_set_bytes_in_last_block(zip, 1);
    // libarchive hands back &out as data, so the archive grows in that string. Returning the full
    // length says that the whole buffer was taken.
    auto write = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    if (archive_write_open(zip, &out, nullptr, write, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open failed");
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, item.directory ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, item.directory ? 0755 : 0644);
        // The size belongs to the entry's header, so it is set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        archive_write_header(zip, entry);
        // Directories and empty files consist of their header alone.
        if (!item.content.empty())
            archive_write_data(zip, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the ZIP's central directory through the callback, so it has to happen before
    // out is returned.
    archive_write_close(zip);
    archive_write_free(zip);
    return out;
}

// Computes the digest with OpenSSL directly, so the expected value does not come from the code
// under test. The result is 64 lower-case hex digits, the form used in the update record.
std::string sha256Of(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    // Two digits per byte keep leading zeros: a byte of 7 gives "07".
    for (unsigned int i = 0; i < length; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

// The CRC-32 as hex without leading zeros, so empty data, whose CRC is 0, gives "0" and not eight
// zeros.
std::string crcOf(std::string_view data)
{
    return fmt::format("{:x}", static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size())));
}

// Compares the whole text of each message in the logger's history and leaves its level out of
// account.
int countLogLines(const std::string& text)
{
    int count = 0;
    for (const auto& message : g_logger.getHistory())
        count += message.text == text ? 1 : 0;
    return count;
}

// The line may stand anywhere in the history, which suits messages that are followed by others.
bool hasLogLine(const std::string& text)
{
    return countLogLines(text) > 0;
}

// Every file below a real directory, relative, with '/' separators.
std::set<std::string> realFiles(const fs::path& directory)
{
    std::set<std::string> files;
    // The iterator throws if the directory does not exist, so callers make sure that it does, even
    // where they expect no files.
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        // Directories are left out, so an empty one goes unnoticed in these comparisons.
        if (entry.is_regular_file())
            files.insert(fs::relative(entry.path(), directory).generic_string());
    }
    return files;
}

// Gives each test three separate places under one temporary root: work, the discovered work
// directory; user, the write directory; and records, for the update record. Tests can thus tell
// from the path where an operation wrote.
class UpdateTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // Written before the discovery below, which looks for this name. Its content counts in the
        // checksum test.
        writeFile(m_root / "work/init.lua", "print('hi')");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {workDir()}));
        // PhysFS accepts an existing directory as write directory, not a missing one.
        fs::create_directories(m_root / "user");
        ASSERT_TRUE(g_resources.setWriteDir(userDir()));
        // g_resources outlives the test, so limits set by an earlier one are put back to the
        // defaults.
        g_resources.setArchiveLimits({});
        // Kept apart from work and user, so the record does not show up when tests list the files
        // there.
        g_resources.setUpdateRecordDir((m_root / "records").generic_string());
    }

    // The trailing slash matters: expectWorkDirRestored compares this text with the search path as
    // it is.
    std::string workDir() const { return (m_root / "work").generic_string() + "/"; }
    std::string userDir() const { return (m_root / "user").generic_string() + "/"; }

    // Puts a finished response straight into the download store of g_http, with no request made.
    // The path is the key, written without a leading slash or "downloads/". Storing a path again
    // has to replace the earlier body, which some tests rely on.
    static void addDownload(const std::string& path, std::string body)
    {
        auto result = std::make_shared<HttpResult>();
        result->response = std::move(body);
        result->finished = true;
        g_http.storeDownload(path, std::move(result));
    }

    // After a work-directory operation the write directory is back and the work
    // directory is mounted first.
    void expectWorkDirRestored()
    {
        EXPECT_EQ(g_resources.getWriteDir(), userDir());
        // front() on an empty list is undefined, so the helper stops here in that case.
        ASSERT_FALSE(g_resources.getSearchPaths().empty());
        EXPECT_EQ(g_resources.getSearchPaths().front(), workDir());
        // Finding the file through the virtual path shows that the mount works and is not merely
        // listed.
        EXPECT_TRUE(g_resources.fileExists("/init.lua"));
    }
};

// --- .xz and .lzma ---------------------------------------------------------

TEST_F(UpdateTest, LzmaOutputCapAllowsExactlyTheCap)
{
    // The pattern is 32 bytes long, so the cap of 100000 is exactly 3125 repeats.
    const std::string pattern = "velmora sprite sheet 0123456789 ";
    constexpr uint64_t cap = 100000;
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? ".lzma" : ".xz");
        const std::string exact = repeated(pattern, cap);
        std::string out;
        ASSERT_TRUE(ResourceManager::decompressLzma(encodeLzma(pattern, cap, legacy), out, cap));
        EXPECT_EQ(out, exact);

        // One byte over the cap fails the whole call. out still held the result of the call
        // before, so this also shows that a failure leaves no old or partial output in it.
        EXPECT_FALSE(ResourceManager::decompressLzma(encodeLzma(pattern, cap + 1, legacy), out, cap));
        EXPECT_EQ(lastLogLine(), "LZMA decompression output exceeded limit (100000 bytes)");
        EXPECT_TRUE(out.empty());

        // Limits are 64-bit all the way: one above 2^32 is not cut to a small one.
        ASSERT_TRUE(ResourceManager::decompressLzma(encodeLzma(pattern, 64, legacy), out, (1ull << 32) + 10));
        // Cut to 32 bits, the limit 2^32 + 10 would be 10, and these 64 bytes would be refused.
        EXPECT_EQ(out, repeated(pattern, 64));
    }
}

TEST_F(UpdateTest, LzmaDefaultCapIs256MiB)
{
    // The boundary itself is covered above with a small cap; here the default is shown
    // to be exactly 256 MiB by one byte more (decoding this much takes a few seconds).
    ASSERT_EQ(ResourceManager::LzmaOutputLimit, 268435456u);
    std::string out;
    // No limit is passed, so the default applies: 256 * 1024 * 1024 = 268435456, and the payload
    // is one byte longer. Equal bytes compress very well, which keeps the input small.
    EXPECT_FALSE(ResourceManager::decompressLzma(encodeLzma(std::string(1, '\0'), 268435457, false), out));
    EXPECT_EQ(lastLogLine(), "LZMA decompression output exceeded limit (268435456 bytes)");
}

TEST_F(UpdateTest, LzmaDecoderMemoryIsBounded)
{
    // A legacy header asking for a 2 GiB dictionary is refused before it allocates.
    std::string crafted = {'\x5D', '\x00', '\x00', '\x00', '\x80'};
    // A legacy header has 13 bytes: one for properties, four for the dictionary size with the
    // lowest byte first (here 0x80000000, 2 GiB) and eight for the unpacked size, where all bits
    // set means unknown. The bytes that follow give the decoder some data beyond the header.
    crafted += std::string(8, '\xFF');
    crafted += std::string(32, '\0');
    std::string out;
    EXPECT_FALSE(ResourceManager::decompressLzma(crafted, out));
    // The exact code is checked, so a refusal for another reason, such as broken data, does not
    // pass.
    EXPECT_EQ(lastLogLine(), fmt::format("LZMA decompression failed: {}", static_cast<int>(LZMA_MEMLIMIT_ERROR)));

    // An 8 MiB dictionary (preset 6) passes the default bound but not a 1 MiB one.
    const std::string encoded = encodeLzma("abc", 1000, false, 6);
    EXPECT_TRUE(ResourceManager::decompressLzma(encoded, out));
    // The fourth argument bounds the decoder's memory. The output is just 1000 bytes, far below
    // the output limit, so memory is the one reason left to refuse input that decoded a line
    // earlier.
    EXPECT_FALSE(ResourceManager::decompressLzma(encoded, out, ResourceManager::LzmaOutputLimit, 1u << 20));
}

TEST_F(UpdateTest, LzmaRejectsDamagedInput)
{
    std::string encoded = encodeLzma("payload ", 4096, false);
    std::string out;
    // The first half is a valid beginning, so this failure is about the missing end; the text
    // further down fails at its first bytes. The code after the prefix may differ, so it is not
    // compared.
    EXPECT_FALSE(ResourceManager::decompressLzma(encoded.substr(0, encoded.size() / 2), out));
    EXPECT_TRUE(lastLogLine().starts_with("LZMA decompression failed: "));
    EXPECT_FALSE(ResourceManager::decompressLzma("not compressed at all", out));
    EXPECT_TRUE(lastLogLine().starts_with("LZMA decompression failed: "));
}

// --- single downloads ------------------------------------------------------

TEST_F(UpdateTest, WriteDownloadedFileByNameForms)
{
    // Stored once and then asked for in three spellings: with the "/downloads/" prefix, with
    // backslashes, and by its bare name. All of them must lead to this entry.
    addDownload("files/a.txt", "alpha");
    EXPECT_TRUE(g_resources.writeDownloadedFile("/downloads/files/a.txt", "out/a.txt"));
    EXPECT_TRUE(g_resources.writeDownloadedFile("\\downloads\\files\\a.txt", "\\out\\b.txt"));
    // A leading slash in the target means the write directory, not the root of the disk.
    EXPECT_TRUE(g_resources.writeDownloadedFile("files/a.txt", "/c.txt"));
    EXPECT_EQ(readFile(m_root / "user/out/a.txt"), "alpha");
    EXPECT_EQ(readFile(m_root / "user/out/b.txt"), "alpha");
    EXPECT_EQ(readFile(m_root / "user/c.txt"), "alpha");

    // The message repeats the name as the caller spelled it, prefix included.
    EXPECT_FALSE(g_resources.writeDownloadedFile("/downloads/none.txt", "none.txt"));
    EXPECT_EQ(lastLogLine(), "Cannot find downloaded file '/downloads/none.txt'");
    // Written whole, then renamed: no temporary file stays behind.
    EXPECT_EQ(realFiles(m_root / "user"), (std::set<std::string>{"c.txt", "out/a.txt", "out/b.txt"}));
}

TEST_F(UpdateTest, WriteDownloadedFileDecodesLzmaAndKeepsOldFileOnFailure)
{
    // The pattern has 10 bytes, so the payload is 500 whole repeats.
    const std::string payload = repeated("map chunk ", 5000);
    addDownload("map.xz", encodeLzma("map chunk ", payload.size(), false));
    addDownload("broken.xz", "garbage");
    writeFile(m_root / "user/map.bin", "previous");

    // The third argument asks for decoding. The old content must be replaced in full, although the
    // file exists already.
    EXPECT_TRUE(g_resources.writeDownloadedFile("map.xz", "map.bin", true));
    EXPECT_EQ(readFile(m_root / "user/map.bin"), payload);

    EXPECT_FALSE(g_resources.writeDownloadedFile("broken.xz", "map.bin", true));
    // The file still holds the first result: decoding failed before anything of the target was
    // touched.
    EXPECT_EQ(readFile(m_root / "user/map.bin"), payload);
    EXPECT_EQ(realFiles(m_root / "user"), (std::set<std::string>{"map.bin"}));
}

// Several .xz streams one after another (as the xz tools write them) decode whole;
// anything that is not whole streams to its end is refused and writes nothing.
TEST_F(UpdateTest, WriteDownloadedFileDecodesConcatenatedStreamsWholeOrNotAtAll)
{
    // 3000 and 2400 bytes, so whole has 5400. Two different patterns make a lost or swapped stream
    // visible in the comparison.
    const std::string first = encodeLzma("first part ", 3000, false);
    const std::string second = encodeLzma("second part ", 2400, false);
    const std::string whole = repeated("first part ", 3000) + repeated("second part ", 2400);
    const std::string padding(4, '\0'); // stream padding, allowed between streams
    addDownload("two.xz", first + second);
    // The padding stands between the streams and also after the last one; it adds nothing to the
    // output.
    addDownload("padded.xz", first + padding + second + padding);
    EXPECT_TRUE(g_resources.writeDownloadedFile("two.xz", "two.txt", true));
    EXPECT_EQ(readFile(m_root / "user/two.txt"), whole);
    EXPECT_TRUE(g_resources.writeDownloadedFile("padded.xz", "padded.txt", true));
    EXPECT_EQ(readFile(m_root / "user/padded.txt"), whole);

    // Each body begins with a complete stream that would decode by itself, so a decoder that stops
    // at the first stream end would wrongly accept them all. An .xz stream header is 12 bytes
    // long, hence the cut at 12.
    const struct
    {
        const char* name;
        std::string body;
    } refused[] = {
        {"garbage after a stream", first + "trailing text"},
        {"a cut second stream", first + second.substr(0, second.size() / 2)},
        {"a second stream's header only", first + second.substr(0, 12)},
        {"padding not a multiple of four", first + std::string(3, '\0')},
        {"bytes after a legacy stream", encodeLzma("legacy ", 700, true) + first},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The same name is stored again in each round, so the new body has to take the place of
        // the last one.
        addDownload("bad.xz", c.body);
        EXPECT_FALSE(g_resources.writeDownloadedFile("bad.xz", "bad.txt", true));
        EXPECT_TRUE(lastLogLine().starts_with("LZMA decompression failed: ")) << lastLogLine();
        EXPECT_FALSE(fs::exists(m_root / "user/bad.txt"));
    }

    // The output limit counts every stream together.
    std::string out;
    // The limit is 5399. Either stream alone stays below it, and just their sum of 5400 goes over;
    // with a limit of 5400 the same input passes.
    EXPECT_FALSE(ResourceManager::decompressLzma(first + second, out, whole.size() - 1));
    EXPECT_EQ(lastLogLine(), fmt::format("LZMA decompression output exceeded limit ({} bytes)", whole.size() - 1));
    EXPECT_TRUE(ResourceManager::decompressLzma(first + second, out, whole.size()));
}

TEST_F(UpdateTest, WriteDownloadedFileToWorkDirRestoresMounts)
{
    addDownload("mods/game.lua", "return 1");
    // The prefix is accepted without its leading slash too.
    EXPECT_TRUE(g_resources.writeDownloadedFileToWorkDir("downloads/mods/game.lua", "modules/game.lua"));
    EXPECT_EQ(readFile(m_root / "work/modules/game.lua"), "return 1");
    // The file belongs in the work directory, so nothing may appear in the normal write directory.
    EXPECT_FALSE(fs::exists(m_root / "user/modules"));
    expectWorkDirRestored();
}

// --- archives --------------------------------------------------------------

TEST(ArchiveEntryTarget, PrefixAndStripRules)
{
    // An entry name, the wanted prefix and the strip flag go in. An empty target means that the
    // entry is not extracted.
    struct Case
    {
        const char* entry;
        const char* prefix;
        bool strip;
        const char* target;
    };
    // With the prefix "client", the entry "x/client/b/c.txt" loses the "x/" before the match in
    // both modes. Stripping drops "client/" as well and leaves "b/c.txt". With an empty prefix,
    // stripping drops the first folder instead, so "top/a/b.txt" becomes "a/b.txt".
    const Case cases[] = {
        {"client/a.txt", "client", true, "a.txt"},
        {"x/client/b/c.txt", "client", true, "b/c.txt"},
        {"client/a.txt", "client", false, "client/a.txt"},
        {"x/client/b/c.txt", "client", false, "client/b/c.txt"},
        {"xclient/a.txt", "client", true, ""},          // matches only at a name boundary
        {"other/a.txt", "client", true, ""},            // prefix absent
        {"top/a/b.txt", "", true, "a/b.txt"},           // top folder dropped
        {"top.txt", "", true, "top.txt"},               // a top-level file keeps its name
        {"a/b.txt", "", false, "a/b.txt"},
        {"./././a/./b.txt", "", false, "a/b.txt"},
        {"dir\\sub\\f.txt", "\\dir", true, "sub/f.txt"},
        {"pkg/data.bin", "/pkg/", true, "data.bin"},
        {"pkg/readme.txt", "pkg/readme.txt", false, "pkg/readme.txt"}, // a prefix with an extension names a file
        {"pkg/readme.txt", "pkg/readme.txt", true, ""},
        {"a//b.txt", "", false, "a/b.txt"},
        // Never outside the target directory.
        {"../evil.txt", "", false, ""},
        {"a/../../evil.txt", "", false, ""},
        {"a/../b.txt", "", false, ""},
        {"client/../../evil.txt", "client", true, ""},
        {"/top.txt", "", false, ""},
        {"/etc/passwd", "", true, ""},
        {"C:/Windows/x.dll", "", false, ""},
        {"C:x.dll", "", false, ""},
        {"..\\evil.txt", "", false, ""},
        {"x/..", "", true, ""},
        {"a/.", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("entry '{}' prefix '{}' strip {}", c.entry, c.prefix, c.strip));
        // The arguments are plain text and no fixture is set up, so these rules can be checked
        // without writing files.
        EXPECT_EQ(ResourceManager::archiveEntryTarget(c.entry, c.prefix, c.strip), c.target);
    }
}

TEST_F(UpdateTest, ExtractArchiveWithPrefix)
{
    // Has the prefix at the top and one level down, plus a file outside it and a directory entry.
    addDownload("pack.zip", makeZip({
                                {"client/", "", true},
                                {"client/a.txt", "A"},
                                {"x/client/b/c.txt", "C"},
                                {"elsewhere.txt", "E"},
                            }));
    // Entries outside the prefix are passed over and do not make the call fail.
    EXPECT_TRUE(g_resources.extractDownloadedArchive("/downloads/pack.zip", "stripped", "client", true));
    EXPECT_EQ(realFiles(m_root / "user/stripped"), (std::set<std::string>{"a.txt", "b/c.txt"}));
    EXPECT_EQ(readFile(m_root / "user/stripped/b/c.txt"), "C");

    // Keeping the prefix still drops what stands before it: "x/client/b/c.txt" lands as
    // "client/b/c.txt". The slashes around the target name make no difference.
    EXPECT_TRUE(g_resources.extractDownloadedZip("pack.zip", "/kept/", "client", false));
    EXPECT_EQ(realFiles(m_root / "user/kept"), (std::set<std::string>{"client/a.txt", "client/b/c.txt"}));

    // An empty target is the write directory itself. With no prefix the top folder goes:
    // "client/a.txt" becomes "a.txt", "x/client/b/c.txt" becomes "client/b/c.txt", and
    // "elsewhere.txt" has no folder to lose.
    EXPECT_TRUE(g_resources.extractDownloadedArchive("pack.zip", "", "", true));
    EXPECT_EQ(readFile(m_root / "user/a.txt"), "A");
    EXPECT_EQ(readFile(m_root / "user/client/b/c.txt"), "C");
    EXPECT_EQ(readFile(m_root / "user/elsewhere.txt"), "E");
}

TEST_F(UpdateTest, ExtractSkipsTraversalAndAbsoluteEntries)
{
    addDownload("evil.zip", makeZip({
                                {"../evil.txt", "x"},
                                {"a/../../evil2.txt", "x"},
                                {"/top.txt", "x"},
                                {"good.txt", "ok"},
                            }));
    // The refused entries are skipped one by one, and the good one is still written, so the call
    // succeeds.
    EXPECT_TRUE(g_resources.extractDownloadedArchive("evil.zip", "target", "", false));
    // Lists from the temporary root instead of the target. Followed literally, "../evil.txt" and
    // "a/../../evil2.txt" would both end up in user, one level above the target, and would show up
    // here.
    EXPECT_EQ(realFiles(m_root.path()), (std::set<std::string>{"user/target/good.txt", "work/init.lua"}));
    EXPECT_TRUE(hasLogLine("Skipping archive entry '../evil.txt' of 'evil.zip': it leaves the target directory"));
    EXPECT_TRUE(hasLogLine("Skipping archive entry '/top.txt' of 'evil.zip': it leaves the target directory"));
}

TEST_F(UpdateTest, ExtractDirectoryOnlyArchiveWritesNothing)
{
    addDownload("dirs.zip", makeZip({{"a/", "", true}, {"a/b/", "", true}}));
    // An archive that yields no file counts as a failure.
    EXPECT_FALSE(g_resources.extractDownloadedArchive("dirs.zip", "t", "", false));
    // Not even the target directory is created for it.
    EXPECT_FALSE(fs::exists(m_root / "user/t"));
}

TEST_F(UpdateTest, ExtractReplacesFilesWhole)
{
    writeFile(m_root / "user/t/x", "old");
    // "x.part" is extracted before "x". Were "x" first written to a temporary file of that name,
    // it would destroy the entry just extracted, so both have to survive with their own content.
    addDownload("names.zip", makeZip({{"x.part", "first"}, {"x", "second"}}));
    EXPECT_TRUE(g_resources.extractDownloadedArchive("names.zip", "t"));
    EXPECT_EQ(realFiles(m_root / "user/t"), (std::set<std::string>{"x", "x.part"}));
    EXPECT_EQ(readFile(m_root / "user/t/x.part"), "first");
    EXPECT_EQ(readFile(m_root / "user/t/x"), "second");
}

TEST_F(UpdateTest, ExtractRefusesBadArchives)
{
    // The three refusals that follow have separate messages: nothing stored under the name, an
    // empty body, and a body that is no archive.
    EXPECT_FALSE(g_resources.extractDownloadedArchive("missing.zip", "t"));
    EXPECT_EQ(lastLogLine(), "Cannot find downloaded archive 'missing.zip'");

    addDownload("empty.zip", "");
    EXPECT_FALSE(g_resources.extractDownloadedArchive("empty.zip", "t"));
    EXPECT_EQ(lastLogLine(), "Downloaded archive 'empty.zip' is empty");

    addDownload("junk.zip", "this is no archive at all");
    EXPECT_FALSE(g_resources.extractDownloadedArchive("junk.zip", "t"));
    // The text after the colon gives the detailed reason and is not fixed here, so just the
    // beginning is compared.
    EXPECT_TRUE(lastLogLine().starts_with("Unable to open downloaded archive 'junk.zip': ")) << lastLogLine();

    // Damaged entry data: the read error is reported and no partial file stays.
    std::string zip = makeZip({{"big.txt", repeated("0123456789abcdef", 100000)}});
    // The xor changes the byte whatever it held. The middle of the ZIP is aimed at because the
    // compressed data lies there, between the entry's header and the central directory at the end.
    zip[zip.size() / 2] ^= 0x55;
    zip[zip.size() / 2 + 1] ^= 0x55;
    addDownload("damaged.zip", zip);
    EXPECT_FALSE(g_resources.extractDownloadedArchive("damaged.zip", "t"));
    EXPECT_FALSE(fs::exists(m_root / "user/t/big.txt"));
    EXPECT_FALSE(fs::exists(m_root / "user/t/big.txt.part"));
}

TEST_F(UpdateTest, ExtractEnforcesCaps)
{
    struct Case
    {
        const char* what;
        // In this order: number of entries, bytes in one entry, bytes in all entries together.
        ResourceManager::ArchiveLimits limits;
        bool result;
        // What is on disk afterwards. On a failure these are the files completed before the limit
        // was hit, which are kept.
        std::set<std::string> written;
        std::string message;
    };
    const std::string ten(10, 'x');
    const std::vector<ArchiveItem> items = {{"1.txt", ten}, {"2.txt", ten}, {"3.txt", ten}, {"4.txt", ten}};
    // Four entries of 10 bytes make 40, and {4, 10, 40} passes, so a limit may be reached but not
    // exceeded. With a total of 25, two files make 20 and the third would make 30, so two remain.
    // Cut to 32 bits, 2^32 + 5 would be 5 and refuse the first entry.
    const Case cases[] = {
        {"within", {4, 10, 40}, true, {"1.txt", "2.txt", "3.txt", "4.txt"}, ""},
        {"count", {3, 10, 40}, false, {"1.txt", "2.txt", "3.txt"}, "Archive 'caps.zip' holds more than 3 entries"},
        {"entry", {4, 9, 40}, false, {}, "Archive entry '1.txt' of 'caps.zip' is larger than 9 bytes"},
        {"total", {4, 10, 25}, false, {"1.txt", "2.txt"}, "Archive 'caps.zip' expands to more than 25 bytes"},
        {"64-bit", {4, (1ull << 32) + 5, (1ull << 32) + 5}, true, {"1.txt", "2.txt", "3.txt", "4.txt"}, ""},
    };
    addDownload("caps.zip", makeZip(items));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each round empty, so the list shows this round's files alone. The directory is
        // made again because the "entry" case writes nothing and realFiles needs it to exist.
        fs::remove_all(m_root / "user/caps");
        fs::create_directories(m_root / "user/caps");
        g_resources.setArchiveLimits(c.limits);
        EXPECT_EQ(g_resources.extractDownloadedArchive("caps.zip", "caps"), c.result);
        EXPECT_EQ(realFiles(m_root / "user/caps"), c.written);
        // The cases that succeed have no message to look for.
        if (!c.message.empty()) {
            EXPECT_EQ(lastLogLine(), c.message);
        }
    }
}

TEST_F(UpdateTest, ExtractToWorkDirRestoresMounts)
{
    addDownload("mods.zip", makeZip({{"mods/x/init.lua", "return 2"}}));
    // The target is empty and the prefix is kept, so the entry lands under its own path in the
    // work directory.
    EXPECT_TRUE(g_resources.extractDownloadedArchiveToWorkDir("mods.zip", "", "mods", false));
    EXPECT_EQ(readFile(m_root / "work/mods/x/init.lua"), "return 2");
    expectWorkDirRestored();
    // The new file can be read through the virtual path at once, without another discovery.
    EXPECT_EQ(g_resources.readFileContents("/mods/x/init.lua"), "return 2");
}

// --- client files ----------------------------------------------------------

TEST_F(UpdateTest, UpdateFilesWritesAllFoundNames)
{
    addDownload("init.lua", "print('new')");
    addDownload("modules/a/a.lua", "A");
    addDownload("data/things.dat", "T");
    writeFile(m_root / "work/data/things.dat", "old");

    // Mixes an empty name, a leading slash and a name that was not downloaded. "data/things.dat"
    // stands after the missing one to show that a missing file does not end the update.
    g_resources.updateFiles({"", "/init.lua", "modules/a/a.lua", "missing.lua", "data/things.dat"});
    // The count is the length of the list, with the empty and the missing name included: 5,
    // although three files are written.
    EXPECT_TRUE(hasLogLine("Updating client, 5 files"));
    EXPECT_EQ(countLogLines("Cannot find file: missing.lua in downloads"), 1);
    EXPECT_EQ(readFile(m_root / "work/init.lua"), "print('new')");
    EXPECT_EQ(readFile(m_root / "work/modules/a/a.lua"), "A");
    EXPECT_EQ(readFile(m_root / "work/data/things.dat"), "T");
    // The full list shows that neither the empty name nor the missing one left a file behind.
    EXPECT_EQ(realFiles(m_root / "work"), (std::set<std::string>{"init.lua", "modules/a/a.lua", "data/things.dat"}));
    expectWorkDirRestored();
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "print('new')");
}

// --- the executable --------------------------------------------------------

class ExecutableTest : public UpdateTest
{
protected:
    // The base part prepares the directories first. A skip in SetUp also keeps the test body from
    // running, so no test goes on without the program image.
    void SetUp() override
    {
        UpdateTest::SetUp();
        if (!fs::exists(TrueProgram))
            GTEST_SKIP() << TrueProgram << " is missing";
        m_trueImage = readFile(TrueProgram);
    }

    // A program file with the given content and time, executable unless told otherwise.
    fs::path putProgram(const std::string& name, const std::string& content, int ageSeconds, bool executable = true)
    {
        // The programs lie in a directory of their own, so binFiles shows exactly what a launch
        // removed or kept.
        const fs::path path = m_root / "bin" / name;
        writeFile(path, content);
        fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
        // A larger age means an older file. The time is set last, since writing the content would
        // renew it.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        return path;
    }

    // Adds one "digest, two spaces, name" line and keeps the earlier ones by reading the file and
    // writing it again. A name recorded twice keeps both lines.
    void recordDigest(const std::string& name, const std::string& digest)
    {
        const fs::path record = m_root / "records" / std::string(ResourceManager::ExecutableDigestsFile);
        // SetUp just names the record directory and does not create it.
        fs::create_directories(record.parent_path());
        std::string text = fs::exists(record) ? readFile(record) : std::string();
        writeFile(record, text + digest + "  " + name + "\n");
    }

    std::set<std::string> binFiles() { return realFiles(m_root / "bin"); }

    // A real program that does nothing and ends at once, so tests can start copies of it without
    // side effects.
    static constexpr const char* TrueProgram = "/bin/true";
    std::string m_trueImage;
};

TEST(ExecutableNames, CopyNameForms)
{
    // The number at the end goes and letters become lower case; "_x64" is no such number and
    // stays.
    EXPECT_EQ(ResourceManager::executableBaseName("Client-5"), "client");
    EXPECT_EQ(ResourceManager::executableBaseName("velmora_dx_x64"), "velmora_dx_x64");
    // The copy's name is the file name without its directory, a hyphen and the number. An
    // extension stays last, so 42 gives "client-42.exe".
    EXPECT_EQ(ResourceManager::executableCopyName("/opt/v/velmora_dx_x64", 1700000000), "velmora_dx_x64-1700000000");
    EXPECT_EQ(ResourceManager::executableCopyName("C:/v/client.exe", 42), "client-42.exe");

    // name is a file found beside the running program executable; copy says whether it counts as
    // an updated copy of it.
    struct Case
    {
        const char* name;
        const char* executable;
        bool copy;
    };
    // Numbers after the hyphen are what marks a copy. A program running as "-17" also accepts
    // "-19", since both come from the same base name. Upper and lower case and the extension must
    // match exactly, so "Client-5.EXE" and "client-5" are not copies of "client.exe".
    const Case cases[] = {
        {"velmora_dx_x64-1700000000", "/o/velmora_dx_x64", true},
        {"velmora_dx_x64-17-18", "/o/velmora_dx_x64", true},
        {"velmora_dx_x64-17-18", "/o/velmora_dx_x64-17", true},
        {"velmora_dx_x64-19", "/o/velmora_dx_x64-17", true},
        {"velmora_dx_x64", "/o/velmora_dx_x64", false},
        {"velmora_dx_x64-", "/o/velmora_dx_x64", false},
        {"velmora_dx_x64-17.bak", "/o/velmora_dx_x64", false},
        {"velmora_dx_x64-backup", "/o/velmora_dx_x64", false},
        {"velmora_dx_x64-12a", "/o/velmora_dx_x64", false},
        {"Velmora_dx_x64-12", "/o/velmora_dx_x64", false},
        {"velmora_gl_x64-12", "/o/velmora_dx_x64", false},
        {"client-123.exe", "/o/client.exe", true},
        {"Client-5.EXE", "/o/client.exe", false},
        {"client-5", "/o/client.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} beside {}", c.name, c.executable));
        EXPECT_EQ(ResourceManager::isExecutableCopyName(c.name, c.executable), c.copy);
    }
}

TEST_F(ExecutableTest, UpdateExecutableWritesARecordedRunnableCopy)
{
    // The copy is written beside this path, here in the work directory.
    g_resources.setExecutablePath(m_root / "work/client");
    writeFile(m_root / "work/client", m_trueImage);
    addDownload("bin/client", m_trueImage);

    // The copy's name carries the time of the update in seconds. Taking the time before and after
    // allows for a call that runs across a second boundary.
    const int64_t before = std::time(nullptr);
    g_resources.updateExecutable("/bin/client");
    const int64_t after = std::time(nullptr);

    std::string copyName;
    // The exact name is not known in advance, so the copy is found by how it begins.
    for (const auto& entry : fs::directory_iterator(m_root / "work")) {
        if (entry.path().filename().string().starts_with("client-"))
            copyName = entry.path().filename().string();
    }
    // "client-" has 7 characters, so what follows from index 7 must be digits and there must be at
    // least one. This also rules out an empty copyName before stoll parses the number.
    ASSERT_TRUE(copyName.size() > 7 && copyName.find_first_not_of("0123456789", 7) == std::string::npos) << copyName;
    const int64_t stamp = std::stoll(copyName.substr(7));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_TRUE(hasLogLine("Updating binary file: " + copyName));

    const fs::path copy = m_root / "work" / copyName;
    EXPECT_EQ(readFile(copy), m_trueImage);
    const fs::perms perms = fs::status(copy).permissions();
    // The download is mere bytes without permissions, so the update itself has to set the execute
    // bit.
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
    // One new file and no temporary one; the old program stays in place.
    EXPECT_EQ(realFiles(m_root / "work"), (std::set<std::string>{"client", copyName, "init.lua"}));

    const std::string record = readFile(m_root / "records" / std::string(ResourceManager::ExecutableDigestsFile));
    // Fixes the line format of the record, the same one that recordDigest writes for the launch
    // tests.
    EXPECT_EQ(record, sha256Of(m_trueImage) + "  " + copyName + "\n");

    // The work directory is mounted again, so data and scripts stay readable.
    expectWorkDirRestored();

    // At the next start that copy is the one started.
    fs::last_write_time(m_root / "work/client", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // The old program was given an earlier time first, because both files were written moments
    // apart and the newer one is chosen.
    EXPECT_TRUE(g_resources.launchNewestExecutable({(m_root / "work/client").string()}));
    // Neither the copy just started nor the program that started it may be deleted.
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(m_root / "work/client"));
}

TEST_F(ExecutableTest, UpdateExecutableFatalErrors)
{
    g_resources.setExecutablePath(m_root / "work/client");
    addDownload("ab", m_trueImage); // refused for its name alone
    // Each error ends the process: it runs in a fresh copy of the test program.
    if (FreshTestProcess::inChild()) {
        // The child runs this test from its top, so it has its own executable path and download by
        // now. The name comes from the variable that the parent sets below.
        g_resources.updateExecutable(std::getenv("VELMORA_TEST_EXECUTABLE"));
        return;
    }
    const struct
    {
        std::string name, text;
    } cases[] = {
        {"ab", "Invalid executable name"},
        {"/missing/client", "Cannot find executable: missing/client in downloads"},
    };
    // A process can end just once, so each error needs a child of its own.
    for (const auto& c : cases) {
        const auto child = FreshTestProcess::runCurrentTest({"VELMORA_TEST_EXECUTABLE=" + c.name});
        // The exit code and the text are both checked, since a crash would end the child as well.
        EXPECT_TRUE(child.exitedWith(255)) << c.name;
        EXPECT_NE(child.output().find(c.text), std::string::npos) << child.output();
    }
}

TEST_F(ExecutableTest, LaunchPicksTheNewestVerifiedCopy)
{
    // Ages fall as the numbers rise: 400, 300, 200 and 100 seconds, so time and number agree on
    // the order. The files with other name forms are the newest of all at 10 seconds.
    const fs::path self = putProgram("client", m_trueImage, 400);
    putProgram("client-100", m_trueImage, 300);
    putProgram("client-200", m_trueImage, 200);
    putProgram("client-300", m_trueImage + "tampered", 100); // newest, but not what the update wrote
    putProgram("client-backup", m_trueImage, 10);            // another name form
    putProgram("client-400.bak", m_trueImage, 10);
    putProgram("Client-500", m_trueImage, 10);
    putProgram("other-600", m_trueImage, 10);
    // All names get the digest of the untouched image. "client-300" thus fails for its content,
    // and the files with other name forms can be passed over for their names alone, not for a
    // missing record.
    for (const char* name : {"client-100", "client-200", "client-300", "client-backup", "client-400.bak",
                             "Client-500", "other-600"})
        recordDigest(name, sha256Of(m_trueImage));
    g_resources.setExecutablePath(self);

    // "client-300" is refused, so the choice falls to the next newest, "client-200".
    EXPECT_TRUE(g_resources.launchNewestExecutable({self.string(), "--user-dir=x"}));
    EXPECT_TRUE(hasLogLine("Started '" + (m_root / "bin/client-200").string() + "'"));
    EXPECT_TRUE(hasLogLine("Ignoring executable 'client-300': its digest does not match the update record"));
    // The older copy is gone; the running program, the refused copy and other names stay.
    EXPECT_EQ(binFiles(), (std::set<std::string>{"client", "client-200", "client-300", "client-backup",
                                                 "client-400.bak", "Client-500", "other-600"}));
}

TEST_F(ExecutableTest, LaunchIgnoresCopiesWithoutARecord)
{
    const fs::path self = putProgram("client", m_trueImage, 400);
    putProgram("client-200", m_trueImage, 200);
    g_resources.setExecutablePath(self);

    // The copy is newer and its program would run, but without a record line it is not started. It
    // is not deleted either.
    EXPECT_FALSE(g_resources.launchNewestExecutable({self.string()}));
    EXPECT_TRUE(hasLogLine("Ignoring executable 'client-200': no update wrote it"));
    EXPECT_EQ(binFiles(), (std::set<std::string>{"client", "client-200"}));
}

TEST_F(ExecutableTest, LaunchFailureKeepsEverything)
{
    const fs::path self = putProgram("client", m_trueImage, 400);
    // An older copy that a successful start could clear away; it has to outlive both failures as
    // something to fall back on.
    putProgram("client-100", m_trueImage, 300);
    // Recorded and newest, but it cannot start: once for lacking the execute bit, once
    // for not being a program at all.
    for (const bool executable : {false, true}) {
        SCOPED_TRACE(executable ? "not a program" : "no execute bit");
        const std::string content = executable ? std::string("plain text, no program") : m_trueImage;
        putProgram("client-200", content, 100, executable);
        // The digest fits the content, so the copy passes the record check and fails at the start
        // itself. The second round adds another line for the same name, and the launch has to
        // accept that newer digest.
        recordDigest("client-200", sha256Of(content));
        g_resources.setExecutablePath(self);

        EXPECT_FALSE(g_resources.launchNewestExecutable({self.string()}));
        // The reason after the path differs between the two rounds, so it is not compared.
        EXPECT_TRUE(lastLogLine().starts_with("Unable to start '" + (m_root / "bin/client-200").string() + "'"));
        EXPECT_EQ(binFiles(), (std::set<std::string>{"client", "client-100", "client-200"}));
    }
}

TEST_F(ExecutableTest, RunningNewestDeletesOlderCopies)
{
    // The running program is 100 seconds old and the copy 300, so there is nothing newer to start.
    // False then means that this process goes on, and the outdated copy is cleared away although
    // its record is valid.
    const fs::path self = putProgram("client", m_trueImage, 100);
    putProgram("client-1", m_trueImage, 300);
    recordDigest("client-1", sha256Of(m_trueImage));
    g_resources.setExecutablePath(self);

    EXPECT_FALSE(g_resources.launchNewestExecutable({self.string()}));
    EXPECT_EQ(binFiles(), (std::set<std::string>{"client"}));

    // A directory that does not exist and an empty argument list give a plain false, without an
    // exception.
    g_resources.setExecutablePath(m_root / "nowhere/client");
    EXPECT_FALSE(g_resources.launchNewestExecutable({}));
}

TEST_F(ExecutableTest, LaunchPassesThisStartsArguments)
{
    // A copy of touch stands in for the new client: started with this start's
    // arguments, it creates the file named by the first one after the program path.
    const fs::path touch = "/usr/bin/touch";
    if (!fs::exists(touch))
        GTEST_SKIP() << "touch is missing";
    const std::string image = readFile(touch);
    const fs::path self = putProgram("client", m_trueImage, 400);
    // The digest is recorded for touch's own bytes, or the launch would refuse the copy.
    putProgram("client-200", image, 100);
    recordDigest("client-200", sha256Of(image));
    g_resources.setExecutablePath(self);

    const fs::path marker = m_root / "started";
    // The first argument is the path of the old program; the marker after it must arrive
    // unchanged. If the start fails, there is no point in waiting below.
    ASSERT_TRUE(g_resources.launchNewestExecutable({self.string(), marker.string()}));
    // The started program runs on its own; wait (bounded) for what it does.
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop allows 1000 waits of 10 ms, about ten seconds, before this check fails.
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(ExecutableTest, RecordDirIsFixedOnFirstUse)
{
    // An empty directory undoes the one from SetUp, so the next query has to work it out from the
    // user directory option.
    g_resources.setUpdateRecordDir("");
    g_resources.setUserDirOption((m_root / "custom").string());
    // This first query fixes the directory; clearing the option afterwards does not move it, which
    // keeps the record in one place while the program runs.
    EXPECT_EQ(g_resources.getUpdateRecordDir(), (m_root / "custom").generic_string());
    g_resources.setUserDirOption("");
    EXPECT_EQ(g_resources.getUpdateRecordDir(), (m_root / "custom").generic_string());
    // Clears the fixed directory in the global, so it does not carry over into later tests.
    g_resources.setUpdateRecordDir("");
}

// --- checksums -------------------------------------------------------------

TEST_F(UpdateTest, FilesChecksumsCoverEveryFile)
{
    writeFile(m_root / "work/data/a.bin", "alpha");
    writeFile(m_root / "work/data/sub/b.bin", "");
    // The keys are virtual paths with a leading slash, whatever the real directory is.
    const auto checksums = g_resources.filesChecksums();
    const std::map<std::string, std::string> expected = {
        {"/data/a.bin", crcOf("alpha")},
        {"/data/sub/b.bin", "0"},
        {"/init.lua", crcOf("print('hi')")},
    };
    // Comparing the whole map also catches extra entries. The empty file must be listed too, with
    // the checksum "0".
    EXPECT_EQ(checksums, expected);
}

TEST_F(UpdateTest, SelfChecksumIsCached)
{
    g_resources.setExecutablePath(m_root / "missing");
    // A missing file gives an empty text, and that result must not stick: the next path gets its
    // own checksum.
    EXPECT_EQ(g_resources.selfChecksum(), "");
    writeFile(m_root / "exe", "program bytes");
    g_resources.setExecutablePath(m_root / "exe");
    EXPECT_EQ(g_resources.selfChecksum(), crcOf("program bytes"));
    writeFile(m_root / "exe", "changed");
    // The file on disk has changed by now, but the first checksum is still returned, so it
    // describes the program as it was first read.
    EXPECT_EQ(g_resources.selfChecksum(), crcOf("program bytes"));
}

} // namespace
