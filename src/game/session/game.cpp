/*
 * Checks and stores the session's versions, features and open containers. A version change passes
 * three tests in order: an equal value returns silently, even online; being online throws; an
 * unsupported number throws. Only then is state changed and the script event raised, so a refused
 * call leaves everything as it was.
 */
#include "game/session/game.h"

#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/things/container.h"
#include "game/things/creature.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "core/logger.h"
#include "net/sessioninfo.h"
#include "script/luacallouts.h"

Game g_game;

namespace {
constexpr size_t ProtobufDisabledFeature = 100;
constexpr uint16_t FirstProtobufVersion = 1281;
constexpr uint16_t FirstSupportedVersion = 740;
constexpr uint16_t WindowsOs = 11;
constexpr size_t LoginEncryptionFeature = 63;

bool isSupportedVersion(uint16_t version)
{
    // 0 stands for no version and passes; 739 is refused, 740 accepted.
    return version == 0 || (version >= FirstSupportedVersion && version <= g_gameConfig.getLastSupportedVersion());
}
} // namespace

// A function-local static is built on first use, so a builder can be set during static
// initialisation, whatever the order of the source files.
Game::MessageModesBuilder& Game::messageModesBuilder()
{
    static MessageModesBuilder builder;
    return builder;
}

void Game::setProtocolVersion(uint16_t version)
{
    if (version == m_protocolVersion)
        return;
    if (isOnline())
        throw stdext::exception("Unable to change protocol version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Protocol version {} not supported", version);
    m_protocolVersion = version;
    // Calling an empty std::function would throw, so the table step is skipped when no builder is
    // set.
    if (const auto& builder = messageModesBuilder())
        builder(version);
    g_lua.callGlobalField("g_game", "onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == m_clientVersion)
        return;
    if (isOnline())
        throw stdext::exception("Unable to change client version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Client version {} not supported", version);
    // Cleared before the event, so features that a script handler enables for the new version are
    // kept.
    m_features.reset();
    m_clientVersion = version;
    // The transport picks its framing and header room by the client version.
    net::setClientVersion(version);
    g_lua.callGlobalField("g_game", "onClientVersionChange", version);
}

uint16_t Game::getOs() const
{
    return m_customOs != 0 ? m_customOs : WindowsOs;
}

// A new client version also clears feature 100, so this can turn true without a change of protocol
// version.
bool Game::isUsingProtobuf() const
{
    return m_protocolVersion >= FirstProtobufVersion && !getFeature(ProtobufDisabledFeature);
}

bool Game::getFeature(size_t feature) const
{
    // The range test comes first because bitset::test throws for 138 or more; a query answers
    // false where setFeature throws.
    return feature < FeatureCount && m_features.test(feature);
}

void Game::setFeature(size_t feature, bool enabled)
{
    if (feature >= FeatureCount)
        throw stdext::exception("game feature {} is out of range", feature);
    // Until the login packet has left, nothing may switch its block to clear text.
    if (feature == LoginEncryptionFeature && !enabled && m_features.test(feature) && m_protocolGame &&
        !m_protocolGame->isLoginSent()) {
        g_logger.warning("game feature {} stays enabled until the login packet is sent", feature);
        return;
    }
    m_features.set(feature, enabled);
}

std::shared_ptr<Container> Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it == m_containers.end() ? nullptr : it->second;
}

// Null removes the entry, and an unknown id is then ignored. A container stored under a used id
// replaces the old one without closing it.
void Game::setContainer(int id, std::shared_ptr<Container> container)
{
    if (container)
        m_containers[id] = std::move(container);
    else
        m_containers.erase(id);
}
