// The map widget's creature queries: the view's aware range around the camera, and
// the narrower sight range inside it, through the script API.
#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "game/map/map.h"
#include "game/things/creature.h"
#include "game/widgets/uimap.h"
#include "widgettest.h"

namespace {

using namespace widgettest;

class UIMapSpectatorsTest : public GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        g_mapDispatcher.init();
        g_map.setupFloors();
        g_map.resetAwareRange();
        g_map.setCentralPosition(Position(100, 100, 7));
        map = make<UIMap>("map");
        run("map:setCameraPosition({x = 100, y = 100, z = 7})");
    }
    void TearDown() override
    {
        map.reset();
        g_map.clearSessionState();
        g_map.setCentralPosition(Position());
        GameWidgetTest::TearDown();
        g_mapDispatcher.poll();
    }

    void creatureAt(uint32_t id, const Position& pos) { g_map.addThing(std::make_shared<Creature>(id), pos); }

    // Ids of a script call's creatures, in order.
    std::string ids(const std::string& call)
    {
        return eval<std::string>("(function() local t = {} for i, c in ipairs(" + call +
                                 ") do t[i] = c:getId() end return table.concat(t, ' ') end)()");
    }

    UIMapPtr map;
};

TEST_F(UIMapSpectatorsTest, AwareAndSightRangesAroundTheCamera)
{
    const ViewportRange r = map->getMapView()->getFrameInfo().awareRange;
    ASSERT_GT(r.left, 2);
    ASSERT_GT(r.top, 2);
    const Position camera = map->getCameraPosition();
    ASSERT_EQ(camera, Position(100, 100, 7));
    const int x = camera.x, y = camera.y;
    // Each border square of both ranges, and one square past the aware range.
    creatureAt(1, Position(x - r.left, y, 7));          // aware only
    creatureAt(2, Position(x - r.left + 1, y, 7));      // both
    creatureAt(3, Position(x + r.right, y, 7));         // aware only
    creatureAt(4, Position(x + r.right - 2, y, 7));     // both
    creatureAt(5, Position(x + r.right - 1, y, 7));     // aware only
    creatureAt(6, Position(x, y + r.bottom, 7));        // aware only
    creatureAt(7, Position(x, y - r.top + 1, 7));       // both
    creatureAt(8, Position(x - r.left - 1, y, 7));      // neither
    creatureAt(9, Position(x, y + r.bottom + 1, 7));    // neither
    creatureAt(10, Position(x, y, 6));                  // another floor

    EXPECT_EQ(ids("map:getSpectators(false)"), "7 1 2 4 5 3 6");
    EXPECT_EQ(ids("map:getSightSpectators(false)"), "7 2 4");
    EXPECT_EQ(ids("map:getSpectators(true)"), "10 7 1 2 4 5 3 6") << "every aware floor";
}

} // namespace
