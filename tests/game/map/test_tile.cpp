// Tiles: insertion by priority, version and explicit position, the stack bound,
// effects with the optimisation and waiting rules, flags, elevation, selection,
// clean, the creature queries and every top-thing, walking, clicking, shooting,
// view and covering question.
#include "bindings/clientbindings.h"
#include "script/luavaluecasts_game.h"
#include "worldfixture.h"

namespace {

using drawrecording::setMillis;
using namespace world;

// Things are added with position -1, so the tile picks their place by priority. The order in which
// a test lists them then settles ties between equal priorities.
class TileTest : public WorldTest
{
protected:
    const Position pos{100, 100, 7};

    TilePtr tileWith(std::initializer_list<ThingPtr> things, const Position& at)
    {
        // A tile that exists already is reused with its content, so tests that need several
        // separate tiles give each its own position.
        const TilePtr tile = g_map.getOrCreateTile(at);
        for (const auto& thing : things)
            tile->addThing(thing, -1);
        return tile;
    }
    TilePtr tileWith(std::initializer_list<ThingPtr> things) { return tileWith(things, pos); }

    static EffectPtr effect(uint16_t id)
    {
        auto created = std::make_shared<Effect>();
        created->setId(id);
        return created;
    }
};

// Records the script events of a tile.
class TileEventsTest : public TileTest
{
protected:
    void SetUp() override
    {
        // The switch sits in the global game object. It is turned on after the base set-up and off
        // again before the base tear-down, so the plain tile tests run without script events.
        TileTest::SetUp();
        g_game.enableTileThingLuaCallback(true);
    }
    void TearDown() override
    {
        g_game.enableTileThingLuaCallback(false);
        TileTest::TearDown();
    }
};

TEST_F(TileTest, EmptyTileAnswers)
{
    const TilePtr tile = g_map.getOrCreateTile(pos);
    // Walking creatures and effects are kept outside the stack. With both present the tile still
    // counts as empty, and the stack queries find nothing.
    tile->addWalkingCreature(std::make_shared<Creature>(9));
    tile->addThing(effect(1), -1);
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getTopThing(), nullptr);
    EXPECT_EQ(tile->getTopLookThing(), nullptr);
    EXPECT_EQ(tile->getTopUseThing(), nullptr);
    EXPECT_EQ(tile->getTopMoveThing(), nullptr);
    EXPECT_EQ(tile->getTopMultiUseThing(), nullptr);
    EXPECT_EQ(tile->getGround(), nullptr);
    EXPECT_EQ(tile->getThing(0), nullptr);
    EXPECT_FALSE(tile->isWalkable());
    EXPECT_FALSE(tile->isClickable());
    // Fallbacks for a tile without ground: speed 100 and colour byte 255.
    EXPECT_EQ(tile->getGroundSpeed(), 100);
    EXPECT_EQ(tile->getMinimapColorByte(), 255);
}

TEST_F(TileTest, InsertionByPriorityAndExplicitPosition)
{
    auto a = item(Coin);
    auto creature = std::make_shared<Creature>(7);
    // The coin is added after the creature and still ends above it, because its priority is
    // higher.
    const TilePtr tile = tileWith({item(Ground), item(Border), creature, a});
    EXPECT_EQ(ids(tile), (std::vector<uint32_t>{Ground, Border, 7, Coin}));

    auto b = item(Statue);
    tile->addThing(b, -1); // the newest ordinary item goes right above the creatures
    EXPECT_EQ(tile->getThingStackPos(b), 3);
    tile->addThing(item(Water), -1); // a second ground after the first
    EXPECT_EQ(ids(tile), (std::vector<uint32_t>{Ground, Water, Border, 7, Statue, Coin}));
    // The water pushed the creature from 2 to 3. Both the tile's first creature index and the
    // creature's own stack position have to follow such a shift.
    EXPECT_EQ(tile->getFirstCreature(), 3);
    EXPECT_EQ(creature->getStackPos(), 3);

    auto twoThings = tileWith({item(Ground), item(Coin)}, Position(50, 50, 7));
    auto explicitly = item(Roof);
    twoThings->addThing(explicitly, 3); // beyond the count: appended
    EXPECT_EQ(twoThings->getThingStackPos(explicitly), 2);
    auto first = item(Dust);
    twoThings->addThing(first, 0); // obeyed even against the order
    EXPECT_EQ(twoThings->getThing(0), first);
    EXPECT_EQ(first->getStackPos(), 0);
    // Inserting at 0 moves everything above up by one, so the roof goes from 2 to 3 and its stored
    // position is updated as well.
    EXPECT_EQ(explicitly->getStackPos(), 3);
}

TEST_F(TileTest, NewCreaturesGoBelowBefore854AndAboveFrom854)
{
    for (const uint16_t version : {853, 854}) {
        g_game.setClientVersion(version);
        auto first = std::make_shared<Creature>(1);
        auto second = std::make_shared<Creature>(2);
        // The version is part of y, so each pass of the loop gets a fresh tile. At 853 the second
        // creature takes index 1 and pushes the first up; at 854 it goes to index 2.
        const TilePtr tile = tileWith({item(Ground), first, second}, Position(10, 10 + version, 7));
        EXPECT_EQ(tile->getThingStackPos(second), version == 853 ? 1 : 2) << version;
        EXPECT_EQ(tile->getFirstCreature(), 1);
        EXPECT_EQ(tile->getLastCreature(), 2);
    }
}

TEST_F(TileEventsTest, TheBoundDropsTheThingAtMaxThingsWithItsEvent)
{
    const TilePtr tile = g_map.getOrCreateTile(pos);
    // The tile becomes a Lua global so that the chunk below can hang its handlers on this very
    // object.
    luavalue_push(tile);
    g_lua.setGlobal("tile");
    g_lua.loadBuffer(R"(
        events = {}
        tile.onAddThing = function(t, thing) table.insert(events, 'add ' .. thing:getId()) end
        tile.onRemoveThing = function(t, thing) table.insert(events, 'remove ' .. thing:getId()) end
    )", "=test");
    g_lua.protectedCall(0, 0);

    // One ground and ten coins fill positions 0 to 10 without any loss. From here each further
    // thing makes twelve, and the one found at position 10 is dropped.
    tile->addThing(item(Ground), -1);
    for (int i = 0; i < 10; ++i)
        tile->addThing(item(Coin), -1);
    ASSERT_EQ(tile->getThingCount(), 11);

    auto statue = item(Statue);
    tile->addThing(statue, -1); // lands at 1 ... the Coin pushed to 11 is not the one
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThingStackPos(statue), 1);

    // A thing placed at position 10 of a full stack is itself dropped: no position,
    // no appearance and no "onAddThing" afterwards.
    auto late = item(Dust);
    // Forgets the events recorded so far, so that the final list shows only what adding the dust
    // causes.
    g_lua.loadBuffer("events = {}", "=test");
    g_lua.protectedCall(0, 0);
    tile->addThing(late, 10);
    EXPECT_EQ(tile->getThingCount(), 11);
    EXPECT_EQ(tile->getThingStackPos(late), -1);
    EXPECT_EQ(late->getPosition(), Position());
    EXPECT_EQ(late->getStackPosField(), -1);
    g_lua.loadBuffer("return table.concat(events, ',')", "=test");
    g_lua.protectedCall(0, 1);
    EXPECT_EQ(g_lua.popValue<std::string>(), "remove " + std::to_string(Dust));
}

TEST_F(TileTest, EffectsOrderWaitingAndOptimisation)
{
    const TilePtr tile = tileWith({item(Ground)});
    auto first = effect(1);
    tile->addThing(first, -1);
    tile->addThing(effect(1), -1); // same id at once: dropped
    EXPECT_EQ(tile->getEffects().size(), 1u);

    setMillis(100'000 + 76); // phases 3 / 3 = 1 frame of 75 ms has passed
    auto second = effect(1);
    tile->addThing(second, -1);
    ASSERT_EQ(tile->getEffects().size(), 2u);
    EXPECT_EQ(tile->getEffects()[0], second); // not a top effect: to the front
    // The wait is one frame, 225 / 3 = 75 ms, counted from the earlier effect. After 76 ms nothing
    // is left of it, so the delay is 0 and never negative.
    EXPECT_EQ(second->getStartDelay(), 225 / 3 - 76 > 0 ? 225 / 3 - 76 : 0);

    auto top = effect(3);
    tile->addThing(top, -1);
    EXPECT_EQ(tile->getEffects().back(), top);
    EXPECT_EQ(tile->getThingCount(), 1); // effects are not in the stack

    // Under optimisation a larger new effect hides the smaller earlier ones.
    g_app.forceEffectOptimization(true);
    // Both earlier effects are past their 225 ms, but no poll has run, so they are still on the
    // tile and can be hidden.
    setMillis(100'000 + 1000);
    auto large = effect(2);
    tile->addThing(large, -1);
    EXPECT_FALSE(first->getDrawableFlag());
    EXPECT_FALSE(second->getDrawableFlag());
    EXPECT_TRUE(large->getDrawableFlag());
    EXPECT_TRUE(tile->removeThing(large));
    // The second removal finds nothing and says so.
    EXPECT_FALSE(tile->removeThing(large));
}

TEST_F(TileTest, FloatingEffectsNeedAGroundWhenSwitchedOff)
{
    const Position bare(40, 40, 7);
    g_map.setFloatingEffect(false);
    g_map.addThing(effect(1), bare);
    // The tile is created although the effect is refused. Only the ground rule keeps the effect
    // out, as the same call with the switch on shows.
    ASSERT_NE(g_map.getTile(bare), nullptr);
    EXPECT_FALSE(g_map.getTile(bare)->hasEffects());
    g_map.setFloatingEffect(true);
    g_map.addThing(effect(1), bare);
    EXPECT_TRUE(g_map.getTile(bare)->hasEffects());
}

TEST_F(TileTest, FlagsSummariseTheStack)
{
    auto wall = item(Wall);
    const TilePtr tile = tileWith({item(Water), wall, item(Roof), item(Coin), item(Bed)});
    const uint32_t expected = TileFlag::FullGround | TileFlag::NotWalkable | TileFlag::BlockProjectile |
                              TileFlag::HasBottomItem | TileFlag::HasTopItem | TileFlag::HasOrdinaryItem |
                              TileFlag::NotSingleDimension | TileFlag::LargeItem | TileFlag::HeightAboveOne |
                              TileFlag::WidthAboveOne;
    // The whole word is compared, so a flag too many fails the test just as one too few does.
    EXPECT_EQ(tile->getFlags(), expected);
    // Flags cannot simply be subtracted, since several things may set the same one. Removing a
    // thing from the stack works them out again from what remains.
    tile->removeThing(wall);
    EXPECT_FALSE(tile->hasFlag(TileFlag::NotWalkable));

    // An effect's light stays until the flags are recomputed.
    install(makeType(1, ThingCategoryEffect, {.phases = 3, .lightIntensity = 2}));
    auto glow = effect(1);
    tile->addThing(glow, -1);
    EXPECT_TRUE(tile->hasFlag(TileFlag::HasLight));
    tile->removeThing(glow);
    EXPECT_TRUE(tile->hasFlag(TileFlag::HasLight));
    tile->recomputeFlags();
    EXPECT_FALSE(tile->hasFlag(TileFlag::HasLight));
}

TEST_F(TileTest, ElevationAddsUpAndRecountsOnRemoval)
{
    auto lower = item(Table);
    const TilePtr tile = tileWith({item(Ground), lower, item(Table), item(Table)});
    EXPECT_TRUE(tile->hasElevation(3));
    // Two tables give 20, as the removal below shows, so three would give 30 without the cap.
    EXPECT_EQ(tile->getDrawElevation(), 24); // capped at max-elevation
    EXPECT_TRUE(tile->hasFlag(TileFlag::HasElevation));
    tile->removeThing(lower);
    EXPECT_TRUE(tile->hasElevation(2));
    EXPECT_FALSE(tile->hasElevation(3));
    // The height is summed again from the remaining tables. Taking 10 off the capped 24 would give
    // 14 instead of 20.
    EXPECT_EQ(tile->getDrawElevation(), 20);
}

TEST_F(TileTest, SelectionHighlightsByFilter)
{
    auto ground = item(Ground);
    const TilePtr tile = tileWith({ground});
    // The filter does not choose a ground, so the tile becomes selected without anything being
    // highlighted. Without the filter the ground is marked.
    tile->select(TileSelectType::Filtered);
    EXPECT_TRUE(tile->isSelected());
    EXPECT_FALSE(ground->isMarked());
    tile->select(TileSelectType::NoFilter);
    EXPECT_TRUE(ground->isMarked());
    tile->unselect();
    EXPECT_FALSE(ground->isMarked());
    EXPECT_FALSE(tile->isSelected());

    // An ordinary item is the filtered choice; removing it moves the choice.
    auto coin = item(Coin);
    tile->addThing(coin, -1);
    EXPECT_EQ(tile->getSelectedIndex(), 1);
    tile->select(TileSelectType::Filtered);
    EXPECT_TRUE(coin->isMarked());
    // The test still holds the coin, so its mark has to be cleared as it leaves the tile. Only the
    // ground remains, which the filter does not choose, hence index -1.
    tile->removeThing(coin);
    EXPECT_FALSE(coin->isMarked());
    EXPECT_EQ(tile->getSelectedIndex(), -1);
}

TEST_F(TileTest, CleanEmptiesTheStackButKeepsEffectsAndWalkers)
{
    auto walker = std::make_shared<Creature>(4);
    const TilePtr tile = tileWith({item(Ground), item(Coin), std::make_shared<Creature>(3)});
    tile->addThing(effect(1), -1);
    tile->addWalkingCreature(walker);
    // Everything derived from the stack is reset along with it: the flags go to 0 and the first
    // creature to -1. The effects and walkers have lists of their own and stay.
    tile->clean();
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_EQ(tile->getFlags(), 0u);
    EXPECT_EQ(tile->getFirstCreature(), -1);
    EXPECT_TRUE(tile->hasEffects());
    EXPECT_EQ(tile->getWalkingCreatures().size(), 1u);
}

TEST_F(TileTest, TopCreatureSkipsTheLocalPlayerAndLooksAround)
{
    auto player = std::make_shared<PlayerShell>(1);
    const TilePtr tile = tileWith({item(Ground), player});
    // The player is the answer only while no other creature stands on the tile. The monster
    // replaces it as soon as it arrives.
    EXPECT_EQ(tile->getTopCreature(), player);
    auto monster = std::make_shared<Creature>(2);
    tile->addThing(monster, -1);
    EXPECT_EQ(tile->getTopCreature(), monster);

    // Without a creature in the stack, the last creature walking over the square.
    const TilePtr crossed = tileWith({item(Ground)}, Position(101, 101, 7));
    auto first = std::make_shared<Creature>(3);
    auto second = std::make_shared<Creature>(4);
    // Walkers are kept in order of arrival and the last one wins, so the second is returned.
    crossed->addWalkingCreature(first);
    crossed->addWalkingCreature(second);
    EXPECT_EQ(crossed->getTopCreature(), second);
    crossed->removeWalkingCreature(second);
    crossed->removeWalkingCreature(first);
    // The tile at (100, 100) next to this one still holds the player and the monster. They stand
    // in its stack and are not walking, so looking around does not return them.
    EXPECT_EQ(crossed->getTopCreature(true), nullptr);
}

TEST_F(TileTest, TopThingQueries)
{
    auto ground = item(Ground);
    auto statue = item(Statue);
    const TilePtr moveTile = tileWith({ground, statue});
    // The statue is on top but is not the thing to move, so this query falls back to the ground
    // while the others still return the statue.
    EXPECT_EQ(moveTile->getTopMoveThing(), ground);
    EXPECT_EQ(moveTile->getTopThing(), statue);
    EXPECT_EQ(moveTile->getTopLookThing(), statue);
    EXPECT_EQ(moveTile->getTopUseThing(), statue);

    auto dust = item(Dust);
    auto splash = item(Splash);
    auto roof = item(Roof);
    const TilePtr other = tileWith({item(Ground), roof, splash, dust}, Position(60, 60, 7));
    EXPECT_EQ(other->getTopLookThing(), splash); // dust is ignore-look
    EXPECT_EQ(other->getTopUseThing(), dust);    // the splash is skipped
    EXPECT_EQ(other->getTopMultiUseThing(), dust);

    auto creature = std::make_shared<Creature>(8);
    // A creature goes before the items for looking and for using something on, even though
    // ordinary items lie above it in the stack.
    other->addThing(creature, -1);
    EXPECT_EQ(other->getTopMultiUseThing(), creature);
    EXPECT_EQ(other->getTopLookThing(), creature);
}

TEST_F(TileTest, WalkingAndClicking)
{
    auto blocker = std::make_shared<Creature>(5);
    const TilePtr tile = tileWith({item(Ground), blocker});
    EXPECT_FALSE(tile->isWalkable());
    // The argument makes the check ignore creatures, so only the items decide.
    EXPECT_TRUE(tile->isWalkable(true));
    blocker->setPassable(true);
    EXPECT_TRUE(tile->isWalkable());
    // The creature blocks again before it is made invisible, so the next answer comes from
    // invisibility alone.
    blocker->setPassable(false);
    blocker->setInvisible(true);
    EXPECT_TRUE(tile->isWalkable());

    EXPECT_FALSE(tileWith({item(Ground), item(Stone)}, Position(70, 70, 7))->isWalkable());
    // A tile without ground cannot be walked on, even if nothing on it blocks.
    EXPECT_FALSE(tileWith({item(Coin)}, Position(71, 70, 7))->isWalkable());

    EXPECT_TRUE(tileWith({item(Ground)}, Position(72, 70, 7))->isClickable());
    // An ignore-look thing below every ground or on-bottom thing blocks the click.
    const TilePtr dusty = g_map.getOrCreateTile(Position(73, 70, 7));
    // Explicit positions are needed here, because insertion by priority would put the dust above
    // the ground.
    dusty->addThing(item(Dust), 0);
    dusty->addThing(item(Ground), 1);
    EXPECT_FALSE(dusty->isClickable());
}

TEST_F(TileTest, ShootingNeedsAPlayerDistanceAndSight)
{
    const TilePtr target = tileWith({item(Ground)}, Position(102, 100, 7));
    // Without a local player there is no point to shoot from, so the answer is false whatever the
    // distance.
    EXPECT_FALSE(target->canShoot(0));
    auto player = std::make_shared<PlayerShell>(1);
    player->setPosition(Position(100, 100, 7));
    g_game.setLocalPlayer(player);
    // A distance of 0 means no limit. The target is two squares away, so a limit of 1 is too short
    // and 2 is just enough.
    EXPECT_TRUE(target->canShoot(0));
    EXPECT_FALSE(target->canShoot(1));
    EXPECT_TRUE(target->canShoot(2));
    // The stone stands halfway between player and target and blocks the sight, which counts even
    // when the distance is unlimited.
    tileWith({item(Ground), item(Stone)}, Position(101, 100, 7));
    EXPECT_FALSE(target->canShoot(0));
}

TEST_F(TileTest, CoveringByTheFloorsAbove)
{
    const TilePtr below = tileWith({item(Ground)}, Position(100, 100, 7));
    EXPECT_FALSE(below->isCovered(7));
    EXPECT_FALSE(tileWith({item(Ground)}, Position(100, 100, 0))->isCovered(0));
    // This call stores its answer in the tile, which is why the water added above next goes
    // unnoticed.
    EXPECT_FALSE(below->isCovered(5));

    // The cache answers until reset: the roof put above is not seen by isCovered.
    tileWith({item(Water)}, Position(101, 101, 6));
    EXPECT_FALSE(below->isCovered(5));
    // The second argument drops the stored answers and looks at the floors again.
    EXPECT_TRUE(below->isCompletelyCovered(5, true));
    EXPECT_TRUE(below->isCovered(5)); // set by the complete answer
    below->addThing(item(Torch), -1);
    EXPECT_FALSE(below->isCompletelyCovered(5, true)); // a light is never hidden

    // A type still building its textures leaves the question open.
    const TilePtr roofless = tileWith({item(Ground)}, Position(200, 200, 7));
    const TilePtr roof = tileWith({item(Water)}, Position(201, 201, 6));
    // getBuilding() returns a reference, so the test can set the state directly without building
    // any texture.
    g_things.getThingType(Water, ThingCategoryItem)->getBuilding() = true;
    EXPECT_FALSE(roofless->isCovered(5));
    g_things.getThingType(Water, ThingCategoryItem)->getBuilding() = false;
    // The answer given during the build was not stored, so this call looks again and needs no
    // reset, unlike the first tile above.
    EXPECT_TRUE(roofless->isCovered(5));
    (void)roof;
}

TEST_F(TileTest, ViewQueriesAndMinimapByte)
{
    const TilePtr big = tileWith({item(BigGround)});
    EXPECT_TRUE(big->blocksLightFromBelow());
    EXPECT_TRUE(big->blocksUpperFloorView(false));
    const TilePtr walled = tileWith({item(Coin)}, Position(80, 80, 7));
    EXPECT_FALSE(walled->blocksUpperFloorView(true));
    EXPECT_FALSE(walled->blocksLightFromBelow());

    const TilePtr coloured = tileWith({item(Ground), item(Wall), item(Coin)}, Position(81, 80, 7));
    // The ground alone gives 12, as the next tile shows, so here a thing above it decides the
    // colour.
    EXPECT_EQ(coloured->getMinimapColorByte(), 20);
    EXPECT_EQ(tileWith({item(Ground)}, Position(82, 80, 7))->getMinimapColorByte(), 12);
    // The speed comes from the ground's type and is not the fallback of 100 used for a tile
    // without ground.
    EXPECT_EQ(coloured->getGroundSpeed(), 150);
}

} // namespace
