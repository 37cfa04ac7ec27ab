// The creature, sprite, effect and missile widgets: what each makes or keeps of its
// thing, directions, the creature's frame geometry and size, raw sprites by id,
// and the style keys in their order.
#include <gtest/gtest.h>

#include "game/gamedata.h"
#include "game/things/spritemanager.h"
#include "game/widgets/uicreature.h"
#include "game/widgets/uieffect.h"
#include "game/widgets/uisprite.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

// A creature of a fixed exact size and displacement.
class ProbeCreature : public Creature
{
public:
    // The frame size arguments are ignored, so the position expected of the drawn creature rests
    // on 24 and (8, 8) alone, not on installed thing data.
    int getExactSize(int, int, int, int, int) const override { return 24; }
    Point getDisplacement() const override { return {8, 8}; }
};

// Given to the missile only; the creatures and the effect keep the default description.
thingtypes::Description threeByThree()
{
    thingtypes::Description d;
    d.patternX = 3;
    d.patternY = 3;
    return d;
}

// Starts each test with creature looks 3 and 4, effect 3 and missile 3 installed. Ids such as 50
// and 99 are left out on purpose, to stand for types that do not exist.
class ThingWidgetTest : public GameWidgetTest
{
protected:
    // The base runs first because it calls g_things.init(); the types can be installed only into a
    // manager that is up.
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // Two looks are needed so that a replaced outfit can be told from a kept one.
        for (uint16_t id : {3, 4})
            thingtypes::install(thingtypes::make(id, ThingCategoryCreature, thingtypes::Description{}));
        thingtypes::install(thingtypes::make(3, ThingCategoryEffect, thingtypes::Description{}));
        thingtypes::install(thingtypes::make(3, ThingCategoryMissile, threeByThree()));
    }

    // Sets only the category and the look, leaving the colours at their defaults. The id is not
    // checked here, so a test can also ask for a look that was never installed.
    static Outfit outfit(uint16_t lookType)
    {
        Outfit o;
        o.setCategory(ThingCategoryCreature);
        o.setId(lookType);
        return o;
    }
};

TEST_F(ThingWidgetTest, CreatureWidgetMakesOrShowsACreatureAndKeepsItsOutfit)
{
    const auto widget = make<UICreature>("c");
    EXPECT_EQ(widget->getDirection(), Vel::InvalidDirection) << "no creature";

    // There is no creature to turn yet, so the widget has to remember East until setOutfit makes
    // one.
    widget->setDirection(Vel::East);
    widget->setOutfit(outfit(3));
    // The pointer is kept so that the later checks look at this same object: the draw must repair
    // it in place, not swap it for another creature.
    const CreaturePtr made = widget->getCreature();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->getOutfit().getId(), 3);
    EXPECT_EQ(widget->getDirection(), Vel::East) << "the widget's direction goes to the creature it makes";

    // A shown creature's outfit drifting from the widget's is put back at the draw.
    made->setOutfit(outfit(4), false);
    // Only the side effect matters here; the recorded frame is dropped.
    record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(made->getOutfit().getId(), 3);

    // A handed-over creature brings its direction and outfit.
    auto probe = std::make_shared<ProbeCreature>();
    probe->setOutfit(outfit(4), false);
    // West and look 4 both differ from the East and 3 the widget already holds, so the checks
    // below can pass only if the values come from the creature.
    probe->setDirection(Vel::West);
    widget->setCreature(probe);
    EXPECT_EQ(widget->getDirection(), Vel::West);
    EXPECT_EQ(widget->getOutfit().getId(), 4);
    widget->setCreature(nullptr);
    // Without a creature the answer is invalid again, not the last direction seen.
    EXPECT_EQ(widget->getDirection(), Vel::InvalidDirection);
}

TEST_F(ThingWidgetTest, CreatureIsDrawnCentredInATwiceSpriteSizeFrame)
{
    const auto widget = make<UICreature>("c");
    auto probe = std::make_shared<ProbeCreature>();
    probe->setOutfit(outfit(3), false);
    widget->setCreature(probe);

    // Size 24, sprite size 32: (64 - 24) / 2 - 32 + 24 = 12, plus the displacement.
    thingtypes::FrameRecorder frames;
    // The recorder must exist before the draw. It goes on collecting over later draws, which is
    // why the counts below are running totals and not per frame.
    Frame frame = record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 1u);
    // On each axis 12 + 8 = 20.
    EXPECT_EQ(frames.frames[0].frame.dest, Point(20, 20));
    EXPECT_EQ(frame.actions, 2u) << "the frame buffer's bind and release";
    // Without centring the size of 24 drops out of the sum: 32 for the sprite plus 8 of
    // displacement gives 40 on each axis.
    widget->setCenter(false);
    record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 2u);
    EXPECT_EQ(frames.frames[1].frame.dest, Point(40, 40)) << "uncentred: the sprite size";
    // The foreground pool is still the one being recorded; only the argument changes, and the
    // widget must then add nothing, so the total stays at 2.
    record([&] { widget->drawSelf(DrawPoolType::MAP); });
    EXPECT_EQ(frames.frames.size(), 2u) << "only the foreground pool";

    // Starts larger than the creature size, at a corner other than the origin, so that both the
    // shrinking and the fixed corner show.
    widget->setRect(Rect(5, 6, 100, 100));
    widget->setCreatureSize(40);
    EXPECT_EQ(widget->getRect(), Rect(5, 6, 40, 40)) << "sized from its top-left corner";
}

TEST_F(ThingWidgetTest, AnOutfitPreviewShowsTheOutfitAloneInTheImageColour)
{
    // The creature the widget makes has no server id; it shows all the same.
    const auto widget = make<UICreature>("c");
    widget->setOutfit(outfit(3));
    const CreaturePtr shown = widget->getCreature();
    // Guards the premise of the test: with a nonzero id the draw below would prove nothing about
    // creatures unknown to the server.
    ASSERT_EQ(shown->getId(), 0u);
    // What belongs on the map and not on a preview: squares, a grown scale.
    const Color square(255, 0, 0);
    shown->showStaticSquare(square);
    shown->addTimedSquare(180);
    // A factor of 2 would show up as a recorded scale other than 1.
    shown->setScaleFactor(2.0f, 0);
    const Color tint(10, 20, 30, 200);
    widget->setImageColor(tint);

    thingtypes::FrameRecorder frames;
    Frame frame = record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_EQ(frames.frames[0].id, 3);
    // The tint is not passed with the thing's frame, which stays white; it reaches the creature as
    // its own colour, checked further down.
    EXPECT_EQ(frames.frames[0].frame.color, Color::white);
    EXPECT_FLOAT_EQ(frames.frames[0].scale, 1.0f) << "the thing's own scale is the map's";
    // Shapes hold the untextured batches of the frame, which is where a filled square would turn
    // up.
    for (const auto& shape : frame.shapes)
        EXPECT_NE(shape.rgba, square.rgba()) << "no square";
    EXPECT_EQ(shown->getColor(), tint) << "the creature takes the image colour";

    // A marked creature is drawn again as a silhouette in its pulsing colour.
    shown->setMarkColor(Color(0, 0, 255));
    record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    // One frame from the first draw plus two from this one: index 1 is the normal picture, index 2
    // the silhouette over it.
    ASSERT_EQ(frames.frames.size(), 3u);
    EXPECT_EQ(frames.frames[2].frame.color, shown->getPulsingMarkColor());
}

TEST_F(ThingWidgetTest, AnUnknownLookIsRefusedOnceNotAtEveryFrame)
{
    const auto widget = make<UICreature>("c");
    // Placed before setOutfit so that the count covers both the setting and the five draws that
    // follow.
    testsupport::LogMarker log;
    widget->setOutfit(outfit(99));
    for (int frame = 0; frame < 5; ++frame)
        record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(log.count("Invalid thing type for creature", Fw::LogError), 1);
    // The refusal must not stick to the widget: a valid look set afterwards is taken as usual.
    widget->setOutfit(outfit(3));
    EXPECT_EQ(widget->getCreature()->getOutfit().getId(), 3) << "a known look after it is worn";
}

TEST_F(ThingWidgetTest, CreatureStyleKeysApplyInTheirOrder)
{
    // Direction before the look type turns the creature made for it; after it,
    // only later outfits.
    auto before = std::dynamic_pointer_cast<UICreature>(g_ui.loadUIFromString(
        "UICreature\n  id: before\n  outfit-direction: 1\n  outfit-id: 3\n  creature-size: 40\n", g_ui.getRootWidget()));
    ASSERT_TRUE(before);
    // The style's number 1 is East. The look type came second, so the creature was made already
    // facing that way.
    EXPECT_EQ(before->getDirection(), Vel::East);
    EXPECT_EQ(before->getCreature()->getOutfit().getId(), 3);
    EXPECT_EQ(before->getRect().size(), Size(40, 40));

    auto after = std::dynamic_pointer_cast<UICreature>(g_ui.loadUIFromString(
        "UICreature\n  id: after\n  outfit-id: 3\n  outfit-direction: 1\n", g_ui.getRootWidget()));
    ASSERT_TRUE(after);
    // The creature was made by outfit-id while no direction was set, so it faces south, and the
    // later key leaves it so.
    EXPECT_EQ(after->getDirection(), Vel::South);

    // A colour alone makes a creature with the default outfit and paints it.
    auto head = std::dynamic_pointer_cast<UICreature>(g_ui.loadUIFromString(
        "UICreature\n  id: head\n  outfit-head: 77\n", g_ui.getRootWidget()));
    // No outfit-id is given, so the creature can only come from the colour key.
    ASSERT_TRUE(head && head->getCreature());
    EXPECT_EQ(head->getOutfit().getHead(), 77);
    EXPECT_EQ(head->getOutfit().getHeadColor().rgba(), getOutfitColor(77).rgba());
    // These widgets were loaded from style text, not through make(), so TearDown does not know
    // them and the test destroys them itself.
    for (const auto& w : {UIWidgetPtr(before), UIWidgetPtr(after), UIWidgetPtr(head)})
        w->destroy();
}

TEST_F(ThingWidgetTest, SpritesAreReadOnlyWhileTheFilesAreLoaded)
{
    // A failed load leaves no sprite file loaded (unload keeps the loaded flag).
    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    // The first half of the test needs this state, so it stops here if a sprite file is still
    // loaded.
    ASSERT_FALSE(g_sprites.isLoaded());
    const auto widget = make<UISprite>("s");
    widget->setSpriteId(1);
    EXPECT_EQ(widget->getSpriteId(), 0) << "no sprite file: not even the id";

    // One opaque red 32 x 32 picture. It is written first and so becomes sprite 1; the empty entry
    // after it becomes sprite 2.
    const gamedata::SprSprite red{false, {{0, std::vector<std::array<uint8_t, 4>>(32 * 32, {255, 0, 0, 255}), {}}}};
    const auto bytes = gamedata::writeSpr(1, {red, {true, {}}}, false, false);
    // m_root is on the resource search path since SetUp, so the file is found as /things.
    testsupport::writeFile(m_root / "things.spr", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));

    // The id without an image goes first: it shows that an id can be kept while there is nothing
    // to draw.
    widget->setSpriteId(2);
    EXPECT_EQ(widget->getSpriteId(), 2);
    EXPECT_FALSE(widget->hasSprite()) << "sprite 2 has no image";
    widget->setSpriteId(1);
    ASSERT_TRUE(widget->hasSprite());

    widget->setRect(Rect(0, 0, 50, 50));
    widget->setPadding(5);
    widget->setSpriteColor(Color(0, 255, 0));
    Frame frame = record([&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frame.images.size(), 1u);
    EXPECT_EQ(frame.images[0].texture, widget->getTexture().get());
    // A padding of 5 on both sides of 50 leaves 40, starting at (5, 5).
    EXPECT_EQ(frame.images[0].rect, Rect(5, 5, 40, 40)) << "the padding rectangle";
    EXPECT_EQ(frame.images[0].rgba, Color(0, 255, 0).rgba());

    // Called from a script, through the global name that make() gave the widget.
    run("s:clearSprite()");
    EXPECT_FALSE(widget->hasSprite());
    EXPECT_EQ(widget->getSpriteId(), 0);
    // g_sprites is shared by the whole program and the fixture does not reset it, so the file is
    // unloaded here.
    g_sprites.unload();
}

TEST_F(ThingWidgetTest, EffectAndMissileIdsDirectionsAndStyles)
{
    const auto effect = make<UIEffect>("e");
    EXPECT_TRUE(effect->isDraggable());
    run("e:setEffectId(3)");
    ASSERT_TRUE(effect->getEffect());
    EXPECT_EQ(eval<int>("e:getEffectId()"), 3);
    run("e:setEffectId(50)");
    // Effects and missiles differ here: the effect stays at 3, while the missile below falls back
    // to id 0.
    EXPECT_EQ(effect->getEffectId(), 3) << "an id beyond the types keeps the previous one";
    // Id 0 is the way to clear the effect, unlike an id that is too high.
    run("e:setEffectId(0)");
    EXPECT_FALSE(effect->getEffect());

    const auto missile = make<UIMissile>("m");
    EXPECT_EQ(eval<int>("m:getDirection()"), int(Vel::InvalidDirection));
    run("m:setMissileId(50)");
    ASSERT_TRUE(missile->getMissile());
    EXPECT_EQ(missile->getMissileId(), 0) << "beyond the types: id 0";
    EXPECT_EQ(missile->getDirection(), Vel::South);
    // The id has to come first, since setting it turns the missile south and would undo the
    // direction.
    run("m:setMissileId(3) m:setDirection(0)");
    EXPECT_EQ(missile->getMissileId(), 3);
    EXPECT_EQ(missile->getDirection(), Vel::North);
    run("m:setMissileId(3)");
    EXPECT_EQ(missile->getDirection(), Vel::South) << "every setMissileId faces south again";

    // The missile is drawn into its frame at the frame's corner.
    thingtypes::FrameRecorder frames;
    record([&] { missile->drawSelf(DrawPoolType::FOREGROUND); });
    ASSERT_EQ(frames.frames.size(), 1u);
    EXPECT_EQ(frames.frames[0].frame.dest, Point(0, 0));
    missile->setMissileVisible(false);
    record([&] { missile->drawSelf(DrawPoolType::FOREGROUND); });
    // The total is still 1: a hidden missile adds no frame.
    EXPECT_EQ(frames.frames.size(), 1u);

    auto styled = std::dynamic_pointer_cast<UIMissile>(g_ui.loadUIFromString(
        "UIMissile\n  id: sm\n  missile-id: 3\n  direction: 3\n  virtual: true\n", g_ui.getRootWidget()));
    ASSERT_TRUE(styled);
    // Direction 3 is West. It survives because missile-id stands before it in the style; the other
    // way round the missile would end up facing south.
    EXPECT_EQ(styled->getDirection(), Vel::West);
    EXPECT_TRUE(styled->isVirtual());
    // Loaded from text and not held by the fixture, so it is destroyed by hand.
    styled->destroy();
}

} // namespace
