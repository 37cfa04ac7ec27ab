// WAVE images from the animation file: every chunk length is checked against the
// bytes given; anything but plain 8/16-bit PCM in one or two channels plays nothing.
#include <gtest/gtest.h>

#include "launcher/datwriter.h"
#include "launcher/wave.h"

using namespace dattest;

namespace {
std::optional<SomPcm> read(const std::vector<uint8_t>& bytes) { return lerWave(bytes.data(), bytes.size()); }
} // namespace

TEST(WaveTest, PlainPcmIsRead)
{
    const std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto image = wave(2, 16, 22050, samples);
    const auto pcm = read(image);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->canais, 2);
    EXPECT_EQ(pcm->bits, 16);
    EXPECT_EQ(pcm->taxa, 22050);
    EXPECT_EQ(pcm->tamanho, 8u);
    // The result points into the image and copies nothing, so the image must outlive it. The
    // samples start at 44: 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk
    // header.
    EXPECT_EQ(pcm->dados, image.data() + 44);
}

TEST(WaveTest, ChunksBeforeTheDataAreSkippedWithTheirPadding)
{
    // An odd-length chunk between the format and the data takes a pad byte.
    auto image = wave(1, 8, 8000, {9, 9, 9});
    // The length says 3 but the chunk takes 8 + 3 + 1 = 12 bytes; a reader that forgot the pad
    // byte would look for the data chunk one byte early.
    std::vector<uint8_t> extra = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    image.insert(image.begin() + 36, extra.begin(), extra.end());
    // The RIFF length must grow with the insertion. Adding to its lowest byte is enough because
    // the total stays below 256.
    image[4] = static_cast<uint8_t>(image[4] + extra.size());
    const auto pcm = read(image);
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->tamanho, 3u);
    EXPECT_EQ(pcm->dados[0], 9);
}

TEST(WaveTest, UnusableImagesPlayNothing)
{
    struct Case
    {
        const char* what;
        void (*change)(std::vector<uint8_t>&);
    };
    // The changes start from a mono 16-bit image with four sample bytes, whose RIFF length is 40
    // and block size 2. A data length of 0xFFFFFFFF would wrap a 32-bit sum of offset and length.
    // The last case also sets the RIFF length to 36, so that only the lack of samples is left to
    // refuse.
    const Case cases[] = {
        {"not RIFF", [](std::vector<uint8_t>& w) { w[0] = 'X'; }},
        {"not WAVE", [](std::vector<uint8_t>& w) { w[8] = 'X'; }},
        {"RIFF length past the image", [](std::vector<uint8_t>& w) { w[4] = static_cast<uint8_t>(w[4] + 1); }},
        {"format chunk past the image", [](std::vector<uint8_t>& w) { w[16] = 0xF0; w[17] = 0xFF; }},
        {"data length past the image", [](std::vector<uint8_t>& w) { w[40] = static_cast<uint8_t>(w[40] + 1); }},
        {"data length near 4 GiB", [](std::vector<uint8_t>& w) { w[40] = w[41] = w[42] = w[43] = 0xFF; }},
        {"compressed format", [](std::vector<uint8_t>& w) { w[20] = 2; }},
        {"three channels", [](std::vector<uint8_t>& w) { w[22] = 3; }},
        {"24 bits", [](std::vector<uint8_t>& w) { w[34] = 24; }},
        {"block size off", [](std::vector<uint8_t>& w) { w[32] = 3; }},
        {"rate 0", [](std::vector<uint8_t>& w) { w[24] = w[25] = w[26] = w[27] = 0; }},
        {"short format chunk", [](std::vector<uint8_t>& w) { w[16] = 12; }},
        {"data before format", [](std::vector<uint8_t>& w) { w[12] = 'd'; w[13] = 'a'; w[14] = 't'; w[15] = 'a'; }},
        {"truncated", [](std::vector<uint8_t>& w) { w.resize(30); }},
        {"no samples", [](std::vector<uint8_t>& w) { w.resize(44); w[40] = 0; w[4] = 36; }},
    };
    for (const auto& c : cases) {
        auto image = wave(1, 16, 8000, {1, 2, 3, 4});
        c.change(image);
        EXPECT_FALSE(read(image)) << c.what;
    }
    EXPECT_FALSE(lerWave(nullptr, 0));
}
