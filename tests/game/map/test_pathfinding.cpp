// Map::findPath on small grids: result codes, step costs, walls, creatures and
// the minimap beyond the aware range.
#include "bindings/clientbindings.h"
#include "game/map/minimap.h"
#include "worldfixture.h"

namespace {

using namespace world;
using Path = std::vector<Vel::Direction>;

// Small maps are built square by square and then searched. Inside the aware range findPath goes by
// the tiles, beyond it by the minimap, which also records what is placed on the map.
class PathFindingTest : public WorldTest
{
protected:
    // The central position is (100, 100, 7): the aware range covers x 92..109, y 94..107.
    void ground(int x0, int y0, int x1, int y1)
    {
        // Both ends are included: ground(95, 95, 105, 105) lays 11 x 11 squares.
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                g_map.addThing(item(Ground), Position(x, y, 7));
    }
    void TearDown() override
    {
        // Ground placed by one test is also recorded in the global minimap and could open a way
        // for a search in the next test.
        g_minimap.clean();
        WorldTest::TearDown();
    }
    // Walks the path; every square on the way must be walkable (ignoring creatures).
    static Position follow(Position from, const Path& path)
    {
        for (const Vel::Direction step : path) {
            from = from.stepInDirection(step);
            const TilePtr& tile = g_map.getTile(from);
            // Squares beyond the aware range have no tile to ask, so they are passed over here;
            // their flags in the minimap decide about them.
            if (g_map.isWithinAwareRange(from)) {
                EXPECT_TRUE(tile && tile->isWalkable(true)) << from.toString();
            }
        }
        // The square reached is returned for the caller to compare with the goal. An empty path
        // gives back the start.
        return from;
    }
};

TEST_F(PathFindingTest, ResultCodes)
{
    // The ground ends at 105, so (106, 106) is still inside the aware range but has no tile. That
    // makes it a goal without a way, not one out of reach.
    ground(95, 95, 105, 105);
    g_map.addThing(item(Wall), Position(104, 104, 7));
    const Position s(98, 98, 7);
    const struct
    {
        const char* name;
        Position goal;
        // The limit on the search effort: 0 stops even a path of two squares, 10 is not enough for
        // one of seven, and 1000 leaves plenty of room.
        int maxComplexity;
        Vel::PathFindResult result;
    } cases[] = {
        {"same square", s, 100, Vel::PathFindResultSamePosition},
        {"other floor", Position(98, 98, 6), 100, Vel::PathFindResultImpossible},
        {"no tile at the goal", Position(106, 106, 7), 100, Vel::PathFindResultNoWay},
        {"wall at the goal", Position(104, 104, 7), 100, Vel::PathFindResultNoWay},
        {"no complexity", Position(100, 98, 7), 0, Vel::PathFindResultTooFar},
        {"too little complexity", Position(105, 98, 7), 10, Vel::PathFindResultTooFar},
        {"found", Position(105, 98, 7), 1000, Vel::PathFindResultOk},
    };
    for (const auto& k : cases) {
        const auto [path, result] = g_map.findPath(s, k.goal, k.maxComplexity, 0);
        EXPECT_EQ(result, k.result) << k.name;
        // A path comes with the result Ok and with no other, so even standing on the goal already
        // gives an empty one.
        EXPECT_EQ(path.empty(), result != Vel::PathFindResultOk) << k.name;
    }
}

TEST_F(PathFindingTest, StepsAndWalls)
{
    ground(95, 95, 105, 105);
    const Position s(98, 98, 7);
    // The path holds the steps and not the squares: one step for a neighbour, and no entry for the
    // start.
    EXPECT_EQ(std::get<0>(g_map.findPath(s, Position(99, 98, 7), 100, 0)), Path{Vel::East});
    // A diagonal costs three straight steps: the diagonal neighbour takes two.
    const Path diagonal = std::get<0>(g_map.findPath(s, Position(99, 99, 7), 100, 0));
    EXPECT_EQ(diagonal.size(), 2u);
    // Whether the path goes east or south first is left open, as both cost the same; just the
    // number of steps and the end are fixed.
    EXPECT_EQ(follow(s, diagonal), Position(99, 99, 7));

    // A wall across x 100 with one gap at y 105.
    for (int y = 95; y <= 104; ++y)
        g_map.addThing(item(Wall), Position(100, y, 7));
    // The straight line is four steps, but the only opening is seven rows further down, so the
    // search has to move away from the goal first.
    const auto [around, result] = g_map.findPath(s, Position(102, 98, 7), 10000, 0);
    ASSERT_EQ(result, Vel::PathFindResultOk);
    EXPECT_EQ(follow(s, around), Position(102, 98, 7));
    // Crossing walls is allowed with "not walkable".
    const auto [through, result8] = g_map.findPath(s, Position(102, 98, 7), 10000, Vel::PathFindAllowNonWalkable);
    EXPECT_EQ(result8, Vel::PathFindResultOk);
    // From x 98 to x 102 in a straight line, right through the wall at x 100.
    EXPECT_EQ(through.size(), 4u);

    // Closes the gap. The ground itself ends at rows 95 and 105, so there is no way round the wall
    // either, and the large limit makes sure that the search ends for lack of squares.
    g_map.addThing(item(Wall), Position(100, 105, 7));
    EXPECT_EQ(std::get<1>(g_map.findPath(s, Position(102, 98, 7), 10000, 0)), Vel::PathFindResultNoWay);
}

TEST_F(PathFindingTest, CreaturesBlockUnlessAllowed)
{
    ground(95, 100, 105, 100); // a corridor one square wide
    // Placed between start and goal. In a corridor of one row there is no detour, so the creature
    // alone decides the result.
    g_map.addThing(std::make_shared<Creature>(5), Position(100, 100, 7));
    const Position s(96, 100, 7);
    const Position goal(104, 100, 7);
    EXPECT_EQ(std::get<1>(g_map.findPath(s, goal, 1000, 0)), Vel::PathFindResultNoWay);
    // Creatures can be ignored with one flag, or crossed with two flags together. Joining flags
    // with | yields an int, so the single flag is cast to give the list one type.
    for (const int flags : {int(Vel::PathFindIgnoreCreatures),
                            Vel::PathFindAllowCreatures | Vel::PathFindAllowNonWalkable}) {
        const auto [path, result] = g_map.findPath(s, goal, 1000, flags);
        EXPECT_EQ(result, Vel::PathFindResultOk) << flags;
        EXPECT_EQ(path, Path(8, Vel::East)) << flags;
    }
    // With creatures ignored, a creature on the goal is no obstacle either.
    EXPECT_EQ(std::get<1>(g_map.findPath(s, Position(100, 100, 7), 1000, Vel::PathFindIgnoreCreatures)),
              Vel::PathFindResultOk);
}

TEST_F(PathFindingTest, MinimapBeyondTheAwareRange)
{
    // Ground up to x 109, the last column of the aware range. The goal at 112 lies three columns
    // beyond it, where the minimap decides.
    ground(105, 100, 109, 100);
    const Position s(107, 100, 7);
    const Position goal(112, 100, 7);
    // Unseen squares are refused unless allowed.
    EXPECT_EQ(std::get<1>(g_map.findPath(s, goal, 1000, 0)), Vel::PathFindResultNoWay);
    const auto [unseen, result1] = g_map.findPath(s, goal, 1000, Vel::PathFindAllowNotSeenTiles);
    EXPECT_EQ(result1, Vel::PathFindResultOk);
    // Two steps on tiles, to 108 and 109, then three on unseen squares.
    EXPECT_EQ(unseen, Path(5, Vel::East));

    // Squares the minimap has seen are used without the flag.
    const auto put = [](int x, MinimapTile tile) {
        auto block = g_minimap.getBlock(Position(x, 100, 7));
        // Writes into the block directly, as these squares have no tile that could report them: x
        // 110 is column 46 of its block and y 100 is row 36.
        block->tile(x % 64, 100 % 64) = tile;
    };
    for (int x = 110; x <= 112; ++x)
        put(x, {MinimapTileWasSeen, 12, 15});
    EXPECT_EQ(std::get<0>(g_map.findPath(s, goal, 1000, 0)), Path(5, Vel::East));

    // A minimap square that is not walkable blocks the way, and fails as a goal.
    put(111, {MinimapTileWasSeen | MinimapTileNotWalkable, 12, 15});
    // The rows above and below were never seen, so without the flag for unseen squares there is no
    // way round 111.
    EXPECT_EQ(std::get<1>(g_map.findPath(s, goal, 1000, 0)), Vel::PathFindResultNoWay);
    // The flag opens squares that are unknown. This one is known and not walkable, so the flag
    // does not help.
    EXPECT_EQ(std::get<1>(g_map.findPath(s, Position(111, 100, 7), 1000, Vel::PathFindAllowNotSeenTiles)),
              Vel::PathFindResultNoWay);
}

// On ground of two speeds with scattered walls, squares are often reached first at
// a cost that a later step lowers; the path found must still be a cheapest one.
TEST_F(PathFindingTest, MixedGroundGivesACheapestPath)
{
    constexpr int X0 = 92, Y0 = 94, W = 18, H = 14; // the aware range
    // Row by row: (92, 94) is 0 and (93, 95) is 18 + 1 = 19.
    const auto index = [&](int x, int y) { return size_t((y - Y0) * W + (x - X0)); };
    // Fixed seeds give the same maps on each run, so a failure can be repeated from the seed in
    // its message.
    for (const uint32_t seed : {1u, 7u, 23u}) {
        // Drops the tiles of the previous seed, whose walls would otherwise stay under the new map
        // and no longer match the speed table.
        g_map.clearSessionState();
        std::vector<float> speed(size_t{W} * H, 0.0f); // 0: a wall
        uint32_t r = seed;
        // A linear congruential generator. The unsigned product wraps at 32 bits by definition,
        // and the upper half is used because the low bits of such a generator repeat quickly.
        const auto next = [&r] { return (r = r * 1103515245u + 12345u) >> 16; };
        for (int y = Y0; y < Y0 + H; ++y) {
            for (int x = X0; x < X0 + W; ++x) {
                const uint32_t roll = next() % 10;
                // Rolls 0 to 3 lay water, 4 to 9 ground, and 0 adds a wall. The first and last
                // corner are the start and the first goal, so a roll of 0 gives plain water there.
                const bool wall = roll == 0 && !(x == X0 && y == Y0) && !(x == X0 + W - 1 && y == Y0 + H - 1);
                g_map.addThing(item(roll < 4 ? Water : Ground), Position(x, y, 7));
                if (wall)
                    g_map.addThing(item(Wall), Position(x, y, 7));
                // Must agree with the ground speeds of the two item types in the fixture; the
                // expected costs below are worked out from this table.
                speed[index(x, y)] = wall ? 0.0f : (roll < 4 ? 300.0f : 150.0f);
            }
        }
        // The cheapest cost of every square from the start, by plain relaxation.
        const Position s(X0, Y0, 7);
        // 1e9 means not reached. Wall squares keep this value, because the loop below does not
        // step onto them.
        std::vector<float> best(speed.size(), 1e9f);
        best[index(s.x, s.y)] = 0;
        // Sweeps over the whole grid until nothing gets cheaper. Slow but simple, and it shares no
        // code with findPath, so the two cannot be wrong in the same way.
        for (bool changed = true; changed;) {
            changed = false;
            for (int y = Y0; y < Y0 + H; ++y)
                for (int x = X0; x < X0 + W; ++x)
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy) {
                            const int nx = x + dx, ny = y + dy;
                            if ((dx == 0 && dy == 0) || nx < X0 || ny < Y0 || nx >= X0 + W || ny >= Y0 + H ||
                                speed[index(nx, ny)] == 0.0f)
                                continue;
                            // The square entered sets the price: ground of speed 150 costs 1.5
                            // straight and 4.5 diagonally, water of speed 300 costs 3 and 9.
                            const float c = best[index(x, y)] + speed[index(nx, ny)] * (dx && dy ? 0.03f : 0.01f);
                            // The small margin stops differences that are mere float rounding from
                            // starting another sweep.
                            if (c < best[index(nx, ny)] - 1e-3f) {
                                best[index(nx, ny)] = c;
                                changed = true;
                            }
                        }
        }
        for (const Position goal : {Position(X0 + W - 1, Y0 + H - 1, 7), Position(X0 + W - 1, Y0, 7),
                                    Position(X0 + 3, Y0 + H - 2, 7)}) {
            const auto [path, result] = g_map.findPath(s, goal, 100000, 0);
            // The two goals that are not protected corners may be walls or be walled in by this
            // seed. Then findPath has to fail, with whatever code.
            if (best[index(goal.x, goal.y)] >= 1e9f || speed[index(goal.x, goal.y)] == 0.0f) {
                EXPECT_NE(result, Vel::PathFindResultOk) << seed << " " << goal.toString();
                continue;
            }
            ASSERT_EQ(result, Vel::PathFindResultOk) << seed << " " << goal.toString();
            ASSERT_EQ(follow(s, path), goal) << seed;
            float cost = 0;
            Position at = s;
            for (const Vel::Direction step : path) {
                // Moves first and adds afterwards, so the square entered is paid for and the start
                // is free, as in the relaxation above.
                at = at.stepInDirection(step);
                cost += speed[index(at.x, at.y)] * (Vel::isDiagonal(step) ? 0.03f : 0.01f);
            }
            // Costs are compared instead of steps, because several paths can be equally cheap.
            EXPECT_NEAR(cost, best[index(goal.x, goal.y)], 1e-3f) << seed << " " << goal.toString();
        }
    }
}

// Adds the script tables for map and minimap to the same fixture. They are registered after the
// base SetUp, which prepares the world they work on.
class PathScriptsTest : public PathFindingTest
{
protected:
    void SetUp() override
    {
        PathFindingTest::SetUp();
        clientbindings::registerMapTable();
        clientbindings::registerMinimapTable();
    }
    template<typename T> T eval(const std::string& code)
    {
        // The added return turns the expression into a chunk with one result. The call leaves that
        // result on the stack and popValue takes it off again, so the stack is level afterwards.
        g_lua.loadBuffer("return " + code, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<T>();
    }
};

TEST_F(PathScriptsTest, FindPathAndTheMinimapFromScripts)
{
    ground(95, 95, 105, 105);
    // Path and result are stored as globals, which lets the separate chunks run by eval read them
    // later.
    g_lua.loadBuffer("path, result = g_map.findPath({x = 98, y = 98, z = 7}, {x = 98, y = 95, z = 7}, 1000, 0)", "=test");
    g_lua.protectedCall(0, 0);
    EXPECT_EQ(eval<int>("result"), 0);
    // From y 98 to y 95 is three steps north. Lua counts from 1, so path[1] is the first step.
    EXPECT_EQ(eval<int>("#path"), 3);
    EXPECT_EQ(eval<int>("path[1]"), int(Vel::North));
    // select(2, ...) skips the path and keeps the result code, here the one for a goal on another
    // floor.
    EXPECT_EQ(eval<int>("select(2, g_map.findPath({x = 98, y = 98, z = 7}, {x = 98, y = 98, z = 6}, 1000, 0))"), 2);

    // The squares just seen survive a save, a clean and a load.
    EXPECT_TRUE(eval<bool>("g_minimap.saveImage('picture.png', {x = 0, y = 0, width = 10, height = 10}) == nil"));
    // The call gives nothing back and leaves no picture in the data directory.
    EXPECT_FALSE(std::filesystem::exists(m_root / "data" / "picture.png"));
    EXPECT_TRUE(eval<bool>("g_minimap.saveQxmm('minimap.qxmm') == nil"));
    EXPECT_TRUE(eval<bool>("g_minimap.clean() == nil"));
    // Shows that clean has worked; otherwise the square found after loading could be the old one
    // still in memory.
    EXPECT_EQ(g_minimap.getTile(Position(98, 95, 7)), MinimapTile{});
    EXPECT_TRUE(eval<bool>("g_minimap.loadQxmm('minimap.qxmm')"));
    EXPECT_EQ(g_minimap.getTile(Position(98, 95, 7)), (MinimapTile{MinimapTileWasSeen, 12, 15}));
    EXPECT_FALSE(eval<bool>("g_minimap.loadQxmm('missing.qxmm')"));
}

} // namespace
