// Thing types drawn for real: Mesa's software renderer through EGL without a
// display draws an item, a 2 x 2 type with a displacement and a creature's base
// layer from generated sprite sheets; the pixels read back are checked and kept as
// "thing-types.png" in the tests' output directory.
#include <gtest/gtest.h>

#include <fstream>

#include "assetdir.h"
#include "game/gamedata.h"
#include "core/resourcemanager.h"
#include "graphics/glcontext.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtype.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "spritedrawgl.h"

namespace {

using namespace assetdir;

using ThingDrawGLTest = spritedrawgl::SpriteDrawGLTest<128>;

uint32_t packed(const sheetwriter::Rgba& c)
{
    return gltest::rgba(c.r, c.g, c.b, c.a);
}

TEST_F(ThingDrawGLTest, TypesAreDrawnFromTheirAtlases)
{
    addSheet("small.bmp.lzma", 1, 144, 0, 4);
    addSheet("big.bmp.lzma", 200, 235, 3);

    ap::Appearances list;
    const auto& itemAppearance = addAppearance(list.mutable_object(), 100, {Group{.x = 2, .sprites = {1, 2}}});
    auto& bigAppearance = addAppearance(list.mutable_object(), 101, {Group{.sprites = {200}}});
    bigAppearance.mutable_flags()->mutable_shift()->set_x(8);
    bigAppearance.mutable_flags()->mutable_shift()->set_y(8);
    const auto& creatureAppearance = addAppearance(list.mutable_outfit(), 5, {Group{.x = 4, .layers = 2, .sprites = run(10, 8)}});
    auto item = std::make_shared<ThingType>();
    item->loadFromAppearance(100, ThingCategoryItem, itemAppearance);
    auto big = std::make_shared<ThingType>();
    big->loadFromAppearance(101, ThingCategoryItem, bigAppearance);
    auto creature = std::make_shared<ThingType>();
    creature->loadFromAppearance(5, ThingCategoryCreature, creatureAppearance);

    g_drawPools.preDraw(DrawPoolType::LIGHT, [&] {
        item->draw(Point(0, 0), 0, 1, 0, 0, 0, Color::white);
        big->draw(Point(96, 32), 0, 0, 0, 0, 0, Color::white);
        creature->draw(Point(0, 96), 0, 2, 0, 0, 0, Color::white);
    });
    for (const auto& type : {item, big, creature}) {
        const TexturePtr texture = type->getTexture(0).texture.load();
        ASSERT_NE(texture, nullptr);
        texture->create();
    }
    m_target->bind();
    g_drawPools.draw();
    m_target->release();
    const auto pixels = readPixels(*m_target);

    const auto at = [&](int x, int y) { return pixels[size_t(y) * Side + size_t(x)]; };
    // The item's second pattern (sprite 2) inside its transparent border.
    EXPECT_EQ(at(16, 16), packed(spriteColor(2))) << gltest::describe(at(16, 16));
    EXPECT_EQ(at(2, 2) >> 24, 0u) << "the border is not drawn";
    // The 2 x 2 type: its bottom-right tile at (96, 32), shifted up-left by 8.
    EXPECT_EQ(at(64 - 8 + 1, 0 + 1), packed(spriteColor(200))) << gltest::describe(at(57, 1));
    EXPECT_EQ(at(127 - 8, 63 - 8), packed(spriteColor(200)));
    EXPECT_EQ(at(127, 63) >> 24, 0u);
    // The creature's base layer, pattern 2: sprite 10 + 2 * 2.
    EXPECT_EQ(at(16, 112), packed(spriteColor(14))) << gltest::describe(at(16, 112));

    std::vector<uint8_t> rgbaBytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int b = 0; b < 4; ++b)
            rgbaBytes[i * 4 + size_t(b)] = static_cast<uint8_t>(pixels[i] >> (8 * b));
    const auto png = gamedata::encodePng(Side, Side, rgbaBytes);
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::ofstream(std::string(VELMORA_TEST_OUTPUT_DIR) + "/thing-types.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

} // namespace
