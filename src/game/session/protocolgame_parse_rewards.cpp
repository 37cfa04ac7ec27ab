// Daily reward messages: the collection state (0xDE), the reward wall (0xE2), the
// reward table of all days (0xE4) and the reward history (0xE5).
#include <string>
#include <tuple>
#include <vector>

#include "game/session/dailyrewarddata.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_rewards.h"

namespace {

using gamemessage::raise;

// Turns daily reward messages into records for the script layer. The handlers share no state but
// the read position of the message, so the order of the reads is the wire format itself.
// readReward decodes one reward and runs twice per day for parseDailyReward, free before premium,
// which keeps both lists equally long and indexed by day. The handlers raise their script event as
// the last step, after the fields have been read.
DailyReward readReward(const InputMessagePtr& msg)
{
    DailyReward reward;
    reward.redeemMode = msg->getU8();
    // Mode 1 is a list to choose from, mode 2 a fixed bundle. Another mode takes no further bytes
    // and leaves both lists empty.
    if (reward.redeemMode == 1) {
        reward.itemsToSelect = msg->getU8();
        const uint8_t count = msg->getU8();
        for (uint8_t i = 0; i < count; ++i) {
            DailyRewardChoice choice;
            choice.itemId = msg->getU16();
            choice.name = msg->getString();
            choice.weight = msg->getU32();
            reward.selectableItems.push_back(std::move(choice));
        }
    } else if (reward.redeemMode == 2) {
        const uint8_t count = msg->getU8();
        for (uint8_t i = 0; i < count; ++i) {
            DailyRewardBundleItem item;
            item.bundleType = msg->getU8();
            switch (item.bundleType) {
                case 1:
                    item.itemId = msg->getU16();
                    item.name = msg->getString();
                    item.count = msg->getU8();
                    break;
                case 2:
                    // Type 2 sends no name or item id, so the name is filled in here; type 3
                    // likewise gets its name here, but sends an id and no count.
                    item.name = "Prey Wildcards";
                    item.count = msg->getU8();
                    break;
                case 3:
                    item.name = "XP Boost";
                    item.itemId = msg->getU16();
                    break;
                default:
                    // A bundle of an unknown type carries nothing: no item, no count.
                    break;
            }
            reward.bundleItems.push_back(std::move(item));
        }
    }
    return reward;
}

} // namespace

void ProtocolGame::parseDailyRewardCollectionState(const InputMessagePtr& msg)
{
    raise("onDailyRewardCollectionState", msg->getU8());
}

void ProtocolGame::parseOpenRewardWall(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint32_t b = msg->getU32();
    const uint8_t c = msg->getU8();
    const uint8_t d = msg->getU8();
    std::string text;
    uint16_t e = 0;
    uint32_t f = 0;
    uint8_t h = 0;
    // A nonzero d selects the layout with a text and an optional e; zero selects h, f, e. What a
    // layout lacks stays empty or zero: d = 1 with a following 0 byte gives e = f = h = 0.
    if (d != 0) {
        text = msg->getString();
        if (msg->getU8() != 0)
            e = msg->getU16();
    } else {
        h = msg->getU8();
        f = msg->getU32();
        e = msg->getU16();
    }
    const uint16_t g = msg->getU16();
    // The script gets the same nine values for both layouts; h is passed last although it is read
    // before f and e.
    raise("onOpenRewardWall", a, b, c, d, text, e, f, g, h);
}

void ProtocolGame::parseDailyReward(const InputMessagePtr& msg)
{
    DailyRewardData data;
    data.days = msg->getU8();
    for (uint8_t day = 0; day < data.days; ++day) {
        data.freeRewards.push_back(readReward(msg));
        data.premiumRewards.push_back(readReward(msg));
    }
    const uint8_t bonuses = msg->getU8();
    for (uint8_t i = 0; i < bonuses; ++i) {
        DailyRewardBonus bonus;
        bonus.name = msg->getString();
        bonus.id = msg->getU8();
        data.bonuses.push_back(std::move(bonus));
    }
    data.maxUnlockableDragons = msg->getU8();
    raise("onDailyReward", data);
}

void ProtocolGame::parseRewardHistory(const InputMessagePtr& msg)
{
    std::vector<std::tuple<uint32_t, bool, std::string, uint16_t>> entries;
    const uint8_t count = msg->getU8();
    for (uint8_t i = 0; i < count; ++i) {
        const uint32_t time = msg->getU32();
        const bool flag = msg->getU8() != 0;
        std::string text = msg->getString();
        const uint16_t value = msg->getU16();
        // The fields are read into locals first because C++ does not fix the order in which call
        // arguments are evaluated.
        entries.emplace_back(time, flag, std::move(text), value);
    }
    raise("onRewardHistory", entries);
}
