// Wheel and weapon proficiency messages: the wheel window (0x5F), the weapon
// proficiency window (0xC4) and its experience update (0x5C).
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/logger.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/session/wheelgem.h"
#include "game/session/wheeltrace.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_records.h"

namespace {

using gamemessage::raise;
using gamemessage::skip;

// Feature numbers passed to g_game.getFeature. Both decide whether extra bytes are consumed in the
// middle of the wheel message, so a wrong answer shifts the fields that follow.
constexpr size_t FeatureWheelMonkQuest = 130;
constexpr size_t FeatureWheelSkipTwo = 134;
// Both version limits are inclusive and compared with the protocol version: at 1500 a scroll entry
// gains a byte, at 1499 it has only its id.
constexpr uint16_t ScrollExtraPointsVersion = 1500;
constexpr uint16_t AchievementPointsVersion = 1510;
constexpr int WheelSlots = 36;
// Category given to the script when the item id is outside the loaded types, the type is null, or
// its market name is empty.
constexpr uint8_t NoMarketCategory = 32;

// Returns a reference to the one sink of this file, so that setSink can assign it. The local
// static is built on the first call, which lets setSink run before other statics of this file
// would be ready.
wheeltrace::Sink& traceSink()
{
    static wheeltrace::Sink sink;
    return sink;
}

// A debug line: formatted only while a trace sink is set, never written by the
// logger (its debug level is always dropped).
template<typename... Args>
void trace(fmt::format_string<Args...> format, Args&&... args)
{
    // Only the formatting is skipped without a sink. The caller still evaluates its arguments, so
    // they should stay cheap and must not read from the message.
    if (const auto& sink = traceSink()) [[unlikely]]
        sink(fmt::format(format, std::forward<Args>(args)...));
}

} // namespace

// Replaces the previous sink; passing an empty one turns tracing off again.
void wheeltrace::setSink(Sink sink)
{
    traceSink() = std::move(sink);
}

// Reads the fields strictly in wire order into local containers and raises onDestinyWheel once, at
// the end. An exception from a failed length check therefore leaves the script without a
// half-filled event.
void ProtocolGame::parseOpenWheelWindow(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    trace("[Wheel C++ Parse] parseOpenWheelWindow -> playerId={}", playerId);
    const uint8_t canView = msg->getU8();
    trace("[Wheel C++ Parse] canView={}", canView);

    std::vector<uint16_t> slotPoints;
    std::vector<uint16_t> scrolls;
    std::vector<uint16_t> activeGems;
    std::vector<WheelGem> revealedGems;
    std::map<uint8_t, uint8_t> basicUpgrades;
    std::map<uint8_t, uint8_t> supremeUpgrades;

    // A refused wheel carries nothing after this byte. The event still gets its full argument
    // list, with zeros and empty containers, so one script handler fits both outcomes.
    if (canView == 0) {
        trace("[Wheel C++ Parse] Player não pode abrir a Wheel of Destiny.");
        raise("onDestinyWheel", playerId, 0, 0, 0, 0, 0, slotPoints, scrolls, activeGems, revealedGems, basicUpgrades,
              supremeUpgrades, 0);
        return;
    }

    const uint16_t protocol = g_game.getProtocolVersion();
    const uint8_t changeState = msg->getU8();
    const uint8_t vocationId = msg->getU8();
    trace("[Wheel C++ Parse] changeState={} vocationId={}", changeState, vocationId);
    const uint16_t points = msg->getU16();
    const uint16_t extraPoints = msg->getU16();
    trace("[Wheel C++ Parse] points={} extraPoints={}", points, extraPoints);

    trace("[Wheel C++ Parse] pointInvested ({} slots)", WheelSlots);
    // Demands all 72 bytes (36 slots of two bytes) before the first slot is read, so a short
    // message throws here and not halfway through the table.
    msg->checkRead(WheelSlots * 2);
    slotPoints.reserve(WheelSlots);
    for (int i = 0; i < WheelSlots; ++i) {
        slotPoints.push_back(msg->getU16());
        trace("  [Slot {:>2}] points={}", i, slotPoints.back());
    }

    const uint16_t scrollCount = msg->getU16();
    trace("[Wheel C++ Parse] scrollCount={}", scrollCount);
    for (uint16_t i = 0; i < scrollCount; ++i) {
        const uint16_t id = msg->getU16();
        uint8_t scrollExtra = 0;
        // The extra byte must be consumed to keep the next id aligned, though it only reaches the
        // trace. Two scrolls take 6 bytes at protocol 1500 and 4 bytes at 1499.
        if (protocol >= ScrollExtraPointsVersion && msg->getUnreadSize() > 0)
            scrollExtra = msg->getU8();
        scrolls.push_back(id);
        trace("  [Scroll {}] id={} extraPoints={}", i, id, scrollExtra);
    }

    // The value is only traced; reading it moves the cursor to the next field. The unread check
    // accepts a message that ends here.
    if (g_game.getFeature(FeatureWheelMonkQuest) && msg->getUnreadSize() > 0) {
        const uint8_t monkQuest = msg->getU8();
        trace("[Wheel C++ Parse] hasMonkQuest lido (valor={})", monkQuest);
    }
    // Unlike the byte above, these two are mandatory with the feature: skip throws when fewer are
    // left.
    if (g_game.getFeature(FeatureWheelSkipTwo))
        skip(msg, 2);

    const uint8_t activeCount = msg->getU8();
    trace("[Wheel C++ Parse] activeGemCount={}", activeCount);
    for (uint8_t i = 0; i < activeCount; ++i) {
        activeGems.push_back(msg->getU16());
        trace("  [ActiveGem {}] index={}", i, activeGems.back());
    }

    const uint16_t revealedCount = msg->getU16();
    trace("[Wheel C++ Parse] revealedGemCount={}", revealedCount);
    for (uint16_t i = 0; i < revealedCount; ++i) {
        const uint16_t gemId = msg->getU16();
        const uint8_t locked = msg->getU8();
        const uint8_t domain = msg->getU8();
        const uint8_t type = msg->getU8();
        const uint8_t lesser = msg->getU8();
        // The entry's length depends on type: 6 bytes for type 0, 7 for type 1 and 8 from type 2
        // up. Reading an absent byte would take the first byte of the next gem, so it is set to 0
        // instead.
        const uint8_t regular = type != 0 ? msg->getU8() : 0;
        const uint8_t supreme = type >= 2 ? msg->getU8() : 0;
        revealedGems.push_back(WheelGem::pack(gemId, locked, domain, type, lesser, regular, supreme));
        trace("  [RevealedGem {:02}] id={} locked={} domain={} type={} lesser={} regular={} supreme={}", i, gemId,
              locked, domain, type, lesser, regular, supreme);
    }

    const uint8_t basicCount = msg->getU8();
    trace("[Wheel C++ Parse] basicUpgraded count={}", basicCount);
    for (uint8_t i = 0; i < basicCount; ++i) {
        const uint8_t position = msg->getU8();
        const uint8_t value = msg->getU8();
        // Assignment by key means a repeated position keeps its last value, so the map can hold
        // fewer entries than the count announced.
        basicUpgrades[position] = value;
        trace("  [BasicUpgrade {}] pos={} val={}", i, position, value);
    }

    const uint8_t supremeCount = msg->getU8();
    trace("[Wheel C++ Parse] supremeUpgraded count={}", supremeCount);
    for (uint8_t i = 0; i < supremeCount; ++i) {
        const uint8_t position = msg->getU8();
        const uint8_t value = msg->getU8();
        supremeUpgrades[position] = value;
        trace("  [SupremeUpgrade {}] pos={} val={}", i, position, value);
    }

    if (protocol >= AchievementPointsVersion && msg->getUnreadSize() > 0) {
        const uint8_t earned = msg->getU8();
        trace("[Wheel C++ Parse] earnedFromAchievements={}", earned);
    }

    // Whatever follows the known fields belongs to this message: read and reported.
    const int unread = msg->getUnreadSize();
    if (unread > 0) {
        std::string text;
        // Each byte becomes two hex digits and a space: 4 bytes need 12 characters.
        text.reserve(static_cast<size_t>(unread) * 3);
        for (int i = 0; i < unread; ++i)
            fmt::format_to(std::back_inserter(text), "{:02x} ", msg->getU8());
        g_logger.warning("[Wheel C++ Parse] Restaram {} bytes após parseOpenWheelWindow (descartados).", unread);
        g_logger.warning("[Wheel C++ Parse] Bytes extras (hex): {}", text);
    }

    // The argument order must stay the same as in the canView == 0 call above, since both raise
    // the same event.
    raise("onDestinyWheel", playerId, canView, changeState, vocationId, points, extraPoints, slotPoints, scrolls,
          activeGems, revealedGems, basicUpgrades, supremeUpgrades, 0);
}

// Item id, a 32-bit value and the pairs come from the message; the category is looked up in the
// local item types and added for the script.
void ProtocolGame::parseWeaponProficiency(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint32_t value = msg->getU32();
    std::vector<std::vector<uint8_t>> pairs;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t first = msg->getU8();
        const uint8_t second = msg->getU8();
        pairs.push_back({first, second});
    }

    uint8_t category = NoMarketCategory;
    const auto& types = g_things.getThingTypes(ThingCategoryItem);
    // Id 0 is excluded and the size is an exclusive bound: with 100 types, ids 1 to 99 are looked
    // up and the others keep category 32.
    if (itemId >= 1 && itemId < types.size()) {
        const ThingTypePtr& type = g_things.getThingType(itemId, ThingCategoryItem);
        // The order matters: the pointer is tested before isNull, and both before the market data
        // is read.
        if (type && !type->isNull() && !type->getMarketData().name.empty())
            category = type->getMarketData().category;
    }
    raise("onWeaponProficiency", itemId, value, pairs, category);
}

// Passes both numbers on unchanged; a last byte other than 0 becomes true.
void ProtocolGame::parseWeaponProficiencyExperience(const InputMessagePtr& msg)
{
    const uint16_t first = msg->getU16();
    const uint32_t second = msg->getU32();
    const bool flag = msg->getU8() != 0;
    raise("onWeaponProficiencyExperience", first, second, flag);
}
