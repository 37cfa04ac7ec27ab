#include <gtest/gtest.h>

#include <physfs.h>

#include "core/filestream.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "support/tempdir.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

class FileStreamTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(m_root.path().generic_string()));
    }

    // The message thrown by the call, or "" when nothing was thrown.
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

// A memory stream over the given bytes, as cache() leaves a read-only file.
FileStreamPtr memoryStream(std::string_view bytes, std::string name = "mem.bin")
{
    return std::make_shared<FileStream>(std::move(name), bytes);
}

TEST_F(FileStreamTest, FileModeWritesLittleEndianAndReadsItBack)
{
    auto out = g_resources.createFile("values.bin");
    ASSERT_TRUE(out->isWriteable());
    out->addU8(0x01);
    out->addU16(0x0302);
    out->addU32(0x07060504);
    out->addU64(0x0F0E0D0C0B0A0908ULL);
    out->addString("hi");
    out->write("xyz", 3);
    out->flush();
    out->close();

    EXPECT_EQ(readFile(m_root / "values.bin"),
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
                          "\x02\x00hixyz",
                          22));

    auto in = g_resources.openFile("/values.bin");
    EXPECT_EQ(in->name(), "/values.bin");
    EXPECT_FALSE(in->isWriteable());
    EXPECT_EQ(in->size(), 22u);
    EXPECT_EQ(in->getU8(), 0x01);
    EXPECT_EQ(in->getU16(), 0x0302);
    EXPECT_EQ(in->getU32(), 0x07060504u);
    EXPECT_EQ(in->getU64(), 0x0F0E0D0C0B0A0908ULL);
    EXPECT_EQ(in->getString(), "hi");
    EXPECT_EQ(in->tell(), 19u);
    char rest[8] = {};
    // End of file in file mode is a short read, not an error.
    EXPECT_EQ(in->read(rest, 1, sizeof(rest)), 3u);
    EXPECT_EQ(std::string(rest, 3), "xyz");
}

TEST_F(FileStreamTest, CachedStreamKeepsTheHandlesPositionAndDropsTheHandle)
{
    writeFile(m_root / "data.bin", std::string("\x10\x20\x30\x40\x50", 5));
    auto in = g_resources.openFile("/data.bin");
    EXPECT_EQ(in->getU16(), 0x2010);
    in->cache();
    EXPECT_TRUE(in->isCaching());
    EXPECT_FALSE(in->isOpen());
    EXPECT_EQ(in->tell(), 2u);
    EXPECT_EQ(in->size(), 5u);
    EXPECT_EQ(in->getU8(), 0x30);
    in->seek(0);
    EXPECT_EQ(in->getU32(), 0x40302010u);
}

TEST_F(FileStreamTest, CachedWriteableStreamFlushesTheWholeBufferFromTheStart)
{
    auto out = g_resources.createFile("cache.bin");
    out->cache();
    EXPECT_TRUE(out->isOpen()); // a written stream keeps its handle for the flush
    out->addU32(0xAAAAAAAA);
    out->seek(1);
    out->addU8(0x11);   // overwrites in place
    out->seek(4);
    out->addU16(0x2233); // past the end grows the buffer
    out->write("!", 1);
    EXPECT_EQ(out->size(), 7u);
    out->flush();
    out->close();
    EXPECT_EQ(readFile(m_root / "cache.bin"), std::string("\xAA\x11\xAA\xAA\x33\x22!", 7));
}

TEST_F(FileStreamTest, MemoryModeBoundsAndErrorTexts)
{
    auto s = memoryStream("abcdefghij", "mem.bin"); // 10 bytes

    // Seeking to exactly the end is allowed; one beyond is not, without a file-system text.
    EXPECT_EQ(errorOf([&] { s->seek(10); }), "");
    EXPECT_EQ(errorOf([&] { s->seek(11); }), "in file 'mem.bin': seek failed");

    s->seek(7);
    EXPECT_EQ(errorOf([&] { s->getU32(); }), "in file 'mem.bin': read failed");
    EXPECT_EQ(s->tell(), 7u);
    EXPECT_EQ(s->getU16(), 'h' | ('i' << 8));
    EXPECT_EQ(s->getU8(), 'j');
    EXPECT_EQ(errorOf([&] { s->getU8(); }), "in file 'mem.bin': read failed");

    // Partial element reads copy whole elements only.
    s->seek(0);
    char out[12] = {};
    EXPECT_EQ(s->read(out, 4, 3), 2u);
    EXPECT_EQ(std::string(out, 8), "abcdefgh");
    EXPECT_EQ(s->tell(), 8u);
    EXPECT_EQ(s->read(out, 4, 1), 0u);
    EXPECT_EQ(s->tell(), 8u);

    EXPECT_EQ(errorOf([&] { s->flush(); }), "in file 'mem.bin': filestream is not writeable");
}

TEST_F(FileStreamTest, StringsWithALengthPrefix)
{
    struct Case
    {
        std::string bytes;
        std::string expected; // the text, or the error
        uint64_t positionAfter;
    };
    const std::string tooBig = "in file 'mem.bin': [FileStream::getString] - Read failed because string is too big";
    const std::string shortText = "in file 'mem.bin': [FileStream::getString] - Read failed";
    const std::string longest(8191, 'x');
    const Case cases[] = {
        {std::string("\x00\x00zz", 4), "", 2},
        {std::string("\x03\x00" "abcz", 6), "abc", 5},
        {std::string("\x00\x20" "abc", 5), tooBig, 2},       // 8192: refused before reading
        {std::string("\x05\x00" "abc", 5), shortText, 2},    // fewer bytes than announced
        {std::string("\xFF\x1F", 2) + longest, longest, 8193}, // 8191 is the longest
    };
    for (const auto& c : cases) {
        auto s = memoryStream(c.bytes);
        std::string got;
        const std::string error = errorOf([&] { got = s->getString(); });
        EXPECT_EQ(error.empty() ? got : error, c.expected) << "prefix " << int(uint8_t(c.bytes[0]));
        EXPECT_EQ(s->tell(), c.positionAfter);
    }
}

TEST_F(FileStreamTest, FileModeErrorsCarryTheFileSystemText)
{
    writeFile(m_root / "short.bin", std::string("\x04\x00" "ab", 4));
    auto in = g_resources.openFile("/short.bin");
    // A short read: PhysFS's text for its last error code follows (it may be "no error").
    const std::string prefix = "in file '/short.bin': read failed: ";
    EXPECT_EQ(errorOf([&] { in->getString(); }).rfind(prefix, 0), 0u);

    in->seek(3);
    EXPECT_EQ(errorOf([&] { in->getU32(); }).rfind(prefix, 0), 0u);
    EXPECT_EQ(errorOf([&] { in->flush(); }), "in file '/short.bin': filestream is not writeable");

    // Writing to a stream opened for reading fails in the file system.
    EXPECT_EQ(errorOf([&] { in->addU8(1); }).rfind("in file '/short.bin': write failed: ", 0), 0u);
}

TEST_F(FileStreamTest, CloseEmptiesTheStreamAndLaterReadsFail)
{
    writeFile(m_root / "c.bin", "abcd");
    auto in = g_resources.openFile("/c.bin");
    in->close();
    EXPECT_FALSE(in->isOpen());
    EXPECT_EQ(in->size(), 0u);
    EXPECT_EQ(errorOf([&] { in->getU8(); }), "in file '/c.bin': read failed");

    auto cached = memoryStream("abcd");
    cached->close();
    EXPECT_EQ(cached->size(), 0u);
    EXPECT_EQ(errorOf([&] { cached->getU8(); }), "in file 'mem.bin': read failed");
}

TEST_F(FileStreamTest, AddStringRefusesTextsLongerThanItsPrefix)
{
    auto out = memoryStream("");
    out->addString(std::string(65535, 'a'));
    EXPECT_EQ(out->size(), 65537u);
    EXPECT_EQ(errorOf([&] { out->addString(std::string(65536, 'a')); }),
              "in file 'mem.bin': [FileStream::addString] - string length > 65535");
    EXPECT_EQ(out->size(), 65537u);
}

TEST_F(FileStreamTest, StreamOutlivingTheFileSystemIsDestroyedQuietly)
{
    writeFile(m_root / "late.bin", "abcd");
    auto in = g_resources.openFile("/late.bin");
    g_resources.terminate(); // teardown ends the file system first
    in.reset();
    SUCCEED();
}

TEST_F(FileStreamTest, StreamKeptPastTheFileSystemFailsLikeAClosedOne)
{
    writeFile(m_root / "late.bin", "abcdefgh");
    auto in = g_resources.openFile("/late.bin");
    auto out = g_resources.createFile("out.bin");
    g_resources.terminate(); // the handles went with the file system

    const std::string readFailed = "in file '/late.bin': read failed";
    EXPECT_EQ(errorOf([&] { in->getU8(); }), readFailed);
    EXPECT_EQ(errorOf([&] { in->getU32(); }), readFailed);
    EXPECT_EQ(errorOf([&] { in->getString(); }), readFailed);
    char bytes[4];
    EXPECT_EQ(errorOf([&] { in->read(bytes, 1, 4); }), readFailed);
    EXPECT_EQ(errorOf([&] { in->seek(1); }), "in file '/late.bin': seek failed");
    EXPECT_EQ(in->tell(), 0u);
    EXPECT_EQ(in->size(), 0u);
    EXPECT_EQ(errorOf([&] { out->addU16(1); }), "in file 'out.bin': write failed");
    EXPECT_EQ(errorOf([&] { out->addU8(1); }), "in file 'out.bin': write failed");
    EXPECT_EQ(errorOf([&] { out->flush(); }), "");
    // Caching finds nothing to read and leaves an empty memory stream.
    EXPECT_EQ(errorOf([&] { in->cache(); }), "");
    EXPECT_EQ(errorOf([&] { in->getU8(); }), readFailed);

    // A new start of the file system does not bring the old handles back.
    ASSERT_TRUE(g_resources.init(nullptr));
    EXPECT_EQ(errorOf([&] { out->addU8(1); }), "in file 'out.bin': write failed");
    out.reset();
    in.reset();
}

} // namespace
