// g_game's session, container, VIP and action functions; the ProtocolGame class;
// the creature classes of the session's local player.
#include <map>
#include <tuple>

#include "bindings/clientbindings.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/container.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/player.h"
#include "script/luabinder.h"
#include "script/luavaluecasts_game.h"
#include "script/luavaluecasts_records.h"

namespace clientbindings {

// Connects the scripts' g_game table to the running game session. The session and action functions
// forward to the one global Game object and only add entries to g_game, without registering that
// table themselves. Most bindings are direct member pointers; the VIP list is the exception and is
// first reshaped into plain standard types. The class registrations that follow describe objects
// rather than the singleton, so their functions are called on a protocol or player instance.
void registerGameSessionFunctions()
{
    g_lua.bindSingletonFunction("g_game", "loginWorld", &Game::loginWorld, &g_game);
    g_lua.bindSingletonFunction("g_game", "playRecord", &Game::playRecord, &g_game);
    g_lua.bindSingletonFunction("g_game", "cancelLogin", &Game::cancelLogin, &g_game);
    g_lua.bindSingletonFunction("g_game", "forceLogout", &Game::forceLogout, &g_game);
    g_lua.bindSingletonFunction("g_game", "safeLogout", &Game::safeLogout, &g_game);
    g_lua.bindSingletonFunction("g_game", "ping", &Game::ping, &g_game);
    g_lua.bindSingletonFunction("g_game", "setPingDelay", &Game::setPingDelay, &g_game);
    g_lua.bindSingletonFunction("g_game", "enableTileThingLuaCallback", &Game::enableTileThingLuaCallback, &g_game);
    g_lua.bindSingletonFunction("g_game", "isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled,
                                &g_game);
    g_lua.bindSingletonFunction("g_game", "getChaseMode", &Game::getChaseMode, &g_game);
    g_lua.bindSingletonFunction("g_game", "getFightMode", &Game::getFightMode, &g_game);
    g_lua.bindSingletonFunction("g_game", "getPVPMode", &Game::getPVPMode, &g_game);
    g_lua.bindSingletonFunction("g_game", "getUnjustifiedPoints", &Game::getUnjustifiedPoints, &g_game);
    g_lua.bindSingletonFunction("g_game", "getOpenPvpSituations", &Game::getOpenPvpSituations, &g_game);
    g_lua.bindSingletonFunction("g_game", "getPing", &Game::getPing, &g_game);
    // This spelling comes from the C++ method and is also the name scripts call, here and in the
    // size counterpart below. Correcting only the string would break those scripts without any
    // compile error.
    g_lua.bindSingletonFunction("g_game", "getRecivedPacketsCount", &Game::getRecivedPacketsCount, &g_game);
    g_lua.bindSingletonFunction("g_game", "getRecivedPacketsSize", &Game::getRecivedPacketsSize, &g_game);
    g_lua.bindSingletonFunction("g_game", "getServerBeat", &Game::getServerBeat, &g_game);
    g_lua.bindSingletonFunction("g_game", "isSafeFight", &Game::isSafeFight, &g_game);
    g_lua.bindSingletonFunction("g_game", "canReportBugs", &Game::canReportBugs, &g_game);
    g_lua.bindSingletonFunction("g_game", "canExivaOptions", &Game::canExivaOptions, &g_game);
    g_lua.bindSingletonFunction("g_game", "isOnline", &Game::isOnline, &g_game);
    g_lua.bindSingletonFunction("g_game", "isLogging", &Game::isLogging, &g_game);
    g_lua.bindSingletonFunction("g_game", "isDead", &Game::isDead, &g_game);
    g_lua.bindSingletonFunction("g_game", "isAttacking", &Game::isAttacking, &g_game);
    g_lua.bindSingletonFunction("g_game", "isFollowing", &Game::isFollowing, &g_game);
    g_lua.bindSingletonFunction("g_game", "isConnectionOk", &Game::isConnectionOk, &g_game);
    g_lua.bindSingletonFunction("g_game", "isGM", &Game::isGM, &g_game);
    g_lua.bindSingletonFunction("g_game", "getAttackingCreature", &Game::getAttackingCreature, &g_game);
    g_lua.bindSingletonFunction("g_game", "getFollowingCreature", &Game::getFollowingCreature, &g_game);
    g_lua.bindSingletonFunction("g_game", "getLocalPlayer", &Game::getLocalPlayer, &g_game);
    // What a script can do with the returned object is decided by registerProtocolGameClass, which
    // adds sendExtendedOpcode on top of the Protocol base class.
    g_lua.bindSingletonFunction("g_game", "getProtocolGame", &Game::getProtocolGame, &g_game);
    g_lua.bindSingletonFunction("g_game", "getCharacterName", &Game::getCharacterName, &g_game);
    g_lua.bindSingletonFunction("g_game", "getWorldName", &Game::getWorldName, &g_game);
    g_lua.bindSingletonFunction("g_game", "getGMActions", &Game::getGMActions, &g_game);
    g_lua.bindSingletonFunction("g_game", "getWalkMaxSteps", &Game::getWalkMaxSteps, &g_game);
    g_lua.bindSingletonFunction("g_game", "setWalkMaxSteps", &Game::setWalkMaxSteps, &g_game);
    // The containers reached from here offer the queries bound to the Container class in
    // registerContainerClass. Actions on them stay with g_game, in registerGameActionFunctions.
    g_lua.bindSingletonFunction("g_game", "getContainer", &Game::getContainer, &g_game);
    g_lua.bindSingletonFunction("g_game", "getContainers", &Game::getContainers, &g_game);
    g_lua.bindSingletonFunction("g_game", "findItemInContainers", &Game::findItemInContainers, &g_game);
    // Each entry an array: name, status, description, icon id, notify at login, groups.
    g_lua.bindSingletonFunction("g_game", "getVips", luabinder::bind_fun([] {
        // The tuple order is what scripts rely on, since fields have positions instead of names.
        // Counting from 1 as Lua does, a VIP with id 7 has its name at vips[7][1], its status at
        // vips[7][2] and its groups at vips[7][6]. Inserting a field anywhere but at the end would
        // shift the later ones without any error.
        std::map<int, std::tuple<std::string, uint32_t, std::string, int, bool, std::vector<uint8_t>>> vips;
        // Walks the records by reference and copies the fields into the tuples. The id serves as
        // the key and is not repeated inside the entry. With no VIPs the loop does nothing and the
        // script gets an empty result.
        for (const auto& [id, vip] : g_game.getVips())
            vips[id] = {vip.name, vip.status, vip.description, vip.iconId, vip.notifyAtLogin, vip.groupIds};
        // Returned by value and built anew on each call, so the script holds a snapshot: later
        // changes to the VIP list do not show up in it, and editing it does not alter the game's
        // own records.
        return vips;
    }));
}

// Binds what the player can be made to do, kept apart from the session queries above. The
// arguments a script passes follow the C++ signatures, so adding or reordering a parameter of one
// of these Game methods changes the script call even though nothing here needs editing.
void registerGameActionFunctions()
{
    g_lua.bindSingletonFunction("g_game", "walk", &Game::walk, &g_game);
    g_lua.bindSingletonFunction("g_game", "autoWalk", &Game::autoWalk, &g_game);
    g_lua.bindSingletonFunction("g_game", "forceWalk", &Game::forceWalk, &g_game);
    g_lua.bindSingletonFunction("g_game", "turn", &Game::turn, &g_game);
    g_lua.bindSingletonFunction("g_game", "stop", &Game::stop, &g_game);
    g_lua.bindSingletonFunction("g_game", "look", &Game::look, &g_game);
    g_lua.bindSingletonFunction("g_game", "move", &Game::move, &g_game);
    g_lua.bindSingletonFunction("g_game", "moveToParentContainer", &Game::moveToParentContainer, &g_game);
    g_lua.bindSingletonFunction("g_game", "rotate", &Game::rotate, &g_game);
    g_lua.bindSingletonFunction("g_game", "wrap", &Game::wrap, &g_game);
    // Using a thing, using it with a target, and the two inventory forms are four methods with
    // four names, so the script decides which one applies before it calls.
    g_lua.bindSingletonFunction("g_game", "use", &Game::use, &g_game);
    g_lua.bindSingletonFunction("g_game", "useWith", &Game::useWith, &g_game);
    g_lua.bindSingletonFunction("g_game", "useInventoryItem", &Game::useInventoryItem, &g_game);
    g_lua.bindSingletonFunction("g_game", "useInventoryItemWith", &Game::useInventoryItemWith, &g_game);
    g_lua.bindSingletonFunction("g_game", "open", &Game::open, &g_game);
    g_lua.bindSingletonFunction("g_game", "openParent", &Game::openParent, &g_game);
    g_lua.bindSingletonFunction("g_game", "close", &Game::close, &g_game);
    g_lua.bindSingletonFunction("g_game", "refreshContainer", &Game::refreshContainer, &g_game);
    g_lua.bindSingletonFunction("g_game", "attack", &Game::attack, &g_game);
    g_lua.bindSingletonFunction("g_game", "follow", &Game::follow, &g_game);
    // Attack and follow can be cancelled separately or together, through three different methods.
    // A script that wants to drop just one of them should not use the combined call.
    g_lua.bindSingletonFunction("g_game", "cancelAttack", &Game::cancelAttack, &g_game);
    g_lua.bindSingletonFunction("g_game", "cancelFollow", &Game::cancelFollow, &g_game);
    g_lua.bindSingletonFunction("g_game", "cancelAttackAndFollow", &Game::cancelAttackAndFollow, &g_game);
}

// Names Protocol as the base class, so only what ProtocolGame adds needs binding here.
void registerProtocolGameClass()
{
    g_lua.registerClass<ProtocolGame, Protocol>("ProtocolGame");
    // A constructor has no address that could be bound, so a lambda wraps it. Each call builds a
    // new, separately owned protocol object and gives it to the caller; the lambda does not make
    // it the one that g_game.getProtocolGame returns.
    g_lua.bindClassStaticFunction<ProtocolGame>("create", [] { return std::make_shared<ProtocolGame>(); });
    g_lua.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
}

// Registers Player on top of Creature, which is why the list is so short: functions common to
// creatures belong to the base, and only what differs for players is bound here.
void registerPlayerClasses()
{
    g_lua.registerClass<Player, Creature>("Player");
    // The player's own vocation, found before the creature's vocation number.
    g_lua.bindClassMemberFunction<Player>("getVocation", &Player::getVocation);
}

} // namespace clientbindings
