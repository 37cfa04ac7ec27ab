#pragma once
// The game session (g_game): the online flag, the session's protocol connection,
// the protocol and client versions and the enabled game features. Logic thread;
// the draw tasks read versions and features while the logic thread waits.
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "game/things/position.h"
#include "game/session/unjustifiedpoints.h"

class Container;
class Creature;
class Item;
class Outfit;
struct CharacterInspection;
class LocalPlayer;
class ProtocolGame;
class ScheduledEvent;
class Thing;

// One entry of the VIP list.
struct VipRecord
{
    std::string name;
    uint32_t status = 0;
    std::string description;
    int iconId = 0;
    bool notifyAtLogin = false;
    std::vector<uint8_t> groupIds;
};

class Game
{
public:
    static constexpr size_t FeatureCount = 138;

    // Returns the session state to its initial values (the protocol, versions and
    // features stay): open containers hear "onClose", events are cancelled, tables
    // emptied, and the map's aware range is reset.
    void resetGameStates();

    // Session life cycle. loginWorld and playRecord throw while a session exists or
    // without a protocol version.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                    const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
                    const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo);
    void playRecord(const std::string& file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();
    // Game end when online, then the protocol is disconnected and dropped.
    void processDisconnect();
    void processGameEnd();

    // Called by the server-message parsers.
    void processEnterGame();
    void processGameStart();
    void processPingBack();
    void processPlayerModes(uint8_t fight, uint8_t chase, bool safeFight, uint8_t pvp);
    void ping();

    void setAttackingCreature(const std::shared_ptr<Creature>& creature);
    void setFollowingCreature(const std::shared_ptr<Creature>& creature);
    std::string formatCreatureName(const std::string& name) const;

    // Online, a local player that is not dead, and a connected protocol.
    bool isActionAllowed() const;

    // The player's movement, use, container and combat actions; each does nothing
    // when isActionAllowed fails.
    bool walk(uint8_t direction);
    void autoWalk(const std::vector<uint8_t>& directions, const Position& startPos);
    void forceWalk(uint8_t direction);
    void turn(uint8_t direction);
    void stop();
    void look(const std::shared_ptr<Thing>& thing, bool isBattleList);
    void move(const std::shared_ptr<Thing>& thing, const Position& toPos, int count);
    void moveToParentContainer(const std::shared_ptr<Thing>& thing, int count);
    void rotate(const std::shared_ptr<Thing>& thing);
    void wrap(const std::shared_ptr<Thing>& thing);
    void use(const std::shared_ptr<Thing>& thing);
    void useWith(const std::shared_ptr<Item>& item, const std::shared_ptr<Thing>& target);
    void useInventoryItem(uint16_t itemId);
    void useInventoryItemWith(uint16_t itemId, const std::shared_ptr<Thing>& target);
    int open(const std::shared_ptr<Item>& item, const std::shared_ptr<Container>& previousContainer);
    void openParent(const std::shared_ptr<Container>& container);
    void close(const std::shared_ptr<Container>& container);
    void refreshContainer(const std::shared_ptr<Container>& container);
    void attack(std::shared_ptr<Creature> creature);
    void follow(std::shared_ptr<Creature> creature);
    void cancelAttack() { attack(nullptr); }
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();

    bool isOnline() const { return m_online; }
    bool isLogging() const { return !m_online && m_protocolGame != nullptr; }
    bool isDead() const { return m_dead; }
    void setDead(bool dead) { m_dead = dead; }
    int getPing() const { return static_cast<int>(m_ping); }
    void setPingDelay(uint16_t delay) { m_pingDelay = delay; }
    uint16_t getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }
    bool canReportBugs() const { return m_canReportBugs; }
    void setCanReportBugs(bool can) { m_canReportBugs = can; }
    bool canExivaOptions() const { return m_exivaOptionsAllowed; }
    void setExivaOptionsAllowed(bool allowed) { m_exivaOptionsAllowed = allowed; }
    uint8_t getFightMode() const { return m_fightMode; }
    uint8_t getChaseMode() const { return m_chaseMode; }
    uint8_t getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }
    void setOpenPvpSituations(uint8_t count) { m_openPvpSituations = count; }
    uint32_t getRecivedPacketsCount() const;
    uint32_t getRecivedPacketsSize() const;
    const std::shared_ptr<Creature>& getAttackingCreature() const { return m_attackingCreature; }
    const std::shared_ptr<Creature>& getFollowingCreature() const { return m_followingCreature; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }
    const std::vector<uint8_t>& getGMActions() const { return m_gmActions; }
    void setGMActions(std::vector<uint8_t> actions) { m_gmActions = std::move(actions); }
    bool isGM() const { return !m_gmActions.empty(); }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    uint32_t getPingsSent() const { return m_pingsSent; }
    uint32_t getPingsAnswered() const { return m_pingsAnswered; }

    const std::shared_ptr<ProtocolGame>& getProtocolGame() const { return m_protocolGame; }
    // Shutdown drops the session's connection object.
    void dropProtocolGame() { m_protocolGame.reset(); }

    // Accepted are 0 and 740 up to the game configuration's last supported version;
    // any other value, or any change while online, throws and changes nothing.
    // Raises g_game.onProtocolVersionChange after rebuilding the message modes.
    void setProtocolVersion(uint16_t version);
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    // The same checks; an accepted new version clears every feature, then raises
    // g_game.onClientVersionChange.
    void setClientVersion(uint16_t version);
    uint16_t getClientVersion() const { return m_clientVersion; }
    // Protocol version 1281 or later with feature 100 off.
    bool isUsingProtobuf() const;

    // The operating-system value of the login packet: the custom one when set, else
    // 11, the value of the platform this client reports (always "windows").
    void setCustomOs(uint16_t os) { m_customOs = os; }
    uint16_t getOs() const;

    // Rebuilds the chat message-mode table for a newly accepted protocol version; set
    // by the game protocol, which owns the table.
    using MessageModesBuilder = std::function<void(uint16_t protocolVersion)>;
    static void setMessageModesBuilder(MessageModesBuilder builder) { messageModesBuilder() = std::move(builder); }

    // Feature numbers of 138 or more are refused with an error and change nothing.
    bool getFeature(size_t feature) const;
    void setFeature(size_t feature, bool enabled);
    void enableFeature(size_t feature) { setFeature(feature, true); }
    void disableFeature(size_t feature) { setFeature(feature, false); }

    // While on, tiles raise "onAddThing" and "onRemoveThing".
    void enableTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }

    // The local player, when a game runs (the session sets it at log-in).
    const std::shared_ptr<LocalPlayer>& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(std::shared_ptr<LocalPlayer> player) { m_localPlayer = std::move(player); }

    // The open container with that id, or null.
    std::shared_ptr<Container> getContainer(int id) const;
    void setContainer(int id, std::shared_ptr<Container> container);
    std::map<int, std::shared_ptr<Container>> getContainers() const { return m_containers; }
    std::unordered_map<int, VipRecord> getVips() const { return m_vips; }

    // Handlers of the server-message parsers for containers, inventory and VIPs.
    void processOpenContainer(uint8_t containerId, const std::shared_ptr<Item>& containerItem, const std::string& name,
                              uint8_t capacity, bool hasParent, const std::vector<std::shared_ptr<Item>>& items,
                              bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    void processContainerUpdateItem(uint8_t containerId, uint16_t slot, const std::shared_ptr<Item>& item);
    void processInventoryChange(uint8_t slot, const std::shared_ptr<Item>& item);
    void processVipAdd(uint32_t id, const std::string& name, uint32_t status, const std::string& description,
                       uint32_t iconId, bool notifyAtLogin, const std::vector<uint8_t>& groupIds);
    void processVipStateChange(uint32_t id, uint32_t status);
    // Outfit window lists: (look type, name, addons, mode), (id, name, mode), and
    // (id, name) for familiars and the four further lists.
    using OutfitList = std::vector<std::tuple<int, std::string, int, int>>;
    using MountList = std::vector<std::tuple<int, std::string, int>>;
    using NamedIdList = std::vector<std::tuple<int, std::string>>;
    void processOpenOutfitWindow(const Outfit& currentOutfit, const OutfitList& outfits, const MountList& mounts,
                                 const NamedIdList& familiars, const NamedIdList& first, const NamedIdList& second,
                                 const NamedIdList& third, const NamedIdList& fourth);
    void processCyclopediaCharacterInspection(const CharacterInspection& inspection);
    std::shared_ptr<Item> findItemInContainers(uint32_t itemId, int subType, uint8_t tier) const;
    int findEmptyContainerId() const;

    // ---- actions of the interface's windows (chat to wheel) ----
    // Each does nothing when isActionAllowed fails, except debugReport, which only
    // needs a game protocol.
    // Chat, reports, party, outfit, VIP list, modes, text windows, dialogs.
    void talk(const std::string& message);
    void talkChannel(uint8_t mode, uint16_t channelId, const std::string& message);
    void talkPrivate(uint8_t mode, const std::string& receiver, const std::string& message);
    void openPrivateChannel(const std::string& receiver);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(const std::string& name);
    void excludeFromOwnChannel(const std::string& name);
    void openRuleViolation(const std::string& reporter);
    void closeRuleViolation(const std::string& reporter);
    void cancelRuleViolation();
    void reportBug(const std::string& comment);
    void reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                             const std::string& statement, uint16_t statementId, bool ipBanishment);
    void debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d);
    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();
    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void addVip(const std::string& name);
    void removeVip(uint32_t playerId);
    void editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                 const std::vector<uint8_t>& groupIds);
    void editVipGroups(uint8_t action, uint8_t groupId, const std::string& name);
    // Mode setters: store, send all four modes, then raise their event.
    void setChaseMode(uint8_t mode);
    void setFightMode(uint8_t mode);
    void setSafeFight(bool on);
    void setPVPMode(uint8_t mode);
    void editText(uint32_t id, const std::string& text);
    void editList(uint32_t id, uint8_t doorId, const std::string& text);
    void answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);
    void changeMapAwareRange(uint8_t xRange, uint8_t yRange);
    void mount(bool mount);
    // Trade, store, market, stash, items, quick loot.
    void inspectNpcTrade(const std::shared_ptr<Item>& item);
    void buyItem(const std::shared_ptr<Item>& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const std::shared_ptr<Item>& item, uint16_t amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const std::shared_ptr<Item>& item, const std::shared_ptr<Creature>& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void requestStoreOffers(const std::string& category, const std::string& subCategory, uint8_t sortOrder,
                            uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t value);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(const std::string& text, uint8_t sortOrder, uint8_t serviceType);
    void openStore(uint8_t serviceType, const std::string& category);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, const std::string& name, uint8_t option,
                       const std::string& text);
    void transferCoins(const std::string& recipient, uint16_t amount);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void leaveMarket();
    void browseMarket(uint8_t browseId, uint16_t itemId, uint8_t tier);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price,
                           uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackpos);
    void stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackpos, uint8_t action);
    void equipItem(const std::shared_ptr<Item>& item);
    void equipItemId(uint16_t itemId, uint8_t tier);
    void requestItemInfo(const std::shared_ptr<Item>& item, uint8_t index);
    void browseField(const Position& position);
    void seekInContainer(uint8_t containerId, uint16_t index);
    void sendQuickLoot(uint8_t variant, const std::shared_ptr<Item>& item);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackpos, bool useMainAsFallback);
    // The count written is the number of ids sent; a different count is logged.
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t count, const std::vector<uint16_t>& itemIds);
    // Quests, prey, forge, task board, imbuing, training, exiva, blessings.
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& missionIds, bool first, bool second, uint8_t third);
    void preyAction(uint8_t slot, uint8_t actionType, uint16_t value);
    void preyRequest();
    void openPortableForgeRequest();
    void forgeRequest(uint8_t action, bool convergence, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
                      bool improveChance, bool tierLossProtection);
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void bountyTaskAction(uint8_t type, uint16_t value);
    void weeklyTaskAction(uint8_t type, uint16_t value);
    void taskHuntingShopRequest();
    void taskHuntingShopPurchase(uint8_t index);
    void bountyTalismanUpgrade(uint8_t pathIndex);
    void bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second);
    void soulsealFightAction(uint16_t raceId);
    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protection);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackpos);
    void selectImbuementScroll();
    void imbuementDurations(bool open);
    void sendStartOfflineTraining(uint8_t skill);
    void sendTutorialChangeVocation(uint8_t vocation);
    void sendExivaOptions(bool a, bool b, bool c, bool d, bool e, bool f, const std::vector<std::string>& l1,
                          const std::vector<std::string>& l2, const std::vector<std::string>& l3,
                          const std::vector<std::string>& l4);
    void requestBless();
    // The server's task-board difficulty of the interface's (1 to 4); 0 warns and is 1.
    static uint8_t toServerDifficulty(uint16_t interfaceDifficulty);
    // Bestiary, cyclopedia, highscores, inspection, rewards, wheel, proficiency.
    void requestBestiary();
    void requestBestiaryOverview(const std::string& categoryName, bool search, const std::vector<uint16_t>& raceIds);
    void requestBestiarySearch(uint16_t raceId);
    void BuyCharmRune(uint8_t runeId, uint8_t action, uint16_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool tracked);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    void requestCharacterInfo(uint32_t playerId, uint8_t type, uint16_t entriesPerPage, uint16_t page);
    void sendCyclopediaHouseAuction(uint8_t type, uint32_t houseId, uint32_t value, uint64_t amount,
                                    const std::string& text);
    void requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, const std::string& world,
                          uint8_t worldType, uint8_t worldFilter, uint16_t page, uint8_t entriesPerPage);
    void inspectionNormalObject(const Position& position);
    void inspectionObject(uint8_t type, uint16_t id, uint8_t count);
    void inspectCharacter(uint32_t creatureId, uint8_t state);
    void sendGmTeleport(const Position& position);
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    void requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void openWheel(uint32_t playerId);
    void gemAction(uint8_t actionType, uint16_t param, uint8_t pos);
    void sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem,
                              uint16_t acquaGem, uint16_t purpleGem);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t itemId);
    void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first,
                                    const std::vector<uint8_t>& second);

    // ---- server message parsing ----
    // ---- player, belongings and chat messages ----
    // The sequence number of the last attack or follow request.
    uint32_t getAttackSequence() const { return m_attackSequence; }
    // Numbers shown over the map by text messages: an animated text on the map, or
    // what a handler set here does with it instead.
    using AnimatedTextHandler = std::function<void(const std::string& text, uint8_t color, const Position& position)>;
    void setAnimatedTextHandler(AnimatedTextHandler handler) { m_animatedTextHandler = std::move(handler); }
    void addAnimatedText(const std::string& text, uint8_t color, const Position& position) const;

private:
    static MessageModesBuilder& messageModesBuilder();
    void schedulePing();
    uint32_t nextAttackSequence(const std::shared_ptr<Creature>& creature);
    // False when the protocol cannot carry a ping yet.
    bool sendPingMessage();
    void checkConnection();

    std::shared_ptr<LocalPlayer> m_localPlayer;
    std::shared_ptr<Creature> m_attackingCreature;
    std::shared_ptr<Creature> m_followingCreature;
    // Ordered by id, so that closing them at reset goes the same way every time.
    std::map<int, std::shared_ptr<Container>> m_containers;
    std::unordered_map<int, VipRecord> m_vips;
    std::shared_ptr<ScheduledEvent> m_pingEvent;
    std::shared_ptr<ScheduledEvent> m_connectionWatchEvent;
    UnjustifiedPoints m_unjustifiedPoints{};
    std::vector<uint8_t> m_gmActions;
    std::string m_characterName;
    std::string m_worldName;
    int64_t m_pingStart = 0;
    int64_t m_ping = -1;
    uint32_t m_pingsSent = 0;
    uint32_t m_pingsAnswered = 0;
    uint32_t m_attackSequence = 0;
    uint16_t m_serverBeat = 50;
    uint16_t m_pingDelay = 1000;
    uint8_t m_fightMode = 2;
    uint8_t m_chaseMode = 0;
    uint8_t m_pvpMode = 0;
    uint8_t m_walkMaxSteps = 1;
    uint8_t m_openPvpSituations = 0;
    bool m_safeFight = true;
    bool m_dead = false;
    bool m_connectionFailingWarned = false;
    bool m_canReportBugs = false;
    bool m_exivaOptionsAllowed = false;

    std::shared_ptr<ProtocolGame> m_protocolGame;
    uint16_t m_customOs = 0;
    bool m_tileThingLuaCallback = false;
    bool m_online = false;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    std::bitset<FeatureCount> m_features;
    // ---- server message parsing ----
    // ---- player, belongings and chat messages ----
    AnimatedTextHandler m_animatedTextHandler;
};

extern Game g_game;
