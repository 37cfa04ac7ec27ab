// Messages that put short-lived things on the map: magic effects (and the sounds
// that go with them), missiles, animated texts, and the removal of an effect.
#include <memory>

#include "core/logger.h"
#include "game/map/map.h"
#include "game/map/tile.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/things/effect.h"
#include "game/things/missile.h"
#include "game/things/thingtypemanager.h"
#include "sound/soundmanager.h"

namespace {

// These numbers are indexes for g_game.getFeature; each flag changes which fields or widths the
// parsers below expect, so a wrong one shifts every later read of the message.
constexpr size_t FeatureMagicEffectU16 = 16;
constexpr size_t FeatureDistanceEffectU16 = 77;
constexpr size_t FeatureAnthem = 95;
constexpr size_t FeatureEffectU16 = 105;
constexpr size_t FeatureEffectSource = 132;
constexpr uint16_t FirstEffectListVersion = 1203;
// Compared with the client version, while FirstEffectListVersion is compared with the protocol
// version.
constexpr uint16_t LastOffsetEffectVersion = 750;

enum EffectEntry : uint8_t {
    EntryEnd = 0,
    EntryDelta = 1,
    EntryDelay = 2,
    EntryEffect = 3,
    EntryMissileFrom = 4,
    EntryMissileTo = 5,
    EntrySound = 6,
    EntrySecondarySound = 7,
};

// Index 0 is never accepted, and the upper bound is exclusive: a table of 50 types allows ids 1 to
// 49.
bool isValidId(uint32_t id, ThingCategory category)
{
    return id >= 1 && id < g_things.getThingTypes(category).size();
}

void addEffect(uint16_t id, uint8_t source, const Position& position)
{
    const auto effect = std::make_shared<Effect>();
    effect->setId(id);
    effect->setSource(source);
    g_map.addThing(effect, position, -1);
}

// The path is set before the missile goes on the map, and the missile is added at the tile it
// starts from.
void addMissile(uint16_t id, uint8_t source, const Position& from, const Position& to)
{
    const auto missile = std::make_shared<Missile>();
    missile->setId(id);
    missile->setSource(source);
    missile->setPath(from, to);
    g_map.addThing(missile, from, -1);
}

} // namespace

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    if (g_game.getProtocolVersion() < FirstEffectListVersion) {
        // The id is held in 16 bits even when one byte is read, so a byte of 255 at client version
        // 750 becomes 256 instead of wrapping to 0.
        uint16_t id = g_game.getFeature(FeatureMagicEffectU16) ? msg->getU16() : msg->getU8();
        if (g_game.getClientVersion() <= LastOffsetEffectVersion)
            ++id;
        if (!isValidId(id, ThingCategoryEffect)) {
            g_logger.error("invalid effect id {}", id);
            return;
        }
        addEffect(id, 0, position);
        return;
    }

    const bool wideIds = g_game.getFeature(FeatureEffectU16);
    const bool withSource = g_game.getFeature(FeatureEffectSource);
    // The list has no length, only a closing EntryEnd. Each known kind must therefore read its
    // whole payload, used or not, or the next byte would be taken for a kind wrongly.
    for (uint8_t kind = msg->getU8(); kind != EntryEnd; kind = msg->getU8()) {
        switch (kind) {
        case EntryDelta:
        // The byte is read only to reach the next kind; its value moves or delays nothing, so all
        // effects of one list are added at the message's position while it is parsed.
        case EntryDelay:
            msg->getU8();
            break;
        case EntryEffect: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            const uint8_t source = withSource ? msg->getU8() : 0;
            // All fields of the entry have been read by now, so a bad id costs just this effect
            // and the loop goes on with the next entry.
            if (!isValidId(id, ThingCategoryEffect)) {
                g_logger.error("invalid effect id {}", id);
                break;
            }
            addEffect(id, source, position);
            break;
        }
        case EntryMissileFrom:
        case EntryMissileTo: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            // The offsets are signed bytes: 0xFE means -2, which without the cast would become 254
            // tiles.
            const auto dx = static_cast<int8_t>(msg->getU8());
            const auto dy = static_cast<int8_t>(msg->getU8());
            const uint8_t source = withSource ? msg->getU8() : 0;
            if (!isValidId(id, ThingCategoryMissile)) {
                // The rest of the list cannot be trusted: never read it as opcodes.
                g_logger.error("invalid missile id {}", id);
                dropRestOfMessage(msg, "magic effect list with an invalid missile");
                return;
            }
            const Position other(position.x + dx, position.y + dy, position.z);
            // The kind gives the direction of flight. With position (100, 100, 7), dx 3 and dy -1,
            // EntryMissileFrom flies from (100, 100, 7) to (103, 99, 7) and EntryMissileTo flies
            // the other way.
            if (kind == EntryMissileFrom)
                addMissile(id, source, position, other);
            else
                addMissile(id, source, other, position);
            break;
        }
        case EntrySound: {
            const uint8_t soundSource = msg->getU8();
            const uint16_t soundEffectId = msg->getU16();
            g_sounds.playMagicEffectSound(soundSource, soundEffectId, position);
            break;
        }
        case EntrySecondarySound: {
            // This kind has one more leading byte than EntrySound; it is dropped, and the source
            // and id follow in the same layout.
            msg->getU8();
            const uint8_t soundSource = msg->getU8();
            const uint16_t soundEffectId = msg->getU16();
            g_sounds.playSecondaryMagicEffectSound(soundSource, soundEffectId, position);
            break;
        }
        default:
            break;
        }
    }
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    // The width follows FeatureEffectU16, the flag of the list form, and not
    // FeatureMagicEffectU16.
    const uint16_t id = g_game.getFeature(FeatureEffectU16) ? msg->getU16() : msg->getU8();
    if (!isValidId(id, ThingCategoryEffect)) {
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", id);
        return;
    }
    const TilePtr& tile = g_map.getTile(position);
    if (!tile)
        return;
    for (const EffectPtr& effect : tile->getEffects()) {
        if (effect->getId() == id) {
            const EffectPtr keep = effect; // the list changes under the removal
            g_map.removeThing(keep);
            // One message removes at most one effect, the first with this id. Leaving at once also
            // matters because the loop must not go on over a list that has just changed.
            return;
        }
    }
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    g_game.addAnimatedText(text, color, position);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    // With this feature the message has another layout and makes no missile: kinds 0 to 2 are
    // followed by a 16-bit value, which is read and dropped, and other kinds by nothing.
    if (g_game.getFeature(FeatureAnthem)) {
        const uint8_t kind = msg->getU8();
        if (kind <= 2)
            msg->getU16();
        return;
    }
    // The two positions are read in separate statements because the order in which call arguments
    // are evaluated is not fixed, and a swap would reverse the flight.
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const uint16_t id = g_game.getFeature(FeatureDistanceEffectU16) ? msg->getU16() : msg->getU8();
    if (!isValidId(id, ThingCategoryMissile)) {
        g_logger.error("invalid missile id {}", id);
        return;
    }
    addMissile(id, 0, from, to);
}
