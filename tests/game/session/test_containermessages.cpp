// Container, inventory, inspection and trade messages, and the counted inventory
// with its variable-length amounts, tiers, sums and size limit.
#include "game/session/game.h"
#include "game/session/parserharness.h"
#include "game/things/container.h"
#include "game/things/item.h"

using namespace parsertest;

namespace {

using M = MessageBuilder;

// Most tests check a table of events; the others follow open containers or the player's inventory
// through several messages. The counted inventory and the supply stash depend on g_game's protocol
// version, which those tests set apart from the version given to configure.
class ContainerMessages : public ParserTest
{
protected:
    // Other tests expect no protocol version.
    void TearDown() override
    {
        g_game.setProtocolVersion(0);
        ParserTest::TearDown();
    }
    // Counts of updateInventoryItems calls (not an "on" event, so set here).
    void watchInventory() { run("inventoryUpdates = 0; g_game.updateInventoryItems = function() "
                                "inventoryUpdates = inventoryUpdates + 1 end"); }
};

TEST_F(ContainerMessages, OpenContainerLayoutsByFeatureAndVersion)
{
    configure(860);
    // The short layout: container id, item, name, capacity 8, one flag byte, a u8 item count and
    // the items.
    auto result = parse(M().u8(0x6E).u8(3).item(items::Bag).str("bag").u8(8).u8(1).u8(2).item(items::Coin)
                            .item(items::Gold, 5));
    EXPECT_TRUE(exactlyConsumed(result, 0x6E)) << result.sentinelWarning;
    auto bag = g_game.getContainer(3);
    ASSERT_TRUE(bag);
    // This layout has no lock, page, size or first index fields, so the container must report
    // defaults. The size is 0 even with two items inside: it is a page field, not the item count.
    EXPECT_TRUE(bag->isUnlocked());
    EXPECT_FALSE(bag->hasPages());
    EXPECT_EQ(bag->getSize(), 0);
    EXPECT_EQ(bag->getFirstIndex(), 0);
    EXPECT_EQ(bag->getItemsCount(), 2);
    EXPECT_EQ(join(result.events), "Container#3:onOpen(nil)");

    // Feature 40 layout, 1281 skipped byte, feature 113 block, 1340 trailer.
    configure(1340, {40, 113});
    // The 1 after the zero bytes turns pages on; then follow the u16 size 30, the u16 first index
    // 8 and an item count of 0. The feature 113 block holds two pairs, 1 "a" and 2 "b", and the
    // last two bytes are the trailer.
    result = parse(M().u8(0x6E).u8(3).item(items::Bag).str("bag").u8(8).u8(0).u8(0).u8(0).u8(1).u16(30).u16(8)
                       .u8(0).u8(0).u8(2).u8(1).str("a").u8(2).str("b").u8(0).u8(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x6E)) << result.sentinelWarning;
    // Fetched again because the same id was opened a second time, so the old pointer need not be
    // the container now open.
    bag = g_game.getContainer(3);
    ASSERT_TRUE(bag);
    EXPECT_FALSE(bag->isUnlocked());
    EXPECT_TRUE(bag->hasPages());
    EXPECT_EQ(bag->getSize(), 30);
    EXPECT_EQ(bag->getFirstIndex(), 8);
}

// With feature 40 the page goes through these states: coin, sword; then sword, gold after the
// first removal; gold after the second; coin, gold after the add at slot 0; and coin, ring after
// the change of slot 1. Each step relies on the one before it.
TEST_F(ContainerMessages, ItemsInAndOutOfOpenContainers)
{
    configure(1100, {40});
    // A full page of two: a removal scrolls the next item in at its end.
    parse(M().u8(0x6E).u8(1).item(items::Bag).str("bag").u8(2).u8(0).u8(1).u8(1).u16(3).u16(0).u8(2)
              .item(items::Coin).item(items::Sword));
    // This pointer is kept through the close at the end, where the container must know it is
    // closed although g_game no longer finds it.
    const auto bag = g_game.getContainer(1);
    ASSERT_TRUE(bag);
    clearEvents();
    auto result = parse(M().u8(0x72).u8(1).u16(0).item(items::Gold, 7));
    EXPECT_TRUE(exactlyConsumed(result, 0x72)) << result.sentinelWarning;
    ASSERT_EQ(bag->getItemsCount(), 2);
    EXPECT_EQ(bag->getItem(1)->getId(), items::Gold);
    // Scrolled-in item id 0: nothing more is read.
    result = parse(M().u8(0x72).u8(1).u16(0).u16(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x72));
    ASSERT_EQ(bag->getItemsCount(), 1);
    EXPECT_EQ(bag->getItem(0)->getId(), items::Gold);
    // An add at slot 0 pushes the gold to slot 1, which the next message then replaces with the
    // ring.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x70).u8(1).u16(0).item(items::Coin)), 0x70));
    EXPECT_EQ(bag->getItemsCount(), 2);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x71).u8(1).u16(1).item(items::Ring)), 0x71));
    EXPECT_EQ(bag->getItem(1)->getId(), items::Ring);
    // Messages for a container that is not open are read whole and change nothing.
    for (const M& m : {M().u8(0x70).u8(9).u16(0).item(items::Coin), M().u8(0x72).u8(9).u16(0).u16(0),
                       M().u8(0x6F).u8(9)})
        EXPECT_TRUE(exactlyConsumed(parse(m), m.bytes()[0]));
    clearEvents();
    result = parse(M().u8(0x6F).u8(1));
    EXPECT_TRUE(bag->isClosed());
    EXPECT_FALSE(g_game.getContainer(1));
    EXPECT_EQ(join(result.events), "Container#1:onClose()");
    // Without feature 40: u8 slots, no scrolled-in item, add at slot 0.
    configure(860);
    // The coin gets the sword in front of it, slot 1 becomes the ring, and removing slot 0 leaves
    // the ring alone.
    parse(M().u8(0x6E).u8(2).item(items::Bag).str("b").u8(8).u8(0).u8(1).item(items::Coin));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x70).u8(2).item(items::Sword)), 0x70));
    EXPECT_EQ(g_game.getContainer(2)->getItem(0)->getId(), items::Sword);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x71).u8(2).u8(1).item(items::Ring)), 0x71));
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x72).u8(2).u8(0)), 0x72));
    EXPECT_EQ(g_game.getContainer(2)->getItemsCount(), 1);
}

TEST_F(ContainerMessages, InventoryInspectionsAndTrades)
{
    // Rows for one opcode show how its layout moves. 0xC0 has a second u16 per entry from 1332,
    // and at 1331 the event gives 0 for it. Feature 104 widens the 0xF4 amount from u8 to u16. In
    // 0x7B, features 98 and 39 together give u64 money and u16 amounts, and the count 0x0102 at
    // 1334 means two entries. The trade row with id 9999 still yields an entry, with item id 0.
    expectCases({
        {860, {}, M().u8(0x77).u32(5).u8(1), {"g_game.onInspectionState(5, 1)"}},
        // Kind 1: the inspection type byte (7) is not used; the record says 3.
        {1281, {}, M().u8(0x76).u8(1).u8(7).u32(99).u8(1).u8(2).str("sword").item(items::Sword).u8(1).u16(40)
                       .u8(1).str("k").str("v").str("Bob").outfit({}, false).u8(0),
         {"g_game.onParseCharacterInspection({creatureId=99,inspectionType=3,inventoryItems={1={descriptions={1={"
          "key=\"k\",value=\"v\"}},imbuements={1=40},item=Item#108,name=\"sword\",slot=2}},outfit={auxType=0,"
          "body=0,feet=0,head=0,legs=0,type=1},playerDescriptions={},"
          "playerName=\"Bob\"})"}},
        {1281, {}, M().u8(0x76).u8(0).u8(4).u32(0).u8(0).str("coin").item(items::Coin).u8(0).u8(0),
         {"g_game.onParseItemDetail({creatureId=0,descriptions={},imbuements={},inspectionType=4,item=Item#101,"
          "name=\"coin\"})"}},
        {899, {}, M().u8(0x7A).u8(1).u16(items::Gold).u8(3).str("gold").u32(1).u32(2).u32(3),
         {"g_game.onOpenNpcTrade({1={1=Item#102,2=\"gold\",3=1,4=2,5=3}})"}},
        {1281, {5}, M().u8(0x7A).str("Al").u16(0).str("").u16(1).u16(9999).u8(0).str("x").u32(1).u32(2).u32(3),
         {"g_game.onOpenNpcTrade({1={1=Item#0,2=\"x\",3=1,4=2,5=3}})"}},
        {1100, {98, 39}, M().u8(0x7B).u64(1ull << 40).u8(1).u16(items::Coin).u16(300),
         {"g_game.onPlayerGoods(1099511627776, {1={1=Item#101,2=300}})"}},
        // From 1334 a u16 count of which only the low byte counts.
        {1334, {}, M().u8(0x7B).u16(0x0102).u16(items::Coin).u8(1).u16(items::Gold).u8(2),
         {"g_game.onPlayerGoods(0, {1={1=Item#101,2=1},2={1=Item#102,2=2}})"}},
        {860, {22}, M().u8(0x7D).str("big bob").u8(1).item(items::Coin),
         {"g_game.onOwnTrade(\"Big Bob\", {1=Item#101})"}},
        {860, {}, M().u8(0x7E).str("big bob").u8(0), {"g_game.onCounterTrade(\"big bob\", {})"}},
        {860, {}, M().u8(0x7C), {"g_game.onCloseNpcTrade()"}},
        {860, {}, M().u8(0x7F), {"g_game.onCloseTrade()"}},
        {1331, {}, M().u8(0xC0).u8(1).u8(1).u8(2).u16(300), {"g_game.onQuickLootContainers(true, {1={1=2,2=300,3=0}})"}},
        {1332, {}, M().u8(0xC0).u8(0).u8(1).u8(2).u16(300).u16(301),
         {"g_game.onQuickLootContainers(false, {1={1=2,2=300,3=301}})"}},
        {860, {}, M().u8(0xF4).u8(1).u16(items::Gold).u8(5).str("five"), {"g_game.onItemInfo({1={1=Item#102,2=\"five\"}})"}},
        {860, {104}, M().u8(0xF4).u8(1).u16(items::Gold).u16(500).str("many"),
         {"g_game.onItemInfo({1={1=Item#102,2=\"many\"}})"}},
    });
    configure(860);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x78).u8(3).item(items::Coin)), 0x78));
    // An inventory item gets the position x = 0xFFFF with its slot as y, here slot 3.
    EXPECT_EQ(player()->getInventoryItem(3)->getPosition(), Position(0xFFFF, 3, 0));
    // Removal names just the slot, and the slot must then be empty.
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x79).u8(3)), 0x79));
    EXPECT_FALSE(player()->getInventoryItem(3));
    // From 1281 the goods' money is the sum of balances 0 and 1.
    configure(1281);
    // The message below holds nothing but a zero item count, so the 15 in the event can come from
    // these balances alone: 10 + 5.
    player()->setResourceBalance(0, 10);
    player()->setResourceBalance(1, 5);
    clearEvents();
    EXPECT_EQ(join(parse(M().u8(0x7B).u8(0)).events), "g_game.onPlayerGoods(15, {})");
}

TEST_F(ContainerMessages, CountedInventoryAmountsTiersAndSums)
{
    watchInventory();
    // The protocol version decides how amounts are encoded: further down it alone drops to 1499,
    // and the amounts become u16.
    g_game.setProtocolVersion(1500);
    configure(1500);
    // 63, 258 and 65536 in the three amount forms; the sword keeps its tier, the
    // coin (no classification) sums into tier 0.
    auto result = parse(M().u8(0xF5).u16(5).u16(items::Gold).u8(0).u8(0x3F).u16(items::Gold).u8(0).u8(0x41).u8(0x02)
                            .u16(items::Sword).u8(2).u8(0x80).u8(0x01).u8(0x00).u8(0x00)
                            .u16(items::Coin).u8(1).u8(3).u16(items::Coin).u8(2).u8(4));
    // The top two bits of the first byte give the length. 0x3F is 63 by itself; 0x41 0x02 is 1 *
    // 256 + 2 = 258; 0x80 followed by 01 00 00 is 65536, high byte first.
    EXPECT_TRUE(exactlyConsumed(result, 0xF5)) << result.sentinelWarning;
    // Two entries of the same item and tier add up: 63 + 258 = 321.
    EXPECT_EQ(player()->getInventoryCount(items::Gold, 0), 321u);
    EXPECT_EQ(player()->getInventoryCount(items::Sword, 2), 65536u);
    // The coins were sent with tiers 1 and 2, yet both amounts land in tier 0: 3 + 4 = 7.
    EXPECT_EQ(player()->getInventoryCount(items::Coin, 0), 7u);
    // Five entries still cause a single call, as the update is made per message and not per entry.
    EXPECT_EQ(run("assert(inventoryUpdates == 1)"), 0);

    // Sums stop at 0xFFFFFFFF: 300 entries of the largest three-byte amount.
    M big;
    // The largest amount is 0xFFFFFF, or 16777215. Times 300 that is 5033164500, past the 32-bit
    // maximum of 4294967295, so a plain sum would wrap to a small count.
    big.u8(0xF5).u16(300);
    for (int i = 0; i < 300; ++i)
        big.u16(items::Gold).u8(0).u8(0x80).u8(0xFF).u8(0xFF).u8(0xFF);
    EXPECT_TRUE(exactlyConsumed(parse(big), 0xF5));
    EXPECT_EQ(player()->getInventoryCount(items::Gold, 0), 0xFFFFFFFFu);

    // Before 1500 amounts are u16; exactly 10000 entries are read.
    g_game.setProtocolVersion(1499);
    M limit;
    // 10000 is the largest count accepted; the next test sends one more.
    limit.u8(0xF5).u16(10000);
    for (int i = 0; i < 10000; ++i)
        limit.u16(items::Gold).u8(0).u16(0x4142);
    EXPECT_TRUE(exactlyConsumed(parse(limit), 0xF5));
    // Both bytes of 0x4142 start with the bits 01, so the variable-length reader would also take
    // two bytes; the sum is what tells the two encodings apart. It also shows that a new message
    // replaces the old counts, since the gold stood at the maximum before.
    EXPECT_EQ(player()->getInventoryCount(items::Gold, 0), 10000u * 0x4142u);
}

TEST_F(ContainerMessages, CountedInventoryAboveTheLimitDropsTheRestOfTheMessage)
{
    watchInventory();
    g_game.setProtocolVersion(1400);
    configure(1400);
    // 10001 entries whose bytes would read as opcodes (0x78: add inventory item).
    M m;
    // Each entry is five bytes of 0x78. If parsing went on after the refused count, the next byte
    // would be taken as an opcode and inventory items would be added from the list.
    m.u8(0xF5).u16(10001);
    for (int i = 0; i < 10001; ++i)
        m.u16(0x7878).u8(0x78).u16(0x7878);
    const auto result = parse(m);
    EXPECT_TRUE(result.sentinelWarning.empty()) << result.sentinelWarning;
    EXPECT_NE(join(result.warnings).find("[game_actionBar][parsePlayerInventory]: inventory size 10001 exceeds "
                                         "maximum allowed 10000"),
              std::string::npos)
        << join(result.warnings);
    EXPECT_TRUE(result.events.empty()) << join(result.events);
    // Scripts must not be told of an update, since the list was refused as a whole.
    EXPECT_EQ(run("assert(inventoryUpdates == 0)"), 0);
}

TEST_F(ContainerMessages, SupplyStashByProtocolVersion)
{
    // The client version stays at 1400 for both messages, so the change in layout comes from the
    // protocol version. At 1409 a u16 follows the entries; at 1410 the message ends with them.
    g_game.setProtocolVersion(1409);
    configure(1400);
    // 70000 doesn't fit in 16 bits, so it also shows that the amount is read as a u32.
    auto result = parse(M().u8(0x29).u16(1).u16(items::Coin).u32(70000).u16(0));
    EXPECT_TRUE(exactlyConsumed(result, 0x29));
    EXPECT_EQ(join(result.events), "g_game.onSupplyStashEnter({1={1=101,2=70000}})");
    g_game.setProtocolVersion(1410);
    EXPECT_TRUE(exactlyConsumed(parse(M().u8(0x29).u16(0)), 0x29));
}

} // namespace
