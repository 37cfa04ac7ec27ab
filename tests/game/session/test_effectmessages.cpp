// Effect and missile messages: magic effects (single form and entry list), effect
// removal or animated text by version, and missiles.
#include "core/clock.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/effect.h"
#include "game/things/missile.h"
#include "game/things/thingtypemanager.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// With this feature on, the single-effect form carries its id as a u16 instead of one byte. It
// acts on 0x83 before the entry list; the list has its own width feature, 105.
constexpr size_t FeatureMagicEffectU16 = 16;
constexpr size_t FeatureDistanceEffectU16 = 77;
constexpr size_t FeatureAnthem = 95;
// Widens the effect and missile ids of the entry list, and also the id in the effect removal
// message 0x84.
constexpr size_t FeatureEffectU16 = 105;
// Adds a source byte after each effect and missile of the entry list.
constexpr size_t FeatureEffectSource = 132;
// Size given to the missile type table in SetUp, so ids 0 to 19 are in range and 20 is the first
// invalid one. The tests send the constant itself as the bad id, and the expected log texts spell
// out 20.
constexpr uint16_t MissileTypes = 20;

// Each test builds a raw message, runs it through the real parser and then looks at the global
// map: effects by tile, missiles by floor. The map, game, clock and thing types outlive a test, so
// TearDown puts back what the tests change and new tests must do the same.
class EffectMessages : public ParserTest
{
protected:
    void SetUp() override
    {
        ParserTest::SetUp();
        // The entries are null types: these tests need the ids to pass the range check, not real
        // missile data.
        g_things.getThingTypes(ThingCategoryMissile).resize(MissileTypes, g_things.getNullThingType());
        g_map.setFloatingEffect(true);
    }
    void TearDown() override
    {
        g_map.setFloatingEffect(false);
        g_game.setProtocolVersion(0);
        g_clock.setMicrosForTesting(0);
        ParserTest::TearDown();
    }

    // Ids of the effects on the tile at the position, in order.
    static std::vector<uint32_t> effectsAt(const Position& position)
    {
        // A missing tile gives an empty list, so a comparison with {} holds both when the tile was
        // never made and when it has no effects.
        std::vector<uint32_t> ids;
        if (const TilePtr& tile = g_map.getTile(position))
            for (const EffectPtr& effect : tile->getEffects())
                ids.push_back(effect->getId());
        return ids;
    }
    // A missile's delta in pixels.
    static Point tiles(int dx, int dy) { return Point(dx * 32, dy * 32); }
    // This is the map's own list for floor 7, so it follows later messages, and the tests must
    // send positions with z 7 to see their missiles here.
    static const std::vector<MissilePtr>& missiles() { return g_map.getFloorMissiles(7); }

    // Client version and protocol version are set separately because the parser's choices may rest
    // on either. Events are cleared last, so that nothing recorded during the switch counts for
    // the next message.
    void setProtocol(uint16_t clientVersion, uint16_t protocolVersion, const std::vector<size_t>& features = {})
    {
        configure(clientVersion, features);
        g_game.setProtocolVersion(protocolVersion);
        clearEvents();
    }
};

TEST_F(EffectMessages, SingleEffectBeforeTheEntryList)
{
    struct Case
    {
        uint16_t clientVersion, protocolVersion;
        std::vector<size_t> features;
        Bytes body; // after the position
        std::vector<uint32_t> effects;
        bool logged;
    };
    // The pairs sit on both sides of a limit: byte 0 becomes effect 1 at 750 but is refused at
    // 760, and id 252 is accepted where 253 is refused.
    const Case cases[] = {
        {1202, 1202, {}, M().u8(7), {7}, false},
        {1202, 1202, {FeatureMagicEffectU16}, M().u16(252), {252}, false},
        {750, 750, {}, M().u8(0), {1}, false}, // old clients count from 0
        {760, 760, {}, M().u8(0), {}, true},
        {1202, 1202, {}, M().u8(253), {}, true},
    };
    uint16_t x = 100;
    for (const Case& c : cases) {
        setProtocol(c.clientVersion, c.protocolVersion, c.features);
        // Each case gets its own tile, x 100 to 104, so effects left by an earlier case can't show
        // up in a later one.
        const Position at(x++, 100, 7);
        // A fresh marker for each case keeps the log counts apart: the last two cases each expect
        // one error of their own.
        const testsupport::LogMarker log("effect case");
        const ParseResult result = parse(M().u8(0x83).pos(at.x, at.y, at.z).raw(c.body));
        SCOPED_TRACE(testing::Message() << "client " << c.clientVersion);
        // This holds for refused ids as well: the id is read before it is judged, so the following
        // opcode stays aligned.
        EXPECT_TRUE(exactlyConsumed(result, 0x83)) << result.sentinelWarning;
        EXPECT_EQ(effectsAt(at), c.effects);
        EXPECT_EQ(log.count("invalid effect id", Fw::LogError), c.logged ? 1 : 0);
    }
}

TEST_F(EffectMessages, EntryListAddsEffectsMissilesAndReadsSounds)
{
    setProtocol(1203, 1203, {FeatureEffectU16, FeatureEffectSource});
    // Each entry is a kind byte followed by that kind's data, and kind 0 ends the list. Missile
    // offsets are signed bytes relative to the message position: 0xFE is -2, so x is 100 - 2 = 98
    // and y is 100 + 1 = 101. Kind 4 flies from the position to the offset, kind 5 the other way.
    const ParseResult result = parse(M()
                                         .u8(0x83)
                                         .pos(100, 100, 7)
                                         .u8(1).u8(9)                                   // ignored
                                         .u8(2).u8(9)                                   // ignored
                                         .u8(3).u16(253).u8(1)                          // invalid effect: logged, goes on
                                         .u8(3).u16(4).u8(2)                            // effect 4, source 2
                                         .u8(4).u16(3).u8(0xFE).u8(1).u8(5)             // missile 3 to (98, 101)
                                         .u8(5).u16(6).u8(0xFE).u8(1).u8(0)             // missile 6 from (98, 101)
                                         .u8(6).u8(1).u16(500)                          // sound
                                         .u8(7).u8(0).u8(2).u16(501)                    // secondary sound
                                         .u8(9)                                         // unknown kind: no data
                                         .u8(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x83)) << result.sentinelWarning;
    EXPECT_EQ(m_parseLog.count("invalid effect id 253", Fw::LogError), 1);
    ASSERT_EQ(effectsAt(Position(100, 100, 7)), (std::vector<uint32_t>{4}));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getEffects().front()->getSource(), 2);
    ASSERT_EQ(missiles().size(), 2u);
    EXPECT_EQ(missiles()[0]->getId(), 3u);
    EXPECT_EQ(missiles()[0]->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(missiles()[0]->getDelta(), tiles(-2, 1));
    EXPECT_EQ(missiles()[0]->getSource(), 5);
    EXPECT_EQ(missiles()[1]->getId(), 6u);
    EXPECT_EQ(missiles()[1]->getPosition(), Position(98, 101, 7));
    // The delta is target minus start: 100 - 98 = 2 and 100 - 101 = -1 tiles, or (64, -32) pixels.
    EXPECT_EQ(missiles()[1]->getDelta(), tiles(2, -1));

    // Without the wide ids and sources every id is one byte and no source follows.
    setProtocol(1203, 1203);
    // Effect 5, then missile 2 at offset (1, 1), then the end. If a source were still expected,
    // the kind byte 4 would be taken as the source of effect 5 and the rest would shift.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x83).pos(101, 100, 7).u8(3).u8(5).u8(4).u8(2).u8(1).u8(1).u8(0)),
                                0x83));
    EXPECT_EQ(effectsAt(Position(101, 100, 7)), (std::vector<uint32_t>{5}));
}

TEST_F(EffectMessages, InvalidMissileInTheListDropsTheRestOfTheMessage)
{
    setProtocol(1203, 1203);
    // After the bad missile come bytes that would be a world light message (0x82):
    // they must never run as an opcode.
    const uint8_t lightBefore = g_map.getLight().intensity;
    const ParseResult result =
        parse(M().u8(0x83).pos(100, 100, 7).u8(4).u8(MissileTypes).u8(1).u8(1).u8(0x82).u8(5).u8(200).u8(0));
    EXPECT_EQ(m_parseLog.count("invalid missile id 20", Fw::LogError), 1);
    // The usual exactlyConsumed check does not fit here, because the trailing sentinel is dropped
    // along with the other bytes and never gets to warn.
    EXPECT_TRUE(result.sentinelWarning.empty()) << "the sentinel went with the rest";
    EXPECT_EQ(g_map.getLight().intensity, lightBefore);
    EXPECT_TRUE(missiles().empty());
}

TEST_F(EffectMessages, RemoveEffectOrAnimatedTextByVersion)
{
    const Position at(100, 100, 7);
    setProtocol(1320, 1320);
    // Permanent effects added a second apart, so the tile keeps each one; later
    // ones go in front.
    int64_t now = g_clock.millis();
    for (uint32_t id : {4u, 5u, 4u}) {
        const auto effect = std::make_shared<Effect>();
        effect->setId(id);
        effect->setPermanent(true);
        g_map.addThing(effect, at, -1);
        // The clock is set in microseconds while now counts milliseconds, hence the factor of 1000
        // below.
        now += 1000;
        g_clock.setMicrosForTesting(now * 1000);
    }
    ASSERT_EQ(effectsAt(at), (std::vector<uint32_t>{4, 5, 4}));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x84).pos(100, 100, 7).u8(4)), 0x84));
    // The list 4, 5, 4 reads the same from both ends, so the removal is what shows the direction:
    // taking the front one leaves 5, 4, taking the last would leave 4, 5.
    EXPECT_EQ(effectsAt(at), (std::vector<uint32_t>{5, 4})) << "only the first of two";
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x84).pos(100, 100, 7).u8(0)), 0x84));
    EXPECT_EQ(m_parseLog.count("Invalid effectId type 0", Fw::LogWarning), 1);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x84).pos(300, 300, 7).u8(4)), 0x84)) << "no tile: nothing";
    // Switching the feature on mid-test makes the id a u16. Effect 252 is not on this tile, so the
    // message is consumed and the list stays as it was.
    g_game.enableFeature(FeatureEffectU16);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x84).pos(100, 100, 7).u16(252)), 0x84));
    EXPECT_EQ(effectsAt(at), (std::vector<uint32_t>{5, 4}));

    // At 1310 the same opcode carries animated text: position, colour byte, then the string.
    setProtocol(1310, 1310);
    std::vector<std::string> texts;
    g_game.setAnimatedTextHandler([&](const std::string& text, uint8_t color, const Position& position) {
        texts.push_back(fmt::format("{} {} {}", text, color, position.toString()));
    });
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x84).pos(100, 101, 7).u8(3).str("120")), 0x84));
    // The handler holds a reference to the local texts, so it must be removed before the test
    // returns.
    g_game.setAnimatedTextHandler(nullptr);
    EXPECT_EQ(texts, (std::vector<std::string>{"120 3 100,101,7"}));
}

TEST_F(EffectMessages, Missiles)
{
    setProtocol(1100, 1100);
    // Here both ends are absolute positions: 103 - 100 = 3 and 98 - 100 = -2 tiles.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x85).pos(100, 100, 7).pos(103, 98, 7).u8(7)), 0x85));
    ASSERT_EQ(missiles().size(), 1u);
    EXPECT_EQ(missiles()[0]->getId(), 7u);
    EXPECT_EQ(missiles()[0]->getDelta(), tiles(3, -2));

    // Unlike in the entry list, a bad id here costs just this missile: the message is still
    // consumed exactly and the sentinel is reached.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x85).pos(100, 100, 7).pos(101, 100, 7).u8(MissileTypes)), 0x85));
    EXPECT_EQ(m_parseLog.count("invalid missile id 20", Fw::LogError), 1);
    setProtocol(1100, 1100, {FeatureDistanceEffectU16});
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x85).pos(100, 100, 7).pos(101, 100, 7).u16(8)), 0x85));
    // The first missile and id 8; the refused one added nothing, and changing the configuration
    // keeps missiles already on the map.
    EXPECT_EQ(missiles().size(), 2u);

    // With feature 95 the message is read and dropped: a u16 follows kinds 0 to 2.
    setProtocol(1100, 1100, {FeatureAnthem});
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x85).u8(2).u16(77)), 0x85));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x85).u8(3)), 0x85));
    EXPECT_EQ(missiles().size(), 2u);
}

} // namespace
