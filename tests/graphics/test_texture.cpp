// Textures: the texture-matrix registry, hashes, the size limit, uploads of every
// pixel format, filters, wrap modes and mipmaps read back from the GL, and the rule
// that GL work happens on the main thread only.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include <GLES3/gl3.h>

#include "core/eventdispatcher.h"
#include "glcontext.h"
#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/rendercontext.h"
#include "graphics/texturemanager.h"

using namespace gltest;

namespace {

// Gives a size and four bytes per pixel but no pixel data, for tests in which only the size
// matters.
ImagePtr imageOfSize(int width, int height) { return std::make_shared<Image>(Size(width, height), 4); }

// Runs without the GL fixture: the textures are built from images and create() is never called, so
// the matrices must be ready before any upload.
TEST(TextureMatrixTest, OneMatrixPerSizeAndOrientation)
{
    auto a = std::make_shared<Texture>(imageOfSize(32, 32));
    auto b = std::make_shared<Texture>(imageOfSize(32, 32));
    auto wide = std::make_shared<Texture>(imageOfSize(64, 32));
    EXPECT_EQ(a->getMatrixIndex(), b->getMatrixIndex());
    EXPECT_NE(a->getMatrixIndex(), wide->getMatrixIndex());
    // Flipping has to look the index up again. Until here a and b share one matrix, and changing
    // that matrix in place would flip a as well.
    b->setUpsideDown(true);
    EXPECT_NE(a->getMatrixIndex(), b->getMatrixIndex());

    TextureMatrixRegistry& registry = g_textures.getTextureMatrices();
    EXPECT_EQ(registry.indexOf(Size(32, 32), true), b->getMatrixIndex());
    // The key packs the flip into bit 0, the width from bit 1 and the height from bit 33. For 3 x
    // 5 flipped that is 1 + 6 + 5 * 2^33 = 42949672967, so no two sizes or orientations share a
    // key.
    EXPECT_EQ(TextureMatrixRegistry::key(Size(3, 5), true), 1u | (3u << 1) | (uint64_t(5) << 33));

    const Matrix3* plain = registry.get(a->getMatrixIndex());
    const Matrix3* flipped = registry.get(b->getMatrixIndex());
    ASSERT_TRUE(plain && flipped);
    // The scale turns pixel coordinates into the 0 to 1 range. The flipped matrix below also
    // negates y and adds 1, so y = 0 gives 1, y = 8 gives 0.75 and y = 32 gives 0.
    EXPECT_EQ(plain->data(), (std::array<float, 9>{1 / 32.0f, 0, 0, 0, 1 / 32.0f, 0, 0, 0, 1}));
    EXPECT_EQ(flipped->data(), (std::array<float, 9>{1 / 32.0f, 0, 0, 0, -1 / 32.0f, 0, 0, 1, 1}));
    EXPECT_EQ(registry.get(TextureMatrixRegistry::InvalidIndex), nullptr);
}

// Draws textures through the shared render context into targets of a chosen size and reads the
// result back, so the checks see what the GL sampled and not just what the Texture object
// recorded.
class TextureGLTest : public GLTest
{
protected:
    // Draws src of the texture over the whole target, replacing what is there.
    static void drawWhole(const TexturePtr& texture, const FrameBuffer& target, const Rect& src)
    {
        // Without the replacing mode the texture's alpha would be blended away and could not be
        // read back. The normal mode is restored at the end because the render context is shared
        // with whatever draws next.
        g_renderContext->setCompositionMode(RenderContext::CompositionReplace);
        g_renderContext->setTexture(texture);
        CoordsBuffer coords;
        coords.addRect(Rect(0, 0, target.getSize().width(), target.getSize().height()), src);
        g_renderContext->drawCoords(coords);
        g_renderContext->setCompositionMode(RenderContext::CompositionNormal);
    }

    // The ratio of src to size sets the scaling: a 2 x 1 src on a 4 x 1 target stretches twofold,
    // and a src larger than the texture reaches into the wrap mode. The target is released before
    // its pixels are read.
    static std::vector<uint32_t> render(const TexturePtr& texture, const Size& size, const Rect& src)
    {
        auto target = makeTarget(size);
        target->bind();
        drawWhole(texture, *target, src);
        target->release();
        return readPixels(*target);
    }

    static GLint minFilterOf(const TexturePtr& texture)
    {
        // glGetTexParameteriv reports on the texture that is bound, so it has to be bound first.
        // It stays bound afterwards.
        g_renderContext->setTexture(texture);
        GLint filter = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        return filter;
    }
};

TEST_F(TextureGLTest, HashFollowsTheUniqueIdThenTheGlName)
{
    auto texture = std::make_shared<Texture>(makeImage(Size(2, 2), {}));
    // Before the upload there is no GL name, so the hash comes from the unique id, passed through
    // uniqueIdKey() to keep it apart from the hashes of GL names.
    EXPECT_EQ(texture->getHash(), Texture::hashOf(Texture::uniqueIdKey(texture->getUniqueId())));
    // Unique ids and GL names are both small counters: a texture waiting for its upload
    // must not hash like the uploaded texture whose GL name equals its unique id.
    EXPECT_NE(texture->getHash(), Texture::hashOf(texture->getUniqueId()));
    EXPECT_TRUE(texture->hasPendingImage());
    // The upload uses up the pending image and switches the hash to the GL name, so a hash taken
    // before create() must not be kept for later comparison.
    texture->create();
    ASSERT_NE(texture->getId(), 0u);
    EXPECT_FALSE(texture->hasPendingImage());
    EXPECT_EQ(texture->getHash(), Texture::hashOf(texture->getId()));
    // Spells the mixing out: the product wraps at 64 bits, then its top 31 bits are folded into
    // the low ones. A change to hashOf() has to be repeated here.
    const uint64_t k = uint64_t(texture->getId()) * 0xff51afd7ed558ccdULL;
    EXPECT_EQ(texture->getHash(), k ^ (k >> 33));
}

TEST_F(TextureGLTest, SizeAboveTheCardsLimitIsRefusedAndStaysBlank)
{
    const int limit = g_graphics.getMaxTextureSize();
    ASSERT_GT(limit, 0);
    LogCapture log;
    // One side past the limit is enough, even by a single pixel. The refusal comes from the
    // constructor: no create() is called before the size and the log are checked.
    auto texture = std::make_shared<Texture>(imageOfSize(limit + 1, 16));
    EXPECT_EQ(texture->getSize(), Size(-1, -1));
    const std::string expected = fmt::format(
        "Loading texture with size {}x16 failed, the maximum size allowed by the graphics card is {}x{}, to prevent "
        "crashes the texture will be displayed as a blank texture",
        limit + 1, limit, limit);
    EXPECT_EQ(log.count(expected), 1u);

    // The sized form makes no GL object for it either.
    auto sized = std::make_shared<Texture>(Size(16, limit + 1));
    EXPECT_EQ(sized->getId(), 0u);
}

TEST_F(TextureGLTest, EveryPixelFormatUploadsWithItsAlpha)
{
    // A width of 3 gives rows of 3, 6 and 9 bytes for the first three formats, none a multiple of
    // GL's default row alignment of four. An upload that kept that alignment would start the
    // second one-byte row at byte 4 instead of byte 3.
    struct Case
    {
        int bpp;
        std::vector<uint8_t> bytes; // 3 x 2 pixels: rows of 3 * bpp bytes, no padding
        // One-byte pixels spread to all three colours and are opaque, two-byte pixels are grey
        // plus alpha, and three-byte pixels are opaque. An rgba() of three values has alpha 255.
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {1, {10, 90, 200, 0, 128, 255},
         {rgba(10, 10, 10), rgba(90, 90, 90), rgba(200, 200, 200), rgba(0, 0, 0), rgba(128, 128, 128),
          rgba(255, 255, 255)}},
        {2, {200, 128, 50, 0, 255, 255, 1, 2, 3, 4, 5, 6},
         {rgba(200, 200, 200, 128), rgba(50, 50, 50, 0), rgba(255, 255, 255, 255), rgba(1, 1, 1, 2),
          rgba(3, 3, 3, 4), rgba(5, 5, 5, 6)}},
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {rgba(1, 2, 3), rgba(4, 5, 6), rgba(7, 8, 9), rgba(10, 11, 12), rgba(13, 14, 15), rgba(16, 17, 18)}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {rgba(1, 2, 3, 4), rgba(5, 6, 7, 8), rgba(9, 10, 11, 12), rgba(13, 14, 15, 16), rgba(17, 18, 19, 20),
          rgba(21, 22, 23, 24)}},
    };
    for (const auto& c : cases) {
        auto texture = std::make_shared<Texture>(std::make_shared<Image>(Size(3, 2), c.bpp, c.bytes.data()));
        texture->create();
        ASSERT_NE(texture->getId(), 0u) << c.bpp;
        // Target and texture have the same size, so each pixel samples one texel centre and must
        // match exactly. Index 3 is the first pixel of the second row.
        const auto pixels = render(texture, Size(3, 2), Rect(0, 0, 3, 2));
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i], c.expected[i]) << c.bpp << " bytes, pixel " << i << ": " << describe(pixels[i]);
    }
}

TEST_F(TextureGLTest, SmoothingAndRepeatAreSampled)
{
    const std::vector<uint32_t> blackWhite = {rgba(0, 0, 0), rgba(255, 255, 255)};
    auto texture = std::make_shared<Texture>(makeImage(Size(2, 1), blackWhite));
    texture->setSmooth(true); // no GL name yet: only the flag
    EXPECT_TRUE(texture->isSmooth());
    texture->create();
    EXPECT_EQ(minFilterOf(texture), GL_LINEAR);
    // The four pixel centres fall at 0.25, 0.75, 1.25 and 1.75 texels, while the texel centres lie
    // at 0.5 and 1.5. Pixel 1 is therefore about a quarter white (64) and pixel 2 about three
    // quarters (191). Filter precision varies between drivers, so only bounds are checked. Pixel 0
    // stays black because the edge is clamped.
    auto stretched = render(texture, Size(4, 1), Rect(0, 0, 2, 1));
    EXPECT_EQ(stretched[0], rgba(0, 0, 0));
    EXPECT_GT(stretched[1] & 0xff, 0u);
    EXPECT_LT(stretched[1] & 0xff, 128u);
    EXPECT_GT(stretched[2] & 0xff, 128u);
    EXPECT_LT(stretched[2] & 0xff, 255u);

    // The GL object exists now, so the filter changes at once and not just the flag.
    texture->setSmooth(false);
    EXPECT_EQ(minFilterOf(texture), GL_NEAREST);
    EXPECT_EQ(render(texture, Size(4, 1), Rect(0, 0, 2, 1)),
              (std::vector<uint32_t>{blackWhite[0], blackWhite[0], blackWhite[1], blackWhite[1]}));

    // Four texels' worth of a two-texel texture: clamped, then repeated.
    EXPECT_EQ(render(texture, Size(4, 1), Rect(0, 0, 4, 1)),
              (std::vector<uint32_t>{blackWhite[0], blackWhite[1], blackWhite[1], blackWhite[1]}));
    // Samples at 2.5 and 3.5 texels, which clamping held at the second texel, now wrap to 0.5 and
    // 1.5.
    texture->setRepeat(true);
    EXPECT_EQ(render(texture, Size(4, 1), Rect(0, 0, 4, 1)),
              (std::vector<uint32_t>{blackWhite[0], blackWhite[1], blackWhite[0], blackWhite[1]}));
}

TEST_F(TextureGLTest, HardwareMipmapsAverageWhenMinified)
{
    const std::vector<uint32_t> quad = {rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(255, 255, 255)};
    auto plain = makeTexture(Size(2, 2), quad);
    // The single sample falls on the corner shared by all four texels, and nearest filtering takes
    // the one at (1, 1), quad[3]. The mask leaves alpha out.
    EXPECT_EQ(render(plain, Size(1, 1), Rect(0, 0, 2, 2))[0] & 0xffffff, quad[3] & 0xffffff)
        << "nearest without levels picks one texel";

    // Each colour channel is 255 in two of the four texels, so the average is 127.5. The range of
    // 120 to 135 leaves room for rounding.
    auto isGrey = [](uint32_t p) {
        for (int c = 0; c < 3; ++c)
            if (int v = int((p >> (8 * c)) & 0xff); v < 120 || v > 135)
                return false;
        return true;
    };
    auto afterUpload = makeTexture(Size(2, 2), quad);
    afterUpload->buildHardwareMipmaps();
    // A repeated request has to leave the levels and the filter as they are.
    afterUpload->buildHardwareMipmaps();
    EXPECT_TRUE(afterUpload->hasMipmaps());
    // The texture is not smooth, so it keeps nearest filtering within a level. Shrinking 2 x 2 to
    // 1 x 1 selects level 1, which is the average.
    EXPECT_EQ(minFilterOf(afterUpload), GL_NEAREST_MIPMAP_NEAREST);
    const uint32_t averaged = render(afterUpload, Size(1, 1), Rect(0, 0, 2, 2))[0];
    EXPECT_TRUE(isGrey(averaged)) << describe(averaged);

    // Asked for before the upload: the levels are built with it, not left missing.
    auto beforeUpload = std::make_shared<Texture>(makeImage(Size(2, 2), quad));
    beforeUpload->buildHardwareMipmaps();
    beforeUpload->create();
    const uint32_t early = render(beforeUpload, Size(1, 1), Rect(0, 0, 2, 2))[0];
    EXPECT_TRUE(isGrey(early)) << describe(early);

    // Uploaded levels set their own flag and leave the filter alone.
    auto uploaded = std::make_shared<Texture>(makeImage(Size(4, 4), {}), true, false);
    uploaded->create();
    EXPECT_TRUE(uploaded->hasFlag(Texture::UploadMipmaps));
    // A filter without mipmaps samples level 0 only, so these levels stay unused until something
    // changes the filter.
    EXPECT_EQ(minFilterOf(uploaded), GL_NEAREST);
}

TEST_F(TextureGLTest, GlWorkOffTheMainThreadIsRefusedOrPosted)
{
    // Set up before any thread starts, since the setSmooth() call further down is expected to wait
    // in this dispatcher until poll().
    g_mainDispatcher.init();
    auto texture = std::make_shared<Texture>(makeImage(Size(2, 2), {}));
    TexturePtr sized;
    {
        LogCapture log;
        // join() comes before any check, so the main thread reads texture and sized only after the
        // worker has finished with them.
        std::thread([&] {
            texture->create();
            sized = std::make_shared<Texture>(Size(4, 4));
        }).join();
        EXPECT_EQ(log.count("Texture::create refused: graphics calls are made only on the main thread"), 1u);
        EXPECT_EQ(log.count("Texture::Texture refused"), 1u);
    }
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_TRUE(texture->hasPendingImage());
    EXPECT_EQ(sized->getId(), 0u);
    // The refused call must keep the image, or this create() on the main thread would have nothing
    // to upload.
    texture->create();
    ASSERT_NE(texture->getId(), 0u);

    // Filters of an existing GL object change on the main thread, when it polls.
    std::thread([&] { texture->setSmooth(true); }).join();
    // The flag changes at once on the calling thread, but the GL filter lags behind until poll(),
    // so the two may disagree for a while.
    EXPECT_TRUE(texture->isSmooth());
    EXPECT_EQ(minFilterOf(texture), GL_NEAREST);
    g_mainDispatcher.poll();
    EXPECT_EQ(minFilterOf(texture), GL_LINEAR);
}

TEST_F(TextureGLTest, DroppingATextureDeletesItsGlNameAndUnbindsIt)
{
    auto texture = makeTexture(Size(2, 2), {});
    const uint32_t id = texture->getId();
    g_renderContext->setTexture(texture);
    ASSERT_TRUE(glIsTexture(id));
    // This has to be the last reference: if the render context held a shared pointer to its
    // current texture, the GL name would survive here.
    texture.reset();
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_EQ(g_renderContext->getTextureId(), 0u);

    // A new texture that gets the freed name is bound again, not taken as bound.
    auto next = makeTexture(Size(1, 1), {rgba(7, 8, 9)});
    g_renderContext->setTexture(next);
    // Asks the GL itself, because the context's own record would look right even if it had skipped
    // the bind.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(uint32_t(bound), next->getId());
}

} // namespace
