// The item widget drawn for real (Mesa's software renderer through EGL without a
// display): the item's frame buffer scaled into the padding rectangle, unmirrored,
// mirrored left-right and top-bottom, and unmirrored for any other flip value.
#include <gtest/gtest.h>

#include "../things/assetdir.h"
#include "core/eventdispatcher.h"
#include "core/resourcemanager.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtypemanager.h"
#include "game/widgets/uiitem.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/glcontext.h"
#include "graphics/graphics.h"
#include "../things/spritedrawgl.h"

namespace {

using namespace assetdir;

class ItemDrawGLTest : public spritedrawgl::SpriteDrawGLTest<64>
{
protected:
    void SetUp() override
    {
        SpriteDrawGLTest::SetUp();
        if (!IsSkipped())
            g_dispatcher.init();
    }
    void TearDown() override
    {
        if (!IsSkipped())
            g_dispatcher.poll();
        SpriteDrawGLTest::TearDown();
    }
};

TEST_F(ItemDrawGLTest, TheFrameIsScaledIntoThePaddingAndMirroredByTheFlip)
{
    // One 32 x 32 sprite whose top-left quarter alone is coloured: 0..31 of the
    // 64 x 64 padding rectangle in both axes.
    const auto bytes = sheetwriter::sheet([](int x, int y) -> sheetwriter::Rgba {
        return x < 16 && y < 16 ? spriteColor(1) : sheetwriter::Rgba{0, 0, 0, 0};
    });
    testsupport::writeFile(m_files.root() / "small.bmp.lzma",
                           std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    g_spriteAppearances.addSheet(std::make_shared<SpriteSheet>(1, 144, 0, "small.bmp.lzma"));
    g_spriteAppearances.setPath("/");
    ap::Appearances list;
    const auto& appearance = addAppearance(list.mutable_object(), 5, {Group{.sprites = {1}}});
    auto type = std::make_shared<ThingType>();
    type->loadFromAppearance(5, ThingCategoryItem, appearance);
    auto& items = g_things.getThingTypes(ThingCategoryItem);
    items.resize(6, g_things.getNullThingType());
    items[5] = type;

    const auto item = std::make_shared<UIItem>();
    item->setRect(Rect(0, 0, Side, Side));
    item->setItemId(5);
    item->setShowCount(false);
    const uint32_t colour = gltest::rgba(spriteColor(1).r, spriteColor(1).g, spriteColor(1).b);

    struct Case
    {
        uint8_t flip;
        Point coloured; // a pixel of the sprite
        Point empty;    // its mirror image, left empty
    };
    const Case cases[] = {{0, {8, 8}, {56, 8}}, {1, {56, 8}, {8, 8}}, {2, {8, 56}, {8, 8}}, {3, {8, 8}, {8, 56}}};
    for (const Case& c : cases) {
        item->setFlipDirection(c.flip);
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { item->drawSelf(DrawPoolType::FOREGROUND); });
        if (const TexturePtr texture = type->getTexture(0).texture.load())
            texture->create();
        m_target->bind();
        g_drawPools.draw();
        m_target->release();
        EXPECT_EQ(pixelAt(*m_target, c.coloured.x, c.coloured.y), colour)
            << "flip " << int(c.flip) << ": " << gltest::describe(pixelAt(*m_target, c.coloured.x, c.coloured.y));
        EXPECT_EQ(pixelAt(*m_target, c.empty.x, c.empty.y) >> 24, 0u) << "flip " << int(c.flip);
    }
    item->destroy();
}

} // namespace
