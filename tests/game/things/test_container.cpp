// Containers: paging, inserting into a full page, removing with an item that
// scrolls in, renumbering, the order of the script events and refused slots.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bindings/clientbindings.h"
#include "game/things/container.h"
#include "script/luavaluecasts_game.h"
#include "support/luatest.h"

namespace {

// An item that remembers the slot moves it is told about (new z, old z).
class RecordingItem : public Item
{
public:
    // In a container position z holds the slot, so z alone describes a move; a pair {4, 3} means
    // the item went from slot 3 to slot 4.
    void onPositionChange(const Position& newPos, const Position& oldPos) override
    {
        moves.emplace_back(newPos.z, oldPos.z);
    }
    std::vector<std::pair<int, int>> moves;
};
using RecordingItemPtr = std::shared_ptr<RecordingItem>;

// Fixture whose open() builds a container, publishes it as the Lua global c and installs handlers
// that log to events. Tests then check three things against each other: the order of the events,
// the container's contents, and the moves the items were told about.
class ContainerTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        clientbindings::registerContainerClass();
        // Items pass through the events; their own script classes come with things.
        clientbindings::registerAttachableObjectClass();
        g_lua.registerClass<Thing, AttachableObject>("Thing");
        g_lua.registerClass<Item, Thing>("Item");
        g_lua.registerClass<RecordingItem, Item>("RecordingItem");
    }

    // A container with items already shown (their moves so far forgotten), and
    // script handlers that list its events.
    ContainerPtr open(uint8_t capacity, int shown, uint16_t size, bool pages, uint16_t firstIndex = 0)
    {
        auto container =
            std::make_shared<Container>(2, capacity, "bag", Item::create(0), false, true, pages, size, firstIndex);
        std::deque<ItemPtr> items;
        for (int i = 0; i < shown; ++i) {
            auto item = std::make_shared<RecordingItem>();
            // m_items keeps the items in their original order and with their recording type, so a
            // test can still name an item after its slot has changed. A second open() in the same
            // test appends to it rather than starting over.
            m_items.push_back(item);
            items.push_back(item);
        }
        // Filling the container already numbers the items and so records moves; these are cleared
        // next, leaving just the moves a test causes.
        container->setItems(items);
        for (const auto& item : m_items)
            item->moves.clear();
        luavalue_push(container);
        g_lua.setGlobal("c");
        run(R"(
            events = {}
            c.onSizeChange = function(self, size) table.insert(events, 'size ' .. size) end
            c.onAddItem = function(self, slot, item) table.insert(events, 'add ' .. slot .. (item and '' or ' nil')) end
            c.onRemoveItem = function(self, slot, item) table.insert(events, 'remove ' .. slot .. (item and '' or ' nil')) end
        )");
        return container;
    }

    std::string events() { return eval<std::string>("table.concat(events, ',')"); }

    static void expectNumbered(const Container& container)
    {
        // The y value 0x42 is 66, that is 0x40 plus the container id 2 given in open(). The z
        // value counts from the start of the page, so it begins at 0 even when the first index is
        // 4.
        for (int i = 0; i < container.getItemsCount(); ++i)
            EXPECT_EQ(container.getItem(i)->getPosition(), Position(65535, 0x42, static_cast<uint8_t>(i))) << i;
    }

    std::vector<RecordingItemPtr> m_items;
};

TEST_F(ContainerTest, SlotsOnAnotherPageOnlyChangeTheSize)
{
    auto c = open(8, 8, 30, true);
    // The page shows slots 0 to 7, so an item at slot 20 is out of view: the size grows to 31, but
    // no add event follows and no shown item moves.
    c->addItemAt(std::make_shared<RecordingItem>(), 20);
    EXPECT_EQ(c->getSize(), 31);
    c->removeItemAt(20);
    EXPECT_EQ(c->getSize(), 30);
    // The slot just past a full page is on the next page too.
    c->addItemAt(std::make_shared<RecordingItem>(), 8);
    EXPECT_EQ(c->getSize(), 31);
    EXPECT_EQ(events(), "size 31,size 30,size 31");
    EXPECT_EQ(c->getItemsCount(), 8);
    for (const auto& item : m_items)
        EXPECT_TRUE(item->moves.empty());
}

TEST_F(ContainerTest, AFullPageDropsItsLastItemBeforeAnInsert)
{
    auto c = open(8, 8, 8, false);
    const ItemPtr last = c->getItem(7);
    auto added = std::make_shared<RecordingItem>();
    c->addItemAt(added, 0);

    // The last item leaves through a normal removal, giving size 7 and 'remove 7'. The insert then
    // reports 9, which is the original 8 plus one, so the dropped item still counts in the size
    // although it is no longer shown.
    EXPECT_EQ(events(), "size 7,remove 7,size 9,add 0");
    EXPECT_EQ(c->getSize(), 9);
    ASSERT_EQ(c->getItemsCount(), 8);
    EXPECT_EQ(c->getItem(0), added);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(c->getItem(i), m_items[size_t(i - 1)]);
    expectNumbered(*c);
    // 255 is the z of an item that has not been placed yet, so the new item is told of one move,
    // straight into slot 0.
    EXPECT_EQ(added->moves, (std::vector<std::pair<int, int>>{{0, 255}}));
    EXPECT_EQ(m_items[3]->moves, (std::vector<std::pair<int, int>>{{4, 3}}));
}

TEST_F(ContainerTest, RemovingLetsTheNextItemScrollInAndRenumbersOnlyMovedItems)
{
    auto c = open(4, 4, 10, true);
    auto next = std::make_shared<RecordingItem>();
    c->removeItemAt(1, next);

    // The incoming item is added first and reported at slot 3, its place after the removal, with
    // size 10 + 1. The removal then reports 10 - 1, so scripts see 11 before the final 9.
    EXPECT_EQ(events(), "size 11,add 3,size 9,remove 1");
    EXPECT_EQ(c->getSize(), 9);
    ASSERT_EQ(c->getItemsCount(), 4);
    EXPECT_EQ(c->getItem(3), next);
    expectNumbered(*c);
    EXPECT_TRUE(m_items[0]->moves.empty()) << "an item that keeps its slot is not told";
    EXPECT_EQ(m_items[2]->moves, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(m_items[3]->moves, (std::vector<std::pair<int, int>>{{2, 3}}));

    // A removal without an item to scroll in, on a page that starts at slot 4.
    auto paged = open(4, 2, 6, true, 4);
    // The argument is a slot of the whole container, while the event gives the place on the page:
    // 4 minus the first index 4 is 0.
    paged->removeItemAt(4);
    EXPECT_EQ(events(), "size 5,remove 0");
    expectNumbered(*paged);
}

TEST_F(ContainerTest, SlotsWithoutAPlaceAreRefused)
{
    struct Case
    {
        const char* what;
        uint8_t capacity;
        int shown;
        bool pages;
        bool add;
        int slot;
    };
    const Case cases[] = {
        {"add beyond the shown items", 8, 3, false, true, 6},
        {"add before the first shown slot", 8, 3, false, true, 1},
        {"add into a page of no slots", 0, 0, false, true, 2},
        {"add before the page", 8, 3, true, true, 1},
        {"remove beyond the shown items", 8, 3, false, false, 5},
        {"remove before the first shown slot", 8, 3, false, false, 1},
        {"remove before the page", 8, 3, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // open() appends to m_items, so items of the previous case must go first.
        m_items.clear();
        // With a first index of 2 and three items shown, the page holds slots 2 to 4. Slot 1 lies
        // before it, and slots 5 and 6 map to places 3 and 4, where no item is.
        auto container = open(c.capacity, c.shown, 40, c.pages, 2);
        testsupport::LogMarker log;
        if (c.add)
            container->addItemAt(std::make_shared<RecordingItem>(), c.slot);
        else
            container->removeItemAt(c.slot);
        // A refused call must log once and leave everything as it was: no event, the same size and
        // the same items.
        EXPECT_EQ(log.count("slot not found", Fw::LogError), 1);
        EXPECT_EQ(events(), "");
        EXPECT_EQ(container->getSize(), 40);
        EXPECT_EQ(container->getItemsCount(), c.shown);
    }
}

TEST_F(ContainerTest, ScriptsReadItemsAndSlotPositions)
{
    auto c = open(8, 2, 2, false);
    // The position is worked out from the container id and the slot alone, so slot 5 has one
    // although just two items exist.
    EXPECT_EQ(c->getSlotPosition(5), Position(65535, 66, 5));
    EXPECT_EQ(c->getItem(-1), nullptr);
    EXPECT_EQ(c->getItem(2), nullptr);
    EXPECT_EQ(eval<int>("c:getItemsCount()"), 2);
    EXPECT_EQ(eval<int>("#c:getItems()"), 2);
    EXPECT_EQ(eval<std::string>("c:getName()"), "bag");
    EXPECT_EQ(eval<int>("c:getSlotPosition(5).y"), 66);
    EXPECT_TRUE(eval<bool>("c:isUnlocked() and not c:hasPages() and not c:isClosed()"));
}

} // namespace
