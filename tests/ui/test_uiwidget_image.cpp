// The image layer: nine-slice tiles, fixed-ratio crop, stretch, the geometry cache,
// and the "image-" keys.
#include <sstream>

#include "core/qxmldocument.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "uitest.h"

namespace {

// Draws only the image layer of one widget and then inspects the coordinates that the widget keeps
// for it. The geometry is built while drawing, so a test sets properties, calls draw() and only
// then reads the buffer. One tile is two triangles, that is six vertices, so the vertex count
// divided by six is the number of tiles.
class ImageTest : public UITest
{
protected:
    void SetUp() override
    {
        UITest::SetUp();
        g_drawPools.setPool(DrawPoolType::LIGHT, std::make_unique<DrawPool>(DrawPoolType::LIGHT));
        w = make("w");
    }
    void TearDown() override
    {
        g_drawPools.terminate();
        UITest::TearDown();
    }

    static TexturePtr texture(int width, int height)
    {
        return std::make_shared<Texture>(std::make_shared<Image>(Size(width, height), 4));
    }

    DrawPool::DrawObjects draw()
    {
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { w->drawImage(w->getRect()); });
        DrawPool* pool = g_drawPools.get(DrawPoolType::LIGHT);
        return pool->takeFrame() ? pool->getRenderingList() : DrawPool::DrawObjects{};
    }

    // Texture-space bounds of the built geometry (x1, y1, x2 exclusive, y2 exclusive).
    std::array<float, 4> sourceBounds() const
    {
        const auto& tex = w->getImageCoords()->getTextureCoordArray();
        // The starting values lie outside any real coordinate, so the first vertex replaces all
        // four. An empty buffer would return them unchanged.
        std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
        for (size_t i = 0; i < tex.vertexCount(); ++i) {
            b[0] = std::min(b[0], tex.vertices()[i * 2]);
            b[1] = std::min(b[1], tex.vertices()[i * 2 + 1]);
            b[2] = std::max(b[2], tex.vertices()[i * 2]);
            b[3] = std::max(b[3], tex.vertices()[i * 2 + 1]);
        }
        return b;
    }

    UIWidgetPtr w;
};

TEST_F(ImageTest, NineSliceTiles)
{
    w->setRect(Rect(0, 0, 100, 40));
    w->setImageTexture(texture(32, 32));
    // Borders of 8 leave a middle of 32 - 16 = 16 pixels in the texture, and 100 - 16 = 84 by 40 -
    // 16 = 24 in the widget. 84 / 16 and 24 / 16 are rounded up to 6 and 2 tiles, the last ones
    // being cut: 4 + 12 + 4 + 12 = 32.
    w->setImageBorder(8);
    ASSERT_EQ(draw().size(), 1u);
    // 4 corners, 2 x 6 edge tiles along 84 pixels, 2 x 2 along 24, 6 x 2 centre tiles.
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 32u * 6);

    // Two borders of 8 need 16 pixels and the widget has 10, so no room is left for edges or
    // centre.
    w->resize(10, 10);
    draw();
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 4u * 6) << "only the four corners";

    w->setImageBorder(0);
    w->resize(64, 40);
    draw();
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 4u * 6) << "border 0 still tiles: 2 x 2 tiles of 32";
}

TEST_F(ImageTest, FixedRatioCropsAndStretchesOnce)
{
    w->setRect(Rect(0, 0, 50, 50));
    w->setImageTexture(texture(200, 100));
    // The widget is square and the texture twice as wide as high, so a square of 100 is cut from
    // its middle: (200 - 100) / 2 = 50 up to 150.
    w->setImageFixedRatio(true);
    const auto objects = draw();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 6u);
    EXPECT_EQ(sourceBounds(), (std::array<float, 4>{50, 0, 150, 100}));

    // The geometry is kept while nothing changes; a property change rebuilds it.
    w->getImageCoords()->clear();
    // The buffer was emptied by hand, so a rebuild would show as six vertices.
    draw();
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 0u) << "reused as it stands";
    w->setImageColor(Color(255, 0, 0));
    const auto recolored = draw();
    EXPECT_EQ(w->getImageCoords()->getVertexCount(), 6u);
    ASSERT_EQ(recolored.size(), 1u);
    EXPECT_EQ(recolored[0].state.color, Color(255, 0, 0));

    w->setImageFixedRatio(false);
    // The clip picks the source pixels from 10 up to 30. The image rectangle only says where they
    // are drawn: at 10x10 it is smaller than the clip, and the whole clip is still used.
    w->setImageClip(Rect(10, 10, 20, 20));
    w->setImageRect(Rect(5, 5, 10, 10));
    draw();
    EXPECT_EQ(sourceBounds(), (std::array<float, 4>{10, 10, 30, 30}));
}

TEST_F(ImageTest, ImageKeys)
{
    std::istringstream in(R"(Widget
  image-source: none
  image-clip: 1 2 3 4
  image-border-left: 5
  image-color: #00ff00
  image-offset: 3 4
  image-size: 10 20
  image-smooth: true
  image-fixed-ratio: true
)");
    // Gives the style's "none" an image to remove.
    w->setImageTexture(texture(8, 8));
    w->applyStyle(QXMLDocument::parse(in, "/ui/style.qxui")->children().front());
    EXPECT_EQ(w->getImageTexture(), nullptr) << "none removes the image";
    EXPECT_EQ(w->getImageClip(), Rect(1, 2, 3, 4));
    EXPECT_EQ(w->getImageBorderLeft(), 5);
    EXPECT_EQ(w->getImageColor(), Color(0, 255, 0));
    // The offset and the size are two keys but end up in one rectangle.
    EXPECT_EQ(w->getImageRect(), Rect(3, 4, 10, 20));
    EXPECT_TRUE(w->isImageSmooth());
    EXPECT_TRUE(w->isImageFixedRatio());
}

} // namespace
