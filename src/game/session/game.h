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

    // ---- server message parsing ----
    // What the parsers ask of the local player's walking and state, until the local
    // player does it itself: each acts on the game's local player, when there is one.
    // Stops a walk the server refused: turns the player and raises its "onCancelWalk".
    void cancelLocalPlayerWalk(uint8_t direction);
    // Walking stays locked until the later of the current end and now + ms.
    void lockLocalPlayerWalk(uint16_t ms);
    int64_t getLocalPlayerWalkLockEnd() const { return m_localPlayerWalkLockEnd; }
    // Ends a walk in progress (raising "onWalkFinish" on the player).
    void terminateLocalPlayerWalk();
    void setSupplyStashAvailable(bool available) { m_supplyStashAvailable = available; }
    bool isSupplyStashAvailable() const { return m_supplyStashAvailable; }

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
    int64_t m_localPlayerWalkLockEnd = 0;
    bool m_supplyStashAvailable = false;
};

extern Game g_game;
