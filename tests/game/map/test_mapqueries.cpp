// The map's read-only queries (spectators by rectangle, floors and pattern; sight;
// items by id; minimap colour) and the two searches beside findPath: the flood of
// every path and the search on the thread pool.
#include <chrono>
#include <climits>
#include <thread>

#include "bindings/clientbindings.h"
#include "game/map/minimap.h"
#include "core/stdext/string.h"
#include "core/threadpool.h"
#include "support/logmarker.h"
#include "worldfixture.h"

namespace {

using namespace world;
using Path = std::vector<Vel::Direction>;
using Ids = std::vector<uint32_t>;

class MapQueriesTest : public WorldTest
{
protected:
    void TearDown() override
    {
        g_minimap.clean();
        WorldTest::TearDown();
    }
    void ground(int x0, int y0, int x1, int y1, uint8_t z = 7)
    {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                g_map.addThing(item(Ground), Position(x, y, z));
    }
    CreaturePtr creatureAt(uint32_t id, const Position& pos)
    {
        auto creature = std::make_shared<Creature>(id);
        g_map.addThing(creature, pos);
        return creature;
    }
    static Ids ids(const std::vector<CreaturePtr>& creatures)
    {
        Ids out;
        for (const auto& creature : creatures)
            out.push_back(creature->getId());
        return out;
    }
    // Polls the logic thread's dispatcher until the search answers.
    PathFindResultPtr searchAsync(const Position& start, const Position& goal)
    {
        PathFindResultPtr result;
        int calls = 0;
        const auto logicThread = std::this_thread::get_id();
        g_map.findPathAsync(start, goal, [&](const PathFindResultPtr& r) {
            EXPECT_EQ(std::this_thread::get_id(), logicThread);
            result = r;
            ++calls;
        });
        EXPECT_EQ(calls, 0) << "the answer comes through the dispatcher";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!result && std::chrono::steady_clock::now() < deadline) {
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        g_threadPool->waitForTasks();
        g_dispatcher.poll();
        EXPECT_EQ(calls, 1);
        return result;
    }
};

TEST_F(MapQueriesTest, SpectatorsByRectangleAndFloors)
{
    // Floors 0..7 around (100, 100), one creature each, listed from floor 0 up
    // whatever floor the centre passed in is on.
    for (uint8_t z = 0; z <= 7; ++z)
        creatureAt(z + 1, Position(100 + z % 2, 100, z));
    creatureAt(20, Position(99, 101, 7)); // row 101 after row 100
    creatureAt(21, Position(101, 99, 7)); // row 99 first
    EXPECT_EQ(ids(g_map.getSpectators(Position(100, 100, 7), true)), (Ids{1, 2, 3, 4, 5, 6, 7, 21, 8, 20}));
    EXPECT_EQ(ids(g_map.getSpectators(Position(100, 100, 3), true)), (Ids{1, 2, 3, 4, 5, 6, 7, 21, 8, 20}));
    EXPECT_EQ(ids(g_map.getSpectators(Position(100, 100, 7), false)), (Ids{21, 8, 20}));
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 7), false, 0, 0)), Ids{});
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(101, 100, 7), false, 0, 0)), Ids{8});
    // Asymmetric rectangle: one column to the left, none to the right.
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), false, 1, 0, 1, 1)), (Ids{20}));

    // Two creatures on one square come from the top of the stack down; a creature
    // listed by two squares (walking between them) comes once.
    auto walker = creatureAt(30, Position(104, 104, 7));
    creatureAt(31, Position(104, 104, 7));
    g_map.getOrCreateTile(Position(105, 104, 7))->addThing(walker, -1);
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(Position(104, 104, 7), false, 0, 1, 0, 0)), (Ids{31, 30}));

    // Underground the floors are the central floor and two either side.
    g_map.setCentralPosition(Position(100, 100, 10));
    for (uint8_t z = 7; z <= 13; ++z)
        creatureAt(100 + z, Position(100, 100, z));
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 3), true, 1, 1)), (Ids{108, 109, 110, 111, 112}));
}

TEST_F(MapQueriesTest, RectanglesPastTheMapEdgeFindNothingThereAndDoNotOverflow)
{
    creatureAt(1, Position(0, 0, 7));
    creatureAt(2, Position(65534, 65534, 7));
    creatureAt(3, Position(5, 65534, 7));
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(0, 0, 7), false, 3, 3)), Ids{1});
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(65534, 65534, 7), false, 3, 3)), Ids{2});
    // The whole map at once: every range as large as an int goes, in row order,
    // and returns at once.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(Position(100, 100, 7), false, INT_MAX, INT_MAX)), (Ids{1, 3, 2}));
    EXPECT_EQ(ids(g_map.getSpectatorsInRangeEx(Position(100, 100, 7), false, INT_MIN + 1, INT_MAX, 0, 0)), Ids{});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(MapQueriesTest, SpectatorsByPattern)
{
    const Position c(100, 100, 7);
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
            creatureAt(static_cast<uint32_t>(1000 + (dy + 2) * 10 + (dx + 2)), Position(c.x + dx, c.y + dy, 7));
    // Ids 1000 + row * 10 + column of the 5 x 5 square around c (c is 1022).
    const struct
    {
        const char* pattern;
        Vel::Direction direction;
        Ids ids;
        const char* error;
    } cases[] = {
        {"111\n111\n111", Vel::North, {1011, 1012, 1013, 1021, 1022, 1023, 1031, 1032, 1033}, nullptr},
        {"111\r\n010\r\n+-+", Vel::North, {1011, 1012, 1013, 1022, 1031, 1033}, nullptr},
        {"0N0\nW1E\n0S0", Vel::North, {1012, 1022}, nullptr},
        {"0n0\nw1e\n0s0", Vel::West, {1021, 1022}, nullptr},
        {"1", Vel::North, {1022}, nullptr},
        {"11\n11", Vel::North, {},
         "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 2 width: 2)"},
        {"", Vel::North, {},
         "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 0 width: 0)"},
        {"111\n11", Vel::North, {}, "Invalid pattern for getSpectatorsByPattern: 111\n11"},
        // A row of one cell cannot end: the first line feed is ignored.
        {"1\n1\n1", Vel::North, {}, "Invalid pattern for getSpectatorsByPattern: 1\n1\n1"},
    };
    testsupport::LogMarker log;
    for (const auto& k : cases) {
        log.mark();
        EXPECT_EQ(ids(g_map.getSpectatorsByPattern(c, k.pattern, k.direction)), k.ids) << k.pattern;
        const auto errors = log.lines(Fw::LogError);
        if (k.error) {
            EXPECT_EQ(errors, std::vector<std::string>{k.error}) << k.pattern;
        } else {
            EXPECT_TRUE(errors.empty()) << k.pattern;
        }
    }
}

TEST_F(MapQueriesTest, LookAndSightLines)
{
    ground(95, 95, 105, 105);
    g_map.addThing(item(Wall), Position(102, 100, 7));
    EXPECT_TRUE(g_map.isLookPossible(Position(100, 100, 7)));
    EXPECT_FALSE(g_map.isLookPossible(Position(102, 100, 7)));
    EXPECT_FALSE(g_map.isLookPossible(Position(90, 90, 7))) << "no tile";

    const Position wall(102, 100, 7);
    EXPECT_TRUE(g_map.isSightClear(wall, wall));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(104, 100, 7)));
    EXPECT_TRUE(g_map.isSightClear(Position(100, 101, 7), Position(104, 101, 7)));
    EXPECT_TRUE(g_map.isSightClear(wall, Position(104, 100, 7))) << "the start square does not count";
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), wall)) << "the target square does";

    // Between floors the squares above the target must be empty.
    EXPECT_TRUE(g_map.isSightClear(Position(100, 100, 6), Position(100, 100, 7))) << "no tile above";
    g_map.addThing(item(Coin), Position(100, 100, 6));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 6), Position(100, 100, 7)));
    EXPECT_FALSE(g_map.isSightClear(Position(100, 100, 7), Position(100, 100, 6))) << "the higher floor starts";

    // Far apart the line's products pass 32 bits (40000 x 65000): the walk must
    // still follow the line (x - 1000 = 1.6 (y - 500)), meet a wall on it and miss
    // one beside it.
    const Position s(1000, 500, 7);
    const Position t(65000, 40500, 7);
    g_map.addThing(item(Wall), Position(33001, 20500, 7));
    EXPECT_TRUE(g_map.isSightClear(s, t));
    g_map.addThing(item(Wall), Position(33000, 20500, 7));
    EXPECT_FALSE(g_map.isSightClear(s, t));
    EXPECT_FALSE(g_map.isSightClear(t, s));
}

TEST_F(MapQueriesTest, ItemsByIdCountEveryMatch)
{
    for (int x = 0; x < 5; ++x)
        g_map.addThing(item(Coin), Position(100 + x, 100, 7));
    EXPECT_EQ(g_map.findItemsById(Coin, 3).size(), 3u);
    EXPECT_EQ(g_map.findItemsById(Coin, 0).size(), 1u) << "max 0 stops at the first";
    g_map.addThing(item(Coin), Position(110, 100, 6));
    g_map.addThing(item(Coin), Position(110, 100, 6));
    // Floor 6 comes first: its two coins use two of the count, one entry.
    const auto found = g_map.findItemsById(Coin, 2);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.begin()->first, Position(110, 100, 6));
    EXPECT_EQ(g_map.findItemsById(Coin, 100).size(), 6u);
    EXPECT_TRUE(g_map.findItemsById(Wall, 100).empty());
}

TEST_F(MapQueriesTest, MinimapColourPrefersTheTile)
{
    g_map.addThing(item(Ground), Position(100, 100, 7));
    g_map.addThing(item(Coin), Position(101, 100, 7));
    g_minimap.getBlock(Position(101, 100, 7))->tile(101 % 64, 100 % 64) = {MinimapTileWasSeen, 77, 10};
    g_minimap.getBlock(Position(120, 100, 7))->tile(120 % 64, 100 % 64) = {MinimapTileWasSeen, 88, 10};
    EXPECT_EQ(g_map.getMinimapColor(Position(100, 100, 7)), 12);
    EXPECT_EQ(g_map.getMinimapColor(Position(101, 100, 7)), 255) << "a tile without colour, not the minimap's";
    EXPECT_EQ(g_map.getMinimapColor(Position(120, 100, 7)), 88);
    EXPECT_EQ(g_map.getMinimapColor(Position(121, 100, 7)), 255);
}

TEST_F(MapQueriesTest, EveryPathFloodsWithItsOptions)
{
    ground(95, 95, 105, 105);
    const Position s(100, 100, 7);
    const auto start = g_map.findEveryPath(s, 0, {});
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start.at("100,100,7"), std::make_tuple(0, 0, -1, std::string()));

    // One step: the 8 neighbours, straight ones at the ground speed, diagonal
    // ones at three times it.
    const auto one = g_map.findEveryPath(s, 1, {});
    EXPECT_EQ(one.size(), 9u);
    EXPECT_EQ(one.at("101,100,7"), std::make_tuple(150, 1, int(Vel::East), std::string("100,100,7")));
    EXPECT_EQ(one.at("101,101,7"), std::make_tuple(450, 1, int(Vel::SouthEast), std::string("100,100,7")));
    EXPECT_EQ(g_map.findEveryPath(s, 1, {{"ignoreCost", "1"}}).at("101,101,7"),
              std::make_tuple(1, 1, int(Vel::SouthEast), std::string("100,100,7")));
    EXPECT_EQ(g_map.findEveryPath(s, 1, {{"ignoreCost", "0"}}).at("101,101,7"),
              std::make_tuple(450, 1, int(Vel::SouthEast), std::string("100,100,7")))
        << "\"0\" is off";

    // A destination ends the flood when taken; a margin goes up to 4 steps on.
    const auto dest = g_map.findEveryPath(s, 10, {{"destination", "102,100,7"}});
    EXPECT_TRUE(dest.contains("102,100,7"));
    EXPECT_FALSE(dest.contains("104,100,7"));
    const auto margin = g_map.findEveryPath(s, 10, {{"destination", "102,100,7"}, {"marginMin", "0"}});
    EXPECT_TRUE(margin.contains("105,100,7"));
    EXPECT_EQ(std::get<1>(margin.at("105,100,7")), 5);
    for (const auto& [key, value] : margin)
        EXPECT_LE(std::get<1>(value), 6) << key;

    // A creature's square: refused, or the end of a path costing 100 more.
    creatureAt(7, Position(101, 100, 7));
    EXPECT_FALSE(g_map.findEveryPath(s, 1, {}).contains("101,100,7"));
    const auto last = g_map.findEveryPath(s, 1, {{"ignoreLastCreature", "false"}});
    EXPECT_EQ(last.at("101,100,7"), std::make_tuple(100, 1, int(Vel::East), std::string("100,100,7")));
    for (const auto& [key, value] : g_map.findEveryPath(s, 2, {{"ignoreLastCreature", "1"}}))
        EXPECT_NE(std::get<3>(value), "101,100,7") << key << ": nothing is entered through the creature";
    EXPECT_TRUE(g_map.findEveryPath(s, 1, {{"ignoreCreatures", "1"}}).contains("101,100,7"));

    // Walls, distance limit and unseen squares.
    g_map.addThing(item(Wall), Position(99, 100, 7));
    EXPECT_FALSE(g_map.findEveryPath(s, 1, {}).contains("99,100,7"));
    EXPECT_TRUE(g_map.findEveryPath(s, 1, {{"ignoreNonWalkable", "1"}}).contains("99,100,7"));
    const auto near = g_map.findEveryPath(s, 5, {{"maxDistanceFrom", "100,100,7,2"}});
    for (const auto& [key, value] : near) {
        const auto xyz = stdext::split<int>(key, ",");
        EXPECT_LE((xyz[0] - 100) * (xyz[0] - 100) + (xyz[1] - 100) * (xyz[1] - 100), 4) << key;
    }
    const Position edge(105, 100, 7);
    EXPECT_FALSE(g_map.findEveryPath(edge, 1, {}).contains("106,100,7")) << "inside the range without a tile";
    EXPECT_FALSE(g_map.findEveryPath(Position(109, 100, 7), 1, {}).contains("110,100,7"));
    g_map.addThing(item(Ground), Position(109, 100, 7));
    EXPECT_TRUE(g_map.findEveryPath(Position(109, 100, 7), 1, {{"allowUnseen", "1"}}).contains("110,100,7"));
    EXPECT_FALSE(
        g_map.findEveryPath(Position(109, 100, 7), 1, {{"allowUnseen", "1"}, {"allowOnlyVisibleTiles", "1"}})
            .contains("110,100,7"))
        << "outside the range counts as no tile";
}

TEST_F(MapQueriesTest, AsyncSearchOnThePool)
{
    ground(95, 95, 105, 105);
    const Position s(100, 100, 7);

    const auto same = searchAsync(s, s);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, Vel::PathFindResultSamePosition);
    const auto other = searchAsync(s, Position(101, 100, 6));
    EXPECT_EQ(other->status, Vel::PathFindResultNoWay) << "another floor is no way, not 2";
    EXPECT_EQ(other->start, s);
    EXPECT_EQ(other->destination, Position(101, 100, 6));

    // A wall across x 102 with a gap at y 104; the search never enters a wall.
    for (int y = 95; y <= 103; ++y)
        g_map.addThing(item(Wall), Position(102, y, 7));
    g_map.addThing(item(Wall), Position(102, 105, 7));
    const auto around = searchAsync(s, Position(104, 100, 7));
    ASSERT_EQ(around->status, Vel::PathFindResultOk);
    EXPECT_GT(around->complexity, 0);
    Position at = s;
    for (const Vel::Direction step : around->path) {
        at = at.stepInDirection(step);
        const TilePtr& tile = g_map.getTile(at);
        ASSERT_TRUE(tile && tile->isWalkable()) << at.toString();
    }
    EXPECT_EQ(at, Position(104, 100, 7));
    // A goal that is a wall fails at once.
    EXPECT_EQ(searchAsync(s, Position(102, 100, 7))->status, Vel::PathFindResultNoWay);

    // Beyond the known map the path stops before the first unseen square: the
    // minimap saw x 110..111, not 112.
    ground(106, 104, 109, 104);
    for (int x = 110; x <= 111; ++x)
        g_minimap.getBlock(Position(x, 104, 7))->tile(x % 64, 104 % 64) = {MinimapTileWasSeen, 12, 15};
    const auto cut = searchAsync(Position(104, 104, 7), Position(116, 104, 7));
    ASSERT_EQ(cut->status, Vel::PathFindResultOk);
    EXPECT_EQ(cut->path, Path(7, Vel::East)) << "104 -> 111";
}

// findPath judges squares of another floor than the central one by the aware
// range shifted one square per floor, as isWithinAwareRange does.
TEST_F(MapQueriesTest, FindPathOnAnotherFloorUsesTheShiftedRange)
{
    ground(85, 100, 115, 100, 6);
    g_minimap.clean(); // beyond the range every square is unseen
    const Position s(100, 100, 6);
    int inRange = 0;
    for (int x = 86; x <= 114; ++x) {
        if (x == 100)
            continue;
        const Position goal(x, 100, 6);
        const bool aware = g_map.isWithinAwareRange(goal);
        inRange += aware;
        EXPECT_EQ(std::get<1>(g_map.findPath(s, goal, 10000, 0)) == Vel::PathFindResultOk, aware) << x;
    }
    EXPECT_EQ(inRange, 17) << "x 93..110 without the start";
}

// Searches on the pool read minimap squares while the logic thread records tile
// changes into the same blocks and saves the file: every read and write goes
// through the minimap's lock (the ThreadSanitizer build runs this too).
TEST_F(MapQueriesTest, PoolSearchesReadTheMinimapWhileTheMapChangesIt)
{
    ground(95, 95, 105, 105);
    for (int x = 110; x < 170; ++x)
        for (int y = 96; y <= 104; ++y)
            g_minimap.getBlock(Position(x, y, 7))->tile(x % 64, y % 64) = {MinimapTileWasSeen, 12, 15};
    int answers = 0;
    constexpr int Searches = 12;
    for (int i = 0; i < Searches; ++i)
        g_map.findPathAsync(Position(100, 100, 7), Position(160 + i % 8, 96 + i % 9, 7),
                            [&](const PathFindResultPtr& result) {
                                EXPECT_EQ(result->status, Vel::PathFindResultOk);
                                ++answers;
                            });
    // Meanwhile the map changes squares the searches read, and the file is written.
    for (int round = 0; round < 20; ++round) {
        for (int x = 110; x < 170; x += 3) {
            const Position pos(x, 95 + round % 11, 7);
            g_map.addThing(item(Ground), pos);
            g_map.cleanTile(pos);
        }
        EXPECT_FALSE(g_minimap.encodeQxmm().empty());
        g_dispatcher.poll();
    }
    for (int i = 0; i < 3; ++i) {
        g_threadPool->waitForTasks();
        g_dispatcher.poll();
    }
    EXPECT_EQ(answers, Searches);
}

class MapQueryScriptsTest : public MapQueriesTest
{
protected:
    void SetUp() override
    {
        MapQueriesTest::SetUp();
        clientbindings::registerMapTable();
        clientbindings::registerMapQueryFunctions();
    }
    template<typename T> T eval(const std::string& code)
    {
        g_lua.loadBuffer("return " + code, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<T>();
    }
};

TEST_F(MapQueryScriptsTest, ScriptsGetTablesAndErrors)
{
    ground(98, 98, 102, 102);
    creatureAt(5, Position(100, 100, 7));
    creatureAt(6, Position(101, 100, 7));
    EXPECT_EQ(eval<int>("#g_map.getSpectators({x = 100, y = 100, z = 7}, false)"), 2);
    EXPECT_EQ(eval<int>("g_map.getSpectatorsInRangeEx({x = 100, y = 100, z = 7}, false, 0, 1, 0, 0)[2]:getId()"), 6);
    EXPECT_EQ(eval<int>("#g_map.getSpectatorsByPattern({x = 100, y = 100, z = 7}, '010\\n011\\n000', 0)"), 2);
    EXPECT_EQ(eval<int>("g_map.getMinimapColor({x = 100, y = 100, z = 7})"), 12);
    g_map.addThing(item(Coin), Position(99, 99, 7));
    EXPECT_EQ(eval<int>("(function() for pos, item in pairs(g_map.findItemsById(104, 10)) do "
                        "return pos.x * 1000 + pos.y + item:getId() * 0 end end)()"),
              99099);
    EXPECT_EQ(eval<std::string>("g_map.findEveryPath({x = 100, y = 100, z = 7}, 1, {})['101,101,7'][4]"), "100,100,7");
    EXPECT_EQ(eval<int>("g_map.findEveryPath({x = 100, y = 100, z = 7}, 1, {})['99,100,7'][3]"), int(Vel::West));

    // A piece that is not a number is a script error.
    g_lua.loadBuffer("return pcall(g_map.findEveryPath, {x = 100, y = 100, z = 7}, 3, {destination = '1,x,7'})",
                     "=test");
    g_lua.protectedCall(0, 2);
    const std::string message = g_lua.popValue<std::string>();
    EXPECT_FALSE(g_lua.popValue<bool>());
    EXPECT_FALSE(message.empty());
}

} // namespace
