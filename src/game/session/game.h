#pragma once
// The game session (g_game): the online flag, the session's protocol connection,
// the protocol and client versions and the enabled game features. Logic thread;
// the draw tasks read versions and features while the logic thread waits.
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class Container;
class Creature;
class ProtocolGame;

class Game
{
public:
    static constexpr size_t FeatureCount = 138;

    // Returns the session state to its initial values (the protocol, versions and
    // features stay) and resets the map's aware range. The rest of the session
    // state joins as the session is built.
    void resetGameStates();

    bool isOnline() const { return m_online; }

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
    const std::shared_ptr<Creature>& getLocalPlayer() const { return m_localPlayer; }
    void setLocalPlayer(std::shared_ptr<Creature> player) { m_localPlayer = std::move(player); }

    // The open container with that id, or null.
    std::shared_ptr<Container> getContainer(int id) const;
    void setContainer(int id, std::shared_ptr<Container> container);

private:
    static MessageModesBuilder& messageModesBuilder();

    std::shared_ptr<Creature> m_localPlayer;
    std::map<int, std::shared_ptr<Container>> m_containers;

    std::shared_ptr<ProtocolGame> m_protocolGame;
    uint16_t m_customOs = 0;
    bool m_tileThingLuaCallback = false;
    bool m_online = false;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    std::bitset<FeatureCount> m_features;
};

extern Game g_game;
