// The shared readers: outfits, items with their per-feature fields, creature
// descriptions (new, known, turned) and things already on the map.
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/attachedeffect.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/paperdoll.h"
#include "game/things/paperdollmanager.h"
#include "game/things/player.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

class ThingReaders : public ParserTest
{
protected:
    void TearDown() override
    {
        // Both managers are global, and templates registered by one test would otherwise still be
        // found by the next.
        g_attachedEffects.clear();
        g_paperdolls.clear();
        ParserTest::TearDown();
    }

    // Reads one item (id included) and checks that exactly its bytes were taken.
    ItemPtr readItem(const Bytes& bytes)
    {
        const auto msg = message(bytes);
        ItemPtr item = protocol()->getItem(msg);
        // EXPECT rather than ASSERT: a function that returns a value cannot use ASSERT, and the
        // item is still handed back after a mismatch.
        EXPECT_EQ(msg->getUnreadSize(), 0);
        return item;
    }
    // The creature's counterpart of readItem(). It returns null when the reader makes no creature,
    // and the byte check still runs then, so a rejected description must be read to its end as
    // well.
    CreaturePtr readCreature(const Bytes& bytes)
    {
        const auto msg = message(bytes);
        CreaturePtr creature = protocol()->getCreature(msg);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        return creature;
    }
};

TEST_F(ThingReaders, OutfitLayoutsAndInvalidLookTypes)
{
    configure(1281, {42, 44, 12, 118});
    // Look type in two bytes, four colours, addons 3, mount 9 with its four colours as one u32,
    // then three u16 decorations, the effect last, and the shader name.
    auto msg = message(M().u16(5).u8(1).u8(2).u8(3).u8(4).u8(3).u16(9).u32(0).u16(1).u16(2).u16(3).str("glow"));
    Outfit outfit = protocol()->getOutfit(msg, true);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(outfit.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(outfit.getId(), 5);
    EXPECT_EQ(outfit.getFeet(), 4);
    EXPECT_EQ(outfit.getAddons(), 3);
    EXPECT_EQ(outfit.getMount(), 9);
    EXPECT_EQ(outfit.getEffect(), 3);
    EXPECT_EQ(outfit.getShader(), "glow");

    // Without the mount request neither mount nor decorations are read.
    msg = message(M().u16(5).u8(1).u8(2).u8(3).u8(4).u8(0));
    // The features are still on, so it is the false argument alone that makes the reader stop
    // after the addons byte; reading a mount here would run past the message.
    protocol()->getOutfit(msg, false);
    EXPECT_EQ(msg->getUnreadSize(), 0);

    // Below 1281 a mount has no colours; a mount of 0 never has them.
    configure(1280, {12});
    // Feature 12 alone gives the short layout: a one-byte look type, four colours and no addons
    // byte before the mount.
    msg = message(M().u8(5).u8(1).u8(2).u8(3).u8(4).u16(9));
    EXPECT_EQ(protocol()->getOutfit(msg, true).getMount(), 9);
    EXPECT_EQ(msg->getUnreadSize(), 0);

    // Look type 0: the item look, 0 meaning the invisible effect.
    configure(860);
    msg = message(M().u8(0).u16(0));
    outfit = protocol()->getOutfit(msg);
    EXPECT_EQ(outfit.getCategory(), ThingCategoryEffect);
    EXPECT_EQ(outfit.getAuxId(), 13);
    msg = message(M().u8(0).u16(items::Coin));
    outfit = protocol()->getOutfit(msg);
    EXPECT_EQ(outfit.getCategory(), ThingCategoryItem);
    EXPECT_EQ(outfit.getAuxId(), items::Coin);

    // Out of the tables: logged, taken as 0, colours still read.
    msg = message(M().u8(50).u8(1).u8(2).u8(3).u8(4));
    outfit = protocol()->getOutfit(msg);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    EXPECT_EQ(outfit.getId(), 0);
    // The category is creature, although a look type of 0 sent in the message leads to the item
    // look: the layout follows the 50 that was read, not the 0 that replaces it.
    EXPECT_EQ(outfit.getCategory(), ThingCategoryCreature);
    EXPECT_EQ(m_parseLog.count("invalid outfit looktype 50", Fw::LogError), 1);
    msg = message(M().u8(0).u16(999));
    outfit = protocol()->getOutfit(msg);
    EXPECT_EQ(outfit.getAuxId(), 0);
    EXPECT_EQ(m_parseLog.count("invalid outfit looktypeex 999", Fw::LogError), 1);
}

// One row: the setup and the exact bytes, id included, that the reader must take under it. A byte
// too many or too few fails the row.
struct ItemCase
{
    uint16_t version;
    std::vector<size_t> features;
    Bytes bytes;
};

TEST_F(ThingReaders, ItemFieldsByTypeVersionAndFeature)
{
    using namespace items;
    // Many rows are paired so that one setting changes the length. Coin loses its extra byte
    // between 1280 and 1281. Bag kind 9 has one u32 in 1331 and two in 1332, kind 11 two and then
    // three. With feature 15 Torch has a byte and Coin has none.
    const std::vector<ItemCase> cases = {
        {860, {}, M().u16(Coin)},
        {860, {}, M().u16(Gold).u8(5)},
        {860, {104}, M().u16(Vial).u16(5)},
        {860, {}, M().u16(Splash).u8(2)},
        {860, {}, M().u16(Rune).u8(3)},
        {1280, {41}, M().u16(Coin).u8(0)},
        {1281, {41}, M().u16(Coin)},
        {860, {15}, M().u16(Torch).u8(1)},
        {860, {15}, M().u16(Coin)},
        // Containers: kinds with feature 106, flags with 83/84 otherwise.
        {860, {}, M().u16(Bag)},
        {1100, {106}, M().u16(Bag).u8(0)},
        {1100, {106}, M().u16(Bag).u8(1).u32(1)},
        {1100, {106}, M().u16(Bag).u8(2).u32(1)},
        {1100, {106}, M().u16(Bag).u8(3).u32(1).u32(2)},
        {1100, {106}, M().u16(Bag).u8(8).u32(1)},
        {1331, {106}, M().u16(Bag).u8(9).u32(1)},
        {1332, {106}, M().u16(Bag).u8(9).u32(1).u32(2)},
        {1331, {106}, M().u16(Bag).u8(11).u32(1).u32(2)},
        {1332, {106}, M().u16(Bag).u8(11).u32(1).u32(2).u32(3)},
        {1100, {106}, M().u16(Bag).u8(7)},
        {1100, {83, 84}, M().u16(Bag).u8(1).u32(5).u8(0)},
        {1100, {83}, M().u16(Bag).u8(0)},
        {1100, {84}, M().u16(Bag).u8(2).u32(5)},
        // Podiums.
        {1100, {85}, M().u16(Podium).u16(3).raw(Bytes(5, 0)).u16(0).u16(0)},
        {1100, {85}, M().u16(Podium).u16(0).u16(4).u32(0).u16(0)},
        {1100, {85, 89}, M().u16(Podium).u16(0).u16(0).u16(0).u16(0)},
        {1100, {}, M().u16(Podium)},
        // Tier, duration, charges, decoration kit, shader, tooltip.
        {1100, {86}, M().u16(Sword).u8(3)},
        {1100, {86}, M().u16(Coin)},
        {1100, {88}, M().u16(Hourglass).u32(60).u8(0)},
        {1100, {87}, M().u16(Ring).u32(7).u8(0)},
        {1100, {112}, M().u16(Kit).u16(1)},
        {1100, {101, 117}, M().u16(Coin).str("").str("a tip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " bytes " << c.bytes.size());
        configure(c.version, c.features);
        EXPECT_NE(readItem(c.bytes), nullptr);
    }

    configure(1100, {104, 86, 88, 87, 117});
    // 300 needs the two-byte count of feature 104: cut to one byte it would come back as 44.
    EXPECT_EQ(readItem(M().u16(Gold).u16(300).str(""))->getCountOrSubType(), 300);
    EXPECT_EQ(readItem(M().u16(Sword).u8(3).str("x"))->getTier(), 3);
    EXPECT_EQ(readItem(M().u16(Hourglass).u32(60).u8(0).str(""))->getDurationTime(), 60u);
    EXPECT_EQ(readItem(M().u16(Ring).u32(7).u8(0).str(""))->getCharges(), 7u);
    EXPECT_EQ(readItem(M().u16(Coin).str("a tip"))->getTooltip(), "a tip");
}

TEST_F(ThingReaders, ContainerKindFourCarriesAPermanentEffect)
{
    configure(1100, {106});
    // Kind 4 has no bytes after it, so the effect comes from the kind alone and not from an id in
    // the message.
    const ItemPtr bag = readItem(M().u16(items::Bag).u8(4));
    ASSERT_EQ(bag->getAttachedEffects().size(), 1u);
    const auto& effect = bag->getAttachedEffects()[0];
    EXPECT_TRUE(effect->isPermanent());
    EXPECT_EQ(effect->getDrawOrder(), DrawOrder::FIFTH);
}

TEST_F(ThingReaders, BadThingAndItemIdsFailTheMessage)
{
    configure(860);
    EXPECT_THROW(protocol()->getThing(message(M().u16(0))), stdext::exception);
    try {
        protocol()->getItem(message(M().u16(500)));
        // Reached only when nothing was thrown; without it a reader that accepts id 500 would pass
        // the test.
        FAIL();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "ProtocolGame::getItem: unable to create item with invalid id 500");
    }
    try {
        protocol()->getCreature(message(M().u16(0x64)));
        FAIL();
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "ProtocolGame::getCreature: invalid creature opcode");
    }
}

TEST_F(ThingReaders, NewCreatureKindsAndEvents)
{
    configure(1100);
    CreatureFields rat;
    rat.skull = 2;
    rat.outfit.lookType = 3;
    CreaturePtr creature = readCreature(M().creature(rat));
    ASSERT_NE(creature, nullptr);
    EXPECT_TRUE(creature->isMonster());
    EXPECT_EQ(g_map.getCreatureById(rat.id), creature);
    EXPECT_EQ(creature->getName(), "Rat");
    // onCreate shows #0 because it is raised before the id is set; the later events carry
    // 1073741825, which is 0x40000001. Changes give the new value first and then the old one
    // (health 100 after 101, speed 200 after 0), the skull event only the new one.
    EXPECT_EQ(join(events(), "; "),
              "Monster#0:onCreate(); Monster#1073741825:onChangeName(\"Rat\", \"\"); "
              "Monster#1073741825:onHealthPercentChange(100, 101); Monster#1073741825:onOutfitChange({auxType=0,"
              "body=0,feet=0,head=0,legs=0,type=3}, {auxType=0,body=0,feet=0,head=0,legs=0,type=0}); "
              "Monster#1073741825:onSpeedChange(200, 0); Monster#1073741825:onSkullChange(2)");

    const std::pair<uint8_t, const char*> kinds[] = {{0, "Player"}, {2, "Npc"}, {1, "Monster"}, {3, "Monster"},
                                                     {4, "Monster"}, {5, "Monster"}};
    uint32_t id = 100;
    for (const auto& [kind, className] : kinds) {
        CreatureFields fields;
        // A fresh id for each kind, 101 to 106, since an id already on the map could bring back
        // the earlier object instead of a new one.
        fields.id = ++id;
        fields.kind = kind;
        EXPECT_EQ(readCreature(M().creature(fields))->getClassName(), className) << int(kind);
    }
    // An invalid kind makes nothing but still reads every field.
    CreatureFields invalid;
    invalid.id = 200;
    invalid.kind = 6;
    EXPECT_EQ(readCreature(M().creature(invalid)), nullptr);
    EXPECT_EQ(m_parseLog.count("ProtocolGame::getCreature: creature type is invalid", Fw::LogError), 1);
    EXPECT_EQ(g_map.getCreatureById(200), nullptr);
}

TEST_F(ThingReaders, KindFromIdBefore910)
{
    configure(900);
    // Values at the edges of the id ranges: players start at 0x10000000 and monsters at
    // 0x40000000, while 0x80000000 is Npc again, like the id just below the player range.
    const std::pair<uint32_t, const char*> ids[] = {{0x0FFFFFFF, "Npc"},
                                                    {0x10000000, "Player"},
                                                    {0x40000000, "Monster"},
                                                    {0x80000000, "Npc"}};
    for (const auto& [id, className] : ids) {
        CreatureFields fields;
        fields.id = id;
        EXPECT_EQ(readCreature(M().creature(fields))->getClassName(), className) << id;
    }
}

TEST_F(ThingReaders, ReuseForgetAndTheLocalPlayer)
{
    configure(1100);
    CreatureFields fields;
    fields.id = 0x40000010;
    fields.kind = 1;
    const CreaturePtr first = readCreature(M().creature(fields));
    // Same id to forget: the same object, whatever kind the message says.
    fields.removeId = fields.id;
    fields.kind = 2;
    fields.name = "Renamed";
    EXPECT_EQ(readCreature(M().creature(fields)), first);
    // Kind 2 would make an Npc of a new creature; here the object keeps its class while its
    // fields, such as the name, are updated.
    EXPECT_TRUE(first->isMonster());
    EXPECT_EQ(first->getName(), "Renamed");
    // Another id to forget: that creature is dropped, a new one made.
    fields.removeId = fields.id;
    fields.id = 0x40000011;
    const CreaturePtr second = readCreature(M().creature(fields));
    EXPECT_NE(second, first);
    EXPECT_EQ(g_map.getCreatureById(0x40000010), nullptr);

    // The local player by id, with no "onCreate".
    CreatureFields me;
    me.id = PlayerId;
    me.kind = 0;
    me.name = "Someone";
    // Drops the onCreate events of the creatures made above, so the count below covers the local
    // player alone.
    clearEvents();
    EXPECT_EQ(readCreature(M().creature(me)), player());
    EXPECT_EQ(countOf(join(events()), "onCreate"), 0);
    // While its id is 0: by kind player and its name.
    player()->setId(0);
    player()->setName(PlayerName);
    me.id = 0x10000099;
    me.name = PlayerName;
    EXPECT_EQ(readCreature(M().creature(me)), player());
    EXPECT_EQ(player()->getId(), 0x10000099u);
    player()->setId(PlayerId);
}

TEST_F(ThingReaders, MastersAndSummonKindsFrom1281)
{
    configure(1281, {41});
    CreatureFields summon;
    summon.id = 0x40000020;
    summon.kind = 3;
    summon.type = 3;
    summon.masterId = PlayerId;
    CreaturePtr creature = readCreature(M().creature(summon));
    EXPECT_EQ(creature->getMasterId(), PlayerId);
    EXPECT_EQ(creature->getType(), 3);

    summon.id = 0x40000021;
    // Kind and type are still sent as 3; only the id and the master change. The 4 therefore comes
    // from comparing the master with the local player, whose summon above keeps 3.
    summon.masterId = 0x40000099;
    creature = readCreature(M().creature(summon));
    EXPECT_EQ(creature->getMasterId(), 0x40000099u);
    EXPECT_EQ(creature->getType(), 4) << "a summon of someone else";

    // Players carry their vocation.
    CreatureFields knight;
    knight.id = 0x10000030;
    knight.kind = 0;
    knight.type = 0;
    knight.vocation = 4;
    EXPECT_EQ(readCreature(M().creature(knight))->getVocation(), 4);
}

TEST_F(ThingReaders, KnownAndTurnedCreatures)
{
    configure(1100);
    const auto rat = placeCreature(std::make_shared<Monster>(), 0x40000001, Position(100, 100, 7));
    // The id is left at its default, 0x40000001, so the message finds the rat placed above; a
    // known creature is looked up and not made.
    CreatureFields known;
    known.marker = 0x62;
    known.health = 40;
    // Directions are numbered clockwise from 0: North, East, South, West.
    known.direction = 1;
    EXPECT_EQ(readCreature(M().creature(known)), rat);
    EXPECT_EQ(rat->getHealthPercent(), 40);
    EXPECT_EQ(rat->getDirection(), Vel::East);

    // Unknown known creature: logged, read whole, nothing made.
    known.id = 0x40000077;
    EXPECT_EQ(readCreature(M().creature(known)), nullptr);
    EXPECT_EQ(m_parseLog.count("server said that a creature is known, but it's not", Fw::LogError), 1);

    // Turned: direction and, from 953, passability.
    CreatureFields turn;
    turn.marker = 0x63;
    turn.direction = 3;
    turn.unpass = 0;
    EXPECT_EQ(readCreature(M().creature(turn)), rat);
    EXPECT_EQ(rat->getDirection(), Vel::West);
    EXPECT_TRUE(rat->isPassable());
    configure(952);
    turn.direction = 0;
    EXPECT_EQ(readCreature(M().creature(turn)), rat);
    EXPECT_EQ(rat->getDirection(), Vel::North);
    // A walking creature keeps its course and turns once the step ends.
    startWalking(rat);
    turn.direction = 2;
    readCreature(M().creature(turn));
    EXPECT_EQ(rat->getDirection(), Vel::North);
    EXPECT_EQ(rat->getWalkTurnDirection(), Vel::South);
    // The held turn is applied here: the direction is North until the step ends, then South.
    rat->terminateWalk();
    EXPECT_EQ(rat->getDirection(), Vel::South);
}

TEST_F(ThingReaders, NamesSquaresAndByteFieldsThatNeverReset)
{
    configure(1100, {22, 14, 41, 54});
    CreatureFields fields;
    // Each word gets a capital and the leading space is kept.
    fields.name = " old rat";
    fields.emblem = 2;
    fields.type = 5;
    fields.icon = 7;
    fields.mark = 9;
    CreaturePtr creature = readCreature(M().creature(fields));
    EXPECT_EQ(creature->getName(), " Old Rat");
    EXPECT_EQ(creature->getEmblem(), 2);
    EXPECT_EQ(creature->getType(), 5);
    EXPECT_EQ(creature->getIcon(), 7);
    EXPECT_TRUE(creature->isStaticSquareVisible());
    EXPECT_EQ(creature->getStaticSquareColor(), Color::fromCubeIndex(9));

    // Zeros change nothing and raise nothing; mark 255 hides the square.
    fields.removeId = fields.id;
    fields.emblem = 0;
    fields.type = 0;
    fields.icon = 0;
    fields.mark = 255;
    clearEvents();
    creature = readCreature(M().creature(fields));
    EXPECT_EQ(creature->getEmblem(), 2);
    EXPECT_EQ(creature->getType(), 5);
    EXPECT_EQ(creature->getIcon(), 7);
    EXPECT_FALSE(creature->isStaticSquareVisible());
    const std::string seen = join(events());
    EXPECT_EQ(countOf(seen, "onEmblemChange") + countOf(seen, "onTypeChange") + countOf(seen, "onIconChange"), 0);
}

TEST_F(ThingReaders, PaperdollsAndAttachedEffectsOfADescription)
{
    g_paperdolls.registerPaperdoll(3, 1)->setPriority(4);
    // 7 and 8 are registered, 99 is not: of the three effects listed below, two are attached and
    // 99 is passed over.
    g_attachedEffects.registerByThing(7, "spark", 1, ThingCategoryEffect);
    g_attachedEffects.registerByThing(8, "glow", 2, ThingCategoryEffect);
    configure(1100, {128, 103});

    CreatureFields fields;
    M m;
    m.creature(fields);
    // The builder ends with an empty paperdoll list and an empty effect list:
    // replace both with one paperdoll (priority kept, colour 5) and effects 7, 8, 99.
    Bytes bytes = m.bytes();
    // An empty list is just its count byte, so two bytes hold both lists.
    bytes.resize(bytes.size() - 2);
    M tail;
    // Priority 255 leaves the template's 4 in place, and the 5 is the head colour.
    tail.u8(1).u16(3).u8(255).u8(5).u8(0).u8(0).u8(0).u8(0).str("");
    tail.u8(3).u16(7).u16(8).u16(99);
    bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
    const CreaturePtr creature = readCreature(bytes);
    ASSERT_EQ(creature->getPaperdolls().size(), 1u);
    EXPECT_EQ(creature->getPaperdolls()[0]->getPriority(), 4);
    EXPECT_EQ(creature->getPaperdolls()[0]->getHeadColor(), 5);
    EXPECT_NE(creature->getPaperdolls()[0], g_paperdolls.getById(3)) << "a copy, never the template";
    EXPECT_EQ(creature->getAttachedEffects().size(), 2u);
    for (const auto& effect : creature->getAttachedEffects())
        EXPECT_FALSE(effect->isPermanent());

    // A later description keeps listed effects once, drops the rest that are not permanent.
    auto permanent = g_attachedEffects.getById(8);
    permanent->setPermanent(true);
    // The worn effect 8 is swapped for the permanent object, so the pointer comparison at the end
    // shows that the listed effect is matched with what is worn and not made anew.
    creature->detachEffectById(8);
    creature->attachEffect(permanent);
    Bytes again = M().creature([&] {
                          CreatureFields s;
                          s.marker = 0x62;
                          return s;
                      }())
                      .bytes();
    again.resize(again.size() - 2);
    M rest;
    rest.u8(2); // the paperdoll worn already, twice: it stays one
    for (int i = 0; i < 2; ++i)
        rest.u16(3).u8(255).u8(5).u8(0).u8(0).u8(0).u8(0).str("");
    // Only 8 is listed: 7 is neither listed nor permanent and is taken off.
    rest.u8(1).u16(8);
    again.insert(again.end(), rest.bytes().begin(), rest.bytes().end());
    readCreature(again);
    ASSERT_EQ(creature->getAttachedEffects().size(), 1u);
    EXPECT_EQ(creature->getAttachedEffects()[0], permanent);
    EXPECT_EQ(creature->getPaperdolls().size(), 1u);
}

TEST_F(ThingReaders, MappedThingsByPositionOrCreatureId)
{
    configure(860);
    const auto rat = placeCreature(std::make_shared<Monster>(), 0x40000001, Position(100, 100, 7));
    // 0xFFFF where the x coordinate would stand marks the other form, in which a creature id
    // follows and no stack position.
    auto msg = message(M().u16(0xFFFF).u32(0x40000001));
    EXPECT_EQ(protocol()->getMappedThing(msg), rat);
    msg = message(M().pos(100, 100, 7).u8(0));
    EXPECT_EQ(protocol()->getMappedThing(msg), rat);
    EXPECT_EQ(msg->getUnreadSize(), 0);

    EXPECT_EQ(protocol()->getMappedThing(message(M().u16(0xFFFF).u32(5))), nullptr);
    EXPECT_EQ(m_parseLog.count("ProtocolGame::getMappedThing: no creature with id 5", Fw::LogError), 1);
    // This case and the next log the same text, one for a stack position with nothing in it and
    // one for a place with nothing on it; hence the count of 2 below.
    EXPECT_EQ(protocol()->getMappedThing(message(M().pos(100, 100, 7).u8(3))), nullptr);
    EXPECT_EQ(protocol()->getMappedThing(message(M().pos(1, 1, 7).u8(0))), nullptr);
    EXPECT_EQ(m_parseLog.count("no thing at pos:", Fw::LogError), 2);
}

} // namespace

namespace {

// The local player becomes known the first time it is read, and a tile that
// places it drops the steps it predicted: it stands where the server says.
TEST_F(ThingReaders, TheLocalPlayerBecomesKnownAndStandsWhereTheServerPutsIt)
{
    configure(860);
    for (const Position& at : {Position(100, 100, 7), Position(101, 100, 7), Position(102, 100, 7)})
        g_map.addThing(Item::create(items::Ground), at);
    g_map.addThing(player(), Position(100, 100, 7));
    g_game.setLocalPlayer(player());
    CreatureFields other;
    readCreature(M().creature(other));
    EXPECT_FALSE(player()->isKnown()) << "another creature";

    player()->preWalk(Vel::East);
    player()->preWalk(Vel::East);
    ASSERT_EQ(player()->getPosition(), Position(102, 100, 7));
    CreatureFields me;
    me.marker = 0x62;
    me.id = PlayerId;
    // Marker 0x62 means a creature looked up by id. Registering the player first lets the lookup
    // succeed; an unknown id is only logged and yields nothing.
    g_map.addCreature(player());
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x69).pos(100, 100, 7).item(items::Ground).creature(me).end()), 0x69));
    EXPECT_TRUE(player()->isKnown());
    EXPECT_FALSE(player()->isPreWalking());
    EXPECT_EQ(player()->getPosition(), Position(100, 100, 7));
    // The order in the message is the stack order: ground at 0, the player at 1.
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getThingStackPos(player()), 1);
    // The player is taken off the map and its position event cancelled, so neither is left for
    // what runs next.
    g_map.removeThing(player());
    player()->cancelAdjustInvalidPosEvent();
}

} // namespace
