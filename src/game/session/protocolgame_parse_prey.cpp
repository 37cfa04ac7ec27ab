// Prey messages: a slot's free rerolls (0xE6) and time left (0xE7), the full state
// of one slot (0xE8) and the reroll prices (0xE9).
#include <string>
#include <vector>

#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/outfit.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_game.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

// These limits are not all compared with the same number: WideTrailerVersion is tested against the
// client version, PreyPriceBytesVersion against the protocol version.
constexpr size_t FeaturePreyWildcardRerolls = 97;
constexpr size_t FeaturePreyShortPrices = 134;
constexpr uint16_t WideTrailerVersion = 1150;
constexpr uint16_t PreyPriceBytesVersion = 1230;

// The two values every slot state ends with.
struct Trailer
{
    // Wide enough for both layouts; the 16-bit value of older clients is widened into it.
    uint32_t value = 0;
    uint8_t byte = 0;
};

// Takes five bytes from version 1150 on and two before. In the short form the byte keeps its 0, so
// the events have the same arguments either way.
Trailer readTrailer(const InputMessagePtr& msg)
{
    Trailer trailer;
    if (g_game.getClientVersion() >= WideTrailerVersion) {
        trailer.value = msg->getU32();
        trailer.byte = msg->getU8();
    } else {
        trailer.value = msg->getU16();
    }
    return trailer;
}

// A 16-bit count followed by that many 16-bit values; a count of 0 returns an empty list.
std::vector<uint16_t> readValues(const InputMessagePtr& msg)
{
    std::vector<uint16_t> values;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i)
        values.push_back(msg->getU16());
    return values;
}

} // namespace

void ProtocolGame::parsePreyFreeRerolls(const InputMessagePtr& msg)
{
    // With this feature the message has four bytes and raises no event; without it there are
    // three, a slot and a 16-bit value.
    if (g_game.getFeature(FeaturePreyWildcardRerolls)) {
        skip(msg, 4);
        return;
    }
    const uint8_t slot = msg->getU8();
    const uint16_t value = msg->getU16();
    raise("onPreyFreeRerolls", slot, value);
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    // Slot and value are read in separate statements because the evaluation order of call
    // arguments is not fixed.
    const uint8_t slot = msg->getU8();
    const uint16_t value = msg->getU16();
    raise("onPreyTimeLeft", slot, value);
}

void ProtocolGame::parsePreyRerollPrice(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    uint8_t first = 0;
    uint8_t second = 0;
    // Below this version the message ends after the price, and the two zeros go to the scripts in
    // place of the bytes.
    if (g_game.getProtocolVersion() >= PreyPriceBytesVersion) {
        first = msg->getU8();
        second = msg->getU8();
        // From 1230 on the message is 6 bytes long with FeaturePreyShortPrices and 16 without, as
        // ten more are skipped.
        if (!g_game.getFeature(FeaturePreyShortPrices))
            skip(msg, 10);
    }
    raise("onPreyRerollPrice", price, first, second);
}

// The state byte chooses the layout and the event. In states 0 to 6 the trailer comes last, so it
// has to be read after the state's own fields.
void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint8_t state = msg->getU8();

    // A list of monsters goes to the scripts as two lists: names and outfits.
    std::vector<std::string> names;
    std::vector<Outfit> outfits;
    // Fills the two outer lists in step, so the same index gives a monster's name and its outfit.
    // Only states 3 and 4 call it, once per message.
    const auto readMonsters = [&] {
        const uint8_t count = msg->getU8();
        for (uint8_t i = 0; i < count; ++i) {
            names.push_back(msg->getString());
            outfits.push_back(getOutfit(msg, false));
        }
    };

    switch (state) {
        case 0: {
            // This byte comes before the trailer; state 1 has the same layout without it.
            const uint8_t a = msg->getU8();
            const Trailer t = readTrailer(msg);
            raise("onPreyLocked", slot, a, t.value, t.byte);
            break;
        }
        case 1: {
            const Trailer t = readTrailer(msg);
            raise("onPreyInactive", slot, t.value, t.byte);
            break;
        }
        case 2: {
            const std::string name = msg->getString();
            const Outfit outfit = getOutfit(msg, false);
            const uint8_t a = msg->getU8();
            const uint16_t b = msg->getU16();
            const uint8_t c = msg->getU8();
            const uint16_t d = msg->getU16();
            const Trailer t = readTrailer(msg);
            // The constant 0 takes the ninth place and puts the trailer's byte in the tenth.
            // Removing it would shift that argument for the scripts.
            raise("onPreyActive", slot, name, outfit, a, b, c, d, t.value, 0, t.byte);
            break;
        }
        case 3: {
            readMonsters();
            const Trailer t = readTrailer(msg);
            raise("onPreySelection", slot, names, outfits, t.value, t.byte);
            break;
        }
        case 4: {
            // State 4 is state 3 with four bytes in front of the monster list, but the event
            // passes them after the names and outfits.
            const uint8_t a = msg->getU8();
            const uint16_t b = msg->getU16();
            const uint8_t c = msg->getU8();
            readMonsters();
            const Trailer t = readTrailer(msg);
            raise("onPreySelectionChangeMonster", slot, names, outfits, a, b, c, t.value, t.byte);
            break;
        }
        case 5: {
            // Here the choices arrive as plain 16-bit values, without the names and outfits of
            // states 3 and 4.
            const std::vector<uint16_t> values = readValues(msg);
            const Trailer t = readTrailer(msg);
            raise("onPreyListSelection", slot, values, t.value, t.byte);
            break;
        }
        case 6: {
            // Apart from these four skipped bytes the layout equals that of state 5; without the
            // skip the count would be read from them.
            skip(msg, 4);
            const std::vector<uint16_t> values = readValues(msg);
            const Trailer t = readTrailer(msg);
            raise("onPreyWildcardSelection", slot, values, t.value, t.byte);
            break;
        }
        default:
            // No layout of its own: the next byte is the next opcode.
            break;
    }
}
