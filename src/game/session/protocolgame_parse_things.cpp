// The shared readers of server messages: positions, outfits, items, creatures,
// things already on the map, and tiles, floors and map areas put on g_map.
#include <algorithm>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/gameconfig.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/attachedeffect.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/creature.h"
#include "game/things/item.h"
#include "game/things/localplayer.h"
#include "game/things/paperdoll.h"
#include "game/things/paperdollmanager.h"
#include "game/things/player.h"
#include "game/things/thingtypemanager.h"
#include "graphics/drawpool.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts.h"

namespace {

using gamemessage::skip;
using gamemessage::feature;

// Numbers passed to feature(). Most readers below use them to decide whether a field is present,
// how wide it is or which layout applies, so a wrong number shifts every read after it.
constexpr size_t FeatureCreatureMark = 41;
constexpr size_t FeatureLooktypeU16 = 42;
constexpr size_t FeatureAddons = 44;
constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureTileLeadingValue = 13;
constexpr size_t FeatureCreatureEmblems = 14;
constexpr size_t FeatureItemAnimationPhase = 15;
constexpr size_t FeatureCreatureIcons = 54;
constexpr size_t FeatureContainerQuickLoot = 83;
constexpr size_t FeatureContainerObtain = 84;
constexpr size_t FeaturePodiums = 85;
constexpr size_t FeatureItemTier = 86;
constexpr size_t FeatureItemCharges = 87;
constexpr size_t FeatureItemDuration = 88;
constexpr size_t FeaturePodiumShortLook = 89;
constexpr size_t FeatureItemShader = 101;
constexpr size_t FeatureCreatureShader = 102;
constexpr size_t FeatureCreatureAttachedEffects = 103;
constexpr size_t FeatureItemCountU16 = 104;
constexpr size_t FeatureContainerKinds = 106;
constexpr size_t FeatureDecorationKits = 112;
constexpr size_t FeatureItemTooltip = 117;
constexpr size_t FeatureOutfitDecorations = 118;
constexpr size_t FeatureCreaturePaperdolls = 128;

// These three values share the 16-bit id space with items: getThing reads one word and tells a
// creature from an item by them.
constexpr uint16_t UnknownCreature = 0x61;
constexpr uint16_t KnownCreature = 0x62;
constexpr uint16_t TurnedCreature = 0x63;
// A word from here up ends a tile, and its low byte is the number of squares that follow without
// data.
constexpr uint16_t TileTerminator = 0xFF00;
// Bounds the loop in setTileDescription, so a tile without a terminator cannot keep it running.
constexpr int MaxTileEntries = 256;
constexpr uint16_t InvisibleAuxId = 13;
constexpr uint16_t ContainerEffectId = 252;

// Kinds 3 and 4 differ only in whose summon it is: getCreature reads a master id after 3 and
// changes the kind to 4 when the master is not the local player.
enum CreatureKind : uint8_t { KindPlayer = 0, KindMonster = 1, KindNpc = 2, KindOwnSummon = 3, KindOtherSummon = 4 };

// The kind of a new creature from its id, before the kind byte existed.
uint8_t kindFromId(uint32_t id)
{
    // The tests run upwards, so each needs only its upper bound: 0x0FFFFFFF is an NPC, 0x10000000
    // a player, 0x40000000 a monster, and 0x80000000 and above an NPC again.
    if (id < 0x10000000u)
        return KindNpc;
    if (id < 0x40000000u)
        return KindPlayer;
    if (id < 0x80000000u)
        return KindMonster;
    return KindNpc;
}

void turnCreature(const CreaturePtr& creature, uint8_t direction)
{
    // A walking creature keeps its course and turns once its step ends.
    if (creature->isWalking())
        creature->setWalkTurnDirection(static_cast<Vel::Direction>(direction));
    else
        creature->setDirection(static_cast<Vel::Direction>(direction));
}

// Stores a changed byte and raises the creature's event with the new value.
template<typename Get, typename Set>
void changeAndRaise(const CreaturePtr& creature, uint8_t value, Get get, Set set, std::string_view event)
{
    // An unchanged value raises nothing, so a creature described again with the same skull does
    // not trigger its script event.
    if (((*creature).*get)() == value)
        return;
    ((*creature).*set)(value);
    // Raised after the value is stored, so a handler that asks the creature already gets the new
    // one.
    creature->callLuaField(event, value);
}

} // namespace

// Takes five bytes: x and y of two each, then z of one.
Position ProtocolGame::getPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return Position(x, y, z);
}

// Reads either a creature look with colours or, when the look type is 0, an item look. parseMount
// tells whether the mount and decoration fields belong to this message; each also needs its
// feature.
Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    const uint16_t lookType = feature(FeatureLooktypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.setCategory(ThingCategoryCreature);
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        const uint8_t addons = feature(FeatureAddons) ? msg->getU8() : 0;
        // Checked only after the colours and addons are read, so an unknown look costs its id but
        // leaves the message at the right place.
        if (lookType >= g_things.getThingTypes(ThingCategoryCreature).size()) {
            g_logger.traceError("invalid outfit looktype {}", lookType);
            outfit.setId(0);
        } else {
            outfit.setId(lookType);
        }
        outfit.setHead(head);
        outfit.setBody(body);
        outfit.setLegs(legs);
        outfit.setFeet(feet);
        outfit.setAddons(addons);
    } else {
        const uint16_t lookTypeEx = msg->getU16();
        // Both numbers 0 means neither creature nor item: the outfit becomes an effect with a
        // fixed aux id.
        if (lookTypeEx == 0) {
            outfit.setCategory(ThingCategoryEffect);
            outfit.setAuxId(InvisibleAuxId);
        } else if (lookTypeEx >= g_things.getThingTypes(ThingCategoryItem).size()) {
            g_logger.traceError("invalid outfit looktypeex {}", lookTypeEx);
            outfit.setCategory(ThingCategoryItem);
            outfit.setAuxId(0);
        } else {
            outfit.setCategory(ThingCategoryItem);
            outfit.setAuxId(lookTypeEx);
        }
    }

    if (feature(FeatureMounts) && parseMount) {
        const uint16_t mount = msg->getU16();
        // From 1281 a mount is followed by four more bytes, but only when there is one; a mount of
        // 0 takes just its two bytes.
        if (g_game.getClientVersion() >= 1281 && mount != 0)
            skip(msg, 4);
        outfit.setMount(mount);
    }
    if (feature(FeatureOutfitDecorations) && parseMount) {
        outfit.setWings(msg->getU16());
        outfit.setAura(msg->getU16());
        outfit.setEffect(msg->getU16());
        outfit.setShader(msg->getString());
    }
    return outfit;
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    // 0 must not go further: getItem and getCreature take an id of 0 as a request to read it
    // themselves, and would use up the next two bytes.
    if (id == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (id == UnknownCreature || id == KnownCreature || id == TurnedCreature)
        return getCreature(msg, id);
    return getItem(msg, id);
}

// Reads an item whose id was already read, or reads the id first when given 0. Which fields follow
// depends on the item type, the features and the client version, so the order of the blocks below
// is the order of the bytes and must not change.
ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0)
        id = msg->getU16();
    const ItemPtr item = Item::create(id);
    if (!item || item->getId() == 0)
        throw stdext::exception("ProtocolGame::getItem: unable to create item with invalid id {}", id);

    const uint16_t version = g_game.getClientVersion();
    const ThingType* type = item->getThingType();
    if (!type)
        throw stdext::exception("ProtocolGame::getItem: unable to create item with invalid id {}", id);

    if (version < 1281 && feature(FeatureCreatureMark))
        msg->getU8();
    // Only these types carry a count or subtype; for others the next byte already belongs to
    // another field.
    if (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()) {
        item->setCountOrSubType(feature(FeatureItemCountU16) ? msg->getU16() : msg->getU8());
        item->updatePatterns();
    }
    if (feature(FeatureItemAnimationPhase) && type->getAnimationPhases() > 1)
        msg->getU8();

    if (type->isContainer()) {
        if (feature(FeatureContainerKinds)) {
            const uint8_t kind = msg->getU8();
            // The kind sets how many bytes follow: 4 for kinds 1, 2 and 8, 8 for kind 3, and none
            // for kinds not listed.
            switch (kind) {
            case 1:
            case 2:
                msg->getU32();
                break;
            case 3:
                msg->getU32();
                msg->getU32();
                break;
            case 4:
                // Kind 4 reads nothing more; it only marks the container with an effect drawn on
                // top, and goes without it when none can be created.
                if (const auto effect = AttachedEffect::create(ContainerEffectId, ThingCategoryEffect)) {
                    effect->setPermanent(true);
                    effect->setOnTop(true);
                    effect->setDrawOrder(DrawOrder::FIFTH);
                    item->attachEffect(effect);
                }
                break;
            case 8:
                skip(msg, 4);
                break;
            case 9:
                msg->getU32();
                // Version 1332 adds one more number to kinds 9 and 11, making them 8 and 12 bytes
                // long instead of 4 and 8.
                if (version >= 1332)
                    msg->getU32();
                break;
            case 11:
                msg->getU32();
                msg->getU32();
                if (version >= 1332)
                    msg->getU32();
                break;
            default:
                break;
            }
        } else {
            // The older layout: for each enabled feature, in this order, a flag byte and a number
            // only if the flag is set.
            for (const size_t f : {FeatureContainerQuickLoot, FeatureContainerObtain}) {
                if (feature(f) && msg->getU8() != 0)
                    msg->getU32();
            }
        }
    }

    if (feature(FeaturePodiums) && type->isPodium()) {
        // The podium's looks are read and dropped. With both looks set this takes 2 + 5 + 2 + 4 +
        // 2 = 15 bytes; with both 0 it takes 6, or 8 with the short look feature.
        const uint16_t lookType = msg->getU16();
        if (lookType != 0)
            skip(msg, 5);
        else if (feature(FeaturePodiumShortLook))
            skip(msg, 2);
        if (msg->getU16() != 0)
            skip(msg, 4);
        skip(msg, 2);
    }

    if (feature(FeatureItemTier) && type->getClassification() != 0)
        item->setTier(msg->getU8());
    // One of the three expiry flags is enough for the duration to be sent; the byte after it is
    // dropped, as with the charges below.
    if (feature(FeatureItemDuration) && (type->hasClockExpire() || type->hasExpire() || type->hasExpireStop())) {
        item->setDurationTime(msg->getU32());
        msg->getU8();
    }
    if (feature(FeatureItemCharges) && type->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }
    if (feature(FeatureDecorationKits) && type->hasFlag(ThingFlagDecoKit))
        msg->getU16();
    // Shader and tooltip depend on the feature alone and not on the item type, so once enabled
    // they are read for every item.
    if (feature(FeatureItemShader))
        item->setShader(msg->getString());
    if (feature(FeatureItemTooltip))
        item->setTooltip(msg->getString());
    return item;
}

// Reads all fields before looking up the id, so an unknown paperdoll returns null with the message
// still in place for the next one.
PaperdollPtr ProtocolGame::getPaperdoll(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const uint8_t priority = msg->getU8();
    const uint8_t color = msg->getU8();
    const uint8_t head = msg->getU8();
    const uint8_t body = msg->getU8();
    const uint8_t legs = msg->getU8();
    const uint8_t feet = msg->getU8();
    const std::string shader = msg->getString();

    const PaperdollPtr registered = g_paperdolls.getById(id);
    if (!registered)
        return nullptr;
    // The changes below go to a copy; setting them on the registered paperdoll would change it for
    // every later user.
    PaperdollPtr paperdoll = registered->clone();
    // 255 keeps the registered priority, since 0 is a usable value here; for the colours below 0
    // is the one that keeps.
    if (priority != 255)
        paperdoll->setPriority(priority);
    if (color != 0)
        paperdoll->setColor(color);
    if (head != 0)
        paperdoll->setHeadColor(head);
    if (body != 0)
        paperdoll->setBodyColor(body);
    if (legs != 0)
        paperdoll->setLegsColor(legs);
    if (feet != 0)
        paperdoll->setFeetColor(feet);
    if (!shader.empty())
        paperdoll->setShader(shader);
    return paperdoll;
}

// Reads the whole list before looking up the creature, so the bytes are consumed even when the id
// is unknown. The list is handed over as a whole, and a count of 0 hands over an empty one.
void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId)
{
    const uint8_t count = msg->getU8();
    std::vector<Creature::Icon> icons;
    for (int i = 0; i < count; ++i) {
        const uint8_t icon = msg->getU8();
        const uint8_t category = msg->getU8();
        const uint16_t iconCount = msg->getU16();
        icons.emplace_back(icon, category, iconCount);
    }
    if (const CreaturePtr creature = g_map.getCreatureById(creatureId))
        creature->setIcons(icons);
    else
        g_logger.debug("ProtocolGame::addCreatureIcon: could not get creature with id {}", creatureId);
}

// Reads one of three forms: a short one for a turned creature, a known one by id, and a full one
// that may build the creature. When no creature can be found or built, the rest is still read and
// null is returned, so callers must expect null.
CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int type)
{
    if (type == 0)
        type = msg->getU16();
    const uint16_t version = g_game.getClientVersion();
    const auto localPlayer = getParsingLocalPlayer();

    if (type == TurnedCreature) {
        const uint32_t id = msg->getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
        // Direction and the passable flag are read even without a creature, to keep the following
        // data in step.
        const uint8_t direction = msg->getU8();
        if (creature)
            turnCreature(creature, direction);
        if (version >= 953) {
            const bool unpass = msg->getU8() != 0;
            if (creature)
                creature->setPassable(!unpass);
        }
        return creature;
    }
    if (type != UnknownCreature && type != KnownCreature)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    CreaturePtr creature;
    uint32_t masterId = 0;
    if (type == KnownCreature) {
        const uint32_t id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    } else {
        const uint32_t removeId = msg->getU32();
        const uint32_t id = msg->getU32();
        // Equal ids mean the creature is described anew in place: it is looked up and updated, not
        // removed. With different ids, removeId leaves the map before the new creature is added.
        if (id == removeId)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);
        const bool reused = creature != nullptr;

        uint8_t kind = version >= 910 ? msg->getU8() : kindFromId(id);
        if (version >= 1281 && kind == KindOwnSummon) {
            masterId = msg->getU32();
            // With the local player's id 100, kind 3 and master 100 stays an own summon, while
            // master 200 becomes kind 4; without a local player it is also 4.
            if (!localPlayer || masterId != localPlayer->getId())
                kind = KindOtherSummon;
        }
        const std::string name = g_game.formatCreatureName(msg->getString());

        if (!reused) {
            // The local player keeps its existing object. It is matched by id or, while its own id
            // is still 0, by being a player with the same name.
            if (localPlayer && (id == localPlayer->getId() ||
                                (localPlayer->getId() == 0 && kind == KindPlayer && name == localPlayer->getName()))) {
                creature = localPlayer;
            } else if (kind == KindPlayer) {
                creature = std::make_shared<Player>();
            } else if (kind == KindNpc) {
                // What is left of 0 to 5 here is 1, 3, 4 and 5, so both kinds of summon become
                // monsters. A kind above 5 leaves the creature null.
                creature = std::make_shared<Npc>();
            } else if (kind <= 5) {
                creature = std::make_shared<Monster>();
            } else {
                g_logger.traceError("ProtocolGame::getCreature: creature type is invalid");
            }
            // Runs before the id, name and master are set below, so a handler cannot rely on them
            // yet; the local player, which is not built here, gets no such call.
            if (creature && creature != localPlayer)
                creature->callLuaField("onCreate");
        }
        if (creature) {
            creature->setId(id);
            creature->setName(name);
            creature->setMasterId(masterId);
            // Must happen before the icons are read, because addCreatureIcon finds the creature
            // through g_map by its id.
            g_map.addCreature(creature);
        }
    }

    // The fields common to known and new creatures: all are read, then applied.
    const uint8_t healthPercent = msg->getU8();
    const uint8_t direction = msg->getU8();
    const Outfit outfit = getOutfit(msg, true);
    const uint8_t lightIntensity = msg->getU8();
    const uint8_t lightColor = msg->getU8();
    const uint16_t speed = msg->getU16();
    if (version >= 1281)
        addCreatureIcon(msg, creature ? creature->getId() : 0);
    const uint8_t skull = msg->getU8();
    const uint8_t shield = msg->getU8();
    // Sent only for a creature described in full; for a known one it stays 0, which further down
    // means leave the emblem alone.
    const uint8_t emblem = feature(FeatureCreatureEmblems) && type == UnknownCreature ? msg->getU8() : 0;
    uint8_t creatureType = feature(FeatureCreatureMark) ? msg->getU8() : 0;
    uint32_t commonMasterId = 0;
    // The common part carries its own type and master, resolved like the kind of a new creature
    // above.
    if (version >= 1281 && creatureType == KindOwnSummon) {
        commonMasterId = msg->getU32();
        if (!localPlayer || commonMasterId != localPlayer->getId())
            creatureType = KindOtherSummon;
    }
    if (version >= 1281 && creatureType == KindPlayer) {
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    }
    const uint8_t icon = feature(FeatureCreatureIcons) ? msg->getU8() : 0;
    if (feature(FeatureCreatureMark)) {
        const uint8_t mark = msg->getU8();
        if (creature) {
            // 255 means no mark; other values are a colour index for the square.
            if (mark == 255)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::fromCubeIndex(mark, 1.0f));
        }
        if (version < 1281)
            msg->getU16();
    }
    if (version >= 1281)
        msg->getU8();
    // Before 854 no flag is sent, and the creature is taken as not passable.
    const bool unpass = version >= 854 ? msg->getU8() != 0 : true;
    if (feature(FeatureCreaturePaperdolls)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            // Called even when there is no creature, since only reading the paperdoll moves the
            // message past it.
            const PaperdollPtr paperdoll = getPaperdoll(msg);
            // A creature described again lists what it already wears: one of an id.
            if (creature && paperdoll && !creature->getPaperdollById(paperdoll->getId()))
                creature->attachPaperdoll(paperdoll);
        }
    }
    const std::string shader = feature(FeatureCreatureShader) ? msg->getString() : std::string();
    std::vector<uint16_t> effects;
    if (feature(FeatureCreatureAttachedEffects)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            effects.push_back(msg->getU16());
    }

    // This check waits until every field has been read; returning earlier would leave the rest of
    // this creature to be read as the next thing.
    if (!creature)
        return nullptr;

    creature->setHealthPercent(healthPercent);
    turnCreature(creature, direction);
    // Applied after the direction, and from an outfit read with its mount fields.
    creature->setOutfit(outfit, true);
    creature->setSpeed(speed);
    changeAndRaise(creature, skull, &Creature::getSkull, &Creature::setSkull, "onSkullChange");
    changeAndRaise(creature, shield, &Creature::getShield, &Creature::setShield, "onShieldChange");
    creature->setPassable(!unpass);
    creature->setLight(Light{lightIntensity, lightColor});
    // From 1281 the master just read is final, and 0 clears it; before that commonMasterId stays 0
    // and the master is left as it was.
    if (commonMasterId != 0 || version >= 1281)
        creature->setMasterId(commonMasterId);
    creature->setShader(shader);

    // Effects the server no longer lists go; listed ones not yet attached come.
    std::vector<AttachedEffectPtr> dropped;
    for (const auto& effect : creature->getAttachedEffects()) {
        // Every effect that is not permanent is taken off, listed or not. They are gathered first
        // so that nothing is detached while the list is being walked.
        if (effect && !effect->isPermanent())
            dropped.push_back(effect);
    }
    for (const auto& effect : dropped)
        creature->detachEffect(effect);
    for (const uint16_t effectId : effects) {
        // Skips ids still attached, such as a permanent effect or one repeated in the list.
        if (creature->getAttachedEffectById(effectId))
            continue;
        if (const auto effect = g_attachedEffects.getById(effectId)) {
            // Marks the effect as the server's, so that the next description of this creature
            // takes it off again.
            effect->setPermanent(false);
            creature->attachEffect(effect);
        }
    }

    // For these three fields 0 means not sent, so it keeps the old value and raises no event.
    // Skull and shield above are in every description, so there 0 is a real value.
    if (emblem != 0)
        changeAndRaise(creature, emblem, &Creature::getEmblem, &Creature::setEmblem, "onEmblemChange");
    if (creatureType != 0)
        changeAndRaise(creature, creatureType, &Creature::getType, &Creature::setType, "onTypeChange");
    if (icon != 0)
        changeAndRaise(creature, icon, &Creature::getIcon, &Creature::setIcon, "onIconChange");
    if (creature->isLocalPlayer()) {
        const auto player = std::static_pointer_cast<LocalPlayer>(creature);
        // Set once, by the first description of the local player to arrive here.
        if (!player->isKnown())
            player->setKnown(true);
    }
    return creature;
}

ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    // An x of 0xFFFF is no coordinate but announces a creature id. This form takes 6 bytes, the
    // position form 2 + 2 + 1 + 1, also 6.
    if (x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        const CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", id);
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position pos(x, y, z);
    ThingPtr thing;
    if (const TilePtr& tile = g_map.getTile(pos))
        thing = tile->getThing(stackPos);
    // A missing tile and an empty stack position end up the same way: an error in the log and null
    // for the caller.
    if (!thing)
        g_logger.traceError("no thing at pos:{}, stackpos:{}", pos, stackPos);
    return thing;
}

// Clears one square and fills it with things until a terminator comes. Returns how many of the
// following squares have no data, which setFloorDescription counts down.
int ProtocolGame::setTileDescription(const InputMessagePtr& msg, Position position)
{
    g_map.cleanTile(position);
    const int thingLimit = g_gameConfig.getTileMaxThings();
    bool leadingValueSkipped = false;
    for (int stackPos = 0; stackPos < MaxTileEntries; ++stackPos) {
        // Only peeked, because a word that is no terminator is the id that getThing has to read
        // itself.
        const uint16_t value = msg->peekU16();
        if (value >= TileTerminator) {
            msg->getU16();
            // 0xFF00 gives 0, so the next square has data of its own; 0xFF05 gives 5 squares to
            // pass over.
            return value & 0xFF;
        }
        // With this feature one extra word precedes the things. Dropping it uses up a turn of the
        // loop, so the first thing then goes to stack position 1.
        if (feature(FeatureTileLeadingValue) && !leadingValueSkipped) {
            msg->getU16();
            leadingValueSkipped = true;
            continue;
        }
        // Only logged: the surplus things are still read and added, as the message has to be
        // followed to its terminator.
        if (stackPos > thingLimit)
            g_logger.traceError("ProtocolGame::setTileDescription: too many things, pos={}, stackpos={}", position,
                                stackPos);
        const ThingPtr thing = getThing(msg);
        // A creature that could not be resolved leaves a gap: its stack position is used up, and
        // the things after it keep the server's numbering.
        if (!thing)
            continue;
        // The server's square holds: steps the player predicted are dropped.
        if (thing->isLocalPlayer())
            std::static_pointer_cast<LocalPlayer>(thing)->dropPreWalks();
        g_map.addThing(thing, position, static_cast<int16_t>(stackPos));
    }
    return 0;
}

// Walks the area column by column, y running fastest, in the order the squares are sent. The skip
// count comes in from the floor before and goes out to the next, since a run of empty squares may
// cross floors.
int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height,
                                      int offset, int skip)
{
    for (int nx = 0; nx < width; ++nx) {
        for (int ny = 0; ny < height; ++ny) {
            const Position position(x + offset + nx, y + offset + ny, z);
            if (skip == 0) {
                skip = setTileDescription(msg, position);
            } else {
                // Squares without data are emptied and not left as they were. After a terminator
                // of 0xFF02 the next two squares come here, and the third is read again.
                g_map.cleanTile(position);
                --skip;
            }
        }
    }
    return skip;
}

// Reads an area on all the floors sent with it; the order of the floors must match the message,
// because the squares carry no position of their own.
void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    int start;
    int end;
    int step;
    // Below the sea floor the floors run downwards around the centre: with a range of 2, z 10
    // reads 8 to 12, cut off at the lowest floor of the map. Otherwise they run from the sea floor
    // up to 0.
    if (z > seaFloor) {
        const int range = g_gameConfig.getMapAwareUndergroundFloorRange();
        start = z - range;
        end = std::min<int>(g_gameConfig.getMapMaxZ(), z + range);
        step = 1;
    } else {
        start = seaFloor;
        end = 0;
        step = -1;
    }
    // A centre below the highest floor reads nothing (the range is empty); the
    // loop never runs past it, whatever z the server named.
    int skip = 0;
    for (int nz = start; step > 0 ? nz <= end : nz >= end; nz += step)
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);
}
