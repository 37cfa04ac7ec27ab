// The life cycle of a session: login, replay, game start and end, disconnect,
// the ping chain and the connection watch.
#include <cctype>

#include "core/eventdispatcher.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/scheduledevent.h"
#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/container.h"
#include "game/things/localplayer.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
#include "net/sessioninfo.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"
#include "sound/soundmanager.h"

namespace {
// Numbers for getFeature(). Either ping feature starts the ping chain, and FeatureNewPing decides
// which message it sends.
constexpr size_t FeaturePingOpcode = 24;
constexpr size_t FeatureNewPing = 25;
constexpr size_t FeatureFormatCreatureName = 22;
constexpr uint8_t PingOpcode = 0x1D;
constexpr uint8_t PingExtendedOpcode = 2;
// Milliseconds between two runs of checkConnection().
constexpr int ConnectionWatchInterval = 1000;
// Compared with the time since the last read; the limit itself already counts as failing.
constexpr int64_t ConnectionFailingAfter = 5000;
constexpr uint16_t GameEndFps = 60;
} // namespace

// Prepares a session and starts the connection. It returns before the game has begun: m_online
// stays false until processGameStart().
void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo)
{
    // The protocol exists from here on, the online state just from the game start, so both are
    // tested to refuse a second login during the first.
    if (m_protocolGame || isOnline())
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (m_protocolVersion == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");

    // A record file that cannot be made refuses the login before anything changed.
    PacketRecorderPtr recorder;
    if (!recordTo.empty())
        recorder = std::make_shared<PacketRecorder>(recordTo);

    // Must come before the player is made, because the reset drops m_localPlayer.
    resetGameStates();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->callLuaField("onCreate");
    m_localPlayer->setName(characterName);

    // Recorder and login data are set before connect(), so that both are in place when the first
    // packets pass.
    m_protocolGame = std::make_shared<ProtocolGame>();
    if (recorder)
        m_protocolGame->setRecorder(recorder);
    m_protocolGame->setLoginData(account, password, authenticatorToken, sessionKey, characterName);
    m_characterName = characterName;
    m_worldName = worldName;
    net::setWorldName(worldName);
    m_protocolGame->connect(worldHost, worldPort);
}

// Shares the preconditions of loginWorld() but needs no account: a player with a fixed name stands
// in, and the protocol is fed from the file.
void Game::playRecord(const std::string& file)
{
    if (m_protocolGame || isOnline())
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (m_protocolVersion == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");

    // Made first: a recording that cannot be read throws before anything changed.
    auto player = std::make_shared<PacketPlayer>(file);
    resetGameStates();
    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->setName("Player");
    m_protocolGame = std::make_shared<ProtocolGame>();
    m_characterName = "Player";
    m_worldName = "Record";
    m_protocolGame->playRecord(player);
}

// Has no online test, unlike the two logouts below, since a login can be cancelled before the game
// starts.
void Game::cancelLogin()
{
    // The protocol is held across the calls: a script may end the session from an event.
    if (const auto protocol = m_protocolGame)
        protocol->sendLogout();
    processDisconnect();
}

// Asks for the logout and ends the session at once, without waiting for an answer.
void Game::forceLogout()
{
    if (!isOnline())
        return;
    if (const auto protocol = m_protocolGame)
        protocol->sendLogout();
    processDisconnect();
}

// Just asks: the session goes on until something else ends it, so the server can still refuse.
void Game::safeLogout()
{
    if (!isOnline())
        return;
    if (const auto protocol = m_protocolGame)
        protocol->sendLogout();
}

void Game::processDisconnect()
{
    // The game end runs while the protocol is still set, so its handlers can reach it.
    if (isOnline())
        processGameEnd();
    // A script called from the game end may have ended the session already.
    if (const auto protocol = std::move(m_protocolGame)) {
        m_protocolGame.reset();
        // The member is already empty at this point. A further processDisconnect() set off by this
        // call therefore finds nothing left to close.
        protocol->disconnect();
    }
}

void Game::processGameEnd()
{
    if (g_app.getTargetFps() != GameEndFps)
        g_app.setTargetFps(GameEndFps);
    g_sounds.stopGameSounds();
    // Cleared before "onGameEnd", so isActionAllowed() refuses actions that a handler tries to
    // send.
    m_online = false;
    g_lua.callGlobalField("g_game", "onGameEnd");
    // Takes back a warning that is still standing, or the scripts would keep showing it after the
    // game.
    if (m_connectionFailingWarned) {
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
        m_connectionFailingWarned = false;
    }
    // Comes after the events, so their handlers still find the player and the names of world and
    // character.
    resetGameStates();
    m_worldName.clear();
    m_characterName.clear();
    g_map.clearSessionState();
}

// Brings the session back to its starting values. It runs before a login or a replay as well as at
// the game end, so it has to cope with members that are already empty.
void Game::resetGameStates()
{
    m_attackSequence = 0;
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    // No measured value is negative in normal running, so the first answer differs from -1 and is
    // reported.
    m_ping = -1;
    m_canReportBugs = false;
    m_exivaOptionsAllowed = false;
    m_fightMode = 2;
    m_chaseMode = 0;
    m_pvpMode = 0;
    m_safeFight = true;
    m_followingCreature.reset();
    m_attackingCreature.reset();
    m_localPlayer.reset();
    // The two counters must be reset together: ping() sends just when they are equal.
    m_pingsSent = 0;
    m_pingsAnswered = 0;
    m_unjustifiedPoints = {};

    // The table is taken first: an "onClose" handler may open, close or log out
    // again, and must neither change the table walked nor see it half closed.
    const auto containers = std::move(m_containers);
    m_containers.clear();
    for (const auto& [id, container] : containers) {
        if (!container)
            continue;
        // Marked before the call, so the handler sees the container as closed.
        container->setClosed(true);
        container->callLuaField("onClose");
    }

    // The event's callback uses this object and would go on pinging for a session that has ended.
    if (const auto event = std::move(m_pingEvent))
        event->cancel();
    m_pingEvent.reset();
    if (const auto event = std::move(m_connectionWatchEvent))
        event->cancel();
    m_connectionWatchEvent.reset();

    // Cleared a second time, because the handlers above may have opened containers meanwhile.
    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();
    g_map.resetAwareRange();
}

void Game::processEnterGame()
{
    g_lua.callGlobalField("g_game", "onEnterGame");
}

void Game::processGameStart()
{
    // Set first, as isActionAllowed() depends on it and the handlers of "onGameStart" may want to
    // act.
    m_online = true;
    g_app.resetTargetFps();
    // Gives the server the current modes, so both sides start from the same set.
    if (m_protocolGame)
        m_protocolGame->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    if (getFeature(FeaturePingOpcode) || getFeature(FeatureNewPing))
        schedulePing();
    // A second game start without an end between would otherwise leave two watches running.
    if (m_connectionWatchEvent)
        m_connectionWatchEvent->cancel();
    m_connectionWatchEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, ConnectionWatchInterval);
    g_lua.callGlobalField("g_game", "onGameStart");
}

// Replaces a waiting ping, so a single one is pending at a time.
void Game::schedulePing()
{
    if (m_pingEvent)
        m_pingEvent->cancel();
    m_pingEvent = g_dispatcher.scheduleEvent([this] { ping(); }, m_pingDelay);
}

// One link of the chain: ping() sends, processPingBack() takes the answer and schedules the next.
void Game::ping()
{
    // While an answer is missing, nothing is sent or scheduled here; the chain resumes from
    // processPingBack().
    if (!m_protocolGame || !m_protocolGame->isConnected() || m_pingsSent != m_pingsAnswered)
        return;
    // The ping message joins with the chat and mode messages; one the protocol
    // cannot send yet is not counted, and the chain tries again after the delay.
    if (!sendPingMessage()) {
        schedulePing();
        return;
    }
    ++m_pingsSent;
    m_pingStart = stdext::micros();
}

void Game::processPingBack()
{
    ++m_pingsAnswered;
    if (m_pingsAnswered == m_pingsSent) {
        // Microseconds cut down to whole milliseconds: 42700 gives 42.
        const int64_t ping = (stdext::micros() - m_pingStart) / 1000;
        // Scripts hear of a changed value alone, not of each answer.
        if (ping != m_ping) {
            m_ping = ping;
            g_lua.callGlobalField("g_game", "onPingBack", static_cast<int>(m_ping));
        }
    } else {
        g_logger.error("Got an invalid ping from server");
    }
    schedulePing();
}

// Runs at a fixed interval but reports just the changes: m_connectionFailingWarned remembers what
// the scripts were last told.
void Game::checkConnection()
{
    bool failing = true;
    if (m_protocolGame) {
        const auto connection = m_protocolGame->getConnection();
        // A connection that is missing or not connected does not count as failing; silence on an
        // open one does. 4999 passes, 5000 fails.
        failing = connection && connection->isConnected() &&
                  connection->getElapsedTicksSinceLastRead() >= ConnectionFailingAfter;
    }
    if (failing && !m_connectionFailingWarned) {
        m_connectionFailingWarned = true;
        g_lua.callGlobalField("g_game", "onConnectionFailing", true);
    } else if (!failing && m_protocolGame && m_connectionFailingWarned) {
        m_connectionFailingWarned = false;
        g_lua.callGlobalField("g_game", "onConnectionFailing", false);
    }
}

// The current state without regard to what was reported. No protocol gives false, while a protocol
// that has no open connection yet gives true.
bool Game::isConnectionOk() const
{
    if (!m_protocolGame)
        return false;
    const auto connection = m_protocolGame->getConnection();
    return !connection || !connection->isConnected() ||
           connection->getElapsedTicksSinceLastRead() < ConnectionFailingAfter;
}

// Takes over the modes without sending them back, unlike the setters. The four are stored before
// the first event, so a handler sees no mixture of old and new, and the events fire even for
// unchanged values.
void Game::processPlayerModes(uint8_t fight, uint8_t chase, bool safeFight, uint8_t pvp)
{
    m_fightMode = fight;
    m_chaseMode = chase;
    m_safeFight = safeFight;
    m_pvpMode = pvp;
    g_lua.callGlobalField("g_game", "onFightModeChange", fight);
    g_lua.callGlobalField("g_game", "onChaseModeChange", chase);
    g_lua.callGlobalField("g_game", "onSafeFightChange", safeFight);
    g_lua.callGlobalField("g_game", "onPVPModeChange", pvp);
}

void Game::setAttackingCreature(const std::shared_ptr<Creature>& creature)
{
    if (creature == m_attackingCreature)
        return;
    // Keeps the former creature alive for the event, which is sent after the member has changed.
    const auto old = m_attackingCreature;
    m_attackingCreature = creature;
    g_lua.callGlobalField("g_game", "onAttackingCreatureChange", creature, old);
}

void Game::setFollowingCreature(const std::shared_ptr<Creature>& creature)
{
    if (creature == m_followingCreature)
        return;
    const auto old = m_followingCreature;
    m_followingCreature = creature;
    g_lua.callGlobalField("g_game", "onFollowingCreatureChange", creature, old);
}

// Raises the first letter and each letter after a space: "dark knight" becomes "Dark Knight".
// Other characters stay as they are, and without the feature the name comes back unchanged.
std::string Game::formatCreatureName(const std::string& name) const
{
    std::string formatted = name;
    if (!getFeature(FeatureFormatCreatureName) || formatted.empty())
        return formatted;
    bool upper = true;
    for (char& c : formatted) {
        // The cast to unsigned is needed because std::toupper is undefined for negative values,
        // which a plain char can hold beyond ASCII.
        if (upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        upper = c == ' ';
    }
    return formatted;
}

// Expects m_protocolGame to be set, which ping() has tested. The new ping wins if both features
// are on, and false means that nothing was sent.
bool Game::sendPingMessage()
{
    if (getFeature(FeatureNewPing)) {
        if (!m_protocolGame->isExtendedOpcodesEnabled())
            return false;
        m_protocolGame->sendExtendedOpcode(PingExtendedOpcode, "");
        return true;
    }
    m_protocolGame->sendSimple(PingOpcode);
    return true;
}

// The common gate of the player's actions. Callers use m_protocolGame without a test of their own
// after it, so its null test must stay, and must stand before isConnected().
bool Game::isActionAllowed() const
{
    return m_online && m_localPlayer && !m_dead && m_protocolGame && m_protocolGame->isConnected();
}

uint32_t Game::getRecivedPacketsCount() const
{
    return m_protocolGame ? m_protocolGame->getRecivedPacketsCount() : 0;
}

uint32_t Game::getRecivedPacketsSize() const
{
    return m_protocolGame ? m_protocolGame->getRecivedPacketsSize() : 0;
}

// A creature that was removed no longer counts, even while the member still points to it.
bool Game::isAttacking() const
{
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}
