/*
 * Encodes Ogg files in memory, writes them under the test root and checks how SoundFile opens,
 * reads and rewinds them, and how SoundBuffer takes a whole file. Bad input has two outcomes: an
 * unknown signature or a missing file throws, while an Ogg signature with unusable contents gives
 * null and an error line. Two tests patch encoded pages by hand to reach the decoder's failure
 * paths. The callback test drives the seek, tell, read and close functions directly on a memory
 * stream.
 */
#include <AL/al.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/filestream.h"
#include "core/stdext/exception.h"
#include "sound/oggsoundfile.h"
#include "sound/soundbuffer.h"
#include "sound/soundfile.h"
#include "sound/soundtest.h"
#include "support/oggwriter.h"

namespace {

using soundtest::SoundTest;
using testsupport::toneOgg;

class SoundFileTest : public SoundTest
{
};

TEST_F(SoundFileTest, FormatsOfGeneratedFiles)
{
    struct Case
    {
        int channels;
        int rate;
        int64_t bytes;
        ALenum format;
    };
    // Sizes are decoded bytes of 16-bit samples: 48000 bytes in 6 channels are 48000 / 12 = 4000
    // frames. Six channels open normally but have no matching format, hence AL_NONE.
    const Case cases[] = {
        {1, 44100, 100000, AL_FORMAT_MONO16},
        {2, 22050, 100000, AL_FORMAT_STEREO16},
        {6, 48000, 48000, AL_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string path = addFile("tone.ogg", toneOgg(c.channels, c.rate, c.bytes));
        const SoundFilePtr file = SoundFile::fromFile(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getRate(), c.rate);
        EXPECT_EQ(file->getBitsPerSample(), 16);
        EXPECT_EQ(file->getSize(), c.bytes);
        EXPECT_EQ(file->sampleFormat(), c.format);
        EXPECT_EQ(file->getName(), path);
    }
}

TEST_F(SoundFileTest, ReadsToTheEndAndRewinds)
{
    const SoundFilePtr file = SoundFile::fromFile(addFile("a.ogg", toneOgg(1, 44100, 100002)));
    ASSERT_TRUE(file);
    // The fill value shows where writing stopped: 100002 bytes are decoded, so the byte at index
    // 100002 must still be 0x55.
    std::vector<char> first(200000, 0x55);
    EXPECT_EQ(file->read(first.data(), 200000), 100002) << "only the bytes left";
    EXPECT_EQ(first[100002], 0x55);
    EXPECT_EQ(file->read(first.data(), 100), 0) << "after the end";
    EXPECT_EQ(file->read(first.data(), 0), 0);
    EXPECT_EQ(file->read(first.data(), -5), 0);

    EXPECT_EQ(file->rewind(), 0);
    std::vector<char> again(100002);
    EXPECT_EQ(file->read(again.data(), 100002), 100002);
    EXPECT_EQ(std::memcmp(first.data(), again.data(), 100002), 0) << "the same samples after a rewind";
}

TEST_F(SoundFileTest, RefusesFilesOfOtherFormats)
{
    for (const std::string& contents : {std::string(), std::string("Og"), std::string("RIFF....WAVEfmt ")}) {
        const std::string path = addFile("bad.ogg", contents);
        try {
            SoundFile::fromFile(path);
            FAIL() << "no exception for " << contents.size() << " bytes";
        } catch (const stdext::exception& e) {
            EXPECT_EQ(std::string(e.what()), "unknown sound file format " + path);
        }
    }
    EXPECT_THROW(SoundFile::fromFile("/missing.ogg"), stdext::exception);
}

TEST_F(SoundFileTest, OggHeaderWithoutVorbisDataOpensAsNull)
{
    // The four signature bytes get the file past format detection, so the failure comes from the
    // decoder and is reported by null instead of an exception.
    const std::string path = addFile("junk.ogg", "OggS" + std::string(500, '\x7f'));
    EXPECT_EQ(SoundFile::fromFile(path), nullptr);
    EXPECT_EQ(m_log.count("Ogg file not supported: " + path, Fw::LogError), 1);
}

// The decoded size comes from the last page's granule position: a file may claim any
// length. Sizes beyond 32 bits or below zero are refused before anything allocates.
TEST_F(SoundFileTest, RefusesDecodedSizesThatDoNotFit)
{
    const std::string good = testsupport::encodeOgg(2, 44100, testsupport::noiseSamples(2, 100000));
    // A stereo 16-bit frame takes 4 bytes. 600000000 fits in 32 bits as a frame count, but
    // 600000000 * 4 = 2400000000 exceeds the signed limit of 2147483647, so the check has to look
    // at the product. The other value, 2^40, is too large even as a count.
    for (const int64_t granule : {int64_t(1) << 40, int64_t(600000000)}) {
        SCOPED_TRACE(granule);
        std::string data = good;
        const size_t last = testsupport::oggPageOffsets(data).back();
        // The granule position is the 64-bit little-endian field at byte 6 of an Ogg page header,
        // so the lowest byte goes first.
        for (int i = 0; i < 8; ++i)
            data[last + 6 + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(granule) >> (8 * i)) & 0xFF);
        // The checksum covers the header too. Without a new one the decoder would discard the
        // patched page and the claimed length would never be seen.
        testsupport::fixOggPageChecksum(data, last);
        m_log.mark();
        const std::string path = addFile("long.ogg", data);
        EXPECT_EQ(SoundFile::fromFile(path), nullptr);
        EXPECT_GE(m_log.count("Ogg file not supported: " + path, Fw::LogError), 1);
    }
}

// A damaged page in the middle: the decoder reports a hole (a negative code), which
// must never be counted as bytes or move the destination.
TEST_F(SoundFileTest, DamagedDataNeverCountsErrorCodesAsBytes)
{
    std::string data = testsupport::encodeOgg(1, 44100, testsupport::noiseSamples(1, 200000));
    const std::vector<size_t> pages = testsupport::oggPageOffsets(data);
    ASSERT_GT(pages.size(), 6u);
    // The page checksums are left as they were, so the decoder finds that these two pages do not
    // match and drops them.
    for (size_t page : {pages[4], pages[5]}) {
        for (size_t i = 60; i < 200; ++i)
            data[page + i] = static_cast<char>(data[page + i] ^ 0x5A);
    }
    const SoundFilePtr file = SoundFile::fromFile(addFile("damaged.ogg", data));
    ASSERT_TRUE(file);
    std::vector<char> out(500000, 0x11);
    int32_t total = 0;
    // The bound ends the loop even if the reader never reports the end: 100 * 4096 = 409600 bytes,
    // a little over the 400000 accepted below. The 500000-byte buffer leaves room for one more
    // full read after the largest accepted total.
    for (int round = 0; round < 100; ++round) {
        const int32_t got = file->read(out.data() + total, 4096);
        ASSERT_GE(got, 0);
        ASSERT_LE(got, 4096);
        if (got == 0)
            break;
        total += got;
        ASSERT_LE(total, 400000);
    }
    EXPECT_GT(total, 0);
    EXPECT_EQ(out[static_cast<size_t>(total)], 0x11) << "nothing written past the count";
}

TEST(OggCallbacksTest, SeekAnswersMinusOneOutsideTheDataAndNeverThrows)
{
    FileStream stream("mem", std::string_view("0123456789"));
    stream.cache();
    struct Case
    {
        int64_t offset;
        int origin;
        int result;
        uint64_t position;
    };
    // The cases share one stream and depend on their order: 4, then 4 + 2 = 6, then 10 - 1 = 9,
    // then the end at 10. Each later case fails and must leave the position at 10. The two extreme
    // offsets check that adding to the position does not overflow, and 7 is not a known origin.
    const Case cases[] = {
        {4, SEEK_SET, 0, 4},      {2, SEEK_CUR, 0, 6},   {-1, SEEK_END, 0, 9}, {0, SEEK_END, 0, 10},
        {11, SEEK_SET, -1, 10},   {-1, SEEK_SET, -1, 10}, {1, SEEK_END, -1, 10},
        {-11, SEEK_END, -1, 10},  {std::numeric_limits<int64_t>::max(), SEEK_CUR, -1, 10},
        {std::numeric_limits<int64_t>::min(), SEEK_CUR, -1, 10}, {0, 7, -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(OggSoundFile::seekCallback(&stream, c.offset, c.origin), c.result);
        EXPECT_EQ(stream.tell(), c.position);
    }
    EXPECT_EQ(OggSoundFile::tellCallback(&stream), 10);

    char bytes[8] = {};
    // Three bytes remain from position 7. With elements of 2 bytes, 3 / 2 gives one whole element,
    // although four were asked for.
    stream.seek(7);
    EXPECT_EQ(OggSoundFile::readCallback(bytes, 2, 4, &stream), 1u) << "whole elements only";
    EXPECT_EQ(OggSoundFile::closeCallback(&stream), 0);
    EXPECT_EQ(OggSoundFile::seekCallback(&stream, 1, SEEK_SET), -1) << "closed: nothing to seek in";
}

TEST_F(SoundFileTest, WholeFileBuffers)
{
    const SoundFilePtr mono = SoundFile::fromFile(addFile("m.ogg", toneOgg(1, 44100, 20000)));
    auto buffer = std::make_shared<SoundBuffer>();
    EXPECT_TRUE(buffer->loadFrom(mono));
    ALint size = 0;
    alGetBufferi(buffer->getBufferId(), AL_SIZE, &size);
    EXPECT_EQ(size, 20000);

    const SoundFilePtr six = SoundFile::fromFile(addFile("six.ogg", toneOgg(6, 44100, 24000)));
    EXPECT_FALSE(std::make_shared<SoundBuffer>()->loadFrom(six));
    EXPECT_EQ(m_log.count("Unable to determine sample format for '/six.ogg'", Fw::LogError), 1);

    // The rewind makes the 20000 bytes available again and the read uses them up, so the new
    // buffer meets a valid file with nothing left in it.
    mono->rewind();
    std::vector<char> all(20000);
    mono->read(all.data(), 20000);
    EXPECT_FALSE(std::make_shared<SoundBuffer>()->loadFrom(mono)) << "a file read to its end gives nothing";
    EXPECT_EQ(m_log.count("Unable to fill audio buffer data for '/m.ogg'", Fw::LogError), 1);
}

} // namespace
