// g_satelliteMap from a script: the six functions over a directory of chunk files.
#include "bindings/clientbindings.h"
#include "game/map/satellitemap.h"
#include "script/luainterface.h"
#include "support/tempdir.h"
#include "core/resourcemanager.h"

namespace {

// Each test gets its own directory mounted as a search path. The Lua state must be running before
// the satellite map table can be registered in it.
class SatelliteMapScript : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(m_root.dir()));
        g_lua.init();
        clientbindings::registerSatelliteMapTable();
    }
    void TearDown() override
    {
        // g_satelliteMap is global, so chunks left in it would reach the next test.
        g_satelliteMap.clear();
        g_lua.terminate();
        VirtualFileSystemTest::TearDown();
    }
    template<typename T> T eval(const std::string& code)
    {
        // The code must be a single expression, because "return " is put in front of it.
        g_lua.loadBuffer("return " + code, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<T>();
    }
};

TEST_F(SatelliteMapScript, CountsAndQueriesReachScripts)
{
    // The content is one byte, so the names alone decide the counts. The number before "-a" is the
    // floor: floors 0 to 6 match one file (5), floors 7 to 15 match two (7 and 9).
    for (const char* name : {"satellite-16-0-0-7-a.bmp.lzma", "satellite-32-1-0-5-a.bmp.lzma",
                             "minimap-16-0-0-9-a.bmp.lzma", "readme.txt"})
        testsupport::writeFile(m_root / (std::string("chunks/") + name), "x");

    EXPECT_EQ(eval<int>("g_satelliteMap.loadFloors('/chunks', 0, 6)"), 1);
    EXPECT_FALSE(eval<bool>("g_satelliteMap.hasChunksForFloor(7)"));
    EXPECT_EQ(eval<int>("g_satelliteMap.loadFloors('/chunks', 7, 15)"), 2);
    EXPECT_TRUE(eval<bool>("g_satelliteMap.hasChunksForFloor(7)"));
    EXPECT_TRUE(eval<bool>("g_satelliteMap.hasChunksForView(6)"));
    EXPECT_FALSE(eval<bool>("g_satelliteMap.hasChunksForView(8)"));
    EXPECT_TRUE(eval<bool>("g_satelliteMap.hasMinimapChunksForFloor(9)"));
    EXPECT_FALSE(eval<bool>("g_satelliteMap.hasMinimapChunksForFloor(7)"));
    // Chunks loaded before are counted again.
    EXPECT_EQ(eval<int>("g_satelliteMap.loadDirectory('/chunks')"), 3);
    EXPECT_EQ(eval<int>("(function() g_satelliteMap.clear() return 0 end)()"), 0);
    EXPECT_FALSE(eval<bool>("g_satelliteMap.hasChunksForFloor(7)"));
    EXPECT_EQ(eval<int>("g_satelliteMap.loadDirectory('/nowhere')"), 0);
}

} // namespace
