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

    std::set<std::string> ownFunctions(const std::string& table)
    {
        std::set<std::string> names;
        g_lua.getGlobal(table);
        if (!g_lua.isTable()) {
            ADD_FAILURE() << table << " is not a table";
        } else {
            g_lua.pushNil();
            while (g_lua.next(-2)) {
                if (g_lua.isFunction() && g_lua.isString(-2))
                    names.insert(g_lua.toString(-2));
                g_lua.pop();
            }
        }
        g_lua.pop();
        return names;
    }
};

// The families registered so far; the others join these lists as they are bound.
TEST_F(ClientTables, TablesHoldTheirNames)
{
    const std::map<std::string, std::set<std::string>> tables = {
        {"g_things",
         {"loadDat", "isDatLoaded", "getDatSignature", "getContentRevision", "getThingType", "getThingTypes",
          "findThingTypeByAttr", "loadAppearances", "loadStaticData", "resolveProficienciesFile",
          "getProficienciesFile", "getProficiencyThings", "getRaceData", "getRacesByName", "getCyclopediaItemName",
          "loadQxml"}},
        {"g_sprites", {"loadSpr", "unload", "isLoaded", "getSprSignature", "getSpritesCount"}},
        {"g_game",
         {"setProtocolVersion", "getProtocolVersion", "setClientVersion", "getClientVersion", "isUsingProtobuf",
          "setCustomOs", "getOs", "getFeature", "setFeature", "enableFeature", "disableFeature",
          "loginWorld", "playRecord", "cancelLogin", "forceLogout", "safeLogout", "ping", "setPingDelay",
          "enableTileThingLuaCallback", "isTileThingLuaCallbackEnabled", "getChaseMode", "getFightMode",
          "getPVPMode", "getUnjustifiedPoints", "getOpenPvpSituations", "getPing", "getRecivedPacketsCount",
          "getRecivedPacketsSize", "getServerBeat", "isSafeFight", "canReportBugs", "canExivaOptions", "isOnline",
          "isLogging", "isDead", "isAttacking", "isFollowing", "isConnectionOk", "isGM", "getAttackingCreature",
          "getFollowingCreature", "getLocalPlayer", "getProtocolGame", "getCharacterName", "getWorldName",
          "getGMActions", "getWalkMaxSteps", "setWalkMaxSteps", "getContainer", "getContainers",
          "findItemInContainers", "getVips", "walk", "autoWalk", "forceWalk", "turn", "stop", "look", "move",
          "moveToParentContainer", "rotate", "wrap", "use", "useWith", "useInventoryItem", "useInventoryItemWith",
          "open", "openParent", "close", "refreshContainer", "attack", "follow", "cancelAttack", "cancelFollow",
          "cancelAttackAndFollow",
          "talk", "talkChannel", "talkPrivate", "openPrivateChannel", "requestChannels", "joinChannel",
          "leaveChannel", "closeNpcChannel", "openOwnChannel", "inviteToOwnChannel", "excludeFromOwnChannel",
          "openRuleViolation", "closeRuleViolation", "cancelRuleViolation", "reportBug", "reportRuleViolation",
          "debugReport", "partyInvite", "partyJoin", "partyRevokeInvitation", "partyPassLeadership", "partyLeave",
          "partyShareExperience", "sendPartyAnalyzerReset", "sendPartyAnalyzerPriceType",
          "sendPartyAnalyzerPriceValue", "requestOutfit", "changeOutfit", "addVip", "removeVip", "editVip",
          "editVipGroups", "setChaseMode", "setFightMode", "setSafeFight", "setPVPMode", "editText", "editList",
          "answerModalDialog", "changeMapAwareRange", "mount", "inspectNpcTrade", "buyItem", "sellItem",
          "closeNpcTrade", "requestTrade", "inspectTrade", "acceptTrade", "rejectTrade", "sendRequestStoreHome",
          "sendRequestStorePremiumBoost", "requestStoreOffers", "sendRequestUsefulThings",
          "sendRequestStoreOfferById", "sendRequestStoreSearch", "openStore", "buyStoreOffer", "transferCoins",
          "openTransactionHistory", "requestTransactionHistory", "leaveMarket", "browseMarket", "createMarketOffer",
          "cancelMarketOffer", "acceptMarketOffer", "stashWithdraw", "stashStowItem", "equipItem", "equipItemId",
          "requestItemInfo", "browseField", "seekInContainer", "sendQuickLoot", "openContainerQuickLoot",
          "requestQuickLootBlackWhiteList", "requestQuestLog", "requestQuestLine", "sendRequestTrackerQuestLog",
          "preyAction", "preyRequest", "openPortableForgeRequest", "forgeRequest", "sendForgeBrowseHistoryRequest",
          "bountyTaskAction", "weeklyTaskAction", "taskHuntingShopRequest", "taskHuntingShopPurchase",
          "bountyTalismanUpgrade", "bountyPreferredAction", "soulsealFightAction", "applyImbuement",
          "clearImbuement", "closeImbuingWindow", "selectImbuementItem", "selectImbuementScroll",
          "imbuementDurations", "sendStartOfflineTraining", "sendTutorialChangeVocation", "sendExivaOptions",
          "requestBless", "requestBestiary", "requestBestiaryOverview", "requestBestiarySearch", "BuyCharmRune",
          "sendStatusTrackerBestiary", "requestBosstiaryInfo", "requestBossSlootInfo", "requestBossSlotAction",
          "requestCharacterInfo", "sendCyclopediaHouseAuction", "requestHighscore", "inspectionNormalObject",
          "inspectionObject", "inspectCharacter", "sendGmTeleport", "sendOpenRewardWall", "requestOpenRewardHistory",
          "requestGetRewardDaily", "openWheel", "gemAction", "sendApplyWheelPoints", "sendWeaponProficiencyAction",
          "sendWeaponProficiencyApply"}},
        {"g_gameConfig",
         {"loadFonts", "getSpriteSize", "isDrawingInformationByWidget", "isAdjustCreatureInformationBasedCropSize",
          "isUseCropSizeForUIDraw", "isExtendedViewUI", "getShieldBlinkTicks", "getCreatureNameFontName",
          "getAnimatedTextFontName", "getStaticTextFontName", "getWidgetTextFontName", "setLastSupportedVersion"}},
        {"g_client",
         {"setEffectAlpha", "setOwnSpellEffectAlpha", "setOtherPlayerSpellEffectAlpha", "setCreatureSpellEffectAlpha",
          "setBossAreaCreatureEffectAlpha", "setMissileAlpha"}},
        {"g_minimap", {"clean", "loadImage", "saveImage", "loadQxmm", "saveQxmm"}},
        {"g_satelliteMap",
         {"loadDirectory", "loadFloors", "clear", "hasChunksForFloor", "hasChunksForView", "hasMinimapChunksForFloor"}},
        {"Creature",
         {"create", "setNameShader", "getNameShader", "getId", "getMasterId", "getName", "getText",
          "getHealthPercent", "getManaPercent", "getSkull", "getShield", "getEmblem", "getType", "getIcon",
          "getVocation", "getSpeed", "getBaseSpeed", "getIcons", "setOutfit", "getOutfit", "getDirection",
          "getStepDuration", "getStepProgress", "getStepTicksLeft", "getWalkTicksElapsed", "setDirection",
          "setSkullTexture", "setEmblemTexture", "setTypeTexture", "setIconTexture", "setMountShader",
          "setTypingIconTexture", "setShieldTexture", "setIconsTexture", "setStaticWalking", "setManaPercent",
          "setVocation", "showStaticSquare", "hideStaticSquare", "sendTyping", "clearPaperdolls", "clearText",
          "isWalking", "isInvisible", "isDead", "isRemoved", "canBeSeen", "isDisabledWalkAnimation",
          "isTimedSquareVisible", "isStaticSquareVisible", "getTyping", "isFullHealth", "isCovered", "jump",
          "setDrawOutfitColor", "setDisableWalkAnimation", "setTyping", "getTimedSquareColor", "getStaticSquareColor",
          "setBounce", "getWidgetInformation", "setWidgetInformation", "getPaperdolls", "attachPaperdoll",
          "detachPaperdollById", "getPaperdollById", "setText", "canShoot"}},
        {"AnimatedText", {"getText", "getColor", "getOffset"}},
        {"Player", {}},
        {"Npc", {}},
        {"Monster", {}},
        {"UIItem",
         {"create", "setItemId", "setItemCount", "setItemSubType", "setDisplayCount", "setItemVisible", "setVirtual",
          "setShowCount", "setShowDuration", "setShowCharges", "setItem", "clearItem", "getItemId", "getItemCount",
          "getItemSubType", "getItemCountOrSubType", "getItem", "isVirtual", "isItemVisible", "setFlipDirection",
          "getFlipDirection"}},
        {"UIEffect",
         {"create", "setEffectId", "setEffectVisible", "setVirtual", "setEffect", "clearEffect", "getEffectId",
          "getEffect", "isVirtual", "isEffectVisible"}},
        {"UIMissile",
         {"create", "setMissileId", "setMissileVisible", "setVirtual", "setMissile", "clearMissile", "getMissileId",
          "getMissile", "isVirtual", "isMissileVisible", "setDirection", "getDirection"}},
        {"UISprite", {"create", "setSpriteId", "clearSprite", "getSpriteId", "setSpriteColor", "hasSprite"}},
        {"UICreature",
         {"create", "setCreature", "setOutfit", "setCreatureSize", "getCreature", "getCreatureSize", "getDirection",
          "setDirection", "setCenter", "isCentered"}},
        {"UIMinimap",
         {"create", "zoomIn", "zoomOut", "floorUp", "floorDown", "isUseStaticMinimap", "isSatelliteMode", "setZoom",
          "setMixZoom", "setMaxZoom", "setCameraPosition", "getTilePoint", "getTilePosition", "getTileRect",
          "getCameraPosition", "getMinZoom", "getMaxZoom", "getZoom", "getScale", "getFloorSeparatorOpacity",
          "anchorPosition", "fillPosition", "centerInPosition", "setSatelliteMode", "setUseStaticMinimap",
          "setFloorSeparatorOpacity"}},
        {"UIProgressRect",
         {"create", "setPercent", "getPercent", "stop", "start", "setDuration", "showTime", "showProgress",
          "setPercentReverse", "getTimeElapsed", "getDuration", "isPercentReverse"}},
        {"UIGraph",
         {"create", "clear", "createGraph", "getGraphsCount", "addValue", "setCapacity", "setTitle", "setShowLabels",
          "setShowInfo", "setLineWidth", "setLineColor", "setInfoLineColor", "setTextBackground", "setInfoText",
          "setGraphVisible"}},
        {"UIMapAnchorLayout", {}},
        {"UIMap",
         {"create", "drawSelf", "movePixels", "setZoom", "zoomIn", "zoomOut", "isSwitchingShader", "isDrawingNames",
          "isDrawingHealthBars", "isDrawingLights", "isLimitedVisibleDimension", "isDrawingManaBar",
          "isLimitVisibleRangeEnabled", "isKeepAspectRatioEnabled", "followCreature", "setCameraPosition",
          "setMaxZoomIn", "setMaxZoomOut", "lockVisibleFloor", "unlockVisibleFloor", "clearTiles",
          "setVisibleDimension", "setFloorViewMode", "setDrawNames", "setDrawHealthBars", "setDrawLights",
          "setLimitVisibleDimension", "setDrawManaBar", "setKeepAspectRatio", "setLimitVisibleRange",
          "setDrawViewportEdge", "setDrawHighlightTarget", "setCursorAnimations", "setDrawHarmony", "setShader",
          "getShader", "getNextShader", "setMinimumAmbientLight", "setShadowFloorIntensity", "isInRange",
          "getVisibleDimension", "getFloorViewMode", "getFollowingCreature", "getCameraPosition", "getTilePoint",
          "getTileRect", "getPosition", "getTile", "getMaxZoomIn", "getMaxZoomOut", "getZoom",
          "getMinimumAmbientLight", "setCrosshairTexture", "setAntiAliasingMode", "setFloorFading"}},
        {"LocalPlayer",
         {"unlockWalk", "stopAutoWalk", "lockWalk", "setStamina", "isWalkLocked", "isPremium", "isKnown",
          "isAutoWalking", "isServerWalking", "isPreWalking", "isSupplyStashAvailable", "isSerene", "canWalk",
          "setStates", "setExperience", "setSkill", "setHealth", "setMana", "setManaShield", "setTotalCapacity",
          "setFreeCapacity", "setLevel", "setMagicLevel", "setSoul", "setKnown", "setInventoryItem", "getStates",
          "getExperience", "getTotalMoney", "getSkillLevel", "getSkillBaseLevel", "getSkillLevelPercent",
          "getHealth", "getMaxHealth", "getFreeCapacity", "getMana", "getMaxMana", "getManaShield",
          "getMaxManaShield", "getTotalCapacity", "getBaseCapacity", "getLevel", "getLevelPercent", "getMagicLevel",
          "getMagicLevelPercent", "getStamina", "getOfflineTrainingTime", "getStoreExpBoostTime",
          "getRegenerationTime", "getBaseMagicLevel", "getBlessings", "getSoul", "getVocation", "getHarmony",
          "getInventoryItem", "hasEquippedItemId", "getInventoryCount", "preWalk", "hasSight", "autoWalk",
          "getResourceBalance", "setResourceBalance"}},
    };
    for (const auto& [table, names] : tables)
        EXPECT_EQ(ownFunctions(table), names) << table;
    for (const char* global : {"setDrawViewportEdge", "isDrawingViewportEdge", "getOutfitColor"}) {
        g_lua.getGlobal(global);
        EXPECT_TRUE(g_lua.isFunction()) << global;
        g_lua.pop();
    }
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
