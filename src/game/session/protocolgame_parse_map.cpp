// Map messages: map areas around a new centre, single floors, the strip after a
// step, tiles and things on them, creature moves, floor changes, the world light,
// the aware range, walk refusals and delays, and map marks.
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/map/mapview.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/creature.h"
#include "game/things/localplayer.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts.h"
#include "script/luavaluecasts_game.h"

namespace {

using gamemessage::raise;

// Each of these flags adds a field to a message: the old centre before a step or floor change, the
// remove byte of a map mark, and the stack position of an added thing.
constexpr size_t FeatureMapMovePosition = 31;
constexpr size_t FeatureMinimapRemove = 38;
constexpr size_t FeatureTileAddThingStackPos = 124;

// The area the aware range covers around a centre (8-bit sizes).
struct AwareArea
{
    int left;
    int top;
    int width;
    int height;
};

// The centre tile counts as well, hence the + 1: a left of 8 and a right of 9 give a width of 18.
// Each parser calls this anew, so a changed range applies from the next message.
AwareArea awareArea()
{
    const AwareRange& range = g_map.getAwareRange();
    return {range.left, range.top, static_cast<uint8_t>(range.left + range.right + 1),
            static_cast<uint8_t>(range.top + range.bottom + 1)};
}

// The script call is queued on the dispatcher and runs later. The lambda keeps only the pointer,
// so field must outlive the call; the callers here pass string literals.
void post(const char* field)
{
    g_dispatcher.addEvent([field] { g_lua.callGlobalField("g_game", field); });
}

} // namespace

void ProtocolGame::parseMapChangeAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    AwareRange range;
    // An even size has no middle tile, so the left and top sides get one less: a width of 18 gives
    // 8 left and 9 right, while 15 gives 7 and 7. In both cases left + right + 1 is the width
    // again.
    range.left = static_cast<uint8_t>(width / 2 - ((width + 1) % 2));
    range.top = static_cast<uint8_t>(height / 2 - ((height + 1) % 2));
    range.right = static_cast<uint8_t>(width / 2);
    range.bottom = static_cast<uint8_t>(height / 2);
    g_map.setAwareRange(range);
    raise("onMapChangeAwareRange", width, height);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    // The first view of the map takes it at once (no fades).
    const std::string shader = msg->getString();
    // Views after the first are left as they are. With no view at all the name has still been
    // read, and is dropped.
    const auto& views = g_map.getMapViews();
    if (!views.empty())
        views.front()->setShader(shader, 0.0f, 0.0f);
}

namespace {

// Steps of a new centre shared by 0x64 and the central floor of 0x4B; returns
// the player's position before.
Position moveCentre(ProtocolGame& protocol, const Position& centre)
{
    // Without a local player the old position is a default Position, and only the map's centre
    // moves.
    const auto player = protocol.getParsingLocalPlayer();
    const Position old = player ? player->getPosition() : Position();
    // The player is placed directly only until the map is known. This test needs the flag as it
    // was before the message, so moveCentre must run before announceCentre, which sets it.
    if (!protocol.isMapKnown() && player)
        player->setPosition(centre);
    g_map.setCentralPosition(centre);
    return old;
}

void announceCentre(ProtocolGame& protocol, const Position& centre, const Position& old)
{
    // On the first description onMapKnown is queued ahead of onMapDescription; later ones queue
    // only the second.
    if (!protocol.isMapKnown()) {
        post("onMapKnown");
        protocol.setMapKnown(true);
    }
    post("onMapDescription");
    raise("onTeleport", protocol.getParsingLocalPlayer(), centre, old);
}

} // namespace

// The centre is set before the tiles are read and announced after them. With a centre of (100,
// 100), a left of 8, a top of 6 and an area of 18 by 14, the tiles read run from (92, 94) to (109,
// 107).
void ProtocolGame::parseMapDescription(const InputMessagePtr& msg)
{
    const Position centre = getPosition(msg);
    const Position old = moveCentre(*this, centre);
    const AwareArea area = awareArea();
    setMapDescription(msg, centre.x - area.left, centre.y - area.top, centre.z, area.width, area.height);
    announceCentre(*this, centre, old);
}

void ProtocolGame::parseFloorDescription(const InputMessagePtr& msg)
{
    const Position centre = getPosition(msg);
    const uint8_t z = msg->getU8();
    // Only the floor the centre lies on moves the centre and raises the events; other floors just
    // bring their tiles. Here the events come before the tiles are read.
    if (z == centre.z) {
        const Position old = moveCentre(*this, centre);
        announceCentre(*this, centre, old);
    }
    const AwareArea area = awareArea();
    // The offset is the distance in floors from the centre: a centre on floor 7 and a z of 5 give
    // 2.
    setFloorDescription(msg, centre.x - area.left, centre.y - area.top, z, area.width, area.height, centre.z - z, 0);
}

namespace {

// With the feature the position is read from the message, so this must be the caller's first read.
// Without it the steps build on the map's own centre, which each of the callers updates when it is
// done.
Position oldCentre(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    return g_game.getFeature(FeatureMapMovePosition) ? protocol.getPosition(msg) : g_map.getCentralPosition();
}

} // namespace

// A step brings only the row or column that comes into view. Going north from y 100 with a top of
// 6, the new centre is 99 and the single row read is y 93. As in the other three steps, the map's
// centre is set only after the strip has been read.
void ProtocolGame::parseMapMoveNorth(const InputMessagePtr& msg)
{
    Position pos = oldCentre(*this, msg);
    pos.y--;
    const AwareArea area = awareArea();
    setMapDescription(msg, pos.x - area.left, pos.y - area.top, pos.z, area.width, 1);
    g_map.setCentralPosition(pos);
}

void ProtocolGame::parseMapMoveEast(const InputMessagePtr& msg)
{
    Position pos = oldCentre(*this, msg);
    pos.x++;
    const AwareArea area = awareArea();
    // The new column is on the right edge: from x 100 with a right of 9, the centre becomes 101
    // and column 110 is read.
    setMapDescription(msg, pos.x + g_map.getAwareRange().right, pos.y - area.top, pos.z, 1, area.height);
    g_map.setCentralPosition(pos);
}

void ProtocolGame::parseMapMoveSouth(const InputMessagePtr& msg)
{
    Position pos = oldCentre(*this, msg);
    pos.y++;
    const AwareArea area = awareArea();
    // The new row is on the bottom edge: from y 100 with a bottom of 7, the centre becomes 101 and
    // row 108 is read.
    setMapDescription(msg, pos.x - area.left, pos.y + g_map.getAwareRange().bottom, pos.z, area.width, 1);
    g_map.setCentralPosition(pos);
}

void ProtocolGame::parseMapMoveWest(const InputMessagePtr& msg)
{
    Position pos = oldCentre(*this, msg);
    pos.x--;
    const AwareArea area = awareArea();
    setMapDescription(msg, pos.x - area.left, pos.y - area.top, pos.z, 1, area.height);
    g_map.setCentralPosition(pos);
}

void ProtocolGame::parseUpdateTile(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    setTileDescription(msg, pos);
}

void ProtocolGame::parseTileAddThing(const InputMessagePtr& msg)
{
    const Position pos = getPosition(msg);
    // Without the feature no byte is sent, and -1 goes to addThing in place of a stack position.
    const int stackPos = g_game.getFeature(FeatureTileAddThingStackPos) ? msg->getU8() : -1;
    const ThingPtr thing = getThing(msg);
    g_map.addThing(thing, pos, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileTransformThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // The new thing is read before the old one is checked, so the message is fully consumed even
    // when there is nothing to replace.
    const ThingPtr newThing = getThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: no thing");
        return;
    }
    // The place is noted before the removal because the thing may lose it by being taken off the
    // map; the new thing then goes to the same tile and stack position.
    const Position pos = thing->getPosition();
    const int stackPos = thing->getStackPos();
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseTileTransformThing: unable to remove thing");
        return;
    }
    g_map.addThing(newThing, pos, static_cast<int16_t>(stackPos));
}

void ProtocolGame::parseTileRemoveThing(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    if (!thing) {
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: no thing");
        return;
    }
    if (!g_map.removeThing(thing))
        g_logger.traceError("ProtocolGame::parseTileRemoveThing: unable to remove thing");
}

void ProtocolGame::parseCreatureMove(const InputMessagePtr& msg)
{
    const ThingPtr thing = getMappedThing(msg);
    // Read before the check for the same reason as in parseTileTransformThing: a failed lookup
    // must not leave the position unread.
    const Position newPos = getPosition(msg);
    if (!thing || !thing->isCreature()) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: no creature found to move");
        return;
    }
    if (!g_map.removeThing(thing)) {
        g_logger.traceError("ProtocolGame::parseCreatureMove: unable to remove creature");
        return;
    }
    const auto creature = std::static_pointer_cast<Creature>(thing);
    // Set between removal and adding, so that the flag is already in place when the creature
    // appears at its new position.
    creature->setAllowAppearWalk(true);
    g_map.addThing(creature, newPos, -1);
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    // This is a copy, so it still holds the former light after setLight. The event is raised only
    // when the two differ.
    const Light old = g_map.getLight();
    g_map.setLight(light);
    if (light != old)
        raise("onWorldLightChange", light, old);
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    // The byte is read whether or not there is a local player, which keeps the message in step.
    const auto direction = static_cast<Vel::Direction>(msg->getU8());
    if (const auto player = getParsingLocalPlayer())
        player->cancelWalk(direction);
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (const auto player = getParsingLocalPlayer())
        player->lockWalk(millis);
}

// Which floors follow depends on the floor reached. On the sea floor all the upper floors come at
// once, below it one more floor comes into range, and above it no tiles are sent.
void ProtocolGame::parseFloorChangeUp(const InputMessagePtr& msg)
{
    const Position old = oldCentre(*this, msg);
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int z = old.z - 1;
    const AwareArea area = awareArea();
    if (z == seaFloor) {
        int skip = 0;
        // With a sea floor of 7 and a range of 2, floors 5 down to 0 are read with offsets 3 to 8.
        // The skip returned by one floor is handed to the next, so the calls must keep this order.
        for (int floor = seaFloor - range; floor >= 0; --floor)
            skip = setFloorDescription(msg, old.x - area.left, old.y - area.top, floor, area.width, area.height,
                                       8 - floor, skip);
    } else if (z > seaFloor) {
        // Still underground, only the floor at the upper end of the range is new: reaching floor 9
        // with a range of 2 reads floor 7.
        setFloorDescription(msg, old.x - area.left, old.y - area.top, z - range, area.width, area.height, 3, 0);
    }
    // The centre shifts by one tile on both axes with the floor, but the tiles above are read
    // around the old x and y, so it is set afterwards. The event's old position is already given
    // on the new floor.
    const Position centre(old.x + 1, old.y + 1, z);
    g_map.setCentralPosition(centre);
    raise("onTeleport", getParsingLocalPlayer(), centre, Position(old.x, old.y, z));
}

void ProtocolGame::parseFloorChangeDown(const InputMessagePtr& msg)
{
    const Position old = oldCentre(*this, msg);
    const int undergroundFloor = g_gameConfig.getMapUndergroundFloor();
    const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
    const int maxZ = g_gameConfig.getMapMaxZ();
    const int z = old.z + 1;
    const AwareArea area = awareArea();
    if (z == undergroundFloor) {
        int skip = 0;
        // With an underground floor of 8 and a range of 2, floors 8, 9 and 10 are read with
        // offsets -1, -2 and -3, again passing the skip along.
        for (int i = 0; i <= range; ++i)
            skip = setFloorDescription(msg, old.x - area.left, old.y - area.top, z + i, area.width, area.height,
                                       -(i + 1), skip);
    } else if (z > undergroundFloor && z < maxZ - 1) {
        // One floor at the lower end of the range is read, unless the bottom is near: with a maxZ
        // of 15 and a range of 2, reaching 13 reads floor 15, and reaching 14 reads nothing.
        setFloorDescription(msg, old.x - area.left, old.y - area.top, z + range, area.width, area.height, -3, 0);
    }
    // The shift is the reverse of the one in parseFloorChangeUp, so going down and up again
    // returns to the same x and y.
    const Position centre(old.x - 1, old.y - 1, z);
    g_map.setCentralPosition(centre);
    raise("onTeleport", getParsingLocalPlayer(), centre, Position(old.x, old.y, z));
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    if (g_game.getClientVersion() >= 1200) {
        const uint8_t subType = msg->getU8();
        // Other subtypes have a layout this method does not read, so it stops instead of taking
        // their bytes for a position.
        if (subType != 0)
            throw stdext::exception("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype {}",
                                    subType);
    }
    const Position pos = getPosition(msg);
    const uint8_t icon = msg->getU8();
    const std::string description = msg->getString();
    bool remove = false;
    // Without the feature no byte is sent and each message adds a mark. Both events get the same
    // arguments.
    if (g_game.getFeature(FeatureMinimapRemove))
        remove = msg->getU8() != 0;
    raise(remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", pos, icon, description);
}
