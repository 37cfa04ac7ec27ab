// The player's movement, use, container and combat actions.
#include "core/logger.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/container.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"

namespace {
// The walk opcodes run clockwise in two groups, straight 0x65 to 0x68 and diagonal 0x6A to 0x6D,
// with StopOpcode 0x69 between them. No single offset from a direction covers both groups, so
// walkOpcode maps each direction by hand.
constexpr uint8_t WalkNorthOpcode = 0x65;
constexpr uint8_t WalkEastOpcode = 0x66;
constexpr uint8_t WalkSouthOpcode = 0x67;
constexpr uint8_t WalkWestOpcode = 0x68;
constexpr uint8_t StopOpcode = 0x69;
constexpr uint8_t WalkNorthEastOpcode = 0x6A;
constexpr uint8_t WalkSouthEastOpcode = 0x6B;
constexpr uint8_t WalkSouthWestOpcode = 0x6C;
constexpr uint8_t WalkNorthWestOpcode = 0x6D;
// Base value for all four turns: turn adds the direction to it, so the other three opcodes have no
// constants of their own.
constexpr uint8_t TurnNorthOpcode = 0x6F;
constexpr uint8_t RotateOpcode = 0x85;
constexpr uint8_t WrapOpcode = 0x8B;
constexpr uint8_t CloseContainerOpcode = 0x87;
constexpr uint8_t UpContainerOpcode = 0x88;
constexpr uint8_t RefreshContainerOpcode = 0xCA;
constexpr uint8_t CancelAttackAndFollowOpcode = 0xBE;
// Creatures share this one id wherever thingId is used, so the position and stack position sent
// beside it must tell them apart.
constexpr uint16_t CreatureThingId = 99;
// Longest path autoWalk accepts: 127 steps pass, 128 are refused whole rather than cut short.
constexpr size_t MaxAutoWalkSteps = 127;
constexpr uint16_t FirstBattleListLookVersion = 961;
constexpr uint16_t FirstCreatureIdSequenceVersion = 963;
constexpr uint16_t FirstInventoryUseByIdVersion = 780;
// Goes in the z of a move's target to mean the parent container instead of a real floor; see
// moveToParentContainer.
constexpr uint8_t ParentContainerFloor = 254;
constexpr int FirstInventorySlot = 1;
constexpr int LastInventorySlot = 15;

const Position InventoryUsePosition(0xFFFF, 0, 0);

// The auto-walk message's step code of a direction: East 1 counter-clockwise to
// SouthEast 8; 0 for none.
uint8_t autoWalkCode(uint8_t direction)
{
    switch (direction) {
    case Vel::East: return 1;
    case Vel::NorthEast: return 2;
    case Vel::North: return 3;
    case Vel::NorthWest: return 4;
    case Vel::West: return 5;
    case Vel::SouthWest: return 6;
    case Vel::South: return 7;
    case Vel::SouthEast: return 8;
    default: return 0;
    }
}

// Returns 0 for a value that is no walking direction. forceWalk relies on that 0 to send nothing,
// so 0 must not become a real walk opcode.
uint8_t walkOpcode(uint8_t direction)
{
    switch (direction) {
    case Vel::North: return WalkNorthOpcode;
    case Vel::East: return WalkEastOpcode;
    case Vel::South: return WalkSouthOpcode;
    case Vel::West: return WalkWestOpcode;
    case Vel::NorthEast: return WalkNorthEastOpcode;
    case Vel::SouthEast: return WalkSouthEastOpcode;
    case Vel::SouthWest: return WalkSouthWestOpcode;
    case Vel::NorthWest: return WalkNorthWestOpcode;
    default: return 0;
    }
}

// A thing with no position of its own (0xFFFF, 0xFFFF, 255) is sent as the
// inventory's.
Position usePosition(const Thing& thing)
{
    const Position pos = thing.getPosition();
    return pos.isValid() ? pos : InventoryUsePosition;
}

// Look and move messages use this in place of getId. A creature's own id is wider than 16 bits can
// be relied on to hold; where it is needed, it is sent through calls that take it whole, as in
// look and useWith.
uint16_t thingId(const Thing& thing)
{
    return thing.isCreature() ? CreatureThingId : static_cast<uint16_t>(thing.getId());
}

uint8_t stackPos(const Thing& thing)
{
    return static_cast<uint8_t>(thing.getStackPos());
}
} // namespace

// True means the checks here passed and the step was handed to forceWalk. It does not mean the
// server accepted the step.
bool Game::walk(uint8_t direction)
{
    if (!isActionAllowed() || direction >= Vel::InvalidDirection)
        return false;
    // Scripts hear of the step before it is sent. As a handler may change the game's state,
    // forceWalk tests isActionAllowed again.
    g_lua.callGlobalField("g_game", "onWalk", direction);
    forceWalk(direction);
    return true;
}

void Game::forceWalk(uint8_t direction)
{
    if (!isActionAllowed())
        return;
    // An opcode of 0 skips the message only; onForceWalk below still runs.
    if (const uint8_t opcode = walkOpcode(direction))
        m_protocolGame->sendSimple(opcode);
    g_lua.callGlobalField("g_game", "onForceWalk", direction);
}

void Game::autoWalk(const std::vector<uint8_t>& directions, const Position& startPos)
{
    if (!isActionAllowed() || directions.empty())
        return;
    if (directions.size() > MaxAutoWalkSteps) {
        g_logger.error("Auto walk path too great");
        return;
    }
    // Ends the follow first, so its message goes out before the path. With a null argument, follow
    // clears the target and sends creature id 0.
    if (isFollowing())
        follow(nullptr);
    // The first step is shown at once when the player is already predicting from
    // the start and may step onto that square.
    const auto player = m_localPlayer;
    const auto first = static_cast<Vel::Direction>(directions.front());
    if (const TilePtr& tile = g_map.getTile(startPos.stepInDirection(first));
        tile && player->isPreWalking() && player->getPosition() == startPos && tile->isWalkable(false) &&
        !player->isWalking() && player->canWalk(true))
        player->preWalk(first);
    g_lua.callGlobalField("g_game", "onAutoWalk", player, directions);
    std::vector<uint8_t> codes;
    codes.reserve(directions.size());
    // Gives one code per step in path order, so North, North, East becomes 3, 3, 1. A direction
    // without a code still takes its place as 0.
    for (const uint8_t direction : directions)
        codes.push_back(autoWalkCode(direction));
    (void)startPos;
    m_protocolGame->sendAutoWalk(codes);
}

void Game::turn(uint8_t direction)
{
    // Diagonals are refused because only the four straight directions have a turn opcode.
    if (!isActionAllowed() || direction > Vel::West)
        return;
    // Depends on the straight directions being numbered in the order of the turn opcodes, starting
    // from 0 for North: 0 gives 0x6F, 1 gives 0x70 and 3 gives 0x72. Renumbering them would turn
    // the player the wrong way.
    m_protocolGame->sendSimple(static_cast<uint8_t>(TurnNorthOpcode + direction));
}

void Game::stop()
{
    if (!isActionAllowed())
        return;
    // Only following is ended here; an attack target is left as it is.
    if (isFollowing())
        follow(nullptr);
    m_protocolGame->sendSimple(StopOpcode);
}

void Game::look(const ThingPtr& thing, bool isBattleList)
{
    if (!isActionAllowed() || !thing)
        return;
    // From version 961 a battle list entry is looked at by creature id alone. Older versions, and
    // looks outside the list, name the thing by position, id and stack position, with 99 as the id
    // of a creature.
    if (thing->isCreature() && isBattleList && m_protocolVersion >= FirstBattleListLookVersion)
        m_protocolGame->sendLookInBattleList(thing->getId());
    else
        m_protocolGame->sendLook(thing->getPosition(), thingId(*thing), stackPos(*thing));
}

void Game::move(const ThingPtr& thing, const Position& toPos, int count)
{
    // A move onto the thing's own position is dropped without a message.
    if (!isActionAllowed() || !thing || thing->getPosition() == toPos)
        return;
    // A count of 0 or less is raised to 1, so a move asks for at least one piece.
    const uint16_t sent = count < 1 ? 1 : static_cast<uint16_t>(count);
    m_protocolGame->sendMove(thing->getPosition(), thingId(*thing), stackPos(*thing), toPos, sent);
}

void Game::moveToParentContainer(const ThingPtr& thing, int count)
{
    // Unlike move, which raises a count of 0 to 1, this refuses it, so the check must stay ahead
    // of the call.
    if (!isActionAllowed() || !thing || count <= 0)
        return;
    const Position pos = thing->getPosition();
    // Keeps x and y and replaces only z: a thing at (x, y, 3) is sent to (x, y, 254).
    move(thing, Position(pos.x, pos.y, ParentContainerFloor), count);
}

void Game::rotate(const ThingPtr& thing)
{
    if (!isActionAllowed() || !thing)
        return;
    m_protocolGame->sendThingAction(RotateOpcode, thing->getPosition(), static_cast<uint16_t>(thing->getId()),
                                    stackPos(*thing));
}

void Game::wrap(const ThingPtr& thing)
{
    if (!isActionAllowed() || !thing)
        return;
    m_protocolGame->sendThingAction(WrapOpcode, thing->getPosition(), static_cast<uint16_t>(thing->getId()),
                                    stackPos(*thing));
}

void Game::use(const ThingPtr& thing)
{
    if (!isActionAllowed() || !thing)
        return;
    const Position pos = usePosition(*thing);
    const auto id = static_cast<uint16_t>(thing->getId());
    // The last argument is the container number to use if the thing opens as a container. Taking
    // an empty one leaves the containers already open in place.
    m_protocolGame->sendUseItem(pos, id, stackPos(*thing), static_cast<uint8_t>(findEmptyContainerId()));
    g_lua.callGlobalField("g_game", "onUse", pos, id, static_cast<int>(stackPos(*thing)), 0);
}

void Game::useInventoryItem(uint16_t itemId)
{
    // Id 0 and ids beyond the loaded item types are dropped. With 5000 types, 4999 is the last id
    // accepted.
    if (!isActionAllowed() || itemId == 0 || itemId >= g_things.getThingTypes(ThingCategoryItem).size())
        return;
    m_protocolGame->sendUseItem(InventoryUsePosition, itemId, 0, 0);
    g_lua.callGlobalField("g_game", "onUse", InventoryUsePosition, itemId, 0, 0);
}

void Game::useWith(const ItemPtr& item, const ThingPtr& target)
{
    if (!isActionAllowed() || !item || !target)
        return;
    const Position pos = usePosition(*item);
    const auto id = static_cast<uint16_t>(item->getId());
    // A creature target is sent by its own id, so no position is needed; other targets need
    // position, id and stack position.
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(pos, id, stackPos(*item), target->getId());
    else
        m_protocolGame->sendUseItemWith(pos, id, stackPos(*item), target->getPosition(),
                                        static_cast<uint16_t>(target->getId()), stackPos(*target));
    g_lua.callGlobalField("g_game", "onUseWith", pos, id, target, static_cast<int>(stackPos(*item)));
}

void Game::useInventoryItemWith(uint16_t itemId, const ThingPtr& target)
{
    if (!isActionAllowed() || !target)
        return;
    // Before version 780 the real item is looked for first, in the inventory slots and then in the
    // containers, so that its own position can be sent.
    if (m_clientVersion < FirstInventoryUseByIdVersion) {
        ItemPtr found;
        // Stops at the first slot holding the id, so the lowest slot wins when several match.
        for (int slot = FirstInventorySlot; slot <= LastInventorySlot && !found; ++slot) {
            const auto item = m_localPlayer->getInventoryItem(slot);
            if (item && item->getId() == itemId)
                found = item;
        }
        if (!found)
            found = findItemInContainers(itemId, -1, 0);
        if (found) {
            // useWith sends the message and calls onUseWith itself, so returning here keeps both
            // from happening twice.
            useWith(found, target);
            return;
        }
    }
    // Reached from version 780 on, and also in older versions when the search found nothing. The
    // item is then named by id alone, at the inventory position with stack position 0.
    if (target->isCreature())
        m_protocolGame->sendUseOnCreature(InventoryUsePosition, itemId, 0, target->getId());
    else
        m_protocolGame->sendUseItemWith(InventoryUsePosition, itemId, 0, target->getPosition(),
                                        static_cast<uint16_t>(target->getId()), stackPos(*target));
    g_lua.callGlobalField("g_game", "onUseWith", InventoryUsePosition, itemId, target, 0);
}

// Returns the container number asked for, or -1 when nothing was sent. The number is known before
// the server answers, so it does not prove that the container opened.
int Game::open(const ItemPtr& item, const ContainerPtr& previousContainer)
{
    if (!isActionAllowed() || !item)
        return -1;
    // Reusing the previous container's number shows the new one in its place: opening a bag from
    // container 2 asks for number 2 again. Without a previous container, a free number is taken.
    const int id = previousContainer ? previousContainer->getId() : findEmptyContainerId();
    m_protocolGame->sendUseItem(item->getPosition(), static_cast<uint16_t>(item->getId()), stackPos(*item),
                                static_cast<uint8_t>(id));
    return id;
}

void Game::openParent(const ContainerPtr& container)
{
    if (!isActionAllowed() || !container)
        return;
    m_protocolGame->sendContainerAction(UpContainerOpcode, static_cast<uint8_t>(container->getId()));
}

void Game::close(const ContainerPtr& container)
{
    if (!isActionAllowed() || !container)
        return;
    m_protocolGame->sendContainerAction(CloseContainerOpcode, static_cast<uint8_t>(container->getId()));
}

void Game::refreshContainer(const ContainerPtr& container)
{
    if (!isActionAllowed() || !container)
        return;
    m_protocolGame->sendContainerAction(RefreshContainerOpcode, static_cast<uint8_t>(container->getId()));
}

// Attack and follow draw on this one number. Before version 963 it grows by one per call, so 7 is
// followed by 8. From 963 on it is the target's id, and a null creature leaves the last id in
// place, so a cancel carries the number of the latest target.
uint32_t Game::nextAttackSequence(const CreaturePtr& creature)
{
    if (m_protocolVersion < FirstCreatureIdSequenceVersion)
        return ++m_attackSequence;
    if (creature)
        m_attackSequence = creature->getId();
    return m_attackSequence;
}

void Game::attack(CreaturePtr creature)
{
    if (!isActionAllowed())
        return;
    if (creature && creature == std::static_pointer_cast<Creature>(m_localPlayer))
        return;
    // Attacking the current target again cancels the attack: the null creature clears the target
    // below and is sent as id 0. This is why the pointer is taken by value.
    if (creature == m_attackingCreature)
        creature = nullptr;
    // Attack and follow exclude each other. The null passed to follow keeps it from calling attack
    // back, so the two cannot recurse. Before version 963 this uses up a number: from 7, the
    // follow cancel carries 8 and the attack 9.
    if (creature && isFollowing())
        follow(nullptr);
    setAttackingCreature(creature);
    m_localPlayer->stopAutoWalk();
    const uint32_t sequence = nextAttackSequence(creature);
    m_protocolGame->sendAttack(creature ? creature->getId() : 0, sequence);
}

void Game::follow(CreaturePtr creature)
{
    if (!isActionAllowed())
        return;
    if (creature && creature == std::static_pointer_cast<Creature>(m_localPlayer))
        return;
    // Works as in attack: choosing the creature already followed ends the follow.
    if (creature == m_followingCreature)
        creature = nullptr;
    // This must come before the new target is set and numbered, so that the attack's cancel is
    // sent ahead of the follow.
    if (creature && isAttacking())
        attack(nullptr);
    setFollowingCreature(creature);
    m_localPlayer->stopAutoWalk();
    const uint32_t sequence = nextAttackSequence(creature);
    m_protocolGame->sendFollow(creature ? creature->getId() : 0, sequence);
}

void Game::cancelAttackAndFollow()
{
    if (!isActionAllowed())
        return;
    // Uses the setters rather than follow(nullptr) and attack(nullptr), which would each send a
    // message and take a sequence number. The single opcode below cancels both, and is sent even
    // when neither was active.
    if (isFollowing())
        setFollowingCreature(nullptr);
    if (isAttacking())
        setAttackingCreature(nullptr);
    m_localPlayer->stopAutoWalk();
    m_protocolGame->sendSimple(CancelAttackAndFollowOpcode);
    g_lua.callGlobalField("g_game", "onCancelAttackAndFollow");
}
