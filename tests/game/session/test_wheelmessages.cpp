// Wheel and proficiency messages: the wheel window when it cannot be viewed, in
// full with every optional byte, by version, gems by type, upgrade maps, trailing
// bytes consumed and reported, its exact trace lines; proficiency with its market
// category; proficiency experience.
#include <algorithm>

#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/session/wheeltrace.h"
#include "game/things/proto/appearances.pb.h"
#include "game/things/thingtypemanager.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

constexpr size_t FeatureMixedAppearances = 100;
constexpr size_t FeatureWheelMonkQuest = 130;
constexpr size_t FeatureWheelSkipTwo = 134;

class WheelMessages : public ParserTest
{
protected:
    void TearDown() override
    {
        // The sink in the trace test captures a vector local to that test, so it must be gone
        // before a later message is parsed.
        wheeltrace::setSink({});
        g_game.setProtocolVersion(0);
        ParserTest::TearDown();
    }
};

// A list as the recorder shows it: keys 1..n in text order.
std::string listOf(const std::vector<int>& values)
{
    std::vector<std::string> keys;
    for (size_t i = 1; i <= values.size(); ++i)
        keys.push_back(std::to_string(i));
    // Text order puts 10 to 19 between 1 and 2, so for the 36 slots the list runs 1, 10, 11 and so
    // on to 19, then 2. Turning each key back into a number below picks the value that belongs to
    // it: key 10 takes values[9].
    std::sort(keys.begin(), keys.end());
    std::string out = "{";
    for (const auto& k : keys)
        out += (out.size() > 1 ? "," : "") + k + "=" + std::to_string(values[std::stoul(k) - 1]);
    return out + "}";
}

std::vector<int> slotValues()
{
    std::vector<int> v;
    // A different value for each slot, 0 to 105, so two swapped or shifted slots would show.
    for (int i = 0; i < 36; ++i)
        v.push_back(i * 3);
    return v;
}

// The known fields of a full window; the scroll's extra byte from 1500, the monk
// byte with feature 130, two skipped with 134 and the achievements byte from 1510
// are the caller's choice.
M wheel(bool scrollExtra, bool monk, bool skipTwo, bool achievements)
{
    M m;
    m.u8(0x5F).u32(PlayerId).u8(1).u8(2).u8(3).u16(100).u16(5);
    for (int v : slotValues())
        m.u16(v);
    m.u16(2).u16(10);
    // These bytes reach the trace lines but not the event, which lists the scroll ids alone.
    if (scrollExtra)
        m.u8(1);
    m.u16(11);
    if (scrollExtra)
        m.u8(2);
    if (monk)
        m.u8(1);
    if (skipTwo)
        m.u8(0xEE).u8(0xEE);
    m.u8(1).u16(4);
    m.u16(3);
    // Gem type decides the length: type 0 has the lesser bonus, type 1 adds the regular one and
    // type 2 the supreme one as well. Bonuses that are not sent come out as 0.
    m.u16(50).u8(1).u8(2).u8(0).u8(3);
    m.u16(51).u8(0).u8(1).u8(1).u8(4).u8(5);
    m.u16(52).u8(0).u8(3).u8(2).u8(6).u8(7).u8(8);
    // Position 1 is sent twice, with 5 and then 6. The event holds a map by position, so the later
    // 6 is what remains.
    m.u8(2).u8(1).u8(5).u8(1).u8(6);
    m.u8(1).u8(2).u8(9);
    if (achievements)
        m.u8(7);
    return m;
}

// One text for all layouts: the optional bytes change what is read but not what is raised. The
// last argument stays 0 even when the achievements byte is 7.
const std::string FullEvent =
    "g_game.onDestinyWheel(268435457, 1, 2, 3, 100, 5, " + listOf(slotValues()) +
    ", {1=10,2=11}, {1=4}, "
    "{1={gemDomain=2,gemID=50,gemType=0,lesserBonus=3,locked=1,regularBonus=0,supremeBonus=0},"
    "2={gemDomain=1,gemID=51,gemType=1,lesserBonus=4,locked=0,regularBonus=5,supremeBonus=0},"
    "3={gemDomain=3,gemID=52,gemType=2,lesserBonus=6,locked=0,regularBonus=7,supremeBonus=8}}, {1=6}, {2=9}, 0)";

const std::string CountWarning = "[Wheel C++ Parse] Restaram 3 bytes após parseOpenWheelWindow (descartados).";
const std::string HexWarning = "[Wheel C++ Parse] Bytes extras (hex): 0a ff 00 ";

// After the opcode come the player id and a flag of 0, and the reader must stop there, with zeros
// and empty tables for the rest of the event.
TEST_F(WheelMessages, CannotViewReadsFiveBytes)
{
    expectCases({{1510, {}, M().u8(0x5F).u32(PlayerId).u8(0),
                  {"g_game.onDestinyWheel(268435457, 0, 0, 0, 0, 0, {}, {}, {}, {}, {}, {}, 0)"}}});
}

TEST_F(WheelMessages, FullWindowByVersionAndFeatures)
{
    struct Row
    {
        uint16_t protocol;
        std::vector<size_t> features;
        Bytes bytes;
    };
    const std::vector<Row> rows{
        {1499, {}, wheel(false, false, false, false)},
        {1500, {}, wheel(true, false, false, false)},
        {1510, {FeatureWheelMonkQuest, FeatureWheelSkipTwo}, wheel(true, true, true, true)},
        // The optional bytes need unread bytes: a message ending before them is whole.
        {1510, {}, wheel(true, false, false, false)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.protocol);
        // Each row is configured with 1510, so the change of layout between 1499 and 1500 comes
        // from the protocol version set on the next line.
        configure(1510, row.features);
        g_game.setProtocolVersion(row.protocol);
        clearEvents();
        const ParseResult result = parse(row.bytes, false);
        EXPECT_EQ(join(result.events), FullEvent);
        EXPECT_TRUE(result.warnings.empty()) << join(result.warnings);
    }
}

TEST_F(WheelMessages, TrailingBytesAreConsumedAndReportedInLowerCaseHex)
{
    configure(1510);
    g_game.setProtocolVersion(1510);
    clearEvents();
    // The achievements byte has to be in the message: without it 0x0A would be taken for it and
    // only three bytes would be left over.
    const ParseResult result =
        parse(M().raw(wheel(true, false, false, true)).u8(0x0A).u8(0xFF).u8(0x00).u8(0x1E), false);
    EXPECT_EQ(join(result.events), FullEvent) << "0x1E is no opcode here: it is a trailing byte";
    EXPECT_EQ(m_parseLog.count("[Wheel C++ Parse] Restaram 4 bytes após parseOpenWheelWindow (descartados).",
                               Fw::LogWarning),
              1);
    EXPECT_EQ(m_parseLog.count("[Wheel C++ Parse] Bytes extras (hex): 0a ff 00 1e ", Fw::LogWarning), 1);

    // A message cut inside the known fields is a parse error and raises nothing.
    Bytes cut = wheel(false, false, false, false);
    // The last three bytes are the whole supreme list: count, position and value. That no event
    // comes shows that it is raised after the known fields have been read.
    cut.resize(cut.size() - 3);
    EXPECT_TRUE(parse(cut, false).events.empty());
    EXPECT_EQ(m_parseLog.count("ProtocolGame parse message exception", Fw::LogError), 1);
}

TEST_F(WheelMessages, TraceLinesAreExactAndOnlyFormattedForASink)
{
    std::vector<std::string> lines;
    configure(1510, {FeatureWheelMonkQuest});
    g_game.setProtocolVersion(1510);
    clearEvents();
    // Without a sink nothing is formatted or written.
    parse(wheel(true, true, false, true), false);
    EXPECT_EQ(m_parseLog.count("[Wheel C++ Parse]", Fw::LogDebug), 0);

    // Each view is copied into a string, because the text it points to need not outlive the call.
    wheeltrace::setSink([&lines](std::string_view line) { lines.emplace_back(line); });
    parse(M().u8(0x5F).u32(9).u8(0), false);
    parse(wheel(true, true, false, true), false);
    // The refused window gives 3 lines. The full one gives 5 before the slots, 36 slots, 3 for
    // scrolls, 1 for the monk byte, 2 for active gems, 4 for revealed gems, 3 and 2 for the
    // upgrades and 1 for achievements: 60 in all. ASSERT, as the ranges below could otherwise run
    // past the end.
    ASSERT_EQ(lines.size(), 3u + 5 + 36 + 3 + 1 + 2 + 4 + 3 + 2 + 1);
    const std::vector<std::string> head{
        "[Wheel C++ Parse] parseOpenWheelWindow -> playerId=9",
        "[Wheel C++ Parse] canView=0",
        "[Wheel C++ Parse] Player não pode abrir a Wheel of Destiny.",
        "[Wheel C++ Parse] parseOpenWheelWindow -> playerId=268435457",
        "[Wheel C++ Parse] canView=1",
        "[Wheel C++ Parse] changeState=2 vocationId=3",
        "[Wheel C++ Parse] points=100 extraPoints=5",
        "[Wheel C++ Parse] pointInvested (36 slots)",
        "  [Slot  0] points=0",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), head);
    // Slot 0 is lines[8], so slot n is lines[8 + n]. Slots 9 and 10 show the number padded to two
    // places.
    EXPECT_EQ(lines[17], "  [Slot  9] points=27");
    EXPECT_EQ(lines[18], "  [Slot 10] points=30");
    const std::vector<std::string> tail{
        "[Wheel C++ Parse] scrollCount=2",
        "  [Scroll 0] id=10 extraPoints=1",
        "  [Scroll 1] id=11 extraPoints=2",
        "[Wheel C++ Parse] hasMonkQuest lido (valor=1)",
        "[Wheel C++ Parse] activeGemCount=1",
        "  [ActiveGem 0] index=4",
        "[Wheel C++ Parse] revealedGemCount=3",
        "  [RevealedGem 00] id=50 locked=1 domain=2 type=0 lesser=3 regular=0 supreme=0",
        "  [RevealedGem 01] id=51 locked=0 domain=1 type=1 lesser=4 regular=5 supreme=0",
        "  [RevealedGem 02] id=52 locked=0 domain=3 type=2 lesser=6 regular=7 supreme=8",
        "[Wheel C++ Parse] basicUpgraded count=2",
        "  [BasicUpgrade 0] pos=1 val=5",
        "  [BasicUpgrade 1] pos=1 val=6",
        "[Wheel C++ Parse] supremeUpgraded count=1",
        "  [SupremeUpgrade 0] pos=2 val=9",
        "[Wheel C++ Parse] earnedFromAchievements=7",
    };
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()), tail);
}

TEST_F(WheelMessages, ProficiencyMarketCategoryAndExperience)
{
    velmora::protobuf::appearances::AppearanceFlags flags;
    // Ring is given the boots category, so the 3 expected below comes from these flags; Coin, id 0
    // and id 500 get 32 instead.
    flags.mutable_market()->set_category(velmora::protobuf::appearances::ITEM_CATEGORY_BOOTS);
    flags.mutable_market()->set_name("Iron Ring");
    g_game.enableFeature(FeatureMixedAppearances);
    g_things.getThingTypes(ThingCategoryItem)[items::Ring]->applyAppearanceFlags(flags);

    // The 2 counts pairs, so 1, 2, 3, 4 become two tables of two.
    const auto proficiency = [](uint16_t id) { return M().u8(0xC4).u16(id).u32(1234).u8(2).u8(1).u8(2).u8(3).u8(4); };
    const auto event = [](int id, int category) {
        return "g_game.onWeaponProficiency(" + std::to_string(id) + ", 1234, {1={1=1,2=2},2={1=3,2=4}}, " +
               std::to_string(category) + ")";
    };
    expectCases({
        {1510, {}, proficiency(items::Ring), {event(items::Ring, 3)}},
        {1510, {}, proficiency(0), {event(0, 32)}},
        {1510, {}, proficiency(500), {event(500, 32)}},
        {1510, {}, proficiency(items::Coin), {event(items::Coin, 32)}},
        {1510, {}, M().u8(0xC4).u16(items::Coin).u32(0).u8(0), {"g_game.onWeaponProficiency(101, 0, {}, 32)"}},
        {1510, {}, M().u8(0x5C).u16(3).u32(70000).u8(7), {"g_game.onWeaponProficiencyExperience(3, 70000, true)"}},
        {1510, {}, M().u8(0x5C).u16(3).u32(0).u8(0), {"g_game.onWeaponProficiencyExperience(3, 0, false)"}},
    });
}

} // namespace
