// Tile drawing: layer order, draw orders and elevation, walking creatures, the
// redraw of neighbours under a lying corpse, the local player ahead of the server,
// the viewport trim; tile texts, timers and fills.
#include <gtest/gtest.h>

#include "game/map/mapview.h"
#include "graphics/particlemanager.h"
#include "game/session/client.h"
#include "support/logmarker.h"
#include "ui/uiwidget.h"
#include "worldfixture.h"

namespace {

using namespace world;

// One recorded draw: what was drawn, at which point and in which draw order. Things reach the log
// through the frame hook in drawn(), creatures through their own draw overrides, and both write
// into the same vector. Comparing whole vectors therefore checks the call sequence, the points and
// the orders at once.
struct Drawn
{
    std::string what;
    Point dest;
    DrawOrder order;
    bool operator==(const Drawn&) const = default;
};
// Gives the creature classes below a way to the running test's log, which they don't own. It is
// set in SetUp and null after TearDown, so the overrides test it before they write.
std::vector<Drawn>* g_log = nullptr;

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Drawn. A
// failed comparison then shows entries such as "i100@(64,32)/" followed by the order's number.
void PrintTo(const Drawn& d, std::ostream* os)
{
    *os << d.what << "@(" << d.dest.x << "," << d.dest.y << ")/" << int(d.order);
}

DrawOrder currentOrder()
{
    // The draw calls don't carry their order, so it is read from the current pool at the moment of
    // the call. Outside a recording there may be no pool, and FIRST is reported.
    DrawPool* pool = g_drawPools.getCurrentPool();
    return pool ? pool->getDrawOrder() : DrawOrder::FIRST;
}

// A creature that records where it is drawn.
class Marker : public Creature
{
public:
    explicit Marker(uint32_t id) : Creature(id) {}
    void draw(const Point& dest, bool drawThings, LightView*) override
    {
        // A call with drawThings off leaves no entry, so the log holds real picture draws only.
        if (g_log && drawThings)
            g_log->push_back({"c" + std::to_string(getId()), dest, currentOrder()});
    }
    void drawLightSource(const Point& dest, LightView*) override
    {
        // The "light " prefix keeps these entries apart from those of draw, which start with "c".
        if (g_log)
            g_log->push_back({"light c" + std::to_string(getId()), dest, currentOrder()});
    }
};

// The local player one pre-walk step ahead of the stack that holds it.
class PlayerAhead : public LocalPlayer
{
public:
    Position ahead;
    // A default Position counts as not valid, so the player reports his stored position until a
    // test sets ahead, and again after it is reset.
    Position getPosition() const override { return ahead.isValid() ? ahead : LocalPlayer::getPosition(); }
    void draw(const Point& dest, bool, LightView*) override
    {
        if (g_log)
            g_log->push_back({"player", dest, currentOrder()});
    }
};

class TileDrawTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_lua.registerClass<Marker, Creature>("Marker");
        g_lua.registerClass<PlayerAhead, Creature>("PlayerAhead");
        // The creature overrides record nothing before this point.
        g_log = &log;
        // A corpse two squares wide and two high, so that its picture reaches over the squares to
        // the west, north and north-west of its own.
        install(makeType(150, ThingCategoryItem, {.width = 2, .height = 2, .flags = {ThingFlagLyingCorpse}}));
    }
    void TearDown() override
    {
        // The log is a member of the fixture, so the global pointer must be dropped before the
        // fixture dies.
        g_log = nullptr;
        // The switch lives in the global application object; left on, it would change the effect
        // order expected by later tests.
        g_app.setDrawEffectOnTop(false);
        WorldTest::TearDown();
    }

    // Adds to the tile already on that square, if there is one, so a caller that needs a bare
    // square has to clean it first. The things are added in list order.
    TilePtr put(const Position& pos, std::initializer_list<uint16_t> items)
    {
        const TilePtr& tile = g_map.getOrCreateTile(pos);
        for (const uint16_t id : items)
            tile->addThing(item(id), -1);
        return tile;
    }

    // Draws in the map pool; things by type id ("i100", "e1"), creatures by id.
    std::vector<Drawn> drawn(const std::function<void()>& draw)
    {
        // Each call starts from an empty log and returns a copy, so an earlier result stays intact
        // when a test draws again.
        log.clear();
        // Every category but effects is written as "i". Marker and PlayerAhead override draw and
        // write their own entries, between those of this hook and in true call order.
        setThingFrameDrawer([&](const ThingType& type, const ThingFrame& frame) {
            const char* kind = type.getCategory() == ThingCategoryEffect ? "e" : "i";
            log.push_back({kind + std::to_string(type.getId()), frame.dest, currentOrder()});
        });
        record(DrawPoolType::MAP, draw);
        // The hook writes into this fixture's log, so it must not stay installed after the
        // recording.
        setThingFrameDrawer(nullptr);
        return log;
    }

    // Only sets the position: the creature is on no tile until the test adds it as a thing or as a
    // walking creature.
    std::shared_ptr<Marker> creature(uint32_t id, const Position& pos)
    {
        auto c = std::make_shared<Marker>(id);
        c->setPosition(pos);
        return c;
    }

    FramePositionInfo info;
    std::vector<Drawn> log;
    const Position pos{100, 100, 7};
};

TEST_F(TileDrawTest, LayersDrawOrdersAndElevation)
{
    const TilePtr tile = put(pos, {Ground, Border, Table, Coin, Roof});
    // The statue (110) comes after the coin (104), which lets the list below show that ordinary
    // items are drawn from the oldest to the newest.
    tile->addThing(item(Statue), -1);
    auto effect = std::make_shared<Effect>();
    effect->setId(1);
    tile->addThing(effect, -1);
    const Point d(64, 32);

    const auto out = drawn([&] { tile->draw(info, d, DrawFlags::DrawThings); });
    // With d at (64, 32) this is (54, 22). The table itself stays at d, as do the effect and the
    // roof; only the coin and the statue stand on it.
    const Point lifted(d.x - 10, d.y - 10);
    const std::vector<Drawn> expected{
        {"i100", d, DrawOrder::FIRST},       // one-square ground
        {"i101", d, DrawOrder::SECOND},      // one-square border
        {"i109", d, DrawOrder::THIRD},       // on-bottom table lifts what follows by 10
        {"i104", lifted, DrawOrder::THIRD}, // the oldest ordinary item first
        {"i110", lifted, DrawOrder::THIRD},
        {"e1", d, DrawOrder::THIRD}, // effects are not lifted
        {"i103", d, DrawOrder::THIRD},
    };
    EXPECT_EQ(out, expected);

    // With the effect-on-top switch effects go to the fourth order, after all things.
    g_app.setDrawEffectOnTop(true);
    // The calls come in the same sequence as before, so the effect is still entry 5, ahead of the
    // roof. What changes is its order, and that puts it over the roof in the finished picture.
    const auto onTop = drawn([&] { tile->draw(info, d, DrawFlags::DrawThings); });
    ASSERT_EQ(onTop.size(), expected.size());
    EXPECT_EQ(onTop[5], (Drawn{"e1", d, DrawOrder::FOURTH}));
}

TEST_F(TileDrawTest, FillReplacesThePicture)
{
    const TilePtr tile = put(pos, {Ground, Coin});
    tile->setFill(Color(0x000000FFu)); // red, transparent: still a fill
    size_t objects = 0;
    // The objects are counted inside the callback because the map pool is the current one only
    // while it is being recorded.
    const auto out = drawn([&] {
        tile->draw(info, Point(32, 32), DrawFlags::DrawThings);
        for (size_t o = 0; o < DrawPool::DrawOrderCount; ++o)
            objects += g_drawPools.getCurrentPool()->getObjects(DrawOrder(o)).size();
    });
    // The fill is a plain pool object that passes neither the hook nor a creature, so the log
    // stays empty while the pool holds exactly one object.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(objects, 1u);
    tile->setFill(Color(0u));
    // With the packed value 0 the fill is off and the ground and the coin are drawn again, two
    // entries.
    EXPECT_EQ(drawn([&] { tile->draw(info, Point(32, 32), DrawFlags::DrawThings); }).size(), 2u);
}

TEST_F(TileDrawTest, WalkingCreaturesAreDrawnOnceByTheRightTile)
{
    // A creature stepping south-west from (101, 99) to (100, 100) is drawn by the
    // tile it passes over, (101, 100), before that tile's walls; a creature going
    // north is drawn with the creatures.
    const TilePtr over = put(Position(101, 100, 7), {Ground, Wall});
    const auto sw = creature(7, pos);
    sw->walk(Position(101, 99, 7), pos);
    // Neither walker is in the stack of this tile; the tile knows them only through its list of
    // walking creatures.
    over->addWalkingCreature(sw);
    const auto north = creature(8, Position(101, 99, 7));
    north->walk(Position(101, 100, 7), Position(101, 99, 7));
    over->addWalkingCreature(north);

    const Point d(64, 64);
    const auto out = drawn([&] { over->draw(info, d, DrawFlags::DrawThings); });
    // Each walker is drawn at the point of the square it walks to, not at the tile's own. With the
    // tile at (64, 64), creature 7 goes to (100, 100), one square west, at (32, 64); creature 8
    // goes to (101, 99), one square north, at (64, 32).
    const std::vector<Drawn> expected{
        {"i100", d, DrawOrder::FIRST},
        {"c7", Point(d.x - 32, d.y), DrawOrder::THIRD},
        {"i102", d, DrawOrder::THIRD},
        {"c8", Point(d.x, d.y - 32), DrawOrder::THIRD},
    };
    EXPECT_EQ(out, expected);

    // The light pass draws every walker's light.
    log.clear();
    // This pass is recorded directly, without drawn(), hence the clear above. The recording
    // creatures ignore the light view, so null will do for them.
    record(DrawPoolType::LIGHT, [&] { over->drawLight(info, d, nullptr); });
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const Drawn& x) { return x.what.starts_with("light c"); }), 2);
}

TEST_F(TileDrawTest, CreatureUnderALyingCorpseIsDrawnAfterIt)
{
    const TilePtr neighbour = put(pos, {Ground});
    const auto standing = creature(9, pos);
    neighbour->addThing(standing, -1);
    const TilePtr corpseTile = put(Position(101, 101, 7), {Ground, 150});
    // Without this tile the corpse would have only one neighbour to redraw, and the count of 2
    // below would fail.
    put(Position(101, 100, 7), {Ground});

    neighbour->collectRedrawTiles();
    corpseTile->collectRedrawTiles();
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(corpseTile->getRedrawTiles(), nullptr);
    EXPECT_EQ(corpseTile->getRedrawTiles()->size(), 2u) << "(100, 100) and (101, 100); (100, 101) has no tile";
    // The neighbour has handed its creatures over to the corpse tile and must not draw them
    // itself, or creature 9 would appear twice and once under the corpse.
    EXPECT_FALSE(neighbour->isDrawingTopAndCreatures());

    const auto out = drawn([&] {
        neighbour->draw(info, Point(0, 0), DrawFlags::DrawThings);
        corpseTile->draw(info, Point(32, 32), DrawFlags::DrawThings);
    });
    // Creature 9 comes last although its tile is drawn first. The corpse tile at (32, 32) draws it
    // one square up and left, at (0, 0), which is where its own tile lies.
    const std::vector<Drawn> expected{
        {"i100", Point(0, 0), DrawOrder::FIRST},
        {"i100", Point(32, 32), DrawOrder::FIRST},
        {"i150", Point(32, 32), DrawOrder::THIRD},
        {"c9", Point(0, 0), DrawOrder::THIRD},
    };
    EXPECT_EQ(out, expected);

    // Once the corpse is gone the next rebuild lets the neighbour draw its creature.
    corpseTile->removeThing(corpseTile->getThing(1));
    corpseTile->collectRedrawTiles();
    neighbour->collectRedrawTiles();
    EXPECT_TRUE(neighbour->isDrawingTopAndCreatures());
}

TEST_F(TileDrawTest, LocalPlayerAheadOfTheServerIsDrawnWhereItWalked)
{
    const TilePtr from = put(pos, {Ground});
    const TilePtr to = put(Position(101, 100, 7), {Ground});
    auto player = std::make_shared<PlayerAhead>();
    player->setId(1);
    // The stack of the first tile holds the player throughout; only the position he reports
    // changes below.
    from->addThing(player, -1);
    g_game.setLocalPlayer(player);
    player->ahead = Position(101, 100, 7);

    auto hasPlayer = [](const std::vector<Drawn>& out) {
        return std::any_of(out.begin(), out.end(), [](const Drawn& x) { return x.what == "player"; });
    };
    // Both tiles are checked in both states: exactly one may draw him, or he would vanish or show
    // up twice.
    EXPECT_FALSE(hasPlayer(drawn([&] { from->draw(info, Point(0, 0), DrawFlags::DrawThings); })));
    EXPECT_TRUE(hasPlayer(drawn([&] { to->draw(info, Point(32, 0), DrawFlags::DrawThings); })));
    player->ahead = Position();
    EXPECT_TRUE(hasPlayer(drawn([&] { from->draw(info, Point(0, 0), DrawFlags::DrawThings); })));
    EXPECT_FALSE(hasPlayer(drawn([&] { to->draw(info, Point(32, 0), DrawFlags::DrawThings); })));
}

TEST_F(TileDrawTest, TrimDrawFlagsAtTheViewportBorder)
{
    // The border cases below stand exactly at these distances from the camera: 100 - 9 = 91 on the
    // left, 100 - 7 = 93 above, 100 + 10 = 110 on the right and 100 + 8 = 108 below. A plain
    // ground is already trimmed there.
    const ViewportRange viewport{9, 7, 10, 8};
    const Position camera(100, 100, 7);
    const uint32_t all = DrawFlags::DrawThings | DrawFlags::DrawNames | DrawFlags::DrawLights;
    struct Case
    {
        Position at;
        std::initializer_list<uint16_t> items;
        bool withCreature;
        // The expected return value. In all the cases it is true exactly when some flag is left in
        // flagsAfter.
        bool kept;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {Position(91, 100, 7), {Ground}, true, true, DrawFlags::DrawNames},  // left of the view, a creature
        {Position(91, 100, 7), {Ground}, false, false, 0},                   // the same without one
        {Position(91, 100, 7), {Torch}, false, true, DrawFlags::DrawLights}, // its light stays
        {Position(110, 100, 7), {Ground}, false, false, 0},                  // the right column
        {Position(110, 100, 7), {Bed}, false, true, all},                    // wide things reach in
        {Position(100, 93, 7), {Ground}, false, false, 0},                   // above the view
        {Position(100, 108, 7), {Ground}, false, false, 0},                  // the bottom row
        {Position(100, 100, 7), {Ground}, false, true, all},
        {Position(101, 101, 6), {Ground}, false, true, all}, // one floor up, shifted
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        // Several cases share a square. Without the cleaning, the creature of the first case would
        // still stand there in the second and keep its names flag alive.
        g_map.cleanTile(c.at);
        const TilePtr tile = put(c.at, c.items);
        if (c.withCreature)
            tile->addThing(creature(id++, c.at), -1);
        // The call trims the flags in place, so each case needs a fresh full set.
        uint32_t flags = all;
        EXPECT_EQ(tile->trimDrawFlags(flags, camera, viewport), c.kept) << c.at.toString();
        EXPECT_EQ(flags, c.flagsAfter) << c.at.toString();
    }
}

// A widget that shows a map view, as the game map widget does.
class Panel : public UIWidget, public MapViewHolder
{
public:
    MapViewPtr view = std::make_shared<MapView>();
    const MapViewPtr& getMapView() const override { return view; }
    Rect getMapArea() const override { return Rect(0, 0, 480, 352); }
};

TEST_F(TileDrawTest, TextsAndTimers)
{
    testsupport::LogMarker marker("tile texts");
    const TilePtr tile = put(pos, {Ground});
    EXPECT_EQ(tile->getText(), "");
    EXPECT_EQ(tile->getTimer(), 0);

    auto panel = std::make_shared<Panel>();
    // The panel has to be known to the client before the first text or timer is set, since the
    // tile gets listed in this panel's view.
    g_client.setMapPanel(panel);

    tile->setTimer(1500, Color::white);
    tile->setText("", Color::white);
    EXPECT_TRUE(panel->view->getTilesWithText().empty()) << "listed after a server beat";
    // Nothing is listed until the clock has passed one server beat and the dispatcher is polled;
    // the extra millisecond puts the clock beyond the beat. The timer and the text together give
    // one entry.
    drawrecording::setMillis(100'000 + g_game.getServerBeat() + 1);
    g_dispatcher.poll();
    ASSERT_EQ(panel->view->getTilesWithText().size(), 1u);
    tile->setText("x", Color::white);
    drawrecording::setMillis(100'000 + 2 * g_game.getServerBeat() + 2);
    g_dispatcher.poll();
    EXPECT_EQ(panel->view->getTilesWithText().size(), 1u) << "listed once";

    drawrecording::setMillis(200'000);
    tile->setTimer(1500, Color::white);
    EXPECT_EQ(tile->getTimer(), 1500);
    // One millisecond over the limit is refused with a warning, while 300000 itself is accepted
    // below.
    tile->setTimer(300001, Color::white);
    EXPECT_TRUE(marker.contains("Max tile timer value is 300000 (300s)!", Fw::LogWarning));
    EXPECT_EQ(tile->getTimer(), 1500) << "the earlier timer runs on";
    tile->setTimer(300000, Color::white);
    EXPECT_EQ(tile->getTimer(), 300000);
    tile->setTimer(1500, Color::white);

    // The countdown text is written while drawing.
    record(DrawPoolType::MAP, [&] { tile->drawTexts(Point(10, 10)); });
    EXPECT_EQ(tile->getTimerText(), "1.5");
    // 51 ms after the timer was set, 1500 - 51 = 1449 ms remain. The text follows only with the
    // next drawing.
    drawrecording::setMillis(200'051);
    record(DrawPoolType::MAP, [&] { tile->drawTexts(Point(10, 10)); });
    EXPECT_EQ(tile->getTimer(), 1449);
    EXPECT_EQ(tile->getTimerText(), "1.4");

    // Cleaning the square takes it off the list, after a server beat.
    tile->clean();
    drawrecording::setMillis(200'051 + g_game.getServerBeat() + 1);
    g_dispatcher.poll();
    EXPECT_TRUE(panel->view->getTilesWithText().empty());
    // The client is global and would otherwise keep this test's panel.
    g_client.clearMapPanel();
}

} // namespace

namespace {

TEST_F(TileDrawTest, ScriptsSetTextTimerAndFill)
{
    clientbindings::registerMapTable();
    clientbindings::registerTileDrawFunctions();
    const TilePtr tile = g_map.getOrCreateTile(Position(100, 100, 7));
    tile->addThing(world::WorldTest::item(Ground), -1);
    // The tile and its ground were made in C++, so the script only has to look the square up. It
    // returns two values, the text first.
    g_lua.loadBuffer(R"(
        local tile = g_map.getTile({x = 100, y = 100, z = 7})
        tile:setText("here", "#ff0000")
        tile:setTimer(2000, "white")
        tile:setFill("#00000000")
        return tile:getText(), tile:getTimer()
    )", "=test");
    g_lua.protectedCall(0, 2);
    // Results are popped from the top of the stack, so the last returned value, the timer, comes
    // first. It is still the full 2000 because the test clock has not moved.
    EXPECT_EQ(g_lua.popValue<int>(), 2000);
    EXPECT_EQ(g_lua.popValue<std::string>(), "here");
    EXPECT_EQ(tile->getFill().rgba(), 0u) << "a packed 0 switches the fill off";
}

} // namespace

namespace {

// A particle effect attached to a square is drawn with the square, at its point
// and after its things, like those of an item.
TEST_F(TileDrawTest, ParticlesAttachedToASquareAreDrawnAtItsPoint)
{
    const TilePtr tile = put(pos, {Ground});
    // The effect holds a system and the system a single particle, put together by hand so that its
    // colour and rectangle are known.
    auto effect = std::make_shared<ParticleEffect>();
    auto system = std::make_shared<ParticleSystem>();
    auto particle = std::make_shared<Particle>();
    particle->rect = Rect(0, 0, 4, 4);
    particle->color = Color(255, 0, 0, 255);
    system->addParticle(particle);
    effect->addSystem(system);
    tile->attachParticleEffect(effect, "sparks");

    struct Seen
    {
        uint32_t rgba;
        float tx, ty;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    const auto out = drawn([&] {
        tile->draw(info, Point(64, 32), DrawFlags::DrawThings);
        // Only objects that have coordinates and no texture are taken. Elements 6 and 7 of the
        // transform are its translation, which must be the tile's point, (64, 32).
        for (const auto& object : g_drawPools.getCurrentPool()->getObjects(DrawOrder::FIRST))
            if (object.coords && !object.state.texture)
                seen.push_back({object.state.color.rgba(), object.state.transform[6], object.state.transform[7]});
    });
    // Particles don't go through the frame hook, so the ground is the only logged entry.
    ASSERT_EQ(out.size(), 1u) << "the ground";
    EXPECT_EQ(seen, (std::vector<Seen>{{Color(255, 0, 0, 255).rgba(), 64.0f, 32.0f}}));
}

} // namespace
