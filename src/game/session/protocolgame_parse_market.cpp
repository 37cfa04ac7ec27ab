// Market messages: entering the market with its item list, one item's details and
// statistics, and a page of offers in two lists.
#include <ctime>
#include <map>
#include <tuple>

#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/localplayer.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"

namespace {

using gamemessage::raise;

// Decides whether description number 16 is in the detail message.
constexpr size_t FeatureMarketAttribute16 = 110;

// Whether a tier byte follows the item id: from 1281, for a type with a
// classification (an unknown id is logged by the lookup and has none).
bool hasTier(uint16_t itemId)
{
    // Older clients return before the lookup, so their unknown ids are not logged here.
    if (g_game.getClientVersion() < 1281)
        return false;
    const ThingType* type = g_things.lookupThingType(itemId, ThingCategoryItem);
    return type && type->getClassification() > 0;
}

// Must be called right after the item id has been read, where the byte lies. A result of 0 can
// mean either a tier of 0 or no tier byte.
uint8_t readTier(const InputMessagePtr& msg, uint16_t itemId)
{
    return hasTier(itemId) ? msg->getU8() : 0;
}

uint64_t readPrice(const InputMessagePtr& msg)
{
    return g_game.getClientVersion() >= 1281 ? msg->getU64() : msg->getU32();
}

// Gives the highest description number for a client version. Note that 1281 itself still belongs
// to the group of 22: 1281 gives 22, 1282 gives 23, 1500 gives 25 and 1510 gives 26.
int descriptionCount(uint16_t version)
{
    if (version < 1100)
        return 15;
    if (version < 1270)
        return 17;
    if (version <= 1281)
        return 22;
    if (version < 1500)
        return 23;
    if (version < 1510)
        return 25;
    return 26;
}

// The time value of a statistics row, from the client's own clock; only scripts
// read it.
uint32_t statisticsTime()
{
    const auto now = static_cast<uint64_t>(std::time(nullptr));
    return static_cast<uint32_t>((now / 1000) * 86400 - 86400);
}

using MarketOffer = std::tuple<uint8_t, uint16_t, uint16_t, uint16_t, uint64_t, uint8_t, uint32_t, uint16_t, uint8_t>;

} // namespace

// From 1281 the message holds neither balance nor vocation and each item has a tier. Scripts thus
// get triples (id, tier, amount) there and pairs (id, amount) before.
void ProtocolGame::parseMarketEnter(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    if (version >= 1281) {
        const uint8_t n = msg->getU8();
        const uint16_t count = msg->getU16();
        std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> items;
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            // The tier is read into a local first, so that it is surely taken from the message
            // before the amount.
            const uint8_t tier = readTier(msg, id);
            items.emplace_back(id, tier, msg->getU16());
        }
        // The two -1 values tell scripts that balance and vocation were not sent.
        raise("onMarketEnter", items, n, -1, -1);
        return;
    }
    const uint64_t balance = version < 981 ? msg->getU32() : msg->getU64();
    int vocation = 0;
    // From 950 the vocation is not in the message and comes from the local player, or stays 0
    // without one. Before that it is a byte that must be read here, between the balance and the
    // next field.
    if (version >= 950) {
        if (const auto player = g_game.getLocalPlayer())
            vocation = player->getVocation();
    } else {
        vocation = msg->getU8();
    }
    const uint8_t n = msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, uint16_t>> items;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        items.emplace_back(id, msg->getU16());
    }
    raise("onMarketEnter", items, n, balance, vocation);
}

void ProtocolGame::parseMarketDetail(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const uint16_t itemId = msg->getU16();
    const uint8_t tier = readTier(msg, itemId);
    std::map<int, std::string> descriptions;
    const int last = descriptionCount(version);
    for (int number = 1; number <= last; ++number) {
        // Without the feature this text is absent from the message, so nothing is read for it, but
        // the numbers after it stay the same: 17 is still stored as 17.
        if (number == 16 && !g_game.getFeature(FeatureMarketAttribute16))
            continue;
        std::string text = msg->getString();
        // Only texts with content are stored, under their own number. If text 3 is empty, the map
        // simply has no key 3.
        if (!text.empty())
            descriptions[number] = std::move(text);
    }
    // Taken once, so all rows of both lists carry the same time value.
    const uint32_t time = statisticsTime();
    std::vector<std::tuple<uint32_t, int, uint32_t, uint64_t, uint64_t, uint64_t>> rows[2];
    for (int type = 0; type < 2; ++type) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint32_t transactions = msg->getU32();
            // The three prices are read into locals to fix their order. A row takes 4 + 3 * 8 = 28
            // bytes from 1281 and 4 + 3 * 4 = 16 before.
            const uint64_t a = readPrice(msg);
            const uint64_t b = readPrice(msg);
            const uint64_t c = readPrice(msg);
            rows[type].emplace_back(time, type, transactions, a, b, c);
        }
    }
    raise("onMarketDetail", itemId, descriptions, rows[0], rows[1], tier);
}

void ProtocolGame::parseMarketBrowse(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    uint16_t browse = 0;
    if (version < 1281) {
        browse = msg->getU16();
    } else {
        browse = msg->getU8();
        // A 3 announces a single item: browse then becomes that item's id, so the code below
        // treats it like the 16-bit value of older clients. The item's tier byte, if it has one,
        // is read and dropped.
        if (browse == 3) {
            browse = msg->getU16();
            if (hasTier(browse))
                msg->getU8();
        }
    }
    // Counts come from the wire: the lists grow as offers are read, never ahead.
    std::vector<MarketOffer> offers;
    std::vector<std::string> names;
    for (uint8_t action = 0; action < 2; ++action) {
        const uint32_t count = msg->getU32();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t timestamp = msg->getU32();
            const uint16_t counter = msg->getU16();
            uint16_t itemId = browse;
            uint8_t tier = 0;
            // These four values are lists over several items, 1 and 2 in the byte form and 0xFFFF
            // and 0xFFFE in the 16-bit form, so each offer carries its own id and perhaps a tier.
            // Otherwise all offers belong to the item browsed, and the tier stays 0.
            if (browse == 1 || browse == 2 || browse == 0xFFFE || browse == 0xFFFF) {
                itemId = msg->getU16();
                tier = readTier(msg, itemId);
            }
            const uint16_t amount = msg->getU16();
            const uint64_t price = readPrice(msg);
            uint8_t state = 0;
            std::string name;
            // What ends an offer depends on the list: 0xFFFF or 1 has a state byte, 0xFFFE or 2
            // has nothing, and a single item has a name.
            if (browse == 0xFFFF || browse == 1)
                state = msg->getU8();
            else if (browse != 0xFFFE && browse != 2)
                name = msg->getString();
            // Raised for each offer while the message is still being read, ahead of
            // onMarketBrowse. It must stay before the move below, which empties name.
            raise("onMarketReadOffer", action, amount, counter, itemId, name, price, state, timestamp, browse, tier);
            offers.emplace_back(action, amount, counter, itemId, price, state, timestamp, browse, tier);
            // The offer tuple has no name in it. One name is added per offer, even an empty one,
            // so names and offers match index by index.
            names.push_back(std::move(name));
        }
    }
    raise("onMarketBrowse", offers, names);
}
