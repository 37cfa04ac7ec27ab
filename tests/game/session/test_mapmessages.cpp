// Map messages: map areas with skips across tiles and floors, floor order and
// offsets, moves, tile changes, creature moves, floor changes, light, aware range,
// walk refusals and delays, and map marks.
#include <sstream>

#include "core/qxmldocument.h"
#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/map/lightview.h"
#include "game/map/mapview.h"
#include "game/map/tile.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/parserharness.h"
#include "game/things/creature.h"
#include "game/things/item.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// How recorded events print the local player. It appears as an argument of g_game events and, in
// CancelWalkAndWalkWait, as the receiver in front of the event name.
const std::string P = "LocalPlayer#268435457";

// Every test starts from centre (100, 100, 7), version 860 and an aware range of one square to
// each side. A floor therefore has 9 squares, and with no floor offset the first one read is (99,
// 99). The expected coordinates below are derived from these numbers, so changing the centre or
// the range shifts them.
class MapMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        g_map.setCentralPosition(Position(100, 100, 7));
        configureSmall(860);
    }
    void TearDown() override
    {
        // The underground floor lives in the global game configuration, which outlives the test.
        // FloorChangesReadTheirFloorsWithTheirOffsets sets it to 8, so it is put back to 2 for
        // whichever test runs next.
        setUndergroundFloor(2);
        ParserTest::TearDown();
    }

    // A 3 x 3 aware area keeps the messages short.
    void configureSmall(uint16_t version, std::initializer_list<size_t> features = {})
    {
        configure(version, features);
        // Set after configure, so the small range holds whatever configure does to the map. Tests
        // that switch version or features come through here again rather than calling configure
        // alone, unless they read no map squares afterwards.
        g_map.setAwareRange({1, 1, 1, 1});
    }

    // Goes through the setup loader with a three-line document instead of setting a field. The
    // nesting is expressed by the indentation, so the spaces inside the string matter.
    static void setUndergroundFloor(int floor)
    {
        std::istringstream in("game\n  map\n    underground-floor: " + std::to_string(floor) + "\n");
        g_gameConfig.applySetup(*QXMLDocument::parse(in, "setup"));
    }

    // The ids of the things on a square in stack order: item ids for items, creature ids for
    // creatures. A square without a tile and a tile without things both give an empty list, so an
    // empty result does not tell the two apart.
    static std::vector<uint32_t> ids(const Position& pos)
    {
        std::vector<uint32_t> out;
        if (const TilePtr& tile = g_map.getTile(pos)) {
            for (const auto& thing : tile->getThings())
                out.push_back(thing->getId());
        }
        return out;
    }

    // One coin on the first square of each floor, the floor's other 8 skipped.
    static Bytes coinPerFloor(int floors)
    {
        M m;
        for (int i = 0; i < floors; ++i)
            m.item(items::Coin).end(8);
        return m;
    }

    // Keeps the events whose text starts with "g_game." in their recorded order, dropping events
    // of other receivers such as creatures. Searching backwards from position 0 can match at the
    // very start alone, which makes it a prefix test.
    static std::vector<std::string> gameEvents(const std::vector<std::string>& all)
    {
        std::vector<std::string> out;
        for (const auto& e : all) {
            if (e.rfind("g_game.", 0) == 0)
                out.push_back(e);
        }
        return out;
    }
};

TEST_F(MapMessages, DescriptionFillsTilesWithSkipsAcrossTilesAndFloors)
{
    // A starting square far from the area, so the old position in the teleport event cannot be
    // confused with the centre or with the square the player is read on.
    player()->setPosition(Position(50, 50, 7));
    CreatureFields me;
    me.id = PlayerId;
    me.kind = 0;
    me.name = PlayerName;
    CreatureFields rat;
    M m;
    m.u8(0x64).pos(100, 100, 7);
    // Floor 7, columns then rows from (99, 99).
    m.item(items::Ground).creature(me).end();      // (99, 99)
    m.item(items::Coin).item(items::Gold, 5).end(); // (99, 100)
    m.end(3);                                       // (99, 101), skips (100, 99..101)
    m.item(items::Ground).creature(rat).end();      // (101, 99)
    m.item(items::Wall).end();                      // (101, 100)
    m.end(2);                                       // (101, 101), skips two squares of floor 6
    // Floor 6 (offset 1, from (100, 100)): its third square, then everything left.
    m.item(items::Wall).end(255);
    // The squares add up. Floor 7 takes 1 + 1 + (1 + 3) + 1 + 1 + 1 = 9, and the last of these
    // skips two more on floor 6. Its third square gets the wall, which leaves 6 there and 6 * 9 =
    // 54 on floors 5 to 0. That is 60 in total, so one skip of 255 covers them.
    const ParseResult result = parse(m);
    EXPECT_TRUE(exactlyConsumed(result, 0x64)) << join(result.warnings);

    EXPECT_EQ(ids({99, 99, 7}), (std::vector<uint32_t>{items::Ground, PlayerId}));
    EXPECT_EQ(ids({99, 100, 7}).size(), 2u);
    EXPECT_TRUE(ids({100, 100, 7}).empty());
    EXPECT_EQ(ids({101, 99, 7}), (std::vector<uint32_t>{items::Ground, rat.id}));
    EXPECT_EQ(ids({101, 100, 7}), std::vector<uint32_t>{items::Wall});
    EXPECT_EQ(ids({100, 102, 6}), std::vector<uint32_t>{items::Wall});
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
    // The player ends on the square its creature was read on, not on the centre, although the
    // teleport event below names the centre as its target.
    EXPECT_EQ(player()->getPosition(), Position(99, 99, 7));
    EXPECT_NE(g_map.getCreatureById(rat.id), nullptr);

    // The teleport at once, the two posted events after the message.
    EXPECT_EQ(join(gameEvents(result.events)),
              "g_game.onTeleport(" + P + ", pos(100,100,7), pos(50,50,7))\ng_game.onMapKnown()\n"
                                         "g_game.onMapDescription()");
    // The first description marks the map as known. Tests about later messages set this flag
    // themselves, which keeps onMapKnown out of their expected events.
    EXPECT_TRUE(protocol()->isMapKnown());
}

TEST_F(MapMessages, LaterDescriptionsMoveTheCentreButNotThePlayer)
{
    protocol()->setMapKnown(true);
    placeCreature(player(), PlayerId, Position(100, 100, 7));
    g_map.setCentralPosition(Position(100, 100, 7));
    // The new area still holds the player's square (its second), with the player.
    CreatureFields me;
    me.marker = 0x62;
    me.id = PlayerId;
    // Around the new centre (101, 100) the columns run from 100 to 102 and the rows from 99 to
    // 101. The first square is (100, 99), left empty by end(), and the second is (100, 100), where
    // the player already stands.
    const ParseResult result =
        parse(M().u8(0x64).pos(101, 100, 7).end().item(items::Ground).creature(me).end(255));
    EXPECT_TRUE(exactlyConsumed(result, 0x64));
    EXPECT_EQ(player()->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 100, 7));
    // The event takes its target from the new centre and its origin from the player's square, so
    // it reports a teleport even though the player's position stays the same.
    EXPECT_EQ(join(gameEvents(result.events)),
              "g_game.onTeleport(" + P + ", pos(101,100,7), pos(100,100,7))\ng_game.onMapDescription()");
}

TEST_F(MapMessages, FloorOrderAndOffsetsOfAnArea)
{
    // (central z, floors in reading order)
    const std::pair<int, std::vector<int>> cases[] = {
        {7, {7, 6, 5, 4, 3, 2, 1, 0}}, {5, {7, 6, 5, 4, 3, 2, 1, 0}}, {8, {6, 7, 8, 9, 10}}, {14, {12, 13, 14, 15}},
        // Beyond the highest floor the range is empty: nothing is read (no endless loop).
        {16, {14, 15}}, {200, {}}};
    // Up to z 7 the floors are read from 7 down to 0. Below ground they run from z - 2 to z + 2,
    // cut at 15, in rising order: z 14 gives 12 to 15, z 16 gives 14 and 15, and z 200 would start
    // at 198 and gives none.
    for (const auto& [z, floors] : cases) {
        SCOPED_TRACE(z);
        configureSmall(860);
        protocol()->setMapKnown(true);
        M m;
        m.u8(0x64).pos(100, 100, static_cast<uint8_t>(z));
        // One thing and a skip of 8 fill the 9 squares of a floor exactly, so the next floor's
        // thing lands on that floor's first square. A wrong floor count would leave bytes over or
        // run past the end.
        for (size_t i = 0; i < floors.size(); ++i)
            m.item(static_cast<uint16_t>(items::Ground + (i == 0 ? 0 : 1))).end(8);
        EXPECT_TRUE(exactlyConsumed(parse(m), 0x64));
        for (size_t i = 0; i < floors.size(); ++i) {
            // A floor is shifted in x and y by the central z minus its own z. For z 8, floor 6
            // starts at (101, 101) and floor 10 at (97, 97).
            const int offset = z - floors[i];
            const Position first(99 + offset, 99 + offset, static_cast<uint8_t>(floors[i]));
            EXPECT_EQ(ids(first).size(), 1u) << "floor " << floors[i];
        }
    }
}

TEST_F(MapMessages, AFloorOfItsOwnAndTheCentralFloor)
{
    protocol()->setMapKnown(true);
    g_map.setCentralPosition(Position(100, 100, 7));
    // Another floor: only that floor, no centre change, no events.
    ParseResult result = parse(M().u8(0x4B).pos(100, 100, 7).u8(5).item(items::Coin).end(8));
    EXPECT_TRUE(exactlyConsumed(result, 0x4B));
    // Floor 5 seen from z 7 has offset 2, so its first square is (99 + 2, 99 + 2).
    EXPECT_EQ(ids({101, 101, 5}).size(), 1u);
    EXPECT_TRUE(gameEvents(result.events).empty()) << join(result.events);

    // The central floor: new centre and the events of a description.
    configureSmall(860);
    // With the map unknown again, this message has to behave like a first description: the player
    // is moved and onMapKnown is sent.
    protocol()->setMapKnown(false);
    player()->setPosition(Position(10, 10, 7));
    result = parse(M().u8(0x4B).pos(120, 120, 7).u8(7).item(items::Coin).end(8));
    EXPECT_TRUE(exactlyConsumed(result, 0x4B));
    EXPECT_EQ(g_map.getCentralPosition(), Position(120, 120, 7));
    // No creature comes with this floor, so the player's position is the centre itself, unlike in
    // the first test, where the square it was read on decides.
    EXPECT_EQ(player()->getPosition(), Position(120, 120, 7));
    EXPECT_EQ(ids({119, 119, 7}).size(), 1u);
    EXPECT_EQ(join(gameEvents(result.events)), "g_game.onTeleport(" + P +
                                                   ", pos(120,120,7), pos(10,10,7))\ng_game.onMapKnown()\n"
                                                   "g_game.onMapDescription()");
}

TEST_F(MapMessages, MovesReadOneStripAndChainWithoutFeature31)
{
    protocol()->setMapKnown(true);
    // Each strip: its first square gets a coin, the rest of the strip is skipped.
    const auto strip = [](uint8_t opcode) { return M().u8(opcode).item(items::Coin).end(255); };
    // Opcode, the centre after the move, and the first square of the strip that comes into view.
    // Moving north puts the centre at (100, 99), and the new row is y 98 starting at x 99, hence
    // (99, 98).
    const std::tuple<uint8_t, Position, Position> moves[] = {
        {0x65, {100, 99, 7}, {99, 98, 7}},
        {0x66, {101, 100, 7}, {102, 99, 7}},
        {0x67, {100, 101, 7}, {99, 102, 7}},
        {0x68, {99, 100, 7}, {98, 99, 7}},
    };
    for (const auto& [opcode, centre, first] : moves) {
        SCOPED_TRACE(int(opcode));
        // A move shifts the centre, so it is put back before each opcode; otherwise the expected
        // squares would depend on the order of the rows.
        g_map.setCentralPosition(Position(100, 100, 7));
        EXPECT_TRUE(exactlyConsumed(parse(strip(opcode)), opcode));
        EXPECT_EQ(g_map.getCentralPosition(), centre);
        EXPECT_EQ(ids(first), std::vector<uint32_t>{items::Coin});
    }

    // North then east in one message: the second starts from the first's centre.
    g_map.setCentralPosition(Position(100, 100, 7));
    // The first strip leaves the centre at (100, 99), so the step east ends at (101, 99) and its
    // column is x 102 from y 98. The check below names 0x66 because that is the last opcode of the
    // message.
    const ParseResult result = parse(M().raw(strip(0x65)).u8(0x66).item(items::Wall).end(255));
    EXPECT_TRUE(exactlyConsumed(result, 0x66));
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 99, 7));
    EXPECT_EQ(ids({102, 98, 7}), std::vector<uint32_t>{items::Wall});

    // With feature 31 each names its old centre.
    configureSmall(860, {31});
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x67).pos(50, 50, 7).item(items::Coin).end(255)), 0x67));
    // The centre comes from the position in the message, not from the map: (50, 50) moved south is
    // (50, 51), and the new row is y 52 from x 49.
    EXPECT_EQ(g_map.getCentralPosition(), Position(50, 51, 7));
    EXPECT_EQ(ids({49, 52, 7}), std::vector<uint32_t>{items::Coin});
}

TEST_F(MapMessages, TileChangesAndTheirErrors)
{
    // Two things on the tile, so the update below has to drop both and not just the first.
    g_map.addThing(Item::create(items::Ground), Position(100, 100, 7), -1);
    g_map.addThing(Item::create(items::Coin), Position(100, 100, 7), -1);

    // Update: the tile's stack replaced.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x69).pos(100, 100, 7).item(items::Wall).end()), 0x69));
    EXPECT_EQ(ids({100, 100, 7}), std::vector<uint32_t>{items::Wall});

    // Add by priority, or at a stack position with feature 124.
    parse(M().u8(0x6A).pos(100, 100, 7).item(items::Ground));
    // The ground arrives after the wall yet sits below it: without a stack position the kind of
    // thing decides its place, not the order of arrival.
    EXPECT_EQ(ids({100, 100, 7}), (std::vector<uint32_t>{items::Ground, items::Wall}));
    // Switching features keeps the tile's contents; the stack expected next still holds the ground
    // and the wall from before.
    configureSmall(860, {124});
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x6A).pos(100, 100, 7).u8(1).item(items::Coin)), 0x6A));
    EXPECT_EQ(ids({100, 100, 7}), (std::vector<uint32_t>{items::Ground, items::Coin, items::Wall}));

    // Transform in place, remove.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x6B).pos(100, 100, 7).u8(1).item(items::Gold, 3)), 0x6B));
    EXPECT_EQ(ids({100, 100, 7}), (std::vector<uint32_t>{items::Ground, items::Gold, items::Wall}));
    // Stack position 0 is the ground. What lay above moves down, so the gold is at 0 afterwards.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x6C).pos(100, 100, 7).u8(0)), 0x6C));
    EXPECT_EQ(ids({100, 100, 7}), (std::vector<uint32_t>{items::Gold, items::Wall}));

    // Missing things: logged, the message goes on.
    ParseResult result = parse(M().u8(0x6B).pos(1, 1, 7).u8(0).item(items::Coin));
    // The item in the message is read even though there is nothing to transform; left unread, its
    // bytes would be taken for the next opcode.
    EXPECT_TRUE(exactlyConsumed(result, 0x6B));
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseTileTransformThing: no thing", Fw::LogError), 1);
    result = parse(M().u8(0x6C).pos(1, 1, 7).u8(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x6C));
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseTileRemoveThing: no thing", Fw::LogError), 1);
}

TEST_F(MapMessages, CreatureMovesWalkNextDoorAndReappearFarAway)
{
    const auto rat = placeCreature(std::make_shared<Monster>(), 0x40000001, Position(100, 100, 7));
    // A first value of 0xFFFF, where an x coordinate would stand, means the creature is named by
    // its id instead of by position and stack position. The target position follows in both forms.
    ParseResult result = parse(M().u8(0x6D).u16(0xFFFF).u32(0x40000001).pos(101, 100, 7));
    EXPECT_TRUE(exactlyConsumed(result, 0x6D));
    EXPECT_EQ(rat->getPosition(), Position(101, 100, 7));
    EXPECT_EQ(ids({101, 100, 7}), std::vector<uint32_t>{0x40000001});
    // The creature leaves its old tile as soon as the message is parsed, without waiting for the
    // walk to the next square to finish.
    EXPECT_TRUE(ids({100, 100, 7}).empty());

    // By position and stack position.
    result = parse(M().u8(0x6D).pos(101, 100, 7).u8(0).pos(110, 110, 7));
    EXPECT_TRUE(exactlyConsumed(result, 0x6D));
    EXPECT_EQ(rat->getPosition(), Position(110, 110, 7));

    // An item is no creature.
    g_map.addThing(Item::create(items::Coin), Position(90, 90, 7), -1);
    result = parse(M().u8(0x6D).pos(90, 90, 7).u8(0).pos(91, 90, 7));
    EXPECT_TRUE(exactlyConsumed(result, 0x6D));
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseCreatureMove: no creature found to move", Fw::LogError), 1);
}

TEST_F(MapMessages, FloorChangesReadTheirFloorsWithTheirOffsets)
{
    // One floor change: the direction, the old central z, the underground floor to configure, and
    // the floors the message must contain with their shift in x and y. That shift is the old z
    // minus the floor, so going up from 8, floor 5 has 8 - 5 = 3 and its first square is (102,
    // 102).
    struct Case
    {
        bool up;
        int from;
        int undergroundFloor;
        std::vector<std::pair<int, int>> floors; // (floor, offset)
    };
    // A change reads just the floors that come into view. From 8 up to 7 that is 5 to 0, from 9 up
    // to 8 it is 6, and from 8 down to 9 it is 11. From 7 up to 6 there is nothing new, and from
    // 13 down to 14 the next floor would be 16, beyond the last one.
    const Case cases[] = {
        {true, 8, 2, {{5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}, {0, 8}}},
        {true, 9, 2, {{6, 3}}},
        {true, 7, 2, {}},
        {false, 7, 8, {{8, -1}, {9, -2}, {10, -3}}},
        {false, 8, 8, {{11, -3}}},
        {false, 13, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.up ? "up from " : "down from ") << c.from);
        configureSmall(860);
        setUndergroundFloor(c.undergroundFloor);
        g_map.setCentralPosition(Position(100, 100, static_cast<uint8_t>(c.from)));
        M m;
        m.u8(c.up ? 0xBE : 0xBF);
        // For a case without floors the message is the bare opcode, so the check on consumed bytes
        // also shows that nothing more is read.
        for (size_t i = 0; i < c.floors.size(); ++i)
            m.item(items::Coin).end(8);
        const ParseResult result = parse(m);
        EXPECT_TRUE(exactlyConsumed(result, c.up ? 0xBE : 0xBF)) << join(result.warnings);
        for (const auto& [floor, offset] : c.floors)
            EXPECT_EQ(ids(Position(99 + offset, 99 + offset, static_cast<uint8_t>(floor))).size(), 1u) << floor;
        // Going up moves the centre by +1 in x and y, going down by -1. From (100, 100, 8) up
        // leads to (101, 101, 7), which keeps the view lined up with the floor offsets.
        const int z = c.from + (c.up ? -1 : 1);
        const int d = c.up ? 1 : -1;
        const Position centre(100 + d, 100 + d, static_cast<uint8_t>(z));
        EXPECT_EQ(g_map.getCentralPosition(), centre);
        // Both positions in the event carry the new z; the old one keeps just its x and y. Up from
        // 8 gives pos(101,101,7) and pos(100,100,7).
        EXPECT_EQ(join(gameEvents(result.events)), fmt::format("g_game.onTeleport({}, pos({},{},{}), pos(100,100,{}))", P,
                                                   centre.x, centre.y, z, z));
    }
}

TEST_F(MapMessages, AwareRangeLightAndShader)
{
    ParseResult result = parse(M().u8(0x33).u8(15).u8(11));
    EXPECT_TRUE(exactlyConsumed(result, 0x33));
    // The size counts the centre square: 15 = 7 + 1 + 7 across and 11 = 5 + 1 + 5 down.
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{7, 5, 7, 5}));
    EXPECT_EQ(join(result.events), "g_game.onMapChangeAwareRange(15, 11)");
    parse(M().u8(0x33).u8(18).u8(14));
    // An even size cannot be split evenly, and the extra square goes to the later field of each
    // pair: 18 = 8 + 1 + 9 and 14 = 6 + 1 + 7.
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));

    // A known starting light, so the event below has a fixed old value to report after the new
    // one.
    g_map.setLight(Light{0, 215});
    result = parse(M().u8(0x82).u8(40).u8(215));
    EXPECT_TRUE(exactlyConsumed(result, 0x82));
    EXPECT_EQ(join(result.events),
              "g_game.onWorldLightChange({color=215,intensity=40}, {color=215,intensity=0})");
    EXPECT_TRUE(parse(M().u8(0x82).u8(40).u8(215)).events.empty());

    // The map shader goes to the first view of the map, with no fades, once the
    // main thread runs the switch.
    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(g_shaders.registerShader("dark", program));
    // Clears the global shader registry when the test body ends, also when it ends early. Being
    // declared after program, it runs before that pointer is released.
    struct Forget
    {
        ~Forget() { g_shaders.terminate(); }
    } forget;
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x37).str("dark")), 0x37)) << "no view: only read";
    g_mainDispatcher.init();
    const auto first = std::make_shared<MapView>();
    const auto second = std::make_shared<MapView>();
    g_map.addView(first);
    g_map.addView(second);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x37).str("dark")), 0x37));
    // Parsing just queues the switch; the view's shader changes when the main dispatcher is
    // polled, so the checks have to come after this.
    g_mainDispatcher.poll();
    EXPECT_EQ(first->getShader(), program);
    EXPECT_FALSE(first->getNextShader()) << "switched at once";
    EXPECT_FALSE(second->getShader());
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x37).str("")), 0x37));
    g_mainDispatcher.poll();
    EXPECT_FALSE(first->getShader()) << "an empty name takes the shader off";
    // The map is global, so views left in it would still receive light and shaders in later tests.
    g_map.removeView(first);
    g_map.removeView(second);
}

TEST_F(MapMessages, CancelWalkAndWalkWait)
{
    // A step the server shows (no pre-walk) goes on; the player turns and is locked.
    startWalking(player());
    ParseResult result = parse(M().u8(0xB5).u8(3));
    EXPECT_TRUE(exactlyConsumed(result, 0xB5));
    EXPECT_EQ(join(result.events), P + ":onCancelWalk(3)");
    EXPECT_EQ(player()->getDirection(), Vel::West);
    EXPECT_TRUE(player()->isWalking());
    // The lock is a point in time, not a duration. Cancelling locks for 250 ms from now, and as
    // the clock is not negative, 250 is the lowest value possible.
    const int64_t lockAfterCancel = player()->getWalkLockExpiration();
    EXPECT_GE(lockAfterCancel, 250);

    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0xB6).u16(1000)), 0xB6));
    const int64_t lock = player()->getWalkLockExpiration();
    // If the cancel came at time t, its lock ends at t + 250. The wait comes at t or later and
    // ends at t + 1000 at the earliest, hence a difference of at least 750.
    EXPECT_GE(lock, lockAfterCancel + 750);
    parse(M().u8(0xB6).u16(10));
    EXPECT_EQ(player()->getWalkLockExpiration(), lock) << "a shorter wait never shortens the lock";
}

TEST_F(MapMessages, MapMarks)
{
    // Without feature 38 the mark is added. With it a last byte decides: 1 removes the mark and 0
    // adds it. In the version 1200 row a subtype byte comes before the position, and 0 there is an
    // ordinary mark.
    expectCases({
        {860, {}, M().u8(0xDD).pos(1, 2, 7).u8(3).str("cave"), {"g_game.onAddAutomapFlag(pos(1,2,7), 3, \"cave\")"}},
        {860, {38}, M().u8(0xDD).pos(1, 2, 7).u8(3).str("cave").u8(1),
         {"g_game.onRemoveAutomapFlag(pos(1,2,7), 3, \"cave\")"}},
        {1200, {38}, M().u8(0xDD).u8(0).pos(1, 2, 7).u8(3).str("").u8(0),
         {"g_game.onAddAutomapFlag(pos(1,2,7), 3, \"\")"}},
    });
    configure(1200);
    parse(M().u8(0xDD).u8(2).pos(1, 2, 7));
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype 2",
                               Fw::LogError),
              1);
}

TEST_F(MapMessages, TileLimitsAndTheLeadingValue)
{
    // With feature 13 a non-empty tile starts with a value that is no thing.
    configureSmall(860, {13});
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x69).pos(100, 100, 7).u16(0).item(items::Coin).end()), 0x69));
    EXPECT_EQ(ids({100, 100, 7}), std::vector<uint32_t>{items::Coin});

    // The 12th thing is logged and still handed to the map (whose tile keeps its
    // own limit of 10 + 1).
    configureSmall(860);
    M many;
    many.u8(0x69).pos(100, 100, 7);
    for (int i = 0; i < 12; ++i)
        many.item(items::Coin);
    many.end();
    EXPECT_TRUE(exactlyConsumed(parse(many), 0x69));
    // Of the 12 coins read, the tile keeps 11. The message is still consumed to its end, so the
    // limit costs things but not the reading position.
    EXPECT_EQ(ids({100, 100, 7}).size(), 11u);
    EXPECT_EQ(m_parseLog.count("too many things, pos=", Fw::LogError), 1);

    // 256 entries end the tile without a terminator.
    M full;
    full.u8(0x69).pos(100, 100, 7);
    for (int i = 0; i < 256; ++i)
        full.item(items::Coin);
    EXPECT_TRUE(exactlyConsumed(parse(full), 0x69));

    // A thing id of 0 fails the message.
    parse(M().u8(0x69).pos(100, 100, 7).u16(0), false);
    // The same two zero bytes passed above with feature 13, where they were the leading value.
    // Without the feature they are read as a thing id.
    EXPECT_EQ(m_parseLog.count("ProtocolGame::getThing: invalid thing id", Fw::LogError), 1);
}

} // namespace

namespace {

// The world light reaches every view at once, also when it did not change (no
// event then); the map shader goes to the first view.
TEST_F(MapMessages, WorldLightAndShaderReachTheViews)
{
    const auto first = std::make_shared<MapView>();
    const auto second = std::make_shared<MapView>();
    g_map.addView(first);
    g_map.addView(second);
    // Setting the light on the map does not reach the views by itself, so both are updated by hand
    // to start out dark. Without this the first message could not show that it made them bright.
    g_map.setLight(Light{0, 215});
    first->updateLight();
    second->updateLight();
    ASSERT_TRUE(first->getLightView()->isDark());

    // Intensity 255 counts as day and 40 as dark, so the two messages take the views from dark to
    // bright and back.
    parse(M().u8(0x82).u8(255).u8(215));
    EXPECT_FALSE(first->getLightView()->isDark()) << "day at once, no camera move";
    EXPECT_FALSE(second->getLightView()->isDark());
    parse(M().u8(0x82).u8(40).u8(215));
    EXPECT_TRUE(second->getLightView()->isDark());
    g_map.setLight(Light{255, 215}); // behind the views' back
    const ParseResult same = parse(M().u8(0x82).u8(255).u8(215));
    EXPECT_TRUE(same.events.empty());
    // The views were still dark from intensity 40, while the map already held 255. The message
    // therefore changes nothing on the map and sends no event, yet the view turns bright, which
    // shows that the refresh does not depend on a change.
    EXPECT_FALSE(first->getLightView()->isDark());

    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(g_shaders.registerShader("dark", program));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x37).str("dark")), 0x37));
    g_mainDispatcher.poll();
    EXPECT_EQ(first->getShader(), program);
    EXPECT_EQ(second->getShader(), nullptr);
    // The shader registry and the map are global, so the shader and both views are taken out
    // before the next test.
    g_shaders.terminate();
    g_map.removeView(first);
    g_map.removeView(second);
}

} // namespace
