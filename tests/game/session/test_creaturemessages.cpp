// Creature messages: each changes a known creature and raises its events; each is
// read whole for an unknown creature, which changes nothing.
#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/attachedeffect.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/creature.h"
#include "game/things/paperdoll.h"
#include "game/things/paperdollmanager.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Equals 1073741825 in decimal, the number in the Rat string below, so the two must change
// together.
constexpr uint32_t RatId = 0x40000001;
// Far above RatId + 8, the highest id the trapper test sends, so it never collides with an id used
// for the rat or its neighbours.
constexpr uint32_t Nobody = 0x40000999;
const std::string Rat = "Monster#1073741825";

// Each test starts with one monster on the map and no events on record. The tables inside a test
// run in order on that same monster, so an expected old value is often the new value of an earlier
// case.
class CreatureMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        m_rat = placeCreature(std::make_shared<Monster>(), RatId, Position(100, 100, 7));
        // Polling first lets work queued by the placement run now. Clearing afterwards drops its
        // events, so the first expected list holds just what the message raised.
        g_dispatcher.poll();
        clearEvents();
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, then the two global managers are emptied, since
        // what a test registers there would otherwise still exist in the next one. The base
        // teardown comes last.
        m_rat.reset();
        g_attachedEffects.clear();
        g_paperdolls.clear();
        ParserTest::TearDown();
    }

    CreaturePtr m_rat;
};

TEST_F(CreatureMessages, ChangesRaiseTheirEventsOnlyWhenTheValueChanges)
{
    // Order matters: health goes 101, 40, 0, so the second case reports 40 as the old value and
    // adds onDeath. The repeated skull and type messages expect no event because the value is
    // already set. The outfit event passes the new outfit before the old one; the bytes 4, 1, 2,
    // 3, 4 are type, head, body, legs and feet, while the event text lists its keys
    // alphabetically.
    expectCases({
        {860, {}, M().u8(0x8C).u32(RatId).u8(40), {Rat + ":onHealthPercentChange(40, 101)"}},
        {860, {}, M().u8(0x8C).u32(RatId).u8(0), {Rat + ":onHealthPercentChange(0, 40)", Rat + ":onDeath()"}},
        {860, {}, M().u8(0x90).u32(RatId).u8(3), {Rat + ":onSkullChange(3)"}},
        {860, {}, M().u8(0x90).u32(RatId).u8(3), {}},
        {860, {}, M().u8(0x91).u32(RatId).u8(2), {Rat + ":onShieldChange(2)"}},
        {860, {}, M().u8(0x95).u32(RatId).u8(1), {Rat + ":onTypeChange(1)"}},
        {860, {}, M().u8(0x95).u32(RatId).u8(1), {}},
        {860, {}, M().u8(0x8D).u32(RatId).u8(5).u8(200), {}},
        {860, {}, M().u8(0x92).u32(RatId).u8(0), {}},
        {860, {}, M().u8(0x38).u32(RatId).u8(1), {}},
        {860, {}, M().u8(0x36).u32(RatId).str("none"), {}},
        {860, {}, M().u8(0x94).u32(RatId).u16(7), {"g_game.onPlayerHelpersUpdate(7)"}},
        {860, {}, M().u8(0x8E).u32(RatId).u8(4).u8(1).u8(2).u8(3).u8(4),
         {Rat + ":onOutfitChange({auxType=0,body=2,feet=4,head=1,legs=3,type=4}, "
                "{auxType=0,body=0,feet=0,head=0,legs=0,type=0})"}},
    });
    // Light, passability and typing raised no event in the table, so the stored values are the
    // proof that those messages were applied and not merely read.
    EXPECT_EQ(m_rat->getLight().intensity, 5);
    EXPECT_EQ(m_rat->getLight().color, 200);
    // The 0x92 message carried 0, and the creature is passable after it: the byte has the opposite
    // sense to this getter.
    EXPECT_TRUE(m_rat->isPassable());
    EXPECT_TRUE(m_rat->isTyping());
    EXPECT_EQ(m_rat->getShield(), 2);
}

TEST_F(CreatureMessages, SpeedsByVersion)
{
    // At 1058 the message holds one u16, the speed. At 1059 the base speed comes first, so 150
    // then 230 gives speed 230, and the speed event still precedes the base speed event. The old
    // values 220 and 230 show that the creature keeps its speed from case to case.
    expectCases({
        {1058, {}, M().u8(0x8F).u32(RatId).u16(220), {Rat + ":onSpeedChange(220, 0)"}},
        {1059, {}, M().u8(0x8F).u32(RatId).u16(150).u16(230),
         {Rat + ":onSpeedChange(230, 220)", Rat + ":onBaseSpeedChange(150, 0)"}},
        {1059, {}, M().u8(0x8F).u32(RatId).u16(0).u16(240), {Rat + ":onSpeedChange(240, 230)"}},
    });
    EXPECT_EQ(m_rat->getBaseSpeed(), 150) << "a base speed of 0 leaves it";
}

TEST_F(CreatureMessages, SquaresByVersionAndKind)
{
    // At 1075 the single byte after the id is the colour of the timed square; there is no kind
    // byte yet.
    configure(1075);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x93).u32(RatId).u8(12)), 0x93));
    EXPECT_TRUE(m_rat->isTimedSquareVisible());
    EXPECT_EQ(m_rat->getTimedSquareColor(), Color::fromCubeIndex(12));

    configure(1076);
    // Kind 0 must clear both squares, so both are given something to clear: the timed one was set
    // by the message above, the static one is shown here by hand.
    m_rat->showStaticSquare(Color::fromCubeIndex(5));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x93).u32(RatId).u8(0).u8(9)), 0x93));
    EXPECT_FALSE(m_rat->isTimedSquareVisible());
    EXPECT_FALSE(m_rat->isStaticSquareVisible());

    // Kind 2 selects the static square. Colour 0 is sent on purpose: it ends up as cube index 1,
    // not 0.
    parse(M().u8(0x93).u32(RatId).u8(2).u8(0));
    EXPECT_TRUE(m_rat->isStaticSquareVisible());
    EXPECT_EQ(m_rat->getStaticSquareColor(), Color::fromCubeIndex(1));

    // Kind 1 selects the timed square and takes its colour unchanged, here 30.
    parse(M().u8(0x93).u32(RatId).u8(1).u8(30));
    EXPECT_TRUE(m_rat->isTimedSquareVisible());
    EXPECT_EQ(m_rat->getTimedSquareColor(), Color::fromCubeIndex(30));

    // The older single mark below 1281.
    configure(1280);
    // Hidden first because the kind 1 message left it visible; without this the last check would
    // hold even if 0x86 did nothing.
    m_rat->hideTimedSquare();
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x86).u32(RatId).u8(4)), 0x86));
    EXPECT_TRUE(m_rat->isTimedSquareVisible());
}

TEST_F(CreatureMessages, CreatureDataKinds)
{
    configure(1100);
    // Just the marker, id and health are set here. The outfit type 1 and speed 200 in the expected
    // events come from the builder's defaults.
    CreatureFields known;
    known.marker = 0x62;
    known.id = RatId;
    known.health = 70;
    // The byte after the id picks the layout: 5 has no body here, 12 carries one byte, 14 a count
    // of icons with two bytes and a u16 each, and 0 a whole creature block. Two icons raise two
    // events, one per entry.
    expectCases({
        {1100, {}, M().u8(0x8B).u32(RatId).u8(5), {}},
        {1100, {}, M().u8(0x8B).u32(RatId).u8(12).u8(3), {}},
        {1100, {}, M().u8(0x8B).u32(RatId).u8(14).u8(2).u8(1).u8(2).u16(3).u8(4).u8(5).u16(6),
         {Rat + ":onIconsChange(1, 2, 3)", Rat + ":onIconsChange(4, 5, 6)"}},
        {1100, {}, M().u8(0x8B).u32(RatId).u8(0).creature(known),
         {Rat + ":onHealthPercentChange(70, 101)",
          Rat + ":onOutfitChange({auxType=0,body=0,feet=0,head=0,legs=0,type=1}, "
                "{auxType=0,body=0,feet=0,head=0,legs=0,type=0})",
          Rat + ":onSpeedChange(200, 0)"}},
        // An unknown creature: every field still read.
        {1100, {}, M().u8(0x8B).u32(Nobody).u8(14).u8(1).u8(1).u8(2).u16(3), {}},
        {1100, {}, M().u8(0x8B).u32(Nobody).u8(11).u8(3), {}},
    });
    // Kind 12 raised no event, so its byte 3 is checked through the getter.
    EXPECT_EQ(m_rat->getVocation(), 3);
}

TEST_F(CreatureMessages, UnknownCreaturesCostOnlyTheirMessage)
{
    // A u16 id, six bytes and a string. The whole body must be skipped for an unknown creature, or
    // its remainder would be taken for the next opcode.
    const Bytes paperdoll = M().u16(1).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).str("");
    expectCases({
        {860, {}, M().u8(0x34).u32(Nobody).u16(7), {}},
        {860, {}, M().u8(0x35).u32(Nobody).u16(7), {}},
        {860, {}, M().u8(0x36).u32(Nobody).str("x"), {}},
        {860, {}, M().u8(0x38).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x3C).u32(Nobody).raw(paperdoll), {}},
        {860, {}, M().u8(0x3D).u32(Nobody).u8(1).u16(3), {}},
        {860, {}, M().u8(0x86).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x8C).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x8D).u32(Nobody).u8(1).u8(1), {}},
        {860, {}, M().u8(0x8E).u32(Nobody).u8(3).u8(1).u8(1).u8(1).u8(1), {}},
        {860, {}, M().u8(0x8F).u32(Nobody).u16(1), {}},
        {860, {}, M().u8(0x90).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x91).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x92).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x93).u32(Nobody).u8(1), {}},
        {860, {}, M().u8(0x94).u32(Nobody).u16(1), {}},
        {860, {}, M().u8(0x95).u32(Nobody).u8(1), {}},
    });
    // The paperdoll messages log their miss as errors.
    EXPECT_EQ(m_parseLog.count("could not get creature with id " + std::to_string(Nobody), Fw::LogError), 0);
    // The same removal message is sent through parse directly, outside the table, where its one
    // logged error can be counted.
    configure(860);
    parse(M().u8(0x3D).u32(Nobody).u8(0).u16(3));
    EXPECT_EQ(m_parseLog.count("could not get creature with id " + std::to_string(Nobody), Fw::LogError), 1);
}

TEST_F(CreatureMessages, TrappersAreReadWholeAboveEight)
{
    configure(1280);
    M m;
    m.u8(0x87).u8(9);
    // Nine consecutive ids starting at the rat's; just the first belongs to a creature placed by
    // the fixture.
    for (uint32_t i = 0; i < 9; ++i)
        m.u32(RatId + i);
    // The count of 9 logs an error, yet all nine ids are still consumed, so a following message
    // would start at its proper opcode.
    EXPECT_TRUE(exactlyConsumed(parse(m), 0x87));
    EXPECT_EQ(m_parseLog.count("ProtocolGame::parseTrappers: too many trappers", Fw::LogError), 1);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x87).u8(0)), 0x87));
}

TEST_F(CreatureMessages, AttachedEffectsAndPaperdolls)
{
    // Effect 7 is the sole registered effect, which makes 99 in the message below an id with
    // nothing to attach.
    g_attachedEffects.registerByThing(7, "spark", 1, ThingCategoryEffect);
    // Ids 1 and 2 share priority 3 and id 4 has 5, so removal by priority can take two and leave
    // one.
    g_paperdolls.registerPaperdoll(1, 1)->setPriority(3);
    g_paperdolls.registerPaperdoll(2, 2)->setPriority(3);
    g_paperdolls.registerPaperdoll(4, 3)->setPriority(5);
    const auto paperdoll = [](uint16_t id) { return M().u16(id).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).str(""); };

    parse(M().u8(0x34).u32(RatId).u16(7).u8(0x34).u32(RatId).u16(99));
    // ASSERT rather than EXPECT, because the next line indexes the first element and must not run
    // on an empty list.
    ASSERT_EQ(m_rat->getAttachedEffects().size(), 1u);
    EXPECT_EQ(m_rat->getAttachedEffects()[0]->getId(), 7);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x35).u32(RatId).u16(7)), 0x35));
    EXPECT_TRUE(m_rat->getAttachedEffects().empty());

    // Known ids attach once; an unknown id attaches nothing.
    const ParseResult result = parse(M()
                                         .u8(0x3C).u32(RatId).raw(paperdoll(1))
                                         .u8(0x3C).u32(RatId).raw(paperdoll(1))
                                         .u8(0x3C).u32(RatId).raw(paperdoll(2))
                                         .u8(0x3C).u32(RatId).raw(paperdoll(4))
                                         .u8(0x3C).u32(RatId).raw(paperdoll(66)));
    EXPECT_TRUE(exactlyConsumed(result, 0x3C));
    // Five messages leave three paperdolls, 1, 2 and 4: the second 1 is a duplicate and 66 is not
    // registered.
    EXPECT_EQ(m_rat->getPaperdolls().size(), 3u);

    // By priority: every paperdoll of priority 3 (the low byte of 0x0203) goes.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x3D).u32(RatId).u8(1).u16(0x0203)), 0x3D));
    ASSERT_EQ(m_rat->getPaperdolls().size(), 1u);
    EXPECT_EQ(m_rat->getPaperdolls()[0]->getId(), 4);
    // By id.
    parse(M().u8(0x3D).u32(RatId).u8(0).u16(4));
    EXPECT_TRUE(m_rat->getPaperdolls().empty());

    // Two of one id (a script attached them) at other priorities: the priority
    // decides which one goes, not the id.
    const auto low = g_paperdolls.getById(1)->clone();
    // Clones let two paperdolls of id 1 carry different priorities without altering the registered
    // one, which has 3.
    low->setPriority(2);
    const auto high = g_paperdolls.getById(1)->clone();
    high->setPriority(5);
    // Attaching directly allows the same id twice, which the 0x3C message above did not.
    m_rat->attachPaperdoll(low);
    m_rat->attachPaperdoll(high);
    parse(M().u8(0x3D).u32(RatId).u8(1).u16(5));
    ASSERT_EQ(m_rat->getPaperdolls().size(), 1u);
    // Compares the pointer, since both clones have id 1 and an id check could not tell which one
    // stayed.
    EXPECT_EQ(m_rat->getPaperdolls()[0], low);
}

} // namespace
