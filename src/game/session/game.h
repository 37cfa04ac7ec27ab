#pragma once
// The game session (g_game): the online flag, the session's protocol connection,
// the protocol and client versions and the enabled game features. Logic thread;
// the draw tasks read versions and features while the logic thread waits.
#include <bitset>
#include <cstdint>
#include <memory>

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

    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    uint16_t getClientVersion() const { return m_clientVersion; }
    // Protocol version 1281 or later with feature 100 off.
    bool isUsingProtobuf() const;

    // Feature numbers of 138 or more are refused with an error and change nothing.
    bool getFeature(size_t feature) const;
    void setFeature(size_t feature, bool enabled);
    void enableFeature(size_t feature) { setFeature(feature, true); }
    void disableFeature(size_t feature) { setFeature(feature, false); }

    // While on, tiles raise "onAddThing" and "onRemoveThing".
    void enableTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }

private:
    std::shared_ptr<ProtocolGame> m_protocolGame;
    bool m_tileThingLuaCallback = false;
    bool m_online = false;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    std::bitset<FeatureCount> m_features;
};

extern Game g_game;
