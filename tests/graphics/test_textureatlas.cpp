// Texture atlases: which textures are worth caching, where they are placed, layers
// made on demand, released regions reused by size, the statistics text, and the
// pixels the flush copies into the layers (with the linear group's edge padding).
#include <gtest/gtest.h>

#include "glcontext.h"
#include "graphics/atlasregion.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/rendercontext.h"
#include "graphics/textureatlas.h"

using namespace gltest;

namespace {

// Has a size and a smoothing flag but no storage, which is enough for asking canAdd().
TexturePtr sizedTexture(int width, int height, bool smooth = false)
{
    auto texture = std::make_shared<Texture>();
    texture->setupSize(Size(width, height));
    texture->setSmooth(smooth);
    return texture;
}

// Places textures with real GL names in small atlases, then checks the regions stored in the
// textures, the statistics text and the pixels of the layers.
class TextureAtlasGLTest : public GLTest
{
protected:
    // The pools are global and would carry a test's atlas, with its GL layers, into the next test.
    // They are emptied before the base class tears down.
    void TearDown() override
    {
        for (auto type : {DrawPoolType::MAP, DrawPoolType::FOREGROUND})
            g_drawPools.setPool(type, nullptr);
        GLTest::TearDown();
    }

    // Unlike sizedTexture(), this makes a GL object, so every texture has its own id, which
    // removeTexture() takes.
    static TexturePtr texture(int width, int height, bool smooth = false)
    {
        auto texture = std::make_shared<Texture>(Size(width, height));
        texture->setSmooth(smooth);
        return texture;
    }

    // Gives (-1, -1) for a texture without a region in that atlas, a position no placed texture
    // has. For smooth textures the position is that of the texels, inside the border.
    static Point placed(const Texture& texture, int atlasIndex)
    {
        const AtlasRegion* region = texture.getAtlasRegion(atlasIndex);
        return region ? Point(region->x, region->y) : Point(-1, -1);
    }
};

TEST_F(TextureAtlasGLTest, WorthCachingBetweenEightPixelsAndAThirdOfTheLayer)
{
    const TextureAtlas atlas(1, 2048, true);
    struct Case
    {
        int width, height;
        bool smooth, accepted;
    };
    // A smooth texture is measured with two extra pixels on every side: 4 x 4 counts as 8 x 8 and
    // passes, 3 x 4 counts as 7 x 8 and fails, and 2046 becomes 2050, wider than the layer. At the
    // upper end 1200 x 1200 covers 34.3 percent of the layer and passes, while 1220 x 1220 covers
    // 35.5 percent and fails.
    const Case cases[] = {
        {7, 7, false, false},      {8, 8, false, true},     {4, 4, true, true},        {3, 4, true, false},
        {1200, 1200, false, true}, {1220, 1220, false, false}, {2049, 8, false, false}, {2046, 8, true, false},
        {0, 10, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(atlas.canAdd(*sizedTexture(c.width, c.height, c.smooth)), c.accepted)
            << c.width << "x" << c.height << (c.smooth ? " smooth" : "");
    // No layer is made before a texture needs one.
    EXPECT_TRUE(atlas.hasLinearLayer());
    // Asking canAdd() is only a question: nothing is counted or reserved, even for accepted sizes.
    EXPECT_EQ(atlas.toString(),
              "size=2048x2048 cached=0 | nearest:layers=0 textures=0 free=0 inactive=0 | linear:layers=0 textures=0 "
              "free=0 inactive=0");
}

TEST_F(TextureAtlasGLTest, PlacesSmallestFitFirstAndOpensLayersOnDemand)
{
    TextureAtlas atlas(0, 2048, false);
    auto tiny = texture(7, 7);
    auto first = texture(8, 8);
    auto second = texture(8, 8);
    atlas.addTexture(tiny);
    atlas.addTexture(first);
    atlas.addTexture(second);
    // A texture that is not worth caching is passed over silently, and its null region is the only
    // sign of it.
    EXPECT_EQ(tiny->getAtlasRegion(0), nullptr);
    EXPECT_EQ(placed(*first, 0), Point(0, 0));
    EXPECT_EQ(placed(*second, 0), Point(8, 0)) << "the right-hand strip comes before the one below";
    EXPECT_EQ(first->getAtlasRegion(1), nullptr) << "only this atlas's slot is set";
    // The region is reserved at once, but holds no pixels until flush() has copied them.
    EXPECT_FALSE(first->getAtlasRegion(0)->isReady());

    // A smooth texture goes to the linear group, inside a 2-pixel border.
    auto smooth = texture(4, 4, true);
    atlas.addTexture(smooth);
    // The linear group has its own layers, so this place does not collide with the one at (0, 0)
    // in the nearest group.
    EXPECT_EQ(placed(*smooth, 0), Point(2, 2));
    EXPECT_EQ(atlas.getLayerCount(TextureAtlas::LinearGroup), 1u);

    // Four 16 x 16 tiles fill a 32 x 32 layer exactly, and each covers a quarter of it, below the
    // upper limit. The fifth must open layer 1 and start again at (0, 0).
    TextureAtlas small(1, 32, false);
    std::vector<TexturePtr> tiles;
    for (int i = 0; i < 5; ++i) {
        tiles.push_back(texture(16, 16));
        small.addTexture(tiles.back());
    }
    const Point expected[] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}, {0, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(placed(*tiles[size_t(i)], 1), expected[i]) << i;
        EXPECT_EQ(tiles[size_t(i)]->getAtlasRegion(1)->layer, i < 4 ? 0 : 1) << i;
    }
    EXPECT_EQ(small.getLayerCount(TextureAtlas::NearestGroup), 2u);
    EXPECT_EQ(small.getCachedCount(), 5u);
}

TEST_F(TextureAtlasGLTest, ReleasedRegionIsReusedBySizeOnly)
{
    TextureAtlas atlas(0, 64, false);
    auto a = texture(8, 8);
    auto b = texture(8, 8);
    atlas.addTexture(a);
    atlas.addTexture(b);
    const Point where = placed(*a, 0);
    // After this call the atlas no longer counts the texture, but a keeps its pointer to the
    // region, which the last check of this test compares with.
    atlas.removeTexture(a->getId(), false);
    EXPECT_EQ(atlas.getCachedCount(), 1u);
    // The released texture still counts among the two waiting for a flush, and its region is
    // listed as inactive rather than returned to the free ones.
    EXPECT_EQ(atlas.toString(), "size=64x64 cached=1 | nearest:layers=1 textures=2 free=3 inactive=1 | "
                                "linear:layers=0 textures=0 free=0 inactive=0");

    // One pixel taller than the released region, so it gets a new place: inactive regions are
    // neither resized nor merged with free space.
    auto other = texture(8, 9);
    atlas.addTexture(other);
    EXPECT_NE(placed(*other, 0), where);
    auto same = texture(8, 8);
    atlas.addTexture(same);
    EXPECT_EQ(placed(*same, 0), where);
    EXPECT_EQ(same->getAtlasRegion(0), a->getAtlasRegion(0)) << "the region object itself is taken over";
}

TEST_F(TextureAtlasGLTest, FlushCopiesPixelsAndPadsLinearEdges)
{
    TextureAtlas atlas(1, 64, true);
    std::vector<uint32_t> texels;
    // Red encodes the column and green the row, so each texel is unique: (2, 1) has red 90 and
    // green 50. A wrong pixel in the layer then tells which texel was copied there.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.push_back(rgba(uint8_t(10 + x * 40), uint8_t(10 + y * 40), 77, 255));
    auto nearest = makeTexture(Size(8, 8), std::vector<uint32_t>(64, rgba(1, 2, 3, 4)));
    auto second = makeTexture(Size(8, 8), std::vector<uint32_t>(64, rgba(200, 100, 50, 255)));
    auto dropped = makeTexture(Size(8, 8), std::vector<uint32_t>(64, rgba(9, 9, 9, 9)));
    auto smooth = makeTexture(Size(4, 4), texels);
    smooth->setSmooth(true);
    for (const auto& t : {nearest, second, dropped, smooth})
        atlas.addTexture(t);
    // Fetched before the removal and read after the flush, which relies on the atlas keeping
    // released regions alive.
    AtlasRegion* droppedRegion = dropped->getAtlasRegion(1);
    atlas.removeTexture(dropped->getId(), false);

    atlas.flush();
    // All three regions became ready in one flush, and the released one between them was skipped
    // without holding up the rest.
    EXPECT_TRUE(nearest->getAtlasRegion(1)->isReady());
    EXPECT_TRUE(smooth->getAtlasRegion(1)->isReady());
    EXPECT_FALSE(droppedRegion->isReady()) << "a region released before the flush is not drawn";
    EXPECT_EQ(atlas.toString(), "size=64x64 cached=3 | nearest:layers=1 textures=0 free=3 inactive=1 | "
                                "linear:layers=1 textures=0 free=3 inactive=0")
        << "the pending lists are emptied";

    const auto layer = readPixels(atlas.getLayer(TextureAtlas::NearestGroup, 0));
    // The layer is read as rows of 64 pixels, so (8, 0) is index 8 and (0, 1) is index 64.
    auto at = [&layer](int x, int y) { return layer[size_t(y) * 64 + size_t(x)]; };
    EXPECT_EQ(at(0, 0), rgba(1, 2, 3, 4)) << "copied without blending";
    EXPECT_EQ(at(7, 7), rgba(1, 2, 3, 4));
    EXPECT_EQ(at(8, 0), rgba(200, 100, 50));
    EXPECT_EQ(at(15, 7), rgba(200, 100, 50));
    // The third texture had been given x = 16, right after the first two.
    EXPECT_EQ(at(16, 0), 0u) << "the dropped texture's place stays empty";

    const auto linear = readPixels(atlas.getLayer(TextureAtlas::LinearGroup, 0));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Layer pixel (x, y) shows texel (x - 2, y - 2), held within 0 to 3. So (0, 0) repeats
            // texel (0, 0), and (7, 5) repeats the corner texel (3, 3). With these copies, linear
            // sampling at the edge mixes in the texture's own colour and not a neighbour's.
            const int tx = std::clamp(x - 2, 0, 3);
            const int ty = std::clamp(y - 2, 0, 3);
            EXPECT_EQ(linear[size_t(y) * 64 + size_t(x)], texels[size_t(ty) * 4 + size_t(tx)])
                << x << "," << y << " " << describe(linear[size_t(y) * 64 + size_t(x)]);
        }
    }
    EXPECT_EQ(linear[8], 0u) << "nothing past the border";
    // The render context is shared, so a clip rectangle left behind by flush() would cut off later
    // drawing.
    EXPECT_FALSE(g_renderContext->getClipRect().isValid());
}

TEST_F(TextureAtlasGLTest, TexturesLeaveTheAtlasesWhenDroppedOrSmoothed)
{
    auto atlas = std::make_shared<TextureAtlas>(1, 64, true);
    auto pool = std::make_unique<DrawPool>(DrawPoolType::FOREGROUND);
    pool->setAtlas(atlas);
    // The test never calls removeTexture(). The atlas has to be reachable through the registered
    // pools for a dropped or smoothed texture to be taken out of it.
    g_drawPools.setPool(DrawPoolType::FOREGROUND, std::move(pool));

    auto kept = makeTexture(Size(8, 8), {});
    kept->allowAtlasCache();
    auto gone = makeTexture(Size(8, 8), {});
    gone->allowAtlasCache();
    atlas->addTexture(kept);
    atlas->addTexture(gone);
    atlas->flush();
    EXPECT_EQ(g_drawPools.getAtlasRegion(*kept), nullptr) << "no pool is current on this thread";

    // Drops the only reference. The count must fall with it, or the atlas would keep an entry for
    // a GL name that can be given to another texture.
    gone.reset();
    EXPECT_EQ(atlas->getCachedCount(), 1u);
    EXPECT_NE(atlas->toString().find("nearest:layers=1 textures=0 free=3 inactive=1"), std::string::npos)
        << atlas->toString();

    // Smoothing a cached texture releases its region so that it is cached again in
    // the linear group; its filter in the GL stays as it was.
    AtlasRegion* region = kept->getAtlasRegion(1);
    ASSERT_TRUE(region && region->isReady());
    kept->setSmooth(true);
    // A released region must not stay ready, or its next owner could be drawn with the old pixels
    // before a flush.
    EXPECT_FALSE(region->isReady());
    EXPECT_EQ(kept->getAtlasRegion(1), nullptr);
    EXPECT_EQ(atlas->getCachedCount(), 0u);
    atlas->addTexture(kept);
    EXPECT_EQ(placed(*kept, 1), Point(2, 2));
}

} // namespace

namespace {

// A layer the graphics cannot make (here a size past the largest texture they take;
// running out of memory goes the same way) leaves its textures to be drawn by
// themselves, instead of placing them in a layer that shows nothing.
TEST_F(TextureAtlasGLTest, ALayerThatCannotBeMadeLeavesTexturesOutOfTheAtlas)
{
    // Doubling the limit makes sure that the layer's storage is refused, while 8 x 8 and 16 x 16
    // are ordinary sizes for an atlas.
    const int tooLarge = g_graphics.getMaxTextureSize() * 2;
    ASSERT_GT(tooLarge, 0);
    TextureAtlas atlas(0, tooLarge, false, tooLarge);
    auto first = texture(8, 8);
    auto second = texture(16, 16);
    atlas.addTexture(first);
    atlas.addTexture(second);
    EXPECT_EQ(first->getAtlasRegion(0), nullptr);
    EXPECT_EQ(second->getAtlasRegion(0), nullptr);
    EXPECT_EQ(atlas.getLayerCount(TextureAtlas::NearestGroup), 0u) << "no layer is tried again";
    EXPECT_EQ(atlas.getCachedCount(), 0u);
    // Flushing with no layer and nothing placed has to be harmless.
    atlas.flush();

    // An atlas of a size the graphics take places it.
    TextureAtlas usable(0, 64, false);
    // Uses the same texture and the same atlas slot as the failed attempt, so that failure must
    // not have marked the texture as unfit.
    usable.addTexture(first);
    EXPECT_NE(first->getAtlasRegion(0), nullptr);
}

} // namespace
