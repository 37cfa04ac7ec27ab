// Creature drawing into recording pools: which frames the outfit, mount, addons
// and colour masks hand out in which order, silhouettes, squares, who is not drawn,
// lights, and the name and bar rectangles with their view-edge moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../map/worldfixture.h"
#include "game/map/lightview.h"
#include "game/map/framepositioninfo.h"
#include "game/things/attachedeffect.h"
#include "game/things/spritemanager.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "game/things/player.h"
#include "gamefiles.h"

namespace {

using namespace world;

// The frame strings in the tests begin with these ids: 20:4/2 is look 20, layer 4, y pattern 2.
constexpr uint16_t Dressed = 20; // 2 layers (colour masks), 4 x 3 patterns: base + 2 addons
constexpr uint16_t Mount = 21;
// An outfit of the effect category with this aux id counts as invisible.
constexpr uint16_t InvisibleEffect = 13;

// A local player whose state a test may set (the server's messages do it otherwise).
class TestPlayer : public LocalPlayer
{
public:
    // Takes the id in the constructor, as Monster and Player do, so that dressedCreature can build
    // all three in the same way.
    explicit TestPlayer(uint32_t id) { setId(id); }
    // Writes the members directly, without going through a setter, so nothing is raised and values
    // such as a maximum of 0 can be tried.
    void setMana(uint32_t mana, uint32_t maximum)
    {
        m_mana = mana;
        m_maxMana = maximum;
    }
    void setManaShield(uint32_t shield, uint32_t maximum)
    {
        m_manaShield = shield;
        m_maxManaShield = maximum;
    }
};

// One recorded quad: the draw order it was filed under, its bounds in whole pixels and the colour
// of the object it belongs to.
struct Shape
{
    DrawOrder order;
    Rect rect;
    uint32_t rgba;
};

// Tests draw a creature into a pool and look at what was recorded, in one of two ways. frames()
// lists which pictures of which type were asked for, and shapes() turns vertices back into
// rectangles, which also covers bars and squares that have no texture.
class CreatureDrawTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        clientbindings::registerPlayerClasses();
        clientbindings::registerLocalPlayerClass();
        // LocalPlayer is named as the parent class, so it has to be registered before this line.
        g_lua.registerClass<TestPlayer, LocalPlayer>("TestPlayer");
        // The tests for names and bars record into this pool, so each test starts with a new one.
        g_drawPools.setPool(DrawPoolType::CREATURE_INFORMATION,
                            std::make_unique<DrawPool>(DrawPoolType::CREATURE_INFORMATION));
        install(layered(Dressed, 5)); // the base layer and four colour masks
        install(makeType(Mount, ThingCategoryCreature, {.px = 4}));
        install(makeType(InvisibleEffect, ThingCategoryEffect, {}));
        // Comes last because the outfit refers to the look installed above, and setOutfit refuses
        // a type it cannot find.
        creature = dressedCreature<Monster>(7);
    }

    // A creature type with the given number of layers, read from the file format.
    static ThingTypePtr layered(uint16_t id, uint8_t layers)
    {
        std::string bytes;
        // Keeps the low 8 bits, so larger numbers have to be written in several calls.
        const auto u8 = [&](uint32_t v) { bytes.push_back(static_cast<char>(v)); };
        // The end mark comes first, so the type has no attributes.
        u8(ThingAttrLast);
        u8(1);
        u8(1);
        u8(layers);
        u8(4); // x patterns
        u8(3); // y patterns
        u8(2); // z patterns: standing, mounted
        u8(1); // phases
        // One sprite id for each layer and pattern, counted from 1 and written low byte first.
        // Five layers give 5 x 4 x 3 x 2 = 120 ids.
        for (int i = 0; i < layers * 4 * 3 * 2; ++i) {
            u8((i + 1) & 0xFF);
            u8((i + 1) >> 8);
        }
        FileStream stream("type.dat", bytes);
        auto type = std::make_shared<ThingType>();
        type->loadFromDat(id, ThingCategoryCreature, stream);
        return type;
    }

    // The four colours differ, so a test can tell from a frame's colour which part of the body it
    // belongs to. The outfit is set without an event, and health is full so that the creature does
    // not count as dead.
    template<typename T> std::shared_ptr<T> dressedCreature(uint32_t id)
    {
        auto made = std::make_shared<T>(id);
        Outfit look;
        look.setId(Dressed);
        look.setHead(1);
        look.setBody(2);
        look.setLegs(3);
        look.setFeet(4);
        made->setOutfit(look, false);
        made->setHealthPercent(100);
        return made;
    }

    // Frames as "type:layer/y" in order.
    std::string frames(const CreaturePtr& who, const Point& dest = Point(64, 64))
    {
        std::string out;
        // Frames are taken in the order they were recorded. When nothing is drawn the string stays
        // empty, which is how tests recognise a hidden creature.
        for (const Frame& f : drawInMapPool([&] { who->draw(dest, true, nullptr); })) {
            if (!out.empty())
                out += ' ';
            out += std::to_string(f.typeId) + ':' + std::to_string(f.frame.layer) + '/' +
                   std::to_string(f.frame.yPattern);
        }
        return out;
    }

    // Every quad a pool frame records, textured or not.
    static std::vector<Shape> shapes(DrawPoolType type, const std::function<void()>& draw)
    {
        std::vector<Shape> out;
        DrawPool* pool = g_drawPools.get(type);
        // The objects are read inside the callback, while the frame is still open and the pool
        // still holds what draw() put there.
        g_drawPools.preDraw(type, [&] {
            draw();
            // Goes through the draw orders from lowest to highest. The result is sorted by order
            // first and by time of recording second, so tests may rely on fixed indexes.
            for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order) {
                for (const auto& object : pool->getObjects(static_cast<DrawOrder>(order))) {
                    // An object without coordinates has no quad to measure.
                    if (!object.coords)
                        continue;
                    const auto& v = object.coords->getVertexArray().data();
                    // Twelve floats are six x, y points, the two triangles of one quad. The
                    // condition leaves out a tail shorter than that.
                    for (size_t q = 0; q + 12 <= v.size(); q += 12) {
                        // The bounds start at the first point and grow over all six, so the order
                        // of the corners does not matter.
                        float l = v[q], t = v[q + 1], r = v[q], b = v[q + 1];
                        for (size_t i = q; i < q + 12; i += 2) {
                            l = std::min(l, v[i]);
                            r = std::max(r, v[i]);
                            t = std::min(t, v[i + 1]);
                            b = std::max(b, v[i + 1]);
                        }
                        // Rect includes its last pixel while a vertex marks the edge after it,
                        // hence the - 1. A quad from 160 to 191 becomes 160..190, which is 31
                        // pixels wide.
                        out.push_back({static_cast<DrawOrder>(order),
                                       Rect(Point(int(l), int(t)), Point(int(r) - 1, int(b) - 1)),
                                       object.state.color.rgba()});
                    }
                }
            }
        });
        // Takes the finished frame out of the pool, since many tests record into the same pool
        // several times.
        pool->takeFrame();
        return out;
    }

    // Source and target rectangles are equal, so the view is not stretched. With the camera at x
    // 100 and 9 squares to the right, x 109 is still in range and x 120 is not.
    static FramePositionInfo viewInfo()
    {
        FramePositionInfo info;
        info.rect = Rect(0, 0, 480, 352);
        info.srcRect = info.rect;
        info.camera = Position(100, 100, 7);
        info.awareRange.left = 8;
        info.awareRange.top = 6;
        info.awareRange.right = 9;
        info.awareRange.bottom = 7;
        return info;
    }

    std::shared_ptr<Monster> creature;
};

// Each row is drawn as its base layer 0, followed by the masks in the order 4, 1, 2, 3. That is
// head, body, legs, feet, each in the colour the outfit gives to that part.
TEST_F(CreatureDrawTest, OutfitFramesFollowMountAddonsAndColourMasks)
{
    // No addons: the base row, its four colour masks head, body, legs, feet.
    EXPECT_EQ(frames(creature), "20:0/0 20:4/0 20:1/0 20:2/0 20:3/0");

    Outfit look = creature->getOutfit();
    // Addons are bits: 2 is the second addon alone, so y pattern 2 is drawn and y pattern 1 is
    // left out.
    look.setAddons(2);
    look.setMount(Mount);
    creature->setOutfit(look, false);
    EXPECT_EQ(frames(creature), "21:0/0 20:0/0 20:4/0 20:1/0 20:2/0 20:3/0 20:0/2 20:4/2 20:1/2 20:2/2 20:3/2")
        << "mount first, then base and addon 2 only";

    const auto drawn = drawInMapPool([&] { creature->draw(Point(64, 64)); });
    // One mount frame and two rows of five. Index 0 is the mount, 1 the base layer and 2 the first
    // mask, which the checks below depend on.
    ASSERT_EQ(drawn.size(), 11u);
    EXPECT_EQ(drawn[2].frame.color, getOutfitColor(1)) << "layer 4 in the head colour";
    EXPECT_EQ(drawn[3].frame.color, getOutfitColor(2)) << "layer 1 in the body colour";
    EXPECT_EQ(drawn[1].frame.zPattern, 1) << "mounted";

    // Without masks, one frame is left for each row, and the mount stays.
    creature->setDrawOutfitColor(false);
    EXPECT_EQ(frames(creature), "21:0/0 20:0/0 20:0/2") << "no masks";
}

// Drawn for real from a sprite file: a look (or mount) with one picture shows it
// facing every way; a look with a picture per direction shows the one it faces.
TEST_F(CreatureDrawTest, ALookWithOnePictureShowsItFacingEveryWay)
{
    constexpr uint16_t OnePicture = 30, FourPictures = 31, OnePictureMount = 32;
    // Blocks in the top-left corner, 32, 28, 24 and 20 pixels wide: each picture
    // has its own size on screen.
    std::vector<gamedata::SprSprite> sprites;
    // The side of the block shrinks by 4 with each picture, so its width alone tells which one was
    // drawn.
    for (int i = 0; i < 4; ++i)
        sprites.push_back(gamedata::SpriteCanvas().fill(0, 0, 32 - 4 * i, 32 - 4 * i, {200, 40, 40, 255}).sprite());
    const auto file = gamedata::writeSpr(0x5151, sprites, false, false);
    testsupport::writeFile(m_root / "data" / "looks.spr", std::string(file.begin(), file.end()));
    ASSERT_TRUE(g_sprites.loadSpr("/looks"));
    // The destructor runs even when an ASSERT leaves the test early, so the sprites do not stay
    // loaded for other tests.
    struct Unload
    {
        ~Unload() { g_sprites.unload(); }
    } unload;
    install(makeType(OnePicture, ThingCategoryCreature, {}));
    install(makeType(FourPictures, ThingCategoryCreature, {.px = 4}));
    install(makeType(OnePictureMount, ThingCategoryCreature, {}));

    // Sets the look, the mount and the direction on each call, so no case depends on the one
    // before. A mount of 0 means none.
    const auto drawnFacing = [&](uint16_t lookType, uint16_t mount, Vel::Direction direction) {
        Outfit look;
        look.setId(lookType);
        look.setMount(mount);
        creature->setOutfit(look, false);
        creature->setDirection(direction);
        return record(DrawPoolType::MAP, [&] { creature->draw(Point(64, 64)); });
    };
    for (const Vel::Direction direction : {Vel::North, Vel::East, Vel::South, Vel::West}) {
        SCOPED_TRACE(static_cast<int>(direction));
        auto drawn = drawnFacing(OnePicture, 0, direction);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].rect, Rect(64, 64, 32, 32)) << "the one picture";

        // Neither type has a pattern for the direction, so both must fall back to their one
        // picture, not to an empty one.
        drawn = drawnFacing(OnePicture, OnePictureMount, direction);
        ASSERT_EQ(drawn.size(), 2u) << "the mount, then the look";
        EXPECT_EQ(drawn[0].rect, Rect(64, 64, 32, 32));
        EXPECT_EQ(drawn[1].rect, Rect(64, 64, 32, 32));

        drawn = drawnFacing(FourPictures, 0, direction);
        ASSERT_EQ(drawn.size(), 1u);
        // The direction's number picks the picture: North is 0 and gives 32, West is 3 and gives
        // 32 - 12 = 20.
        const int side = 32 - 4 * static_cast<int>(direction);
        EXPECT_EQ(drawn[0].rect, Rect(64, 64, side, side)) << "the picture of the direction";
    }
}

// The masks are off so that two frames remain, the creature in white and then the same picture in
// the mark colour. Drawn the other way round, the creature would cover its silhouette.
TEST_F(CreatureDrawTest, MarkedCreatureGetsASilhouetteAfterItself)
{
    creature->setDrawOutfitColor(false);
    creature->setMarkColor(Color(255, 0, 0));
    const auto drawn = drawInMapPool([&] { creature->draw(Point(64, 64)); });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].frame.color, Color::white);
    EXPECT_EQ(drawn[1].frame.color.r(), 255);
    EXPECT_EQ(drawn[1].frame.color.g(), 0);
}

TEST_F(CreatureDrawTest, WhoIsNotDrawn)
{
    Outfit invisible;
    invisible.setCategory(ThingCategoryEffect);
    invisible.setAuxId(InvisibleEffect);
    auto player = dressedCreature<Player>(8);
    player->setOutfit(invisible, false);
    // The monster and the player wear the same invisible outfit, so any difference in drawing
    // comes from the class alone.
    creature->setOutfit(invisible, false);
    EXPECT_EQ(frames(creature), "") << "an invisible monster";
    EXPECT_NE(frames(player), "") << "an invisible player is drawn";

    auto dead = dressedCreature<Monster>(9);
    dead->setHealthPercent(0);
    EXPECT_NE(frames(dead), "") << "below 1273 the dead are drawn";
    // Raised before the version is set, so that 1273 lies within the supported range.
    g_gameConfig.setLastSupportedVersion(1400);
    g_game.setClientVersion(1273);
    EXPECT_EQ(frames(dead), "");
    dead->setType(5);
    EXPECT_NE(frames(dead), "") << "type 5 stays";
    // Back to a version below 1273, where the rule about the dead does not apply.
    g_game.setClientVersion(860);

    EXPECT_EQ(drawInMapPool([&] { creature->draw(Point(64, 64), false); }).size(), 0u);
}

TEST_F(CreatureDrawTest, SquaresAndWalkOffsetPlaceTheCreature)
{
    // Both squares are on at once to show their order: the timed one fills the first four quads
    // and the static one the next four.
    creature->addTimedSquare(0);
    creature->showStaticSquare(Color(1, 2, 3));
    const auto drawn = shapes(DrawPoolType::MAP, [&] { creature->draw(Point(64, 64)); });
    // Four sides each: timed (66..93), then static (64..95).
    ASSERT_GE(drawn.size(), 8u);
    Rect timed, fixed;
    // A default Rect is not valid, so the first side is taken as it is and the other three are
    // united with it. The four thin sides then give the outer bounds of the square.
    for (size_t i = 0; i < 4; ++i)
        timed = timed.isValid() ? timed.united(drawn[i].rect) : drawn[i].rect;
    for (size_t i = 4; i < 8; ++i)
        fixed = fixed.isValid() ? fixed.united(drawn[i].rect) : drawn[i].rect;
    // The timed square lies 2 pixels inside the 32 pixel tile on each side, while the static one
    // covers the whole tile.
    EXPECT_EQ(timed, Rect(Point(66, 66), Point(93, 93)));
    EXPECT_EQ(fixed, Rect(Point(64, 64), Point(95, 95)));
    EXPECT_EQ(drawn[4].rgba, Color(1, 2, 3).rgba());

    // A step east is drawn from the square it left.
    creature->setPosition(Position(100, 100, 7));
    // The creature already stands on x 100, but at the start of the step it is a full tile short
    // of it: 64 - 32 = 32.
    creature->walk(Position(99, 100, 7), Position(100, 100, 7));
    const auto stepping = drawInMapPool([&] { creature->draw(Point(64, 64)); });
    ASSERT_FALSE(stepping.empty());
    EXPECT_EQ(stepping[0].frame.dest, Point(32, 64));
    // Ends the step by hand so that no walk is left running when the test is over.
    creature->terminateWalk();
}

TEST_F(CreatureDrawTest, BounceWithoutAPeriodIsSkipped)
{
    creature->setBounce(1, 1, 100);
    const auto drawn = drawInMapPool([&] {
        // Set while the map pool is recording, because the period is worked out from the scale at
        // drawing time. A remainder by a period of 0 is undefined for integers, so the bounce is
        // left out and the creature stays at its place.
        g_drawPools.setScaleFactor(0.25f); // period (int)(1 * 2 * 0.25) = 0
        creature->draw(Point(64, 64));
    });
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn[0].frame.dest, Point(64, 64));
}

TEST_F(CreatureDrawTest, LightsOfTheLocalPlayerInTheDark)
{
    auto player = std::make_shared<TestPlayer>(1);
    player->setPosition(Position(100, 100, 8)); // below the sea floor
    g_map.setLight({255, 215});
    LightView view;
    view.setDark(true); // sources are collected only at night
    // Opens the light pool around the call, as drawing expects a pool to record into. The target
    // view may be null, which the last call of the test tries.
    const auto light = [&](const CreaturePtr& who, LightView* into) {
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] { who->drawLightSource(Point(64, 64), into); });
    };
    light(player, &view);
    ASSERT_EQ(view.getSources().size(), 1u);
    // The player was given no light, so this one is the least a local player gets below ground.
    EXPECT_EQ(view.getSources()[0].light.intensity, 2);
    // The source sits in the middle of the tile: 64 + 16 in both directions.
    EXPECT_EQ(view.getSources()[0].pos, Point(80, 80));

    // Above ground in daylight: no light of its own; a monster never gets one.
    view.clear();
    player->setPosition(Position(100, 100, 7));
    // The view is still dark and would collect a source, so an empty list shows that none was
    // offered.
    light(player, &view);
    light(creature, &view);
    EXPECT_TRUE(view.getSources().empty());
    light(creature, nullptr);
}

// Positions follow from the tile at 160, 160: the black bar is 31 x 4 pixels, and the health part
// lies one pixel inside it. The creature is drawn three times, with 100, 50 and 2 percent.
TEST_F(CreatureDrawTest, BarsAndNameRectangles)
{
    const FramePositionInfo info = viewInfo();
    const uint32_t bars = DrawFlags::DrawHealthBars | DrawFlags::DrawNames;
    creature->setPosition(Position(100, 100, 7));

    struct Case
    {
        uint8_t health;
        int healthRight; // relative to the bar's left
    };
    // For 50 percent the health part runs from 161 to 174, which is 14 pixels. For 2 percent it is
    // less than one pixel wide, so only the black bar is recorded.
    for (const Case c : {Case{100, 28}, Case{50, 14}, Case{2, 0}}) {
        creature->setHealthPercent(c.health);
        const auto drawn =
            shapes(DrawPoolType::CREATURE_INFORMATION, [&] { creature->drawNameAndBars(info, Point(160, 160), bars); });
        ASSERT_GE(drawn.size(), 1u);
        // x0 = 160 + 16 = 176, u = (int)(176 - 15.5) = 160; y0 = 160 - 2 = 158, top 158.
        EXPECT_EQ(drawn[0].rect, Rect(Point(160, 158), Point(190, 161))) << "black 31 x 4";
        EXPECT_EQ(drawn[0].rgba, Color(0, 0, 0).rgba());
        if (c.health >= 4) {
            ASSERT_GE(drawn.size(), 2u);
            EXPECT_EQ(drawn[1].rect, Rect(Point(161, 159), Point(160 + c.healthRight, 160))) << int(c.health);
            EXPECT_EQ(drawn[1].rgba, Creature::healthColor(c.health).rgba());
        } else {
            EXPECT_EQ(drawn.size(), 1u) << "an empty health part draws nothing";
        }
    }
    creature->setHealthPercent(100);

    // Out of the aware range, dead or without flags: nothing.
    const auto none = [&](const CreaturePtr& who, uint32_t flags) {
        return shapes(DrawPoolType::CREATURE_INFORMATION, [&] { who->drawNameAndBars(info, Point(160, 160), flags); })
            .empty();
    };
    // These flags ask for neither bars nor names, so the call has nothing to record.
    EXPECT_TRUE(none(creature, DrawFlags::DrawThings));
    // 20 squares east of the camera, while the view reaches 9. The position is put back afterwards
    // so that the edge case below starts from a visible creature.
    creature->setPosition(Position(120, 100, 7));
    EXPECT_TRUE(none(creature, bars));
    creature->setPosition(Position(100, 100, 7));

    // At the top edge the bar moves below the name's top.
    shapes(DrawPoolType::CREATURE_INFORMATION, [&] { creature->drawNameAndBars(info, Point(160, -5), bars); });
    // The drawing above is done only for the rectangles the creature keeps from it. At y -5 the
    // bar would start at -7, outside the view, so the name is held at 0 and the bar is placed 12
    // pixels down.
    EXPECT_EQ(creature->getNameRect().top(), 0);
    EXPECT_EQ(creature->getBarsRect().top(), 12);
}

TEST_F(CreatureDrawTest, TheInformationOffsetMovesNameAndBars)
{
    const uint32_t bars = DrawFlags::DrawHealthBars | DrawFlags::DrawNames;
    creature->setPosition(Position(100, 100, 7));
    creature->setHealthPercent(100);
    EXPECT_EQ(creature->getInformationOffset(), Point(0, 0));
    creature->setInformationOffset(Point(5, -10));
    // At scale 1 the bar starts at int(165.5) = 165 and 160 - 12 = 148. At scale 2 it starts at
    // int(186.5) = 186 and 160 - 24 = 136.
    for (const float scale : {1.0f, 2.0f}) {
        FramePositionInfo info = viewInfo();
        info.scaleFactor = scale;
        const auto drawn =
            shapes(DrawPoolType::CREATURE_INFORMATION, [&] { creature->drawNameAndBars(info, Point(160, 160), bars); });
        ASSERT_GE(drawn.size(), 1u);
        // x0 = 160 + (16 + 5) x scale, y0 = 160 + (-2 - 10) x scale: the offset scales with the view.
        const int u = int(160 + 21 * scale - 15.5f);
        const int top = int(160 - 12 * scale);
        EXPECT_EQ(drawn[0].rect, Rect(Point(u, top), Point(u + 30, top + 3))) << scale;
    }
    creature->setInformationOffset(Point(0, 0));
}

TEST_F(CreatureDrawTest, NamesAndBarsGoToTheInformationPoolRecordedAroundTheMap)
{
    const uint32_t bars = DrawFlags::DrawHealthBars | DrawFlags::DrawNames;
    creature->setPosition(Position(100, 100, 7));
    creature->setHealthPercent(100);
    // Adds up the objects of a pool over all draw orders. It is called inside the callbacks, while
    // the frames it counts are still open.
    const auto objects = [](DrawPoolType type) {
        size_t n = 0;
        for (size_t order = 0; order < DrawPool::DrawOrderCount; ++order)
            n += g_drawPools.get(type)->getObjects(static_cast<DrawOrder>(order)).size();
        return n;
    };
    size_t inMap = 0, inInformation = 0;
    DrawPoolType afterMap = DrawPoolType::MAP;
    // The information pool is opened outside and the map pool inside it. Drawing the name and bars
    // switches to the open outer pool for a moment and then back, so a single pass over the map
    // can fill both.
    g_drawPools.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
        g_drawPools.preDraw(DrawPoolType::MAP, [&] {
            creature->drawNameAndBars(viewInfo(), Point(160, 160), bars);
            EXPECT_EQ(g_drawPools.getCurrentType(), DrawPoolType::MAP) << "the map pass goes on in its pool";
            inMap = objects(DrawPoolType::MAP);
        });
        afterMap = g_drawPools.getCurrentType();
        inInformation = objects(DrawPoolType::CREATURE_INFORMATION);
    });
    EXPECT_EQ(inMap, 0u);
    EXPECT_GE(inInformation, 2u) << "the bar and its health part";
    EXPECT_EQ(afterMap, DrawPoolType::CREATURE_INFORMATION) << "the inner frame gives the outer pool back";
    // LAST stands for no pool: once the outer frame is closed, nothing is selected.
    EXPECT_EQ(g_drawPools.getCurrentType(), DrawPoolType::LAST);
    EXPECT_TRUE(g_drawPools.get(DrawPoolType::CREATURE_INFORMATION)->hasFrame());

    // A pool the thread is not recording is never selected.
    g_drawPools.preDraw(DrawPoolType::MAP, [&] {
        // The light pool is not open here, so the call answers with the current pool and leaves it
        // selected.
        EXPECT_EQ(g_drawPools.selectOpenPool(DrawPoolType::LIGHT), DrawPoolType::MAP);
        EXPECT_EQ(g_drawPools.getCurrentType(), DrawPoolType::MAP);
    });
}

// Shapes come in pairs, the black bar and then its filling: health first, then the mana shield if
// it has a maximum, then mana. The indexes used below change with the number of bars.
TEST_F(CreatureDrawTest, ManaAndManaShieldBarsOfTheLocalPlayer)
{
    auto player = dressedCreature<TestPlayer>(1);
    player->setPosition(Position(100, 100, 7));
    player->setVocation(3);
    player->setMana(50, 100);
    player->setManaShield(10, 0);
    const uint32_t flags = DrawFlags::DrawHealthBars | DrawFlags::DrawManaBar;
    auto drawn = shapes(DrawPoolType::CREATURE_INFORMATION,
                        [&] { player->drawNameAndBars(viewInfo(), Point(160, 160), flags); });
    ASSERT_EQ(drawn.size(), 4u) << "no shield bar while the maximum is 0";
    // The second bar starts 4 pixels below the first, 158 + 4 = 162, so the two touch without
    // overlapping.
    EXPECT_EQ(drawn[2].rect, Rect(Point(160, 162), Point(190, 165)));
    // 50 of 100 fills half of the 29 inner pixels, 14.5, cut to 14.
    EXPECT_EQ(drawn[3].rect, Rect(Point(161, 163), Point(160 + 14, 164)));
    EXPECT_EQ(drawn[3].rgba, Color(0, 0, 255).rgba());

    player->setManaShield(10, 20);
    // Both mana numbers are 0, so a share cannot be worked out by division. The shield now has a
    // maximum, and its bar moves mana to indexes 4 and 5.
    player->setMana(0, 0);
    drawn = shapes(DrawPoolType::CREATURE_INFORMATION,
                   [&] { player->drawNameAndBars(viewInfo(), Point(160, 160), flags); });
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[3].rect.right(), 160 + 14) << "half a shield";
    EXPECT_EQ(drawn[3].rgba, Color(128, 0, 128).rgba());
    EXPECT_EQ(drawn[5].rect.right(), 160 + 29) << "a maximum of 0 is a full bar";
}

} // namespace

namespace {

TEST_F(CreatureDrawTest, AttachedEffectsTurnStopTheWalkAndTransform)
{
    // A creature look as an effect turns with its owner (straight directions only).
    auto turning = AttachedEffect::create(Mount, ThingCategoryCreature);
    ASSERT_TRUE(turning);
    // Set before the attach, because attaching hands the effect the diagonal as it is. A later
    // setDirection hands on the straight direction, so NorthEast reaches the effect as East.
    creature->setDirection(Vel::SouthWest);
    creature->attachEffect(turning);
    EXPECT_EQ(turning->getDirection(), Vel::SouthWest) << "attached: the raw direction";
    creature->setDirection(Vel::NorthEast);
    EXPECT_EQ(turning->getDirection(), Vel::East);

    auto still = AttachedEffect::create(1, ThingCategoryEffect);
    // Both flags are set before the attach. The walk animation stops at once, while the change of
    // look waits for the dispatcher.
    still->setDisableWalkAnimation(true);
    still->setTransform(true);
    creature->attachEffect(still);
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    g_dispatcher.poll(); // the attach completes on the next pass
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategoryEffect) << "shown as the effect";
    EXPECT_EQ(creature->getOutfit().getAuxId(), 1);
    // The effect's look is marked as temporary, which sets it apart from the outfit the creature
    // returns to.
    EXPECT_TRUE(creature->getOutfit().isTemp());

    // Detaching undoes both effects at once, without a poll: walking is animated again and the
    // former outfit is back.
    EXPECT_TRUE(creature->detachEffect(still));
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
    EXPECT_EQ(creature->getOutfit().getCategory(), ThingCategoryCreature) << "its own look back";
    EXPECT_EQ(creature->getOutfit().getId(), Dressed);
    // Runs what the detach may have queued while the creature and the effect still exist.
    g_dispatcher.poll();
}

} // namespace
