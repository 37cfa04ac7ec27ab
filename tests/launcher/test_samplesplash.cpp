// The splash kept in the repository for the build's launcher: it is what the tool in
// tools/splash writes, the launcher's own reader accepts it, plays every frame to
// the tool's pictures and takes its sound; the tool's writer keeps only the
// rectangle a frame changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "launcher/animacao.h"
#include "launcher/wave.h"
#include "samplesplash.h"
#include "splashfile.h"

namespace {

// A file that cannot be opened gives an empty result and no error, so the caller has to check for
// that.
splash::Bytes readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return splash::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SampleSplash, TheKeptFileIsWhatTheToolWritesAndStaysSmall)
{
    const splash::Bytes kept = readFile(VELMORA_SPLASH_FILE);
    ASSERT_FALSE(kept.empty()) << VELMORA_SPLASH_FILE;
    // The match is byte for byte, so a change to the pictures, the sound or the compression means
    // writing the kept file again. EXPECT_TRUE with == keeps a failure from printing both files in
    // full.
    EXPECT_TRUE(kept == splash::sampleSplashFile()) << "rewrite it with build/bin/velmora_splash";
    EXPECT_LT(kept.size(), 200u * 1024u);
}

TEST(SampleSplash, TheLauncherPlaysEveryFrameToTheToolsPicturesWithItsSound)
{
    const splash::SampleSplash sample = splash::sampleSplash();
    Animacao animacao;
    ASSERT_TRUE(animacao.carregar(VELMORA_SPLASH_FILE));
    EXPECT_EQ(animacao.largura(), sample.width);
    EXPECT_EQ(animacao.altura(), sample.height);
    EXPECT_EQ(animacao.fps(), sample.fps);
    // The loop below indexes both lists with the same i, so a difference in length must stop the
    // test here.
    ASSERT_EQ(animacao.quadros().size(), sample.canvases.size());
    ASSERT_GT(sample.canvases.size(), 1u);
    ASSERT_TRUE(animacao.criarTela());
    // Each frame builds on the canvas left by the one before, so they are applied in order and
    // compared one by one. The first mismatch ends the test, as it would carry over into the
    // frames after it.
    for (size_t i = 0; i < sample.canvases.size(); ++i) {
        ASSERT_TRUE(animacao.aplicar(animacao.quadros()[i])) << "frame " << i;
        ASSERT_TRUE(std::equal(sample.canvases[i].begin(), sample.canvases[i].end(), animacao.pixels()))
            << "frame " << i;
    }
    // A picture for a per-pixel-alpha window: premultiplied, something opaque on it.
    const uint8_t* p = animacao.pixels();
    size_t opaque = 0;
    for (size_t i = 0; i < animacao.tamanhoDaTela(); i += 4) {
        // Byte 3 of each pixel is alpha. In premultiplied form no colour byte can exceed it: (128,
        // 0, 0, 128) is possible, (200, 0, 0, 128) is not.
        ASSERT_LE(std::max({p[i], p[i + 1], p[i + 2]}), p[i + 3]) << "pixel " << i / 4;
        opaque += p[i + 3] == 255;
    }
    // The size is in bytes: divided by 4 it gives pixels, so more than a sixteenth of the last
    // picture must be fully opaque.
    EXPECT_GT(opaque, animacao.tamanhoDaTela() / 4 / 16);

    ASSERT_NE(animacao.som(), nullptr);
    const auto pcm = lerWave(animacao.som(), animacao.tamanhoDoSom());
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->canais, 1);
    EXPECT_EQ(pcm->bits, 16);
    // One channel of 16 bits takes 2 bytes a sample, so as many bytes as the sample rate last half
    // a second.
    EXPECT_GT(pcm->tamanho, size_t(pcm->taxa)); // more than half a second
}

TEST(SampleSplash, TheWriterKeepsOnlyTheChangedRectangle)
{
    const int W = 7, H = 5;
    splash::SplashFile file(W, H, 10);
    splash::Bytes canvas(size_t(W) * H * 4, 0);
    // The offset is (1 x 7 + 2) x 4 + 3 = 39, the alpha byte of that pixel. A change in any one of
    // the four bytes has to count as a changed pixel.
    canvas[(size_t(1) * W + 2) * 4 + 3] = 255;   // (2, 1)
    canvas[(size_t(4) * W + 6) * 4 + 0] = 9;     // (6, 4): the corner
    file.addFrame(canvas, 3, -2);
    file.addFrame(canvas);                       // nothing changes
    splash::Bytes next = canvas;
    // Changing one colour byte must give a 1 x 1 rectangle, measured against the previous canvas
    // and not against an empty one.
    next[(size_t(3) * W + 0) * 4 + 1] = 40;      // (0, 3) only
    file.addFrame(next);

    Animacao animacao;
    ASSERT_TRUE(animacao.validar(file.bytes()));
    ASSERT_EQ(animacao.quadros().size(), 3u);
    struct Want
    {
        int x, y, w, h, dx, dy;
    };
    // The first frame covers both changed pixels: columns 2 to 6 and rows 1 to 4, so 5 x 4 from
    // (2, 1). The unchanged frame stays in the file as an empty rectangle, which keeps its place
    // in the timing.
    const Want want[] = {{2, 1, 5, 4, 3, -2}, {0, 0, 0, 0, 0, 0}, {0, 3, 1, 1, 0, 0}};
    ASSERT_TRUE(animacao.criarTela());
    for (size_t i = 0; i < 3; ++i) {
        const Quadro& q = animacao.quadros()[i];
        EXPECT_EQ((std::vector<int>{q.x, q.y, q.w, q.h, q.dx, q.dy}),
                  (std::vector<int>{want[i].x, want[i].y, want[i].w, want[i].h, want[i].dx, want[i].dy}))
            << "frame " << i;
        // An empty rectangle and empty data must go together, so an unchanged frame costs no more
        // than its record.
        EXPECT_EQ(q.tamanho == 0, want[i].w == 0) << "frame " << i;
        ASSERT_TRUE(animacao.aplicar(q));
    }
    // The rectangles were cut from full canvases, so playing all three must lead back to the last
    // one exactly.
    EXPECT_TRUE(std::equal(next.begin(), next.end(), animacao.pixels()));
    EXPECT_EQ(animacao.som(), nullptr);
}
