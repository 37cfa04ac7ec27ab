// The map: block keys and tile lookup, adding and removing things, colours,
// cleanTile, aware floors and projection, pruning with the wide and keep-all
// features, the central position with its recount and forced-position rules,
// known creatures, speech bubbles through the map dispatcher, and the end of a
// session.
#include "graphics/bitmapfont.h"
#include "graphics/texture.h"
#include "support/logmarker.h"
#include "worldfixture.h"

namespace {

using drawrecording::setMillis;
using namespace world;

// Adds two shorthands to the shared fixture. The tests act on the global g_map, g_game, g_app and
// the two dispatchers, so settings changed halfway through a test are put back before its end
// where it matters.
class WorldMapTest : public WorldTest
{
protected:
    // Makes a new item on each call and hands it to addThing, the same way as any other thing. The
    // item is not returned, so a test that needs it later calls addThing itself.
    void put(const Position& p, uint16_t id = Ground) { g_map.addThing(item(id), p); }
    // Tells whether a tile object exists, not whether anything lies on it: a tile that was emptied
    // but kept still counts.
    bool has(const Position& p) { return g_map.getTile(p) != nullptr; }
};

TEST_F(WorldMapTest, BlockKeysAndLookups)
{
    // A block is 32 squares wide and high, so (31, 31) shares the key of (0, 0), while y 1024 lies
    // 32 block rows down and must differ. The last valid column gives 65534 / 32 = 2047 in whole
    // numbers.
    EXPECT_EQ(TileBlock::keyOf(Position(0, 0, 7)), 0u);
    EXPECT_NE(TileBlock::keyOf(Position(5, 0, 7)), TileBlock::keyOf(Position(5, 1024, 7)));
    EXPECT_EQ(TileBlock::keyOf(Position(31, 31, 7)), TileBlock::keyOf(Position(0, 0, 7)));
    EXPECT_EQ(TileBlock::keyOf(Position(65534, 0, 7)), 2047u);

    g_game.enableFeature(72); // keep everything for the lookups
    put(Position(0, 0, 7));
    put(Position(0, 1024, 7));
    EXPECT_TRUE(has(Position(0, 0, 7)));
    EXPECT_TRUE(has(Position(0, 1024, 7)));
    EXPECT_EQ(g_map.getBlockCount(7), 2u);
    // Coordinate 65535 is refused on either axis and floors end at 15. Even the call that creates
    // tiles answers null here, so callers must check its result.
    EXPECT_EQ(g_map.getOrCreateTile(Position(65535, 0, 7)), nullptr);
    EXPECT_EQ(g_map.getOrCreateTile(Position(0, 65535, 7)), nullptr);
    EXPECT_EQ(g_map.getOrCreateTile(Position(0, 0, 16)), nullptr);
    EXPECT_FALSE(has(Position(-1, 0, 7)));

    const TilePtr old = g_map.getTile(Position(0, 0, 7));
    // getOrCreateTile hands back the tile that is there, but createTile replaces it with an empty
    // one, dropping whatever the square held.
    EXPECT_EQ(g_map.getOrCreateTile(Position(0, 0, 7)), old);
    const TilePtr fresh = g_map.createTile(Position(0, 0, 7));
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fresh->isEmpty());

    // Floor -1 asks for all floors. Only floor 7 has tiles, so both counts are 2, and the fresh
    // tile is counted although it is empty. A floor out of range gives an empty list.
    EXPECT_EQ(g_map.getTiles(-1).size(), 2u);
    EXPECT_EQ(g_map.getTiles(7).size(), 2u);
    EXPECT_TRUE(g_map.getTiles(16).empty());
}

TEST_F(WorldMapTest, AddingAndRemovingThings)
{
    const Position p(100, 100, 7);
    std::vector<Position> minimap;
    g_map.hooks().minimapTileChanged = [&](const Position& at, const TilePtr&) { minimap.push_back(at); };

    // An item with id 0 is not placed and leaves no tile behind. It also tells the minimap
    // nothing: the count of 2 below comes from the ground and the coin.
    g_map.addThing(item(0), p);
    EXPECT_FALSE(has(p));
    put(p);
    auto coin = item(Coin);
    g_map.addThing(coin, p);
    EXPECT_EQ(minimap.size(), 2u);
    EXPECT_EQ(g_map.getThing(p, 1), coin);
    EXPECT_EQ(g_map.getThing(p, 2), nullptr);
    // The stack holds the ground at 0 and the coin at 1, so 5 and -1 are both outside it and must
    // be refused without touching the tile. The removal at 1 is the third change told to the
    // minimap.
    EXPECT_FALSE(g_map.removeThingByPos(p, 5));
    EXPECT_FALSE(g_map.removeThingByPos(p, -1));
    EXPECT_TRUE(g_map.removeThingByPos(p, 1));
    EXPECT_EQ(minimap.size(), 3u);
    // The coin has already left its square, so removing it by pointer reports failure.
    EXPECT_FALSE(g_map.removeThing(coin));

    // A creature removed from its square stays known.
    auto creature = std::make_shared<Creature>(42);
    // Being known by id and standing on a square are separate: addCreature does the first,
    // addThing the second. Only removeCreatureById makes the map forget the creature here.
    g_map.addCreature(creature);
    g_map.addThing(creature, p);
    EXPECT_TRUE(g_map.removeThing(creature));
    EXPECT_EQ(g_map.getCreatureById(42), creature);
    // Id 0 belongs to no known creature, and asking to remove it must leave the others alone.
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getKnownCreatureCount(), 1u);
    g_map.removeCreatureById(42);
    EXPECT_EQ(g_map.getCreatureById(42), nullptr);
}

TEST_F(WorldMapTest, ColouringItemsAndTheSquareOfACreature)
{
    const Position p(100, 100, 7);
    put(p);
    auto coin = item(Coin);
    g_map.addThing(coin, p);
    auto creature = std::make_shared<Creature>(1);
    g_map.addThing(creature, p);

    // Colouring a creature works on its square: the colour lands on the coin, the top item there.
    g_map.colorizeThing(creature, Color(255, 0, 0));
    EXPECT_EQ(coin->getColor(), Color(255, 0, 0));
    // Removing the colour leaves rgba 0, which is fully transparent, and the item then says it
    // cannot be drawn.
    g_map.removeThingColor(coin);
    EXPECT_EQ(coin->getColor().rgba(), 0u);
    EXPECT_FALSE(coin->isDrawable(coin->getColor()));

    // Another thing has no target; a creature whose top thing is not an item neither.
    g_map.colorizeThing(std::make_shared<Effect>(), Color::red);
    auto alone = std::make_shared<Creature>(2);
    // This square has no ground, so the creature is the only thing on it and there is no item to
    // take the colour.
    g_map.addThing(alone, Position(101, 100, 7));
    g_map.colorizeThing(alone, Color::red);
    EXPECT_EQ(coin->getColor().rgba(), 0u);
}

TEST_F(WorldMapTest, CleanTileKeepsATileWithWalkersAndDropsOnlyUnmodedTexts)
{
    const Position p(100, 100, 7);
    put(p);
    g_map.addThing(item(Coin), p);
    // A walking creature is listed beside the stack, not in it. The tile therefore has to survive
    // the cleaning, yet it reads as empty once the ground and coin are gone.
    g_map.getTile(p)->addWalkingCreature(std::make_shared<Creature>(3));
    g_map.cleanTile(p);
    ASSERT_TRUE(has(p));
    EXPECT_TRUE(g_map.getTile(p)->isEmpty());

    const Position q(101, 100, 7);
    put(q);
    // With nobody walking over it, the cleaned tile itself goes and the lookup returns null.
    g_map.cleanTile(q);
    EXPECT_FALSE(has(q));

    std::vector<Position> minimap;
    g_map.hooks().minimapTileChanged = [&](const Position& at, const TilePtr& tile) {
        EXPECT_EQ(tile, nullptr);
        minimap.push_back(at);
    };
    g_map.cleanTile(q); // block exists, slot empty: the minimap forgets the square
    EXPECT_EQ(minimap, std::vector<Position>{q});
    // The position is invalid, so no hook is called and the count stays at the one square told
    // before.
    g_map.cleanTile(Position(65535, 0, 7));
    EXPECT_EQ(minimap.size(), 1u);

    // The two texts share a square but differ in speaker and mode, so they stay separate bubbles.
    // Cleaning the square is to drop the one with mode 0 and keep the one with mode 1.
    auto unmoded = std::make_shared<StaticText>();
    unmoded->addMessage("a", 0, "x");
    auto said = std::make_shared<StaticText>();
    said->addMessage("b", 1, "y");
    g_map.addStaticText(unmoded, p);
    g_map.addStaticText(said, p);
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    g_map.cleanTile(p);
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u); // not before the next text pass
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(g_map.getStaticTexts()[0], said);
}

TEST_F(WorldMapTest, AwareRangeWithProjection)
{
    const Position c(1000, 1000, 7);
    g_map.setCentralPosition(c);
    // The four values run left, top, right, bottom: from the centre 8 squares left, 6 up, 9 right
    // and 7 down are still in range.
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{8, 6, 9, 7}));
    // A square on another floor is judged after moving it by the floor difference. From floor 6,
    // (-8, -6) becomes (-9, -7) and falls out; from floor 0, (+7, +7) becomes the centre and (0,
    // 0) becomes (-7, -7), one row too high. Floor 8 is refused for its floor, since its distance
    // would fit.
    const struct
    {
        Position p;
        bool in;
    } cases[] = {
        {{c.x - 8, c.y - 6, 7}, true},  {{c.x - 9, c.y, 7}, false},  {{c.x + 9, c.y + 7, 7}, true},
        {{c.x + 10, c.y, 7}, false},    {{c.x + 10, c.y + 8, 6}, true}, // projects to (c.x + 9, c.y + 7)
        {{c.x - 8, c.y - 6, 6}, false}, {{c.x, c.y, 8}, false},      {{c.x + 7, c.y + 7, 0}, true},
        {{c.x, c.y, 0}, false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(g_map.isWithinAwareRange(k.p), k.in) << k.p.toString();

    // Underground the aware floors are the central one and two either side, 8 to 12 for floor 10.
    // From floor 14 the lower end stops at 15, and the upper end stays at 12.
    g_map.setCentralPosition(Position(1000, 1000, 10));
    for (int z = 0; z <= 15; ++z)
        EXPECT_EQ(g_map.isAwareOfFloor(static_cast<uint8_t>(z)), z >= 8 && z <= 12) << z;
    g_map.setCentralPosition(Position(1000, 1000, 14));
    EXPECT_TRUE(g_map.isAwareOfFloor(15));
    EXPECT_TRUE(g_map.isAwareOfFloor(12));
    EXPECT_FALSE(g_map.isAwareOfFloor(11));

    // Above the central floor at x 0 the projection cannot be made.
    g_map.setCentralPosition(Position(5, 5, 7));
    // Moving x 0 by one floor gives -1. That is only 6 left of the centre and would be within the
    // range of 8, so it is the failed projection that makes the answer false.
    EXPECT_FALSE(g_map.isWithinAwareRange(Position(0, 3, 6)));
}

TEST_F(WorldMapTest, SettingTheCentralPositionPrunesTilesBlocksAndCreatures)
{
    const Position c(1000, 1000, 7);
    g_map.setCentralPosition(c);
    // The squares sit on the edges of the range: the far corner, one column too far, a floor 6
    // square that projects onto the opposite corner, one that projects just outside, and the
    // centre.
    put({c.x - 8, c.y - 6, 7});
    put({c.x - 9, c.y, 7});
    put({c.x + 10, c.y + 8, 6});
    put({c.x - 8, c.y - 6, 6});
    put({c.x, c.y, 7});
    auto far = std::make_shared<Creature>(7);
    g_map.addCreature(far);
    g_map.addThing(far, {c.x + 5, c.y, 7});

    int recounts = 0;
    g_map.hooks().ambientRecount = [&] { ++recounts; };
    g_map.setCentralPosition(c);
    EXPECT_EQ(recounts, 0); // the same position does nothing
    EXPECT_TRUE(has({c.x - 9, c.y, 7}));

    // Pruning is asked for directly because setting an unchanged centre does not reach it.
    g_map.removeUnawareThings();
    EXPECT_FALSE(has({c.x - 9, c.y, 7}));
    EXPECT_TRUE(has({c.x - 8, c.y - 6, 7}));
    EXPECT_TRUE(has({c.x + 10, c.y + 8, 6}));
    EXPECT_FALSE(has({c.x - 8, c.y - 6, 6}));
    EXPECT_TRUE(has({c.x, c.y, 7}));
    EXPECT_EQ(recounts, 1); // tiles were dropped

    // A diagonal step (1.414) is no jump; two squares are.
    g_map.cleanTile({c.x - 8, c.y - 6, 7});
    g_map.cleanTile({c.x + 10, c.y + 8, 6});
    g_map.setCentralPosition({c.x + 1, c.y + 1, 7});
    EXPECT_EQ(recounts, 1);
    g_map.setCentralPosition({c.x - 1, c.y + 1, 7});
    EXPECT_GE(recounts, 2);

    g_map.setCentralPosition({c.x - 5, c.y, 7}); // the creature at x + 5 is now 10 away
    g_dispatcher.poll(); // a removal is final on the next pass
    EXPECT_TRUE(far->isRemoved());
    // Pruning takes the creature off the map but not out of the known ones, so it can still be
    // found by its id.
    EXPECT_EQ(g_map.getCreatureById(7), far);

    // Far moves drop whole blocks and ask for a recount.
    recounts = 0;
    g_map.setCentralPosition({c.x + 3000, c.y, 7});
    EXPECT_EQ(g_map.getBlockCount(7), 0u);
    EXPECT_EQ(recounts, 2); // for the jump, and for the tiles dropped
    // No tiles are left by now, so the one extra recount can only come from the floor change.
    g_map.setCentralPosition({c.x + 3000, c.y, 6}); // a floor change recounts
    EXPECT_EQ(recounts, 3);
}

TEST_F(WorldMapTest, WideAndKeepAllFeatures)
{
    const Position c(1000, 1000, 7);
    g_map.setCentralPosition(c);
    g_game.enableFeature(125);
    // Feature 125 widens each side of the range fourfold: 8, 6, 9, 7 become 32, 24, 36, 28. The
    // first two squares are the exact corners, the third is one column too far.
    put({c.x - 32, c.y - 24, 7});
    put({c.x + 36, c.y + 28, 7});
    put({c.x - 33, c.y, 7});
    auto creature = std::make_shared<Creature>(3);
    g_map.addCreature(creature);
    // Nine squares left is well inside the wide range but one past the plain 8, which tells the
    // two ranges apart.
    g_map.addThing(creature, {c.x - 9, c.y, 7});
    g_map.removeUnawareThings();
    EXPECT_TRUE(has({c.x - 32, c.y - 24, 7}));
    EXPECT_TRUE(has({c.x + 36, c.y + 28, 7}));
    EXPECT_FALSE(has({c.x - 33, c.y, 7}));
    // Creatures are still pruned with the plain range.
    g_dispatcher.poll();
    EXPECT_TRUE(creature->isRemoved());

    // A wide viewport saturates at 255 instead of wrapping to a small range.
    g_map.setAwareRange({70, 70, 71, 71});
    // Four times 70 is 280. Wrapped to eight bits that would be 24 and this square would be
    // dropped; held at 255 it stays.
    put({c.x - 250, c.y, 7});
    put({c.x + 255, c.y + 255, 7});
    g_map.removeUnawareThings();
    EXPECT_TRUE(has({c.x - 250, c.y, 7}));
    EXPECT_TRUE(has({c.x + 255, c.y + 255, 7}));
    g_game.disableFeature(125);

    g_game.enableFeature(72);
    g_map.resetAwareRange();
    // 500 squares is past even the widest range, so only the keep-all feature can save this tile.
    put({c.x + 500, c.y, 7});
    g_map.removeUnawareThings();
    EXPECT_TRUE(has({c.x + 500, c.y, 7}));
    g_game.disableFeature(72);
}

TEST_F(WorldMapTest, ForcedPlayerPositionCheck)
{
    auto player = std::make_shared<PlayerShell>(1);
    g_game.setLocalPlayer(player);
    g_map.addThing(item(Ground), Position(100, 100, 7));
    g_map.addThing(player, Position(100, 100, 7));
    // The centre is set one square away from the player, who must not be dragged along while
    // standing in a tile's stack.
    g_map.setCentralPosition(Position(101, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7)); // it stands in its square's stack

    // Once the player is on no square, the central position decides: the player is put at the new
    // centre and no longer counts as removed. The poll comes first so that the removal is complete
    // before the centre moves.
    g_map.removeThing(player);
    g_dispatcher.poll();
    EXPECT_TRUE(player->isRemoved());
    g_map.setCentralPosition(Position(102, 100, 7));
    g_dispatcher.poll();
    EXPECT_EQ(player->getPosition(), Position(102, 100, 7));
    EXPECT_FALSE(player->isRemoved());
}

TEST_F(WorldMapTest, SpeechBubblesThroughTheMapDispatcher)
{
    const Position p(100, 100, 7);
    auto first = std::make_shared<StaticText>();
    first->addMessage("Ann", 1, "hello");
    g_map.addStaticText(first, p);
    // addStaticText only queues the bubble; it joins the list, or an existing bubble, when
    // g_mapDispatcher is polled.
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    EXPECT_EQ(first->getPosition(), p);

    // The same speaker and mode at the square joins the bubble; another speaker not.
    auto more = std::make_shared<StaticText>();
    more->addMessage("Ann", 1, "again");
    g_map.addStaticText(more, p);
    auto other = std::make_shared<StaticText>();
    other->addMessage("Bob", 1, "hi");
    g_map.addStaticText(other, p);
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);
    EXPECT_EQ(first->getMessages().size(), 2u);

    // Expiry: the messages go through g_dispatcher, the bubble through g_mapDispatcher.
    setMillis(100'000 + 3000);
    g_dispatcher.poll();
    g_dispatcher.poll(); // the second message's expiry is scheduled by the first's
    EXPECT_EQ(first->getMessages().size(), 0u);
    EXPECT_EQ(other->getMessages().size(), 0u);
    // Bubbles without messages stay listed until the map dispatcher runs, so code reading the list
    // between the two polls can meet an empty one.
    EXPECT_EQ(g_map.getStaticTexts().size(), 2u);
    EXPECT_EQ(first->getText(), "Ann says:\nagain"); // the last composed text stays
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 0u);

    // While texts are not drawn a new bubble is lost for good.
    g_app.setDrawTexts(false);
    g_map.addStaticText(other, p);
    g_app.setDrawTexts(true);
    g_mapDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

TEST_F(WorldMapTest, ClearSessionStateInOrder)
{
    std::vector<std::string> steps;
    // Records how many creatures are known at the moment the sounds are cleared. The expected
    // "sounds 1" proves that this happens before the creatures are forgotten.
    g_map.hooks().clearMapSounds = [&] { steps.push_back("sounds " + std::to_string(g_map.getKnownCreatureCount())); };
    auto creature = std::make_shared<Creature>(9);
    g_map.addCreature(creature);
    g_map.addThing(item(Ground), Position(100, 100, 7));
    g_map.addThing(creature, Position(100, 100, 7));
    auto missile = std::make_shared<Missile>();
    g_map.addThing(missile, Position(100, 100, 7));
    auto text = std::make_shared<StaticText>();
    text->addMessage("a", 1, "b");
    g_map.addStaticText(text, Position(100, 100, 7));
    g_mapDispatcher.poll();

    g_map.clearSessionState();
    EXPECT_EQ(steps, std::vector<std::string>{"sounds 1"});
    // The creature's removal becomes final through g_dispatcher, so isRemoved is checked after a
    // poll.
    g_dispatcher.poll();
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_EQ(g_map.getKnownCreatureCount(), 0u);
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    g_map.clean();
    EXPECT_EQ(steps.size(), 3u); // clean clears the session, then the sounds once more
}

// ---- Speech bubbles ----

std::shared_ptr<BitmapFont> fixedFont(int advance)
{
    auto font = std::make_shared<BitmapFont>("fixed");
    font->setGlyphHeight(10);
    font->setGlyphSpacing(Size(0, 0));
    // Covers the printable ASCII characters, all with the same advance, so the width of a line is
    // its length times advance.
    for (int c = 32; c < 127; ++c)
        font->setGlyph(static_cast<uint8_t>(c), Rect(0, 0, advance, 10), Size(advance, 10), Point(0, 0), advance);
    font->setTexture(std::make_shared<Texture>());
    return font;
}

TEST_F(WorldMapTest, SpeechBubbleDisplayTimes)
{
    // The times fit 60 ms a character with at least 3000 ms: 10 characters give 3000, 100 give
    // 6000. Modes 3 and 35 double that, and optimising halves it, so 100 characters in mode 3 go
    // from 12000 to 6000.
    const struct
    {
        size_t length;
        uint8_t mode;
        bool optimise;
        int64_t time;
    } cases[] = {{10, 1, false, 3000}, {100, 1, false, 6000}, {10, 3, false, 6000}, {100, 3, false, 12000},
                 {100, 35, false, 12000}, {10, 1, true, 1500}, {100, 3, true, 6000}};
    for (const auto& c : cases) {
        g_app.optimize(c.optimise); // the frame rate is 0 here: optimising is in force
        auto text = std::make_shared<StaticText>();
        text->addMessage("n", c.mode, std::string(c.length, 'a'));
        // A message stores the moment it expires, not a duration, so the starting clock of 100'000
        // is taken off.
        EXPECT_EQ(text->getMessages().back().second - 100'000, c.time) << c.length << " " << int(c.mode);
    }
    g_app.optimize(false);
    g_dispatcher.poll();
}

TEST_F(WorldMapTest, SpeechBubbleQueueHeadersAndColours)
{
    testsupport::LogMarker log("bubbles");
    auto text = std::make_shared<StaticText>();
    for (int i = 0; i < 11; ++i) {
        // The clock moves 100 ms per message, so their expiries are spread out: m0 is due at
        // 106000, m1 at 106100, m2 at 106200.
        setMillis(100'000 + i * 100);
        EXPECT_TRUE(text->addMessage("Ann", 3, "m" + std::to_string(i)));
    }
    // A bubble belongs to one speaker and one mode. Anything else is refused with false and leaves
    // the queue as it was, which tells the caller to use another bubble.
    EXPECT_FALSE(text->addMessage("Bob", 3, "x"));
    EXPECT_FALSE(text->addMessage("Ann", 1, "x"));
    EXPECT_EQ(text->getMessages().size(), 11u);
    EXPECT_EQ(text->getColor(), Color(239, 239, 0));

    text->addMessage("Ann", 3, "m11"); // the twelfth drops the oldest
    EXPECT_EQ(text->getMessages().size(), 11u);
    EXPECT_EQ(text->getMessages().front().first, "m1");
    // The expiry now waits for m1 (added at +100 for 6000 ms).
    setMillis(100'000 + 6099);
    // A timer still running for the dropped m0 would have fired at 106000 and taken m1 along, 100
    // ms too early.
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessages().front().first, "m1");
    setMillis(100'000 + 6100);
    g_dispatcher.poll();
    EXPECT_EQ(text->getMessages().front().first, "m2");
    EXPECT_EQ(text->getText().substr(0, 11), "Ann yells:\n");

    auto orange = std::make_shared<StaticText>();
    // Mode 9 has no header line, so the text is just the messages joined by line feeds.
    orange->addMessage("Ann", 9, "one");
    orange->addMessage("Ann", 9, "two");
    EXPECT_EQ(orange->getText(), "one\ntwo");
    EXPECT_EQ(orange->getColor(), Color(254, 101, 0));

    auto odd = std::make_shared<StaticText>();
    // An unknown mode is still shown, in white and without a header, and leaves one warning in the
    // log.
    odd->addMessage("Ann", 5, "x");
    EXPECT_EQ(odd->getText(), "x");
    EXPECT_EQ(odd->getColor(), Color::white);
    EXPECT_EQ(log.count("Unknown speak type: 5", Fw::LogWarning), 1);
    g_map.clearSessionState();
}

TEST_F(WorldMapTest, SpeechBubbleWrapsAndClampsIntoItsParent)
{
    auto text = std::make_shared<StaticText>();
    text->setBitmapFont(fixedFont(10));
    // The run of 40 letters is longer than the 27 glyphs that fit into 275 pixels, so wrapping at
    // spaces is not enough and the word itself must be broken.
    text->addMessage("Ann", 1, std::string(40, 'a') + " " + std::string(10, 'b'));
    // Lines no wider than 275 pixels at 10 pixels a glyph.
    for (size_t start = 0, end; start < text->getText().size(); start = end + 1) {
        end = text->getText().find('\n', start);
        // The last line has no line feed after it. Taking the text's end instead also ends the
        // loop, since start then passes the size.
        if (end == std::string::npos)
            end = text->getText().size();
        EXPECT_LE(end - start, 27u) << text->getText();
    }
    const Size size = text->getPreparedText().getTextSize();
    ASSERT_GT(size.width(), 0);

    const Rect parent(0, 0, 400, 300);
    Rect r = text->computeTextRect(Point(200, 150), parent);
    // The text is centred on the point and then moved 20 right, and its bottom edge lies 4 below
    // the point.
    EXPECT_EQ(r.left(), 200 - size.width() / 2 + 20);
    EXPECT_EQ(r.bottom(), 154);
    EXPECT_EQ(r.height(), size.height());
    r = text->computeTextRect(Point(395, 10), parent); // beyond the right, above the top
    // The bubble is moved inside, not shrunk: its size stays the same while the right edge lands
    // on 399, the last pixel of a parent 400 wide, and the top on 0.
    EXPECT_EQ(r.right(), 399);
    EXPECT_EQ(r.top(), 0);
    EXPECT_EQ(r.width(), size.width());
    // An empty parent switches the clamping off, leaving the plain centred place.
    EXPECT_EQ(text->computeTextRect(Point(395, 10), Rect()).left(), 395 - size.width() / 2 + 20);

    g_app.setStaticTextScale(2.0f);
    r = text->computeTextRect(Point(395, 10), parent);
    // At scale 2 the shift to the right halves from 20 to 10, and the parent no longer holds the
    // text in.
    EXPECT_EQ(r.left(), 395 - size.width() / 2 + 10); // not clamped
    g_app.setStaticTextScale(1.0f);
    g_map.clearSessionState();
}

} // namespace

namespace {

// The texts and the ambient sounds of a cleaned square are told for every valid
// square, also one whose block the map never made; an invalid square tells nothing.
TEST_F(WorldMapTest, CleanTileTellsTheSoundsOfEveryValidSquare)
{
    std::vector<Position> told;
    g_map.hooks().soundTileChanged = [&](const Position& at) { told.push_back(at); };
    const Position nowhere(5000, 5000, 7);
    ASSERT_FALSE(g_map.getTile(nowhere));
    // Of the three cleanings, the first is valid though it has no block, the second has x out of
    // range and the third the floor, so one square is told.
    g_map.cleanTile(nowhere);
    g_map.cleanTile(Position(65535, 0, 7));
    g_map.cleanTile(Position(100, 100, 16));
    EXPECT_EQ(told, std::vector<Position>{nowhere});

    auto text = std::make_shared<StaticText>();
    text->addMessage("a", 0, "x");
    // A bubble needs no tile under it. Cleaning must therefore look for texts even where the tile
    // lookup finds nothing.
    g_map.addStaticText(text, nowhere);
    g_mapDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
    g_map.cleanTile(nowhere);
    g_mapDispatcher.poll();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

} // namespace
