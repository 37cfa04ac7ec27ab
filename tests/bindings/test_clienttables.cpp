// The client's script API: the tables and globals the game layer registers, with the
// names scripts call, and what a few of them do through the script engine.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bindings/bindingstest.h"
#include "game/session/client.h"

namespace {

class ClientTables : public BindingsTest
{
protected:
    void SetUp() override
    {
        BindingsTest::SetUp();
        Client::registerLuaFunctions();
    }
};

// The names themselves are checked against the inventory (test_scriptapi.cpp); here
// the lookups through the script bases.
TEST_F(ClientTables, ClassesReachTheirScriptBases)
{
    EXPECT_EQ(eval<std::string>("type(ThingType.getClassName)"), "function") << "ThingType derives from LuaObject";
    EXPECT_EQ(eval<std::string>("type(Monster.getName)"), "function") << "Monster derives from Creature";
    EXPECT_EQ(eval<std::string>("type(Npc.isCreature)"), "function") << "Npc derives from Thing";
    for (const char* widget : {"UIItem", "UIEffect", "UIMissile", "UISprite", "UICreature", "UIMap", "UIMinimap",
                               "UIProgressRect", "UIGraph"})
        EXPECT_EQ(eval<std::string>(std::string("type(") + widget + ".setText)"), "function")
            << widget << " derives from UIWidget";
    EXPECT_EQ(eval<std::string>("type(UIMapAnchorLayout.centerIn)"), "function") << "derives from UIAnchorLayout";
    EXPECT_EQ(eval<int>("UIGraph.create():createGraph()"), 1);
}

TEST_F(ClientTables, OutfitColoursReachScripts)
{
    const std::vector<std::pair<int, std::vector<int>>> colours = {
        {0, {255, 255, 255}}, {133, {255, 255, 255}}, {19, {218, 218, 218}}, {114, {36, 36, 36}}, {1, {255, 212, 191}},
        {9, {191, 255, 255}}, {77, {255, 85, 0}},     {86, {0, 169, 255}},   {132, {127, 0, 0}},
    };
    for (const auto& [index, rgb] : colours) {
        const std::string c = "getOutfitColor(" + std::to_string(index) + ")";
        EXPECT_EQ(eval<int>(c + ".r"), rgb[0]) << index;
        EXPECT_EQ(eval<int>(c + ".g"), rgb[1]) << index;
        EXPECT_EQ(eval<int>(c + ".b"), rgb[2]) << index;
        EXPECT_EQ(eval<int>(c + ".a"), 255) << index;
    }
}

TEST_F(ClientTables, AlphasAndTheViewportEdge)
{
    run("g_client.setOwnSpellEffectAlpha(0.5) g_client.setOtherPlayerSpellEffectAlpha(0.25)"
        " g_client.setCreatureSpellEffectAlpha(0.75) g_client.setBossAreaCreatureEffectAlpha(0.125)"
        " g_client.setMissileAlpha(0.0625)");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(0), 1.0f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(1), 0.5f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(2), 0.25f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(3), 0.75f);
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(4), 0.125f);
    EXPECT_FLOAT_EQ(g_client.getMissileAlpha(), 0.0625f);
    run("g_client.setEffectAlpha(0.3)");
    EXPECT_FLOAT_EQ(g_client.getEffectAlpha(1), 0.3f) << "both names set one value";

    // Without a game map widget the edge cannot be switched on.
    run("setDrawViewportEdge(true)");
    EXPECT_FALSE(eval<bool>("isDrawingViewportEdge()"));
}

} // namespace
