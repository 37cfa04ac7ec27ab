// One dressed, mounted creature drawn for real with its name and bars: Mesa's
// software renderer through EGL without a display, sprite sheets generated here.
// The pixels read back are checked and kept as "creature.png" in the tests' output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assetdir.h"
#include "core/qxmldocument.h"
#include "core/resourcemanager.h"
#include "game/gamedata.h"
#include "game/map/framepositioninfo.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/things/creature.h"
#include "game/things/spriteappearances.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/glcontext.h"
#include "graphics/graphics.h"
#include "graphics/ttfloader.h"
#include "spritedrawgl.h"

namespace {

using namespace assetdir;

constexpr uint16_t Look = 5;
constexpr uint16_t Mount = 6;

class CreatureGLTest : public spritedrawgl::SpriteDrawGLTest<128>
{
protected:
    // The name font: DejaVu Sans from the system, through the game configuration.
    bool loadNameFont()
    {
        const std::filesystem::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        if (!std::filesystem::exists(dejaVu))
            return false;
        std::filesystem::create_directories(m_files.root() / "fonts");
        std::filesystem::copy_file(dejaVu, m_files.root() / "fonts/DejaVuSans.ttf");
        TTFLoader::init();
        std::istringstream setup("font\n  creature-text: \"/fonts/DejaVuSans.ttf|11\"\n");
        g_gameConfig.applySetup(*QXMLDocument::parse(setup, "setup"));
        g_gameConfig.loadFonts();
        return g_gameConfig.getCreatureNameFont() != nullptr;
    }
};

uint32_t packed(const sheetwriter::Rgba& c)
{
    return gltest::rgba(c.r, c.g, c.b, c.a);
}

TEST_F(CreatureGLTest, ADressedMountedCreatureWithNameAndBars)
{
    addSheet("outfit.bmp.lzma", 1, 144, 0, 8); // outfit sprites keep an 8-pixel border
    addSheet("mount.bmp.lzma", 145, 288, 0);
    const bool withName = loadNameFont();

    ap::Appearances list;
    // Base and one addon row, a base layer and four colour masks.
    const auto& lookAppearance =
        addAppearance(list.mutable_outfit(), Look, {Group{.x = 4, .y = 2, .layers = 5, .sprites = run(10, 40)}});
    const auto& mountAppearance = addAppearance(list.mutable_outfit(), Mount, {Group{.x = 4, .sprites = run(150, 4)}});
    auto look = std::make_shared<ThingType>();
    look->loadFromAppearance(Look, ThingCategoryCreature, lookAppearance);
    auto mount = std::make_shared<ThingType>();
    mount->loadFromAppearance(Mount, ThingCategoryCreature, mountAppearance);
    install(look);
    install(mount);

    auto creature = std::make_shared<Creature>(1);
    Outfit outfit;
    outfit.setId(Look);
    outfit.setMount(Mount);
    outfit.setAddons(1);
    outfit.setHead(10);
    outfit.setBody(80);
    outfit.setLegs(90);
    outfit.setFeet(100);
    creature->setOutfit(outfit, false);
    creature->setDirection(Vel::South);
    creature->setName("Knight");
    creature->setHealthPercent(50);
    creature->setPosition(Position(100, 100, 7));

    FramePositionInfo info;
    info.rect = Rect(0, 0, Side, Side);
    info.srcRect = info.rect;
    info.camera = Position(100, 100, 7);
    info.awareRange.left = 8;
    info.awareRange.top = 6;
    info.awareRange.right = 9;
    info.awareRange.bottom = 7;
    const Point dest(48, 64);
    g_drawPools.preDraw(DrawPoolType::LIGHT, [&] {
        creature->draw(dest);
        creature->drawNameAndBars(info, dest, DrawFlags::DrawHealthBars | DrawFlags::DrawNames);
    });
    for (const auto& type : {look, mount}) {
        const TexturePtr texture = type->getTexture(0).texture.load();
        ASSERT_NE(texture, nullptr);
        texture->create();
    }
    m_target->bind();
    g_drawPools.draw();
    m_target->release();
    const auto pixels = readPixels(*m_target);
    const auto at = [&](int x, int y) { return pixels[size_t(y) * Side + size_t(x)]; };

    // The mount shows around the outfit's transparent border: facing south, pattern 2.
    EXPECT_EQ(at(dest.x + 2, dest.y + 29), packed(spriteColor(152))) << gltest::describe(at(dest.x + 2, dest.y + 29));
    // The outfit covers the middle, tinted by its colour masks.
    const uint32_t middle = at(dest.x + 16, dest.y + 16);
    EXPECT_EQ(middle >> 24, 255u) << gltest::describe(middle);
    EXPECT_NE(middle, packed(spriteColor(152)));
    // The health bar: x0 = 48 + 16 = 64, u = 48; black frame, the health part up to
    // u + (int)(50 * 0.29) = u + 14 in the colour of half health.
    const Rect bars = creature->getBarsRect();
    EXPECT_EQ(bars.left(), 48);
    EXPECT_EQ(bars.width(), 31);
    EXPECT_EQ(at(bars.left(), bars.top()), gltest::rgba(0, 0, 0)) << gltest::describe(at(bars.left(), bars.top()));
    EXPECT_EQ(at(bars.left() + 14, bars.top() + 1), packed({161, 161, 0, 255}))
        << gltest::describe(at(bars.left() + 14, bars.top() + 1));
    EXPECT_EQ(at(bars.left() + 15, bars.top() + 1), gltest::rgba(0, 0, 0)) << "past the health part";
    if (withName) {
        // Some glyph pixel in the name's rectangle, in the health colour.
        const Rect name = creature->getNameRect();
        int lit = 0;
        for (int y = std::max(0, name.top()); y <= name.bottom(); ++y)
            for (int x = std::max(0, name.left()); x <= std::min(Side - 1, name.right()); ++x)
                if ((at(x, y) >> 24) != 0)
                    ++lit;
        EXPECT_GT(lit, 10) << "the name is drawn";
    }

    std::vector<uint8_t> rgbaBytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int b = 0; b < 4; ++b)
            rgbaBytes[i * 4 + size_t(b)] = static_cast<uint8_t>(pixels[i] >> (8 * b));
    const auto png = gamedata::encodePng(Side, Side, rgbaBytes);
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::ofstream(std::string(VELMORA_TEST_OUTPUT_DIR) + "/creature.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

} // namespace
