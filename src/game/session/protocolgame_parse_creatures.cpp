// Creature messages: changes to a creature the client knows (data, health, light,
// outfit, speeds, skull, shield, type, passability, typing, squares, icons,
// shader, attached effects and paperdolls) and the older mark and trapper lists.
// Each message is read whole before the creature is looked up, so an unknown
// creature costs only a log line.
#include <algorithm>

#include "core/color.h"
#include "core/logger.h"
#include "game/map/map.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/attachedeffect.h"
#include "game/things/attachedeffectmanager.h"
#include "game/things/creature.h"
#include "game/things/paperdoll.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts.h"

namespace {

// Count above which parseTrappers writes an error line. It does not cap the loop there: with a
// count of 9 the error is logged and nine ids are still read.
constexpr uint8_t MaxTrappers = 8;

// Stores a changed byte and raises the creature's event with the new value.
template<typename Get, typename Set>
void changeAndRaise(const CreaturePtr& creature, uint8_t value, Get get, Set set, std::string_view event)
{
    // get and set are pointers to Creature members, so one template serves skull, shield and type.
    // An equal value returns before the setter and the event, so a repeated byte causes no script
    // call.
    if (((*creature).*get)() == value)
        return;
    ((*creature).*set)(value);
    // Raised after the setter, so script handlers run with the change already applied to the
    // creature.
    creature->callLuaField(event, value);
}

// The known creature with the id, or null after a debug line naming the parser.
CreaturePtr findCreature(uint32_t id, std::string_view parser)
{
    // The parser name is only text for the log line. Callers that use the creature must test the
    // result: an unknown id is an ordinary outcome here, logged at debug level and not as an
    // error.
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.debug("ProtocolGame::{}: could not get creature with id {}", parser, id);
    return creature;
}

} // namespace

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = findCreature(id, "parseAttachedEffect");
    if (!creature)
        return;
    // An effect id that the manager does not resolve is dropped without a log line; only an
    // unknown creature is reported.
    if (const auto effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect);
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    // Unlike attaching, detaching needs no lookup in g_attachedEffects: the creature is given the
    // bare id.
    if (const CreaturePtr creature = findCreature(id, "parseDetachEffect"))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = findCreature(id, "parseCreatureTyping"))
        creature->setTyping(typing);
}

void ProtocolGame::parseAttachedPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // getPaperdoll takes the paperdoll's fields from the message, so it has to run even if the
    // creature turns out to be unknown. Skipping it would leave those bytes for the next read.
    const PaperdollPtr paperdoll = getPaperdoll(msg);
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    // Attached only when getPaperdoll returned one and the creature has none with that id. A
    // repeated message therefore leaves the first paperdoll in place and adds no second one.
    if (paperdoll && !creature->getPaperdollById(paperdoll->getId()))
        creature->attachPaperdoll(paperdoll);
}

void ProtocolGame::parseDetachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool byPriority = msg->getU8() != 0;
    // Sixteen bits wide in both modes, with a meaning that depends on the flag before it: a
    // paperdoll id when the flag is 0, otherwise a priority.
    const uint16_t value = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    if (!byPriority) {
        creature->detachPaperdollById(value);
        return;
    }
    // Only the low byte counts as the priority, so a value of 0x0105 matches paperdolls of
    // priority 5.
    const uint8_t priority = static_cast<uint8_t>(value & 0xFF);
    // Taken from a copy of the list: each detach changes it.
    const auto paperdolls = creature->getPaperdolls();
    // There is no break after a match: several paperdolls may share a priority, and each one that
    // matches is detached.
    for (const auto& paperdoll : paperdolls) {
        if (paperdoll && paperdoll->getPriority() == priority)
            creature->detachPaperdoll(paperdoll);
    }
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    // Ends in the same call as kind 1 of parseCreaturesMark, but this message has no kind byte for
    // any client version.
    if (const CreaturePtr creature = findCreature(id, "parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    if (count > MaxTrappers)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg->getU32();
        findCreature(id, "parseTrappers");
    }
}

void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    // Called just for its debug line. The result is ignored because the body after the type byte
    // must be read for an unknown creature too.
    findCreature(id, "parseCreatureData");
    switch (type) {
    case 0:
        getCreature(msg);
        break;
    case 11:
    case 12:
    case 13: {
        const uint8_t vocation = msg->getU8();
        if (const CreaturePtr creature = g_map.getCreatureById(id))
            creature->setVocation(vocation);
        break;
    }
    case 14:
        addCreatureIcon(msg, id);
        break;
    // An unlisted type takes nothing from the message beyond the id and the type byte.
    default:
        break;
    }
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t percent = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureHealth"))
        creature->setHealthPercent(percent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureLight"))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg, true);
    if (const CreaturePtr creature = findCreature(id, "parseCreatureOutfit"))
        creature->setOutfit(outfit, true);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Clients from 1059 on get the base speed in front of the speed; older ones get the speed
    // alone. The 0 stands for a field that was not sent.
    const uint16_t baseSpeed = g_game.getClientVersion() >= 1059 ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    const CreaturePtr creature = findCreature(id, "parseCreatureSpeed");
    if (!creature)
        return;
    creature->setSpeed(speed);
    // Zero leaves the stored base speed as it was, whether the field was absent or was sent as 0.
    if (baseSpeed != 0)
        creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureSkulls"))
        changeAndRaise(creature, skull, &Creature::getSkull, &Creature::setSkull, "onSkullChange");
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShields"))
        changeAndRaise(creature, shield, &Creature::getShield, &Creature::setShield, "onShieldChange");
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool unpass = msg->getU8() != 0;
    // The message states the opposite of what the creature is told: a byte of 1 gives
    // setPassable(false), and 0 gives setPassable(true).
    if (const CreaturePtr creature = findCreature(id, "parseCreatureUnpass"))
        creature->setPassable(!unpass);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool hasKind = g_game.getClientVersion() >= 1076;
    // From 1076 on a kind byte precedes the colour. Older messages lack it, and the default of 1
    // sends them to the last branch, the timed square.
    const uint8_t kind = hasKind ? msg->getU8() : 1;
    const uint8_t color = msg->getU8();
    const CreaturePtr creature = findCreature(id, "parseCreaturesMark");
    if (!creature)
        return;
    // Kind 0 clears both sorts of square. Its message still carries a colour byte, which has been
    // read above and is not used.
    if (hasKind && kind == 0) {
        creature->hideTimedSquare();
        creature->hideStaticSquare();
    } else if (hasKind && kind == 2) {
        // For the static square colour 0 is replaced by 1, so both bytes give the same colour. The
        // timed square below gets the byte unchanged.
        creature->showStaticSquare(Color::fromCubeIndex(color == 0 ? 1 : color, 1.0f));
    } else {
        creature->addTimedSquare(color);
    }
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // The creature is only a gate here: nothing is stored on it and its id is not handed on, so
    // the script gets the helpers value alone.
    if (findCreature(id, "parsePlayerHelpers"))
        g_lua.callGlobalField("g_game", "onPlayerHelpersUpdate", helpers);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureType"))
        changeAndRaise(creature, type, &Creature::getType, &Creature::setType, "onTypeChange");
}
