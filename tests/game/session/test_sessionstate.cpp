// The chat message-mode table per version range, and the session's handlers of open
// containers, container slots, inventory and the VIP list.
#include <gtest/gtest.h>

#include "bindings/bindingstest.h"
#include "game/session/client.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/things/container.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/outfit.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"

namespace {

// One expectation on the mode table of a version. In the server field 255 means that the mode has
// no byte there.
struct ModeCase
{
    uint16_t version;
    uint8_t mode;
    uint8_t server;
};

TEST(MessageModes, TranslateBothWaysForEveryVersionRange)
{
    // One row per column edge, plus rows where the columns differ.
    const ModeCase cases[] = {
        {0, 1, 255},     {739, 1, 255},   {740, 4, 4},     {740, 6, 255},   {740, 45, 25},  {839, 49, 8},
        {840, 4, 6},     {840, 51, 5},    {860, 8, 15},    {861, 10, 5},    {899, 47, 255}, {900, 42, 42},
        {1035, 43, 255}, {1036, 10, 10},  {1036, 11, 12},  {1040, 42, 43},  {1041, 38, 49}, {1041, 41, 255},
        {1054, 51, 10},  {1055, 10, 11},  {1055, 19, 21},  {1055, 50, 20},  {1055, 56, 52}, {1400, 42, 44},
    };
    // Building replaces one table shared by the whole class, so each row must build its own
    // version before it asks.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " mode " << int(c.mode));
        ProtocolGame::buildMessageModesMap(c.version);
        EXPECT_EQ(ProtocolGame::translateMessageModeToServer(c.mode), c.server);
        // The way back is checked only for modes that have a byte. 255 is the answer for many
        // modes at once, so it can't lead back to one.
        if (c.server != 255) {
            EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(c.server), c.mode);
        }
    }
    ProtocolGame::buildMessageModesMap(1055);
    EXPECT_EQ(ProtocolGame::translateMessageModeToServer(57), 255);
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(255), 255);
    // Byte 45 has no mode at 1055, and the lookup answers 255, just as it does for 255 itself.
    EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(45), 255);
    ProtocolGame::buildMessageModesMap(g_game.getProtocolVersion()); // the game's table again
}

TEST(MessageModes, SharedServerBytesGiveTheLowestMode)
{
    // Only the direction from server to client is asked here, because where several modes are sent
    // as the same byte the way back has to choose one. At 870 byte 11 must give mode 14, and at
    // 850 byte 14 gives that mode.
    const ModeCase cases[] = {{740, 4, 4}, {740, 14, 11}, {850, 4, 6}, {850, 14, 14}, {870, 4, 6}, {870, 14, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        ProtocolGame::buildMessageModesMap(c.version);
        EXPECT_EQ(ProtocolGame::translateMessageModeFromServer(c.server), c.mode);
    }
    ProtocolGame::buildMessageModesMap(g_game.getProtocolVersion()); // the game's table again
}

// Calls the g_game handlers directly, with no message parsed, and records what the scripts see.
// note() turns each callback into one text, which events() joins in the order raised.
class SessionHandlers : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
        // Ids 0 to 99 become usable for item(). The 100 entries share a single ThingType object,
        // so a test that changed one type would change them all.
        g_things.getThingTypes(ThingCategoryItem).assign(100, std::make_shared<ThingType>());
        // note() walks select('#', ...) so that nil arguments are kept as "nil". Tables are joined
        // with commas, so an empty one leaves an empty field and, when last, a trailing space.
        run("events = {} function note(...) local t = {} for i = 1, select('#', ...) do "
            "local v = select(i, ...) t[#t + 1] = type(v) == 'table' and table.concat(v, ',') or tostring(v) end "
            "events[#events + 1] = table.concat(t, ' ') end "
            "g_game.onAddVip = function(...) note('add', ...) end "
            "g_game.onVipStateChange = function(...) note('state', ...) end");
    }
    void TearDown() override
    {
        // The base is torn down last, the reverse of SetUp(), so the game states are reset while
        // the base's script environment still exists.
        g_game.resetGameStates();
        g_things.getThingTypes(ThingCategoryItem).clear();
        BindingsTest::TearDown();
    }
    std::string events() { return eval<std::string>("table.concat(events, ';')"); }
    static ItemPtr item(int id, int tier = 0)
    {
        auto i = Item::create(id);
        i->setTier(static_cast<uint8_t>(tier));
        return i;
    }
};

TEST_F(SessionHandlers, OpeningOverAnOpenContainerClosesTheOldOne)
{
    g_game.processOpenContainer(0, nullptr, "bag", 8, false, {item(5), item(6)}, true, false, 2, 0);
    // Holding the old container keeps it alive after id 0 is taken by the new one, so its closed
    // state can still be read.
    const auto old = g_game.getContainer(0);
    run("g_game.getContainer(0).onClose = function(c) note('close', c:getName(), tostring(c:isClosed())) end");
    run("events = {}");
    g_game.processOpenContainer(0, nullptr, "box", 4, true, {item(7)}, true, false, 1, 0);
    EXPECT_TRUE(old->isClosed());
    EXPECT_EQ(g_game.getContainer(0)->getName(), "box");
    // The callback was set on the old container object alone, and it already finds isClosed()
    // true.
    EXPECT_EQ(events(), "close bag true");
    // Items in containers get x 0xFFFF, y 0x40 plus the container id and z the index in the page.
    // Here that is container 0, index 0.
    EXPECT_EQ(g_game.getContainer(0)->getItem(0)->getPosition(), Position(0xFFFF, 0x40, 0));
}

TEST_F(SessionHandlers, SlotUpdatesStayInsideTheLoadedPage)
{
    std::vector<ItemPtr> items;
    for (int i = 0; i < 10; ++i)
        items.push_back(item(10 + i));
    // The last two arguments are the container's size, 40, and the first slot of this page, 20.
    // With ten items loaded, the page covers slots 20 to 29.
    g_game.processOpenContainer(2, nullptr, "page", 40, false, items, true, true, 40, 20);
    const auto bag = g_game.getContainer(2);
    // 19 lies one below the page and would wrap if 20 were taken off without a check. 30 lies one
    // past it although the container has 40 slots. The first and last items are checked each time
    // because a misplaced write would land there.
    for (const uint16_t slot : {uint16_t(19), uint16_t(30), uint16_t(0xFFFF)}) {
        g_game.processContainerUpdateItem(2, slot, item(50));
        EXPECT_EQ(bag->getItem(0)->getId(), 10u);
        EXPECT_EQ(bag->getItem(9)->getId(), 19u);
    }
    EXPECT_EQ(countLogs("slot not found", Fw::LogError), 3);
    // Slot 29 is index 29 - 20 = 9, the last on the page. The new item's position uses that index
    // and not the slot.
    g_game.processContainerUpdateItem(2, 29, item(50));
    EXPECT_EQ(bag->getItem(9)->getId(), 50u);
    EXPECT_EQ(bag->getItem(9)->getPosition(), Position(0xFFFF, 0x42, 9));
    g_game.processContainerUpdateItem(7, 20, item(50)); // not open: nothing, no log
    EXPECT_EQ(countLogs("slot not found", Fw::LogError), 3);
}

TEST_F(SessionHandlers, FindingItemsAndFreeIds)
{
    // Both items have id 5, but the first has tier 1 and the second tier 0, so a search that
    // ignored the tier would stop at the wrong one.
    g_game.processOpenContainer(0, nullptr, "a", 8, false, {item(5, 1), item(5)}, true, false, 2, 0);
    g_game.processOpenContainer(1, nullptr, "b", 8, false, {}, true, false, 0, 0);
    g_game.processOpenContainer(3, nullptr, "c", 8, false, {item(6)}, true, false, 1, 0);
    // Ids 0, 1 and 3 are taken, so 2 is the first free one. Container 1 counts as taken although
    // it holds nothing.
    EXPECT_EQ(g_game.findEmptyContainerId(), 2);
    EXPECT_EQ(g_game.findItemInContainers(5, -1, 0), g_game.getContainer(0)->getItem(1));
    EXPECT_EQ(g_game.findItemInContainers(5, -1, 1), g_game.getContainer(0)->getItem(0));
    EXPECT_EQ(g_game.findItemInContainers(7, -1, 0), nullptr);
    EXPECT_EQ(eval<int>("g_game.findItemInContainers(6, -1, 0):getId()"), 6);
}

TEST_F(SessionHandlers, InventoryAndVipList)
{
    g_game.setLocalPlayer(std::make_shared<LocalPlayer>());
    const auto helmet = item(9);
    g_game.processInventoryChange(1, helmet);
    EXPECT_EQ(g_game.getLocalPlayer()->getInventoryItem(1), helmet);
    // An inventory item has the slot as y and 0 as z. Without the 0x40 that container items carry
    // in y, the two kinds of position stay apart.
    EXPECT_EQ(helmet->getPosition(), Position(0xFFFF, 1, 0));
    g_game.processInventoryChange(1, nullptr);
    EXPECT_EQ(g_game.getLocalPlayer()->getInventoryItem(1), nullptr);

    g_game.processVipAdd(7, "Bo", 1, "friend", 3, true, {1, 2});
    g_game.processVipStateChange(7, 2);
    g_game.processVipStateChange(9, 1);
    // A state change passes the groups stored when the entry was added. Id 9 was never added, yet
    // it raises the event and leaves an entry with an empty group list, hence the trailing space
    // and the 0 at the end of "Bo20" below.
    EXPECT_EQ(events(), "add 7 Bo 1 friend 3 true 1,2;state 7 2 1,2;state 9 1 ");
    EXPECT_EQ(eval<std::string>("g_game.getVips()[7][1] .. g_game.getVips()[7][2] .. #g_game.getVips()[9][6]"), "Bo20");
}

TEST_F(SessionHandlers, OutfitWindowPreviewsTheOutfitAndItsMount)
{
    Outfit outfit;
    outfit.setId(128);
    outfit.setMount(370);
    run("g_game.onOpenOutfitWindow = function(creature, outfits, mount, mounts, familiars, a, b, c, d) "
        "note('window', creature:getName() == '', #outfits, outfits[1] and outfits[1][2], mount and mount:getName() == '' and 'mount' or 'none', #mounts, #familiars, #a) end");
    // The outfit carries mount 370, but feature 12 is off, so the scripts get no mount preview and
    // "none" is noted. The second call has the feature on and gets one.
    g_game.processOpenOutfitWindow(outfit, {{128, "Citizen", 3, 0}}, {}, {}, {{1, "x"}}, {}, {}, {});
    g_game.enableFeature(12);
    g_game.processOpenOutfitWindow(outfit, {}, {{370, "Horse", 0}}, {}, {}, {}, {}, {});
    g_game.disableFeature(12);
    const std::string seen = events();
    // The first entry is compared whole, up to the separator; the second is looked for with its
    // leading ";" so that it can't match inside the first.
    EXPECT_EQ(seen.substr(0, seen.find(';')), "window true 1 Citizen none 0 0 1");
    EXPECT_NE(seen.find(";window true 0 nil mount 1 0 0"), std::string::npos) << seen;
}

TEST_F(SessionHandlers, ScriptsMakeGameProtocolsAndSeeTheOfflineSession)
{
    // A protocol made by a script does not become the game's own, so getProtocolGame() stays nil.
    // Without a session, walk, open and getPing answer false, -1 and -1, and the extended opcode
    // is logged instead of sent.
    run("local p = ProtocolGame.create() p:sendExtendedOpcode(4, 'x') "
        "walked = g_game.walk(0) opened = g_game.open(nil, nil) ping = g_game.getPing() "
        "connected = p:isConnected()");
    EXPECT_EQ(countLogs("Unable to send extended opcode 4, extended opcodes are not enabled", Fw::LogError), 1);
    EXPECT_FALSE(eval<bool>("walked"));
    EXPECT_EQ(eval<int>("opened"), -1);
    EXPECT_EQ(eval<int>("ping"), -1);
    EXPECT_FALSE(eval<bool>("connected"));
    EXPECT_EQ(eval<std::string>("tostring(g_game.getProtocolGame())"), "nil");
}

TEST_F(SessionHandlers, PlayerModesRaiseAllFourEventsAndNamesAreFormatted)
{
    // Each pass of the loop has its own n, so every callback notes its own name.
    run("for _, n in ipairs({'onFightModeChange', 'onChaseModeChange', 'onSafeFightChange', 'onPVPModeChange', "
        "'onEnterGame'}) do g_game[n] = function(...) note(n, ...) end end");
    // The events are raised without comparing old and new values, so scripts hear of the modes
    // even when nothing changed.
    g_game.processPlayerModes(2, 0, true, 0); // the values it already has
    g_game.processEnterGame();
    EXPECT_EQ(events(), "onFightModeChange 2;onChaseModeChange 0;onSafeFightChange true;onPVPModeChange 0;onEnterGame");
    EXPECT_EQ(g_game.formatCreatureName("old  bo"), "old  bo");
    g_game.enableFeature(22);
    // With feature 22 on, the first letter of each word is raised and the two spaces stay. The
    // empty name checks that no first letter is touched where there is none.
    EXPECT_EQ(g_game.formatCreatureName("old  bo"), "Old  Bo");
    EXPECT_EQ(g_game.formatCreatureName(""), "");
    g_game.disableFeature(22);
}

} // namespace
