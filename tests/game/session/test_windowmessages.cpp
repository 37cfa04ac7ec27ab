// The client messages of the interface's windows, byte for byte as the game-server
// stand-in reads them after XTEA decryption, with their version and feature
// branches, truncations, count limits and local effects.
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/outfit.h"
#include "game/things/proto/appearances.pb.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "sessionmessages.h"

namespace {

using namespace sessiontest;

// Both ids are constants below 256, so they can stand in a braced byte list without a narrowing
// error. A pair such as {PlainItem, 0} is then the 16-bit id, low byte first.
constexpr uint16_t PlainItem = 42;
constexpr uint16_t ClassifiedItem = 50;

// Joins byte strings in the given order, so that a named block such as HereBytes can stand between
// literal bytes of an expected message.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Puts a small item type table in place of the loaded one for the length of a test. Which optional
// bytes a message carries can depend on the item's type, so the tests need one type with an
// upgrade classification and one without.
class WindowMessages : public SessionMessages
{
protected:
    void SetUp() override
    {
        SessionMessages::SetUp();
        g_things.init();
        // A reference, not a copy: the clear and the push_backs below change the manager's own
        // table.
        auto& types = g_things.getThingTypes(ThingCategoryItem);
        types.clear();
        // Gives the ids 0 to 299 a type without flags. Id 300 is therefore the first one without a
        // type, and the market case relies on that.
        for (int i = 0; i < 300; ++i)
            types.push_back(std::make_shared<ThingType>());
        // This flag is what makes ClassifiedItem differ from PlainItem: messages that carry a tier
        // add it for the classified type and leave it out for the plain one.
        velmora::protobuf::appearances::AppearanceFlags flags;
        flags.mutable_upgradeclassification()->set_upgrade_classification(2);
        types[ClassifiedItem]->applyAppearanceFlags(flags);
    }
    void TearDown() override
    {
        SessionMessages::TearDown();
        // The table belongs to the global manager and would outlive the test, so the types made in
        // SetUp are taken out again.
        g_things.getThingTypes(ThingCategoryItem).clear();
    }

    // Builds an item that knows where it lies, since the trade and quick loot messages read the
    // position and stack position from the item itself.
    static ItemPtr itemAt(int id, const Position& pos, uint8_t stackPos)
    {
        auto item = Item::create(id);
        item->setPosition(pos);
        item->setStackPos(static_cast<int8_t>(stackPos));
        return item;
    }
};

const Position Here(100, 200, 7);
// Here as it goes over the wire: x 100 is 64 00, y 200 is C8 00, both low byte first, and z takes
// a single byte.
const Bytes HereBytes{0x64, 0x00, 0xC8, 0x00, 0x07};

// Runs without runCases, so no game session is set up here. The calls must return quietly and
// leave the local state alone as well.
TEST_F(WindowMessages, OfflineActionsSendNothingAndDoNotFail)
{
    g_game.talk("hi");
    g_game.debugReport("a", "b", "c", "d");
    g_game.setChaseMode(1);
    g_game.removeVip(7);
    g_game.leaveMarket();
    // The setter was given 1, yet the mode still reads 0: offline, the value is dropped and not
    // kept for a later login.
    EXPECT_EQ(g_game.getChaseMode(), 0);
    EXPECT_EQ(events(), "");
    // The same from Lua, where nil takes the place of an item or creature and a table that of the
    // reward map.
    run("g_game.requestGetRewardDaily(1, {[20] = 2}) g_game.sendQuickLoot(1, nil) g_game.requestTrade(nil, nil)");
}

TEST_F(WindowMessages, ChatReportsPartyVipAndModesBeforeTheirFeatures)
{
    Outfit outfit;
    // Wider than a byte on purpose: the old outfit message has one byte for the look type and
    // carries 0x80, the newer one carries the full 0x0180.
    outfit.setId(0x0180);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    // Arguments are the client version, the enabled features and the cases. A case has a name, the
    // calls and the messages expected from them in order. A call that must stay silent shows up as
    // an entry missing from the list, so the silent calls sit next to ones that send.
    runCases(860, {}, {
        {"talk says", [] { g_game.talk("hi"); g_game.talk(""); }, {{0x96, 1, 2, 0, 'h', 'i'}}},
        {"talk on a channel", [] { g_game.talkChannel(7, 0x1234, "x"); g_game.talkChannel(7, 1, ""); },
         {{0x96, 7, 0x34, 0x12, 1, 0, 'x'}}},
        {"talk privately", [] { g_game.talkPrivate(5, "Bo", "hi"); g_game.talkPrivate(5, "", "hi"); g_game.talkPrivate(5, "Bo", ""); },
         {Fields().u8(0x96).u8(6).str("Bo").str("hi")}},
        {"channels", [] {
             // Eleven calls, eight messages: the three with an empty name send nothing. Channel
             // ids take two bytes, so 300 becomes 2C 01.
             g_game.openPrivateChannel("Bo");
             g_game.openPrivateChannel("");
             g_game.requestChannels();
             g_game.joinChannel(0x1234);
             g_game.leaveChannel(300);
             g_game.closeNpcChannel();
             g_game.openOwnChannel();
             g_game.inviteToOwnChannel("Al");
             g_game.inviteToOwnChannel("");
             g_game.excludeFromOwnChannel("Al");
             g_game.excludeFromOwnChannel("");
         },
         {Fields().u8(0x9A).str("Bo"), {0x97}, {0x98, 0x34, 0x12}, {0x99, 0x2C, 0x01}, {0x9E}, {0xAA},
          Fields().u8(0xAB).str("Al"), Fields().u8(0xAC).str("Al")}},
        {"rule violations and a bug report without its category", [] {
             // The bug report holds just its text at this version. The next test finds a category
             // byte before the text from 1001 on.
             g_game.openRuleViolation("Al");
             g_game.closeRuleViolation("Al");
             g_game.cancelRuleViolation();
             g_game.reportBug("bad");
             g_game.reportRuleViolation("Al", 1, 2, "c", "s", 0x0102, true);
         },
         {Fields().u8(0x9B).str("Al"), Fields().u8(0x9C).str("Al"), {0x9D}, Fields().u8(0xE6).str("bad"),
          Fields().u8(0xE7).str("Al").u8(1).u8(2).str("c").str("s").u16(0x0102).u8(1)}},
        {"a debug report leaves while dead, a talk does not", [] {
             // Being dead blocks talk but not the debug report, so one message is expected from
             // the two calls. The flag is taken back at the end of the case.
             g_game.setDead(true);
             g_game.talk("no");
             g_game.debugReport("a", "b", "c", "d");
             g_game.setDead(false);
         },
         {Fields().u8(0xE8).str("a").str("b").str("c").str("d")}},
        {"party", [] {
             // Creature ids take four bytes, low byte first: 0x10000001 becomes 01 00 00 10.
             g_game.partyInvite(0x10000001);
             g_game.partyJoin(2);
             g_game.partyRevokeInvitation(3);
             g_game.partyPassLeadership(4);
             g_game.partyLeave();
             // At this version a zero byte follows the flag; from 910 on the flag stands alone, as
             // the next test shows.
             g_game.partyShareExperience(true);
             // The three analyzer calls share the opcode 0x2B and differ in the byte after it: 0,
             // 1 and 2.
             g_game.sendPartyAnalyzerReset();
             g_game.sendPartyAnalyzerPriceType();
             g_game.sendPartyAnalyzerPriceValue();
         },
         {{0xA3, 1, 0, 0, 0x10}, {0xA4, 2, 0, 0, 0}, {0xA5, 3, 0, 0, 0}, {0xA6, 4, 0, 0, 0}, {0xA7}, {0xA8, 1, 0},
          {0x2B, 0}, {0x2B, 1}, {0x2B, 2}}},
        {"outfit with a one-byte look type", [&] { g_game.requestOutfit(); g_game.changeOutfit(outfit); },
         {{0xD2}, {0xD3, 0x80, 1, 2, 3, 4}}},
        {"VIP list", [] {
             g_game.addVip("Al");
             g_game.addVip("");
             // Fills the local list as if the server had sent the entries. Removing and editing
             // look an id up there, so without these lines the calls below would find nothing.
             g_game.processVipAdd(7, "Al", 1, "", 0, false, {});
             g_game.processVipAdd(9, "Bo", 1, "old", 0, false, {});
             // Id 8 is not in the list, so nothing is sent for it. Id 7 is, so the message leaves
             // and the local entry goes with it.
             g_game.removeVip(8);
             g_game.removeVip(7);
             EXPECT_EQ(g_game.getVips().count(7), 0u);
             // Without the edit feature the entry changes here only.
             g_game.editVip(9, "new", 3, true, {1, 2});
             // An edit of an unknown id must not create an entry; the count of id 8 is checked at
             // the end of the case.
             g_game.editVip(8, "none", 3, true, {});
             const auto vip = g_game.getVips().at(9);
             EXPECT_EQ(vip.description, "new");
             EXPECT_EQ(vip.iconId, 3);
             EXPECT_TRUE(vip.notifyAtLogin);
             EXPECT_EQ(vip.groupIds, (std::vector<uint8_t>{1, 2}));
             EXPECT_EQ(g_game.getVips().count(8), 0u);
         },
         {Fields().u8(0xDC).str("Al"), {0xDD, 7, 0, 0, 0}}},
        {"VIP groups", [] {
             // The action decides the fields: 1 sends the name, 2 the group id and the name, 3 the
             // group id. Actions 0 and 4 send nothing.
             g_game.editVipGroups(1, 5, "G");
             g_game.editVipGroups(2, 5, "G");
             g_game.editVipGroups(3, 5, "G");
             g_game.editVipGroups(4, 5, "G");
             g_game.editVipGroups(0, 5, "G");
         },
         {Fields().u8(0xDF).u8(1).str("G"), Fields().u8(0xDF).u8(2).u8(5).str("G"), {0xDF, 3, 5}}},
        {"mode setters send all four modes and tell the scripts", [&] {
             // Chase mode is 0 already, so this call sends nothing and raises no event. The second
             // setFightMode(1) is silent for the same reason. Three real changes leave three
             // messages, each with fight, chase and safe mode in that order: 2 1 1, then 1 1 1,
             // then 1 1 0.
             g_game.setChaseMode(0);
             g_game.setChaseMode(1);
             g_game.setFightMode(1);
             g_game.setFightMode(1);
             g_game.setSafeFight(false);
             g_game.setPVPMode(2);
             EXPECT_EQ(g_game.getPVPMode(), 0) << "without the PvP feature nothing is stored";
             EXPECT_EQ(events(), "onChaseModeChange 1;onFightModeChange 1;onSafeFightChange false");
         },
         {{0xA0, 2, 1, 1}, {0xA0, 1, 1, 1}, {0xA0, 1, 1, 0}}},
        {"text windows and dialogs", [] {
             // The two windows order their fields differently: editText sends the id and then the
             // text, while editList sends its second argument, 9, as a byte before the four-byte
             // id 5.
             g_game.editText(0x01020304, "t");
             g_game.editList(5, 9, "t");
             g_game.answerModalDialog(7, 1, 2);
         },
         {Fields().u8(0x89).u32(0x01020304).str("t"), Fields().u8(0x8A).u8(9).u32(5).str("t"), {0xF9, 7, 0, 0, 0, 1, 2}}},
        {"aware range and mount need their features", [] { g_game.changeMapAwareRange(8, 6); g_game.mount(true); }, {}},
    });
    // Mounting without the feature is reported as an error, exactly once, on top of sending
    // nothing.
    EXPECT_EQ(countLogs("ProtocolGame::sendMountStatus does not support the current protocol.", Fw::LogError), 1);
}

TEST_F(WindowMessages, ChatReportsPartyVipAndModesWithTheirFeatures)
{
    // 1000 is the last version without the category byte; the run below starts at 1001 and expects
    // it. The pair pins the boundary from both sides.
    runCases(1000, {}, {{"no bug category at protocol 1000", [] { g_game.reportBug("b"); }, {Fields().u8(0xE6).str("b")}}});

    Outfit outfit;
    outfit.setId(0x0180);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    // The parts from here on are set to distinct values, so that a swapped or missing field shows
    // in the expected bytes. Addons take one byte, the mount to the effect two bytes each, and the
    // shader goes last as a string.
    outfit.setAddons(3);
    outfit.setMount(0x0203);
    outfit.setFamiliar(0x0405);
    outfit.setWings(6);
    outfit.setAura(7);
    outfit.setEffect(8);
    outfit.setShader("s");
    runCases(1001, {12, 30, 42, 44, 50, 52, 96, 118, 123}, {
        {"bug category above protocol 1000", [] { g_game.reportBug("b"); }, {Fields().u8(0xE6).u8(3).str("b")}},
        {"share experience in one byte from 910", [] { g_game.partyShareExperience(false); }, {{0xA8, 0}}},
        {"aware range and mount", [] { g_game.changeMapAwareRange(8, 6); g_game.mount(true); },
         {{0x33, 8, 6}, {0xD4, 1}}},
        {"PvP mode", [&] {
             // With the feature the value is stored, announced and added as a fourth byte. The
             // message reads fight 2, chase 0, safe 1, PvP 2, so the chase mode set in the earlier
             // test does not carry over.
             g_game.setPVPMode(2);
             EXPECT_EQ(g_game.getPVPMode(), 2);
             EXPECT_EQ(events(), "onPVPModeChange 2");
         },
         {{0xA0, 2, 0, 1, 2}}},
        {"edit VIP with groups", [] {
             // The message holds the id, the text, the icon as four bytes and the notify flag,
             // then the number of groups and the group ids: 2, 1, 2.
             g_game.processVipAdd(9, "Bo", 1, "old", 0, false, {});
             g_game.editVip(9, "new", 3, true, {1, 2});
         },
         {Fields().u8(0xDE).u32(9).str("new").u32(3).u8(1).u8(2).u8(1).u8(2)}},
        {"outfit with every part", [&] { g_game.changeOutfit(outfit); },
         {Fields().u8(0xD3).u16(0x0180).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0203).u16(0x0405).u16(6).u16(7).u16(8).str("s")}},
    });
    g_game.setClientVersion(0);
    // The same outfit with just two features on: the look type now follows a zero byte, the mount
    // is still sent, and the addons, familiar, wings, aura, effect and shader leave no value in
    // the message although they are set.
    runCases(1334, {12, 42}, {
        {"outfit with the padding of newer versions", [&] { g_game.changeOutfit(outfit); },
         {Fields().u8(0xD3).u8(0).u16(0x0180).u8(1).u8(2).u8(3).u8(4).u16(0x0203).u32(0).u8(1).u8(0)}},
        {"edit VIP without groups", [] {
             // The empty list is the expectation here: with these two features the edit sends no
             // message.
             g_game.processVipAdd(9, "Bo", 1, "old", 0, false, {});
             g_game.editVip(9, "new", 3, true, {1, 2});
         },
         {}},
    });
}

TEST_F(WindowMessages, TradeStoreMarketAndItemsBeforeTheirVersionsAndFeatures)
{
    const auto item = itemAt(PlainItem, Here, 2);
    // 0x0105 shows how wide a count field is: a one-byte field carries 5, a two-byte field 5 and
    // 1.
    item->setCountOrSubType(0x0105);
    // Without a place the item's stack position is unknown (0xFF).
    const auto lost = itemAt(PlainItem, Position(0xFFFF, 0xFFFF, 255), 4);
    // The id ends the trade request as 01 00 00 10.
    const auto bear = std::make_shared<Creature>(0x10000001);
    const uint8_t subType = 0; // not a fluid, after 862
    runCases(1096, {}, {
        {"NPC trade", [&] {
             g_game.inspectNpcTrade(item);
             g_game.inspectNpcTrade(nullptr);
             // The amount has one byte at this version, so 300 (0x012C) is cut to 0x2C. The 1 and
             // 0 after it are the two flags, not a high byte. Calls with a null item send nothing.
             g_game.buyItem(item, 300, true, false);
             g_game.buyItem(nullptr, 1, true, false);
             g_game.sellItem(item, 300, true);
             g_game.sellItem(nullptr, 300, true);
             g_game.closeNpcTrade();
         },
         {{0x79, PlainItem, 0, 1}, {0x7A, PlainItem, 0, 5, 0x2C, 1, 0}, {0x7B, PlainItem, 0, subType, 0x2C, 1}, {0x7C}}},
        {"player trade", [&] {
             g_game.requestTrade(item, bear);
             // A trade needs both an item and a partner; with either one null no message leaves.
             g_game.requestTrade(item, nullptr);
             g_game.requestTrade(nullptr, bear);
             g_game.inspectTrade(true, 3);
             g_game.acceptTrade();
             g_game.rejectTrade();
         },
         {cat({{0x7D}, HereBytes, {PlainItem, 0, 2, 1, 0, 0, 0x10}}), {0x7E, 1, 3}, {0x7F}, {0x80}}},
        {"store requests", [] {
             // These requests share the opcode 0xFB and tell themselves apart by the next byte, 0
             // to 5. openStore has an opcode of its own and drops both arguments at this version.
             g_game.sendRequestStoreHome();
             g_game.sendRequestStorePremiumBoost();
             g_game.requestStoreOffers("a", "b", 1, 2);
             g_game.sendRequestUsefulThings(7);
             g_game.sendRequestStoreOfferById(0x01020304, 1, 2);
             g_game.sendRequestStoreSearch("x", 1, 2);
             g_game.openStore(1, "cat");
         },
         {{0xFB, 0}, {0xFB, 1, 1}, Fields().u8(0xFB).u8(2).str("a").str("b").u8(1).u8(2), {0xFB, 3, 7},
          {0xFB, 4, 4, 3, 2, 1, 1, 2}, Fields().u8(0xFB).u8(5).str("x").u8(1).u8(2), {0xFA}}},
        {"store purchases by product type", [] {
             // The product type decides what follows it. Types 0 and 6 end the message there, 1
             // adds the name, 3 the name and the byte 4, and 5 also the last string.
             for (const uint8_t type : {0, 1, 3, 5, 6})
                 g_game.buyStoreOffer(9, type, "n", 4, "t");
         },
         {{0xFC, 9, 0, 0, 0, 0}, Fields().u8(0xFC).u32(9).u8(1).str("n"), Fields().u8(0xFC).u32(9).u8(3).str("n").u8(4),
          Fields().u8(0xFC).u32(9).u8(5).str("n").u8(4).str("t"), {0xFC, 9, 0, 0, 0, 6}}},
        {"coins and history up to 1096", [] {
             g_game.transferCoins("Al", 0xFFFF);
             g_game.openTransactionHistory(20);
             // Up to 1096 the first number is cut to 16 bits (0x0304) and the second takes four
             // bytes. From 1097 on it is the other way round: four bytes, then the low byte 0x0D.
             g_game.requestTransactionHistory(0x01020304, 0x0A0B0C0D);
         },
         {Fields().u8(0xEF).str("Al").u32(0xFFFF), {0xFD, 20}, Fields().u8(0xFE).u16(0x0304).u32(0x0A0B0C0D)}},
        {"market", [&] {
             g_game.leaveMarket();
             // In a session leaving the market raises the event; the offline test makes the same
             // call and expects none.
             EXPECT_EQ(events(), "onMarketLeave");
             // Before 1251 the item id alone is sent; the first argument and the tier are dropped.
             g_game.browseMarket(3, ClassifiedItem, 2);
             // The tier 2 goes out for the classified item alone, between the id and the amount. A
             // plain item, or an id without a type, has the amount right after the id.
             g_game.createMarketOffer(1, PlainItem, 2, 300, 0x0102030405060708ull, 1);
             g_game.createMarketOffer(1, ClassifiedItem, 2, 300, 1, 0);
             g_game.createMarketOffer(1, 299 + 1, 2, 1, 1, 0); // an id without a type
             g_game.cancelMarketOffer(0x01020304, 0x0506);
             g_game.acceptMarketOffer(0x01020304, 0x0506, 0x0708);
         },
         {{0xF4}, {0xF5, ClassifiedItem, 0}, Fields().u8(0xF6).u8(1).u16(PlainItem).u16(300).u64(0x0102030405060708ull).u8(1),
          Fields().u8(0xF6).u8(1).u16(ClassifiedItem).u8(2).u16(300).u64(1).u8(0),
          Fields().u8(0xF6).u8(1).u16(300).u16(1).u64(1).u8(0), Fields().u8(0xF7).u32(0x01020304).u16(0x0506),
          Fields().u8(0xF8).u32(0x01020304).u16(0x0506).u16(0x0708)}},
        {"supply stash", [] {
             g_game.stashWithdraw(PlainItem, 0x01020304, 3);
             // The last argument is the action and becomes the first byte after the opcode. With
             // action 1 the count 5 is left out, with action 0 it follows as four bytes.
             g_game.stashStowItem(Here, PlainItem, 5, 2, 1);
             g_game.stashStowItem(Here, PlainItem, 5, 2, 0);
         },
         {Fields().u8(0x28).u8(3).u16(PlainItem).u32(0x01020304).u8(3), cat({{0x28, 1}, HereBytes, {PlainItem, 0, 2}}),
          cat({{0x28, 0}, HereBytes, {PlainItem, 0, 2, 5, 0, 0, 0}})}},
        {"equip and item information without tiers", [&] {
             g_game.equipItem(item);
             g_game.equipItem(nullptr);
             // Without the tier feature the byte after the id is the count, even for a classified
             // item.
             g_game.equipItemId(ClassifiedItem, 3);
             g_game.requestItemInfo(item, 4);
             g_game.requestItemInfo(nullptr, 4);
             // Browsing a field and seeking in a container send nothing at this point; the next
             // test, with more features, expects both messages.
             g_game.browseField(Here);
             g_game.seekInContainer(3, 7);
         },
         {{0x77, PlainItem, 0, 5}, {0x77, ClassifiedItem, 0, 3}, {0xF3, subType, PlainItem, 0, 4}}},
        {"quick loot before the variant byte", [&] {
             // Variant 1 names the item by position, id and stack position, variant 2 the position
             // alone. A null item still sends a message, with all eight bytes zero. An item
             // without a place keeps its id, but its position is sent as zeros.
             g_game.sendQuickLoot(1, item);
             g_game.sendQuickLoot(2, item);
             g_game.sendQuickLoot(1, nullptr);
             g_game.sendQuickLoot(1, lost);
         },
         {cat({{0x8F}, HereBytes, {PlainItem, 0, 2}}), cat({{0x8F}, HereBytes}), {0x8F, 0, 0, 0, 0, 0, 0, 0, 0},
          {0x8F, 0, 0, 0, 0, 0, PlainItem, 0, 0xFF}}},
        {"quick loot containers", [] {
             // Action 0 sends the category and the item's place, 3 the flag, 1 the category.
             // Action 7 sends nothing beyond itself.
             for (const uint8_t action : {0, 3, 1, 7})
                 g_game.openContainerQuickLoot(action, 9, Here, PlainItem, 2, true);
         },
         {cat({{0x90, 0, 9}, HereBytes, {PlainItem, 0, 2}}), {0x90, 3, 1}, {0x90, 1, 9}, {0x90, 7}}},
        {"a quick-loot list's count is the number of ids sent", [] {
             // The count given is 5 but two ids are passed. Sending 5 would make the reader take
             // later bytes for ids, so the real number goes out and the mismatch is logged.
             g_game.requestQuickLootBlackWhiteList(1, 5, {10, 20});
             g_game.requestQuickLootBlackWhiteList(0, 1, {10});
         },
         {{0x91, 1, 2, 0, 10, 0, 20, 0}, {0x91, 0, 1, 0, 10, 0}}},
    });
    EXPECT_EQ(countLogs("requestQuickLootBlackWhiteList: count 5 differs from the 2 item ids given"), 1);
    // Counts by the prefix alone: one hit in all shows that the second call, whose count matches,
    // logged nothing.
    EXPECT_EQ(countLogs("requestQuickLootBlackWhiteList:"), 1);
}

TEST_F(WindowMessages, TradeStoreMarketAndItemsWithTheirVersionsAndFeatures)
{
    const auto item = itemAt(PlainItem, Here, 2);
    item->setCountOrSubType(0x0105);
    const auto tiered = itemAt(ClassifiedItem, Here, 1);
    tiered->setTier(4);
    // In the first case the amount takes two bytes: 300 is 2C 01, followed by the flags 0 and 1.
    // The flags are swapped against the older run, so the high byte cannot be taken for a flag. In
    // the last case the quick loot variant stands in front of the position, while the older
    // message leaves it out.
    runCases(1332, {39, 40, 58, 75, 86, 104, 113}, {
        {"wide counts and amounts", [&] { g_game.inspectNpcTrade(item); g_game.buyItem(item, 300, false, true); },
         {{0x79, PlainItem, 0, 1, 0}, {0x7A, PlainItem, 0, 5, 0x2C, 0x01, 0, 1}}},
        {"store with its service type", [] { g_game.openStore(1, "cat"); }, {Fields().u8(0xFA).u8(1).str("cat")}},
        {"history from 1097", [] { g_game.requestTransactionHistory(0x01020304, 0x0A0B0C0D); },
         {Fields().u8(0xFE).u32(0x01020304).u8(0x0D)}},
        {"market browsing from 1251", [] {
             // An item id of 0 sends the first argument alone. The tier needs both a first
             // argument of 3 and a classified item: the plain item and the call with 2 go without
             // it.
             g_game.browseMarket(3, 0, 2);
             g_game.browseMarket(3, ClassifiedItem, 2);
             g_game.browseMarket(3, PlainItem, 2);
             g_game.browseMarket(2, ClassifiedItem, 2);
         },
         {{0xF5, 3}, {0xF5, 3, ClassifiedItem, 0, 2}, {0xF5, 3, PlainItem, 0}, {0xF5, 2, ClassifiedItem, 0}}},
        {"equip with tiers", [&] {
             // The same place holds different things: a classified item sends its tier in one
             // byte, a plain item its count in two, so 0x0105 becomes 05 01. Calls by id follow
             // the same rule with the 3 they are given.
             g_game.equipItem(tiered);
             g_game.equipItem(item);
             g_game.equipItemId(ClassifiedItem, 3);
             g_game.equipItemId(PlainItem, 3);
         },
         {{0x77, ClassifiedItem, 0, 4}, {0x77, PlainItem, 0, 5, 1}, {0x77, ClassifiedItem, 0, 3}, {0x77, PlainItem, 0, 3, 0}}},
        {"field and container seeking", [] { g_game.browseField(Here); g_game.seekInContainer(3, 0x0102); },
         {cat({{0xCB}, HereBytes}), {0xCC, 3, 2, 1, 0}}},
        {"quick loot with the variant byte", [&] { g_game.sendQuickLoot(2, item); g_game.sendQuickLoot(1, item); },
         {cat({{0x8F, 2}, HereBytes}), cat({{0x8F, 1}, HereBytes, {PlainItem, 0, 2}})}},
    });
}

// The bytes of the ids 1 to count, two bytes each, to compare with a list that was cut after count
// entries.
Bytes ids(size_t count)
{
    Fields f;
    for (size_t i = 0; i < count; ++i)
        f.u16(static_cast<uint16_t>(i + 1));
    return f;
}

TEST_F(WindowMessages, QuestsPreyForgeTaskBoardAndImbuing)
{
    // More ids than a one-byte count can express, so the sender has to stop at 255 and send just
    // as many ids as it announces.
    std::vector<uint16_t> threeHundred(300);
    for (size_t i = 0; i < threeHundred.size(); ++i)
        threeHundred[i] = static_cast<uint16_t>(i + 1);
    runCases(1409, {}, {
        {"quest log", [] { g_game.requestQuestLog(); g_game.requestQuestLine(0x0102); }, {{0xF0}, {0xF1, 2, 1}}},
        {"tracker below 1410", [&] { g_game.sendRequestTrackerQuestLog({1, 2}, true, false, 3); g_game.sendRequestTrackerQuestLog(threeHundred, true, false, 3); },
         {{0xD0, 2, 1, 0, 2, 0}, cat({{0xD0, 255}, ids(255)})}},
        {"prey", [] {
             // The second argument is the action and sets the width of the third: 4 sends it in
             // two bytes, 2 and 5 in one, so 300 is cut to 0x2C, and 3 leaves it out.
             g_game.preyAction(1, 4, 0x0102);
             g_game.preyAction(1, 2, 300);
             g_game.preyAction(1, 5, 300);
             g_game.preyAction(1, 3, 300);
             g_game.preyRequest();
             // Sends the same single byte as preyRequest, hence the two equal entries in the list.
             g_game.openPortableForgeRequest();
         },
         {{0xEB, 1, 4, 2, 1}, {0xEB, 1, 2, 0x2C}, {0xEB, 1, 5, 0x2C}, {0xEB, 1, 3}, {0xED}, {0xED}}},
        {"forge", [] {
             // Action 0 carries all its fields; action 2 ends after the action byte, whatever else
             // is passed.
             g_game.forgeRequest(0, true, PlainItem, 2, 43, false, true);
             g_game.forgeRequest(2, true, PlainItem, 2, 43, false, true);
             // The page takes one byte, so 256 wraps to 0.
             g_game.sendForgeBrowseHistoryRequest(256);
         },
         {{0xBF, 0, 1, PlainItem, 0, 2, 43, 0, 0, 1}, {0xBF, 2}, {0xC0, 0}}},
        {"weekly tasks", [] {
             // The difficulty of the interface is one above the server's: 4 is sent as 3. The
             // invalid 0 is logged and still sent, as 1. Action 3 is unknown, so it is logged and
             // nothing leaves.
             g_game.weeklyTaskAction(0, 4);
             g_game.weeklyTaskAction(0, 0);
             g_game.weeklyTaskAction(1, 7);
             g_game.weeklyTaskAction(2, 0);
             g_game.weeklyTaskAction(3, 0);
         },
         {{0x5F, 9, 3}, {0x5F, 9, 1}, {0x5F, 8, 7}, {0x5F, 1}}},
        {"bounty tasks", [] {
             // The type is translated, not sent as it is: 0 to 5 become 3, 5, 6, 2, 0 and 4. Type
             // 1 passes the 2 on unchanged, type 3 sends it as 1. Type 6 is logged and dropped.
             for (const uint8_t type : {0, 1, 2, 3, 4, 5, 6})
                 g_game.bountyTaskAction(type, 2);
             g_game.taskHuntingShopRequest();
             g_game.taskHuntingShopPurchase(3);
             g_game.bountyTalismanUpgrade(3);
             // Path 3 is accepted and sent; 4 is refused with a log entry.
             g_game.bountyTalismanUpgrade(4);
         },
         {{0x5F, 3}, {0x5F, 5, 2}, {0x5F, 6}, {0x5F, 2, 1}, {0x5F, 0}, {0x5F, 4}, {0x5F, 10}, {0x5F, 11, 3, 0}, {0x5F, 7, 3}}},
        {"preferred creatures", [] {
             // Ten calls, six messages. Action 1 needs its first id, actions 2 and 3 need both,
             // and a zero drops the call without a log entry. Action 6 is unknown and is logged.
             g_game.bountyPreferredAction(0, 0, 0);
             g_game.bountyPreferredAction(1, 0x0102, 0);
             g_game.bountyPreferredAction(1, 0, 9);
             g_game.bountyPreferredAction(2, 5, 0);
             g_game.bountyPreferredAction(2, 5, 6);
             g_game.bountyPreferredAction(3, 5, 6);
             g_game.bountyPreferredAction(3, 0, 6);
             g_game.bountyPreferredAction(4, 5, 0);
             g_game.bountyPreferredAction(5, 5, 0);
             g_game.bountyPreferredAction(6, 5, 6);
         },
         {{0x5F, 0}, {0x5F, 12, 2, 1}, {0x5F, 15, 5, 0, 6, 0}, {0x5F, 16, 5, 0, 6, 0}, {0x5F, 13, 5, 0}, {0x5F, 14, 5, 0}}},
        {"soulseal and imbuing with protection", [] {
             // Zero sends nothing; the next call shows the id in two bytes.
             g_game.soulsealFightAction(0);
             g_game.soulsealFightAction(0x0102);
             g_game.applyImbuement(1, 0x01020304, true);
             g_game.clearImbuement(2);
             g_game.closeImbuingWindow();
             g_game.selectImbuementItem(PlainItem, Here, 3);
             g_game.selectImbuementScroll();
             g_game.imbuementDurations(true);
         },
         {{0xBA, 2, 1}, {0xD5, 1, 4, 3, 2, 1, 1}, {0xD6, 2}, {0xD7}, cat({{0xB2, 1}, HereBytes, {PlainItem, 0, 3}}),
          {0xB2, 2}, {0x60, 1}}},
        {"training, vocation, exiva and blessings", [] {
             g_game.sendStartOfflineTraining(6);
             // 6 is sent, 7 is dropped, so one training message is expected.
             g_game.sendStartOfflineTraining(7);
             g_game.sendTutorialChangeVocation(4);
             // Dropped, because the options are not allowed yet. The same call after the switch
             // sends six flags and four lists, each list led by a two-byte count.
             g_game.sendExivaOptions(true, false, true, false, true, false, {"a"}, {}, {}, {});
             g_game.setExivaOptionsAllowed(true);
             g_game.sendExivaOptions(true, false, true, false, true, false, {"a"}, {}, {}, {});
             g_game.setExivaOptionsAllowed(false);
             g_game.requestBless();
         },
         {{0x74, 6}, {0x6E, 4}, Fields().u8(0xCA).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u16(1).str("a").u16(0).u16(0).u16(0),
          {0xCF}}},
    });
    EXPECT_EQ(countLogs("ToServerDifficulty received invalid UI difficulty 0"), 1);
    EXPECT_EQ(countLogs("Unknown weekly task action type 3"), 1);
    EXPECT_EQ(countLogs("Unknown bounty task action type 6"), 1);
    EXPECT_EQ(countLogs("BountyTalismanUpgrade: invalid pathIndex 4"), 1);
    EXPECT_EQ(countLogs("Unknown bounty preferred action type 6"), 1);
    EXPECT_EQ(countLogs("sendRequestTrackerQuestLog: 300 mission ids given, only the first 255 are sent"), 1);
    EXPECT_EQ(logs().size(), 6u) << "the zero checks of the preferred creatures log nothing";

    g_game.setClientVersion(0);
    // Crosses two limits at once: the tracker message gains its two flags and the last byte, and
    // the imbuement message loses its protection byte.
    runCases(1510, {}, {
        {"tracker flags from 1410", [] { g_game.sendRequestTrackerQuestLog({7}, true, false, 3); },
         {{0xD0, 1, 7, 0, 1, 0, 3}}},
        {"no protection byte from 1510", [] { g_game.applyImbuement(1, 0x01020304, true); }, {{0xD5, 1, 4, 3, 2, 1}}},
    });
}

TEST_F(WindowMessages, CyclopediaRewardsWheelAndInspection)
{
    std::map<uint16_t, uint8_t> threeHundred;
    for (uint16_t id = 1; id <= 300; ++id)
        threeHundred[id] = 1;
    Bytes rewards255{0xDA, 1, 255};
    // The map is ordered by id, so the first 255 entries are the ids 1 to 255, each sent as two
    // bytes and the amount 1.
    for (uint16_t id = 1; id <= 255; ++id)
        rewards255.insert(rewards255.end(), {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), 1});
    // The message for 300 sevens and 301 eights: the count stops at 255 and the pairs follow, one
    // value from each list at a time.
    Bytes pairs255{0xB3, 3, PlainItem, 0, 255};
    for (int i = 0; i < 255; ++i)
        pairs255.insert(pairs255.end(), {7, 8});
    Bytes wheel{0x62};
    // All 36 slots are sent with two bytes each, whatever number of points is given: {1, 2} fills
    // the first two and the other 34 are zero.
    for (int slot = 0; slot < 36; ++slot)
        wheel.insert(wheel.end(), {static_cast<uint8_t>(slot < 2 ? slot + 1 : 0), 0});
    wheel.insert(wheel.end(), {0, 0, 0, 0, 0});

    runCases(860, {}, {
        {"bestiary and bosstiary", [] {
             g_game.requestBestiary();
             // The flag chooses what is sent: false the category name, true the number of ids in
             // two bytes and the ids.
             g_game.requestBestiaryOverview("cat", false, {1, 2});
             g_game.requestBestiaryOverview("cat", true, {1, 2});
             g_game.requestBestiarySearch(0x0102);
             g_game.BuyCharmRune(1, 2, 0x0304);
             g_game.sendStatusTrackerBestiary(5, true);
             g_game.requestBosstiaryInfo();
             g_game.requestBossSlootInfo();
             g_game.requestBossSlotAction(1, 0x01020304);
         },
         {{0xE1}, Fields().u8(0xE2).u8(0).str("cat"), {0xE2, 1, 2, 0, 1, 0, 2, 0}, {0xE3, 2, 1}, {0xE4, 1, 2, 4, 3},
          {0x2A, 5, 0, 1}, {0xAE}, {0xAF}, {0xB0, 1, 4, 3, 2, 1}}},
        {"character information", [] { g_game.requestCharacterInfo(7, 2, 10, 3); g_game.requestCharacterInfo(7, 3, 10, 3); },
         {{0xE5, 7, 0, 0, 0, 2}, {0xE5, 7, 0, 0, 0, 3, 10, 0, 3, 0}}},
        {"house auctions by type", [] {
             // The numbers differ so that each field shows which argument it came from. Type 0
             // sends the text, 1 the values 0x11 and 0x33, 2 the values 0x11 and 0x22, 3
             // everything, 5 just 0x11, and 8 nothing more.
             for (const uint8_t type : {0, 1, 2, 3, 5, 8})
                 g_game.sendCyclopediaHouseAuction(type, 0x11, 0x22, 0x33, "t");
         },
         {Fields().u8(0xAD).u8(0).str("t"), Fields().u8(0xAD).u8(1).u32(0x11).u64(0x33),
          Fields().u8(0xAD).u8(2).u32(0x11).u32(0x22), Fields().u8(0xAD).u8(3).u32(0x11).u32(0x22).str("t").u64(0x33),
          Fields().u8(0xAD).u8(5).u32(0x11), {0xAD, 8}}},
        {"highscores", [] { g_game.requestHighscore(1, 2, 0x01020304, "W", 3, 4, 0x0506, 7); },
         {Fields().u8(0xB1).u8(1).u8(2).u32(0x01020304).str("W").u8(3).u8(4).u16(0x0506).u8(7)}},
        {"inspection and teleport", [] {
             g_game.inspectionNormalObject(Here);
             // Type 2 sends nothing, while 1, 3 and 4 do.
             g_game.inspectionObject(2, PlainItem, 3);
             for (const uint8_t type : {1, 3, 4})
                 g_game.inspectionObject(type, PlainItem, 3);
             // A first argument of 0 sends nothing. In the next call the 1 goes out before the
             // four-byte 7.
             g_game.inspectCharacter(0, 1);
             g_game.inspectCharacter(7, 1);
             g_game.sendGmTeleport(Here);
         },
         {cat({{0xCD, 0}, HereBytes}), {0xCD, 1, PlainItem, 0, 3}, {0xCD, 3, PlainItem, 0, 3}, {0xCD, 4, PlainItem, 0, 3},
          {0xCE, 1, 7, 0, 0, 0}, cat({{0x73}, HereBytes})}},
        {"rewards in item-id order, at most 255", [&] {
             g_game.sendOpenRewardWall();
             g_game.requestOpenRewardHistory();
             // Given as 20 then 10, sent as 10 then 20, since the map sorts by item id.
             g_game.requestGetRewardDaily(1, {{20, 2}, {10, 1}});
             g_game.requestGetRewardDaily(1, threeHundred);
         },
         {{0xD8}, {0xD9}, {0xDA, 1, 2, 10, 0, 1, 20, 0, 2}, rewards255}},
        {"wheel and gems", [&] {
             g_game.openWheel(7);
             // Action 1 sends the number as one byte (0x2C), 2 as two bytes, and 4 as one byte
             // followed by the 9, which the other two leave out.
             g_game.gemAction(1, 300, 9);
             g_game.gemAction(2, 300, 9);
             g_game.gemAction(4, 300, 9);
             g_game.sendApplyWheelPoints({1, 2}, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
         },
         {{0x61, 7, 0, 0, 0}, {0xE7, 1, 0x2C}, {0xE7, 2, 0x2C, 0x01}, {0xE7, 4, 0x2C, 9}, wheel}},
        {"weapon proficiency", [] {
             for (const uint8_t action : {0, 1, 2})
                 g_game.sendWeaponProficiencyAction(action, PlainItem);
             // The lists are sent as pairs, as many as the shorter one allows: three here, 1 4, 2
             // 5 and 3 6. The values 7 and 8 have no partner and are left out.
             g_game.sendWeaponProficiencyApply(PlainItem, {1, 2, 3}, {4, 5, 6, 7, 8});
             g_game.sendWeaponProficiencyApply(PlainItem, std::vector<uint8_t>(300, 7), std::vector<uint8_t>(301, 8));
         },
         {{0xB3, 0, PlainItem, 0}, {0xB3, 1}, {0xB3, 2, PlainItem, 0}, {0xB3, 3, PlainItem, 0, 3, 1, 4, 2, 5, 3, 6},
          pairs255}},
    });
    EXPECT_EQ(countLogs("requestGetRewardDaily: 300 items given, only the first 255 are sent"), 1);
    EXPECT_EQ(countLogs("sendWeaponProficiencyApply: 300 pairs given, only the first 255 are sent"), 1);
}

// Scripts reach the actions through g_game with the listed signatures; a message
// that would outgrow the buffer is a script error and nothing leaves.
TEST_F(WindowMessages, ScriptsCallTheActionsAndOversizedMessagesAreScriptErrors)
{
    runCases(860, {}, {
        {"from a script", [&] {
             // Repeats calls of the earlier tests with Lua values: the table keys become the item
             // ids, again sent in ascending order, and the position is a table with x, y and z.
             run("g_game.talk('hi') g_game.requestGetRewardDaily(1, {[20] = 2, [10] = 1}) "
                 "g_game.sendWeaponProficiencyApply(42, {1, 2}, {3}) g_game.inspectionNormalObject({x = 100, y = 200, z = 7})");
         },
         {{0x96, 1, 2, 0, 'h', 'i'}, {0xDA, 1, 2, 10, 0, 1, 20, 0, 2}, {0xB3, 3, 42, 0, 1, 1, 3}, cat({{0xCD, 0}, HereBytes})}},
        {"too large for the buffer", [&] {
             // The text still fits a 16-bit length. It is the whole message that grows too large:
             // opcode, id, length and text make 1 + 4 + 2 + 65530 = 65537 bytes. The empty list of
             // the case checks that no part of it was sent.
             run("ok, err = pcall(g_game.editText, 1, string.rep('a', 65530))");
             EXPECT_FALSE(eval<bool>("ok"));
             EXPECT_NE(eval<std::string>("tostring(err)").find("OutputMessage max buffer size reached"), std::string::npos);
             // The count 40000 fits its two bytes, but the ids alone need 80000 bytes, so the
             // error comes while the list is being written.
             run("ok, err = pcall(g_game.requestBestiaryOverview, '', true, (function() local t = {} "
                 "for i = 1, 40000 do t[i] = i end return t end)())");
             EXPECT_FALSE(eval<bool>("ok"));
         },
         {}},
    });
}

} // namespace
