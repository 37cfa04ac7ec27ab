// Cyclopedia character pages (0xDA, one page chosen by its info type) and the
// highscore page (0xB1; below 1310 the rule-violation lock). Each page is read whole
// into records before its one event; a page the client does not handle, an error
// code or a non-zero highscore status ends the message's layout there.
#include <string>
#include <tuple>
#include <vector>

#include "game/session/cyclopediacharacterdata.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/item.h"
#include "game/things/outfit.h"
#include "game/things/thingtype.h"
#include "game/things/thingtypemanager.h"
#include "script/luacallouts.h"
#include "script/luavaluecasts_character.h"
#include "script/luavaluecasts_game.h"

namespace {

using gamemessage::raise;
using gamemessage::feature;

// Puts the first value list, numbers 7 to 12, into the combat page. Without it parseCombatStats
// reads nothing for that list and raises it empty.
constexpr size_t FeatureCombatAbsorbValues = 76;
// Adds one field to each of two pages: a u32 in the general stats and a byte in the base
// information. Both are read only to keep the position right.
constexpr size_t FeatureExtendedCharacterInfo = 92;
// Matters only together with FeatureCombatAbsorbValues: it widens that list from four values to
// six.
constexpr size_t FeatureAllCombatAbsorbValues = 109;
// Puts the second value list of the combat page, numbered from 13, into the message.
constexpr size_t FeatureCombatElementList = 126;
constexpr size_t FeatureDefenceExtraValue = 130;
// Changes the width of the level percent in the general stats from one byte to two, so a wrong
// setting shifts each field after it.
constexpr size_t FeaturePreciseLevelPercent = 131;
constexpr size_t FeatureStoreSummaryFlag = 134;

constexpr uint16_t HighscoresVersion = 1310;
// From this version the second combat list has four values, 13 to 16, instead of three.
constexpr uint16_t FourthElementVersion = 1332;
// From this version the offence page has the two flat critical fields, seven perfect shot values
// instead of five, and a long block after the weapon accuracies.
constexpr uint16_t WideOffenceVersion = 1510;
constexpr uint16_t PierceVersion = 1521;

// The values are those of the page byte on the wire, so they must not be renumbered. 5 and 12 have
// no name and are turned away by parseCyclopediaCharacterInfo, which also uses MiscStats as its
// upper bound: a page added above 15 needs that check changed as well.
enum InfoType : uint8_t {
    BaseInformation = 0,
    GeneralStats = 1,
    CombatStats = 2,
    RecentDeaths = 3,
    RecentPvpKills = 4,
    ItemSummary = 6,
    Appearances = 7,
    StoreSummary = 8,
    Inspection = 9,
    Badges = 10,
    Titles = 11,
    OffenceStats = 13,
    DefenceStats = 14,
    MiscStats = 15,
};

bool atLeast(uint16_t version)
{
    // The bound is inclusive: a client of exactly the given version gets the newer layout.
    return g_game.getClientVersion() >= version;
}

std::vector<CharacterElementValue> readElementValues(const InputMessagePtr& msg, bool wideCount = false)
{
    std::vector<CharacterElementValue> values;
    // The count is one byte unless wideCount asks for two. The width must match the page, since a
    // wrong one would take part of the first entry as count or leave half the count behind.
    const uint16_t count = wideCount ? msg->getU16() : msg->getU8();
    for (uint16_t i = 0; i < count; ++i) {
        CharacterElementValue value;
        value.element = msg->getU8();
        value.value = msg->getDouble();
        values.push_back(value);
    }
    return values;
}

std::vector<CharacterSkillBonus> readSkillBonuses(const InputMessagePtr& msg)
{
    std::vector<CharacterSkillBonus> values;
    // A count of 0 gives an empty list and consumes just the count byte, so the caller can go on
    // with the next list directly.
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        CharacterSkillBonus value;
        value.skillId = msg->getU8();
        value.valueA = msg->getDouble();
        value.valueB = msg->getDouble();
        values.push_back(value);
    }
    return values;
}

std::vector<CharacterSpellAugment> readAugments(const InputMessagePtr& msg)
{
    std::vector<CharacterSpellAugment> values;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        CharacterSpellAugment value;
        // The field order is the wire order: a two-byte spell id, a one-byte type, then the value.
        // Each list read here has its own count in front.
        value.spellId = msg->getU16();
        value.type = msg->getU8();
        value.value = msg->getDouble();
        values.push_back(value);
    }
    return values;
}

std::vector<CharacterTimedEffect> readTimedEffects(const InputMessagePtr& msg)
{
    std::vector<CharacterTimedEffect> values;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        CharacterTimedEffect value;
        value.id = msg->getU16();
        // Two bytes stand between the id and the duration. They are not kept, but without these
        // reads the duration would start two bytes early.
        msg->getU8();
        msg->getU8();
        value.duration = msg->getU32();
        values.push_back(value);
    }
    return values;
}

// u8 n, then n × [u8 a, u16 b], each as [b, a].
std::vector<std::tuple<uint16_t, uint8_t>> readSwappedPairs(const InputMessagePtr& msg)
{
    std::vector<std::tuple<uint16_t, uint8_t>> values;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint8_t a = msg->getU8();
        const uint16_t b = msg->getU16();
        // The script side gets the 16-bit value first, although the byte comes first in the
        // message. Reading into two locals keeps the reads in wire order whatever order the tuple
        // has.
        values.emplace_back(b, a);
    }
    return values;
}

// Whether an item's type carries a tier byte: the type of an item made from the id,
// or for the stash the type slot itself (none when the slot is empty or outside).
bool hasTier(uint16_t id, bool stash)
{
    // The message does not say whether a tier byte follows an item id; the client's own item types
    // decide. A wrong answer here would move every later read of the page by one byte.
    const auto& types = g_things.getThingTypes(ThingCategoryItem);
    if (stash) {
        // The size test comes first, as it guards the two index accesses after it. An id equal to
        // the number of types is already outside.
        if (id >= types.size() || !types[id] || types[id]->isNull())
            return false;
        return types[id]->getClassification() > 0;
    }
    const ItemPtr item = Item::create(id);
    const ThingType* type = item->getThingType();
    return type && !type->isNull() && type->getClassification() > 0;
}

std::vector<CharacterSummaryItem> readSummaryItems(const InputMessagePtr& msg, bool stash)
{
    std::vector<CharacterSummaryItem> items;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        CharacterSummaryItem item;
        item.itemId = msg->getU16();
        // Without a tier byte the record keeps the tier it was created with, and the amount
        // follows the id directly.
        if (hasTier(item.itemId, stash))
            item.tier = msg->getU8();
        item.amount = msg->getU32();
        items.push_back(item);
    }
    return items;
}

void parseGeneralStats(const InputMessagePtr& msg)
{
    CharacterGeneralStats stats;
    stats.experience = msg->getU64();
    stats.level = msg->getU16();
    // With the precise feature the percent comes as hundredths in two bytes and is cut to a whole
    // number: 4567 gives 45. Otherwise the single byte is already the percent.
    stats.levelPercent = feature(FeaturePreciseLevelPercent) ? msg->getU16() / 100 : msg->getU8();
    stats.baseExpGain = msg->getU16();
    // Read and dropped: the value is not part of the record, but the field lies between two that
    // are.
    if (feature(FeatureExtendedCharacterInfo))
        msg->getU32();
    stats.lowLevelExpBonus = msg->getU16();
    stats.xpBoostPercent = msg->getU16();
    stats.staminaExpBonus = msg->getU16();
    stats.xpBoostBonusRemainingTime = msg->getU16();
    stats.canBuyXpBoost = msg->getU8();
    stats.health = msg->getU32();
    stats.maxHealth = msg->getU32();
    stats.mana = msg->getU32();
    stats.maxMana = msg->getU32();
    stats.soul = msg->getU8();
    stats.staminaMinutes = msg->getU16();
    stats.regenerationCondition = msg->getU16();
    stats.offlineTrainingTime = msg->getU16();
    stats.speed = msg->getU16();
    stats.baseSpeed = msg->getU16();
    stats.capacity = msg->getU32();
    stats.baseCapacity = msg->getU32();
    stats.freeCapacity = msg->getU32();
    // Two bytes between the capacities and the magic level that the record does not keep.
    msg->getU8();
    msg->getU8();
    stats.magicLevel = msg->getU16();
    stats.baseMagicLevel = msg->getU16();
    stats.loyaltyMagicLevel = msg->getU16();
    stats.magicLevelPercent = msg->getU16();
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> skills;
    // Seven skills without a count in the message, nine bytes each: one byte and four 16-bit
    // values. The byte and the third 16-bit value are dropped, so the seven are told apart in the
    // event only by their position.
    for (int i = 0; i < 7; ++i) {
        msg->getU8();
        const uint16_t first = msg->getU16();
        const uint16_t second = msg->getU16();
        msg->getU16();
        const uint16_t third = msg->getU16();
        // The last value is sent as hundredths and cut to a whole number: 7550 becomes 75.
        skills.emplace_back(first, second, third / 100);
    }
    const auto extra = readSwappedPairs(msg);
    raise("onParseCyclopediaCharacterGeneralStats", stats, skills, extra);
}

void parseCombatStats(const InputMessagePtr& msg)
{
    using Pair = std::tuple<uint16_t, uint16_t>;
    std::vector<Pair> listA;
    if (feature(FeatureCombatAbsorbValues)) {
        const bool all = feature(FeatureAllCombatAbsorbValues);
        // The number j is not in the message; it is given to each value by its position, so that
        // scripts can tell which one it is.
        for (uint16_t j = 7; j <= 12; ++j) {
            // Without the wider feature the message has no values for 10 and 12. The skip comes
            // before the reads, so nothing is consumed for them: the list is then 7, 8, 9, 11 and
            // takes 16 bytes instead of 24.
            if (!all && (j == 10 || j == 12))
                continue;
            const uint16_t value = msg->getU16();
            // The second half of each pair is read and dropped; only the first goes to the event.
            msg->getU16();
            listA.emplace_back(j, value);
        }
    }
    std::vector<Pair> listB;
    if (feature(FeatureCombatElementList)) {
        const uint16_t last = atLeast(FourthElementVersion) ? 16 : 15;
        // Numbering goes on where the first list ends, so the two lists never share a number.
        for (uint16_t j = 13; j <= last; ++j) {
            const uint16_t value = msg->getU16();
            msg->getU16();
            listB.emplace_back(j, value);
        }
    }
    // Three 16-bit fields that no list keeps. The five values after them are kept, so the border
    // between the two loops matters.
    for (int i = 0; i < 3; ++i)
        msg->getU16();
    std::vector<uint16_t> listC;
    for (int i = 0; i < 5; ++i)
        listC.push_back(msg->getU16());
    CharacterCombatStats stats;
    // Unkept fields stand on both sides of the blessings byte: two bytes before it and one after.
    msg->getU16();
    stats.haveBlessings = msg->getU8();
    msg->getU8();
    stats.weaponMaxHitChance = msg->getU16();
    stats.weaponElement = msg->getU8();
    stats.weaponElementDamage = msg->getU8();
    stats.weaponElementType = msg->getU8();
    stats.armor = msg->getU16();
    stats.defense = msg->getU16();
    const double value = msg->getDouble();
    const auto listD = readSwappedPairs(msg);
    std::vector<Pair> listE;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const uint16_t first = msg->getU16();
        const uint16_t second = msg->getU16();
        listE.emplace_back(first, second);
    }
    // The argument order is not the read order: stats and the single double come first, then the
    // five lists. Lists A and B are still passed when their features are off, as empty lists, so
    // the later arguments keep their places.
    raise("onParseCyclopediaCharacterCombatStats", stats, value, listA, listB, listC, listD, listE);
}

void parseRecentDeaths(const InputMessagePtr& msg)
{
    // Two 16-bit fields come before the entry count. They are not used, but the count is the third
    // field and not the first.
    msg->getU16();
    msg->getU16();
    std::vector<CharacterRecentDeath> deaths;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        CharacterRecentDeath death;
        death.timestamp = msg->getU32();
        death.cause = msg->getString();
        deaths.push_back(std::move(death));
    }
    raise("onCyclopediaCharacterRecentDeaths", deaths);
}

void parseRecentKills(const InputMessagePtr& msg)
{
    // Same head as the deaths page: two unused 16-bit fields, then the count. Each entry here has
    // a status byte after its text.
    msg->getU16();
    msg->getU16();
    std::vector<CharacterRecentKill> kills;
    const uint16_t count = msg->getU16();
    for (uint16_t i = 0; i < count; ++i) {
        CharacterRecentKill kill;
        kill.timestamp = msg->getU32();
        kill.description = msg->getString();
        kill.status = msg->getU8();
        kills.push_back(std::move(kill));
    }
    raise("onCyclopediaCharacterRecentKills", kills);
}

void parseItemSummary(const InputMessagePtr& msg)
{
    CharacterItemSummary summary;
    // Five lists of one layout, told apart only by their order in the message. The stash alone
    // decides about the tier byte from the type slot, so its flag must stay with the third read.
    summary.inventory = readSummaryItems(msg, false);
    summary.store = readSummaryItems(msg, false);
    summary.stash = readSummaryItems(msg, true);
    summary.depot = readSummaryItems(msg, false);
    summary.inbox = readSummaryItems(msg, false);
    raise("onUpdateCyclopediaCharacterItemSummary", summary);
}

void parseAppearances(const InputMessagePtr& msg)
{
    CharacterAppearanceColors colors;
    std::vector<CharacterAppearanceOutfit> outfits;
    const uint16_t outfitCount = msg->getU16();
    for (uint16_t i = 0; i < outfitCount; ++i) {
        CharacterAppearanceOutfit outfit;
        outfit.lookType = msg->getU16();
        outfit.name = msg->getString();
        outfit.addons = msg->getU8();
        outfit.type = msg->getU8();
        outfit.isCurrent = msg->getU32();
        outfits.push_back(std::move(outfit));
    }
    // The four outfit colours follow the whole list once, not each outfit, and are sent only when
    // the list has entries. Reading them after an empty list would eat the mount count.
    if (outfitCount != 0) {
        colors.lookHead = msg->getU8();
        colors.lookBody = msg->getU8();
        colors.lookLegs = msg->getU8();
        colors.lookFeet = msg->getU8();
    }
    std::vector<CharacterAppearanceMount> mounts;
    const uint16_t mountCount = msg->getU16();
    for (uint16_t i = 0; i < mountCount; ++i) {
        CharacterAppearanceMount mount;
        mount.mountId = msg->getU16();
        mount.name = msg->getString();
        mount.type = msg->getU8();
        mount.isCurrent = msg->getU32();
        mounts.push_back(std::move(mount));
    }
    // Same rule as for the outfits: with no mounts the familiar count follows at once and the
    // mount colours keep their initial values. Familiars have no colours at all.
    if (mountCount != 0) {
        colors.lookMountHead = msg->getU8();
        colors.lookMountBody = msg->getU8();
        colors.lookMountLegs = msg->getU8();
        colors.lookMountFeet = msg->getU8();
    }
    std::vector<CharacterAppearanceFamiliar> familiars;
    const uint16_t familiarCount = msg->getU16();
    for (uint16_t i = 0; i < familiarCount; ++i) {
        CharacterAppearanceFamiliar familiar;
        familiar.lookType = msg->getU16();
        familiar.name = msg->getString();
        familiar.type = msg->getU8();
        familiar.isCurrent = msg->getU32();
        familiars.push_back(std::move(familiar));
    }
    raise("onParseCyclopediaCharacterAppearances", colors, outfits, mounts, familiars);
}

void parseStoreSummary(const InputMessagePtr& msg)
{
    const uint32_t arg1 = msg->getU32();
    const uint32_t arg2 = msg->getU32();
    std::vector<std::tuple<uint8_t, std::string>> arg3;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The text precedes the byte in the message, while the tuple holds the byte first. The two
        // reads are separate statements so that the wire order holds.
        std::string s = msg->getString();
        const uint8_t a = msg->getU8();
        arg3.emplace_back(a, std::move(s));
    }
    const uint8_t arg4 = msg->getU8();
    const uint8_t arg5 = msg->getU8();
    // Without the feature the byte is not in the message, so nothing is read and the script gets
    // false in this place.
    const bool arg6 = feature(FeatureStoreSummaryFlag) ? msg->getU8() != 0 : false;
    const uint8_t arg7 = msg->getU8();
    const bool arg8 = msg->getU8() != 0;
    const uint8_t arg9 = msg->getU8();
    std::vector<uint16_t> arg10;
    const uint8_t houses = msg->getU8();
    // Each house is sent as one byte, an offset from 1000: 5 becomes 1005. The highest result is
    // 1255, so the cast to 16 bits loses nothing.
    for (int i = 0; i < houses; ++i)
        arg10.push_back(static_cast<uint16_t>(msg->getU8() + 1000));
    // A block with its own length byte, passed over as a whole: a length of 3 skips three bytes
    // and 0 skips none. checkRead is given the length before the position is moved.
    const uint8_t skipped = msg->getU8();
    msg->checkRead(skipped);
    msg->skipBytes(skipped);
    std::vector<std::tuple<uint8_t, std::string, uint16_t>> arg11;
    const uint16_t items = msg->getU16();
    for (uint16_t i = 0; i < items; ++i) {
        const uint16_t id = msg->getU16();
        std::string s = msg->getString();
        const uint8_t a = msg->getU8();
        // The tuple turns the wire order round: id, text and byte are read, and byte, text and id
        // are handed on.
        arg11.emplace_back(a, std::move(s), id);
    }
    raise("onParseCyclopediaStoreSummary", arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10, arg11);
}

void parseBadges(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint8_t b = msg->getU8();
    const uint8_t c = msg->getU8();
    const std::string s = msg->getString();
    std::vector<std::tuple<std::string, uint32_t>> badges;
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The id is read into a local first. With both reads as arguments of one call the language
        // would not fix which runs first, and the id and the text could be read the wrong way
        // round.
        const uint32_t id = msg->getU32();
        badges.emplace_back(msg->getString(), id);
    }
    raise("onParseCyclopediaCharacterBadges", a, b, c, s, badges);
}

// Walks over the titles page and raises no event. The reads still matter, as they leave the
// position behind the page for whatever follows in the message.
void skipTitles(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        msg->getString();
        msg->getString();
        msg->getU8();
        msg->getU8();
    }
}

void parseOffenceStats(const InputMessagePtr& msg)
{
    const bool wide = atLeast(WideOffenceVersion);
    CharacterOffenceStats s;
    s.critChanceTotal = msg->getDouble();
    s.critChanceEquipment = msg->getDouble();
    // The flat share sits in the middle of the critical values, after the equipment one, and so
    // cannot be moved into the wide block further down. The damage values repeat the pattern.
    if (wide)
        s.critChanceFlat = msg->getDouble();
    s.critChanceImbuement = msg->getDouble();
    s.critChanceWheel = msg->getDouble();
    s.critChanceConcoction = msg->getDouble();
    s.critDamageTotal = msg->getDouble();
    s.critDamageEquipment = msg->getDouble();
    if (wide)
        s.critDamageFlat = msg->getDouble();
    s.critDamageImbuement = msg->getDouble();
    s.critDamageWheel = msg->getDouble();
    s.critDamageConcoction = msg->getDouble();
    // The order of the pointers is the order of the fields in the message. Adding, removing or
    // moving one changes which value lands in which field for the rest of the list.
    for (double* field : {&s.lifeLeechTotal, &s.lifeLeechEquipment, &s.lifeLeechImbuement, &s.lifeLeechWheel,
                          &s.lifeLeechEventBonus, &s.manaLeechTotal, &s.manaLeechEquipment, &s.manaLeechImbuement,
                          &s.manaLeechWheel, &s.manaLeechEventBonus, &s.onslaught, &s.onslaughtBase,
                          &s.onslaughtBonus, &s.onslaughtEventBonus, &s.cleavePercent})
        *field = msg->getDouble();
    // The number of values is not sent; it follows from the version, seven for the wide layout and
    // five before it.
    for (int i = 0, n = wide ? 7 : 5; i < n; ++i)
        s.perfectShotDamage.push_back(msg->getU16());
    // Same scheme as the doubles above, for six 16-bit fields in wire order.
    for (uint16_t* field : {&s.flatDamage, &s.flatDamageBase, &s.flatDamageWheel, &s.weaponAttack,
                            &s.weaponFlatModifier, &s.weaponDamage})
        *field = msg->getU16();
    s.weaponSkillType = msg->getU8();
    s.weaponSkillLevel = msg->getU16();
    s.weaponSkillModifier = msg->getU16();
    s.weaponElement = msg->getU8();
    s.weaponElementDamage = msg->getDouble();
    s.weaponElementType = msg->getU8();
    const uint8_t accuracies = msg->getU8();
    for (int i = 0; i < accuracies; ++i) {
        CharacterWeaponAccuracy accuracy;
        accuracy.range = msg->getU8();
        accuracy.chance = msg->getDouble();
        s.weaponAccuracy.push_back(accuracy);
    }
    // Older clients have nothing between the accuracies and the end of the page, so these fields
    // of the record keep their initial state and the event still gets the full record.
    if (wide) {
        s.damagePowerfulFoes = msg->getDouble();
        // This count has two bytes, unlike the accuracies before it and the element and skill
        // lists after it, which have one.
        const uint16_t targets = msg->getU16();
        for (uint16_t i = 0; i < targets; ++i) {
            CharacterTargetDamage target;
            target.name = msg->getString();
            target.value = msg->getDouble();
            s.damageSpecificTargets.push_back(std::move(target));
        }
        s.damageElements = readElementValues(msg);
        s.offensiveRuneDamage = msg->getDouble();
        s.autoAttackDamage = msg->getDouble();
        s.critDamageElements = readElementValues(msg);
        s.critDamageOffensiveRunes = msg->getDouble();
        s.critDamageAutoAttack = msg->getDouble();
        s.lifeGainHit = msg->getU16();
        s.manaGainHit = msg->getU16();
        s.lifeGainKill = msg->getU16();
        s.manaGainKill = msg->getU16();
        s.extraDamageSkills = readSkillBonuses(msg);
        s.extraDamageSpells = readSkillBonuses(msg);
        s.extraHealingSpells = readSkillBonuses(msg);
    }
    // A separate test, but 1521 lies above 1510, so a client that reads this block has read the
    // wide one too. The fields are the last of the page.
    if (atLeast(PierceVersion)) {
        s.damageHighHp = msg->getDouble();
        s.damageLowHp = msg->getDouble();
        s.armorPenetration = msg->getDouble();
        s.elementalPierce = readElementValues(msg);
    }
    raise("onCyclopediaCharacterOffenceStats", s);
}

void parseDefenceStats(const InputMessagePtr& msg)
{
    CharacterDefenceStats s;
    s.dodgeTotal = msg->getDouble();
    s.dodgeBase = msg->getDouble();
    s.dodgeBonus = msg->getDouble();
    // A double between the bonus and the wheel share that the record does not keep. The
    // miscellaneous page has no such gap in its dodge values.
    msg->getDouble();
    s.dodgeWheel = msg->getDouble();
    s.magicShieldCapacity = msg->getU32();
    s.magicShieldCapacityFlat = msg->getU16();
    s.magicShieldCapacityPercent = msg->getDouble();
    s.reflectPhysical = msg->getU16();
    s.armor = msg->getU16();
    // One more 16-bit value between armour and defence, present only with the feature and not
    // kept.
    if (feature(FeatureDefenceExtraValue))
        msg->getU16();
    s.defense = msg->getU16();
    s.defenseEquipment = msg->getU16();
    s.defenseSkillType = msg->getU8();
    s.shieldingSkill = msg->getU16();
    s.defenseWheel = msg->getU16();
    msg->getU16();
    for (double* field : {&s.mitigation, &s.mitigationBase, &s.mitigationEquipment, &s.mitigationShield,
                          &s.mitigationWheel, &s.mitigationCombatTactics})
        *field = msg->getDouble();
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // Only an entry that starts with 4 has an element and a value after it. Any other entry is
        // taken as that one byte, so a count of 2 with lead bytes 1 and 4 gives one resistance.
        if (msg->getU8() != 4)
            continue;
        CharacterElementValue resistance;
        resistance.element = msg->getU8();
        resistance.value = msg->getDouble();
        s.resistances.push_back(resistance);
    }
    raise("onCyclopediaCharacterDefenceStats", s);
}

void parseMiscStats(const InputMessagePtr& msg)
{
    CharacterMiscStats s;
    s.momentumTotal = msg->getDouble();
    s.momentumBase = msg->getDouble();
    s.momentumBonus = msg->getDouble();
    s.momentumWheel = msg->getDouble();
    // The unkept double comes after the wheel share here, whereas on the defence page it comes
    // before it.
    msg->getDouble();
    for (double* field : {&s.dodgeTotal, &s.dodgeBase, &s.dodgeBonus, &s.dodgeWheel, &s.damageReflectionTotal,
                          &s.damageReflectionBase, &s.damageReflectionBonus})
        *field = msg->getDouble();
    s.haveBlesses = msg->getU8();
    s.totalBlesses = msg->getU8();
    // Two lists of timed effects and then three of augments, each with its own count. Lists of one
    // kind have the same layout, so swapping two of them would read without error and fill the
    // wrong fields.
    s.concoctions = readTimedEffects(msg);
    s.activeFoods = readTimedEffects(msg);
    s.weaponProficiencyAugments = readAugments(msg);
    s.wheelAugments = readAugments(msg);
    s.equippedAugments = readAugments(msg);
    raise("onCyclopediaCharacterMiscStats", s);
}

} // namespace

void ProtocolGame::parseCyclopediaCharacterInfo(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    const uint8_t errorCode = msg->getU8();
    // An error code or a page the client does not show ends the message's layout.
    if (errorCode != 0 || type == 5 || type == 12 || type > MiscStats)
        return;
    switch (type) {
    // The base information is read through but not kept, and no event is raised for it. getOutfit
    // is called for the bytes it takes, and its result is ignored.
    case BaseInformation:
        msg->getString();
        msg->getString();
        msg->getU16();
        getOutfit(msg, false);
        msg->getU8();
        if (feature(FeatureExtendedCharacterInfo))
            msg->getU8();
        msg->getString();
        break;
    case GeneralStats:
        parseGeneralStats(msg);
        break;
    case CombatStats:
        parseCombatStats(msg);
        break;
    case RecentDeaths:
        parseRecentDeaths(msg);
        break;
    case RecentPvpKills:
        parseRecentKills(msg);
        break;
    case ItemSummary:
        parseItemSummary(msg);
        break;
    case Appearances:
        parseAppearances(msg);
        break;
    case StoreSummary:
        parseStoreSummary(msg);
        break;
    case Inspection: {
        const uint8_t count = msg->getU8();
        // The count is read here and passed on, since getCharacterInspection takes it as an
        // argument. The creature id is then set to 0 before the record goes to g_game, the one
        // page that is not handed over through raise.
        CharacterInspection inspection = getCharacterInspection(msg, count);
        inspection.creatureId = 0;
        g_game.processCyclopediaCharacterInspection(inspection);
        break;
    }
    case Badges:
        parseBadges(msg);
        break;
    case Titles:
        skipTitles(msg);
        break;
    case OffenceStats:
        parseOffenceStats(msg);
        break;
    case DefenceStats:
        parseDefenceStats(msg);
        break;
    case MiscStats:
        parseMiscStats(msg);
        break;
    // Not reached as long as the check above returns for 5, 12 and values above 15, because each
    // remaining value has its own case.
    default:
        break;
    }
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&)
{
    // The message has no body to read, so the parameter is unnamed and the event has no arguments.
    raise("onRuleViolationLock");
}

void ProtocolGame::parseHighscores(const InputMessagePtr& msg)
{
    // A non-zero status ends the message's layout.
    if (msg->getU8() != 0)
        return;
    msg->getU8();
    const std::string arg1 = msg->getString();
    const std::string arg2 = msg->getString();
    const uint8_t arg3 = msg->getU8();
    const uint8_t arg4 = msg->getU8();
    const uint8_t worlds = msg->getU8();
    // The first world entry, an id and a name, is read apart from the loop and not passed to
    // scripts. It is read even when the count is 0.
    msg->getU32();
    msg->getString();
    std::vector<std::tuple<std::string, uint32_t>> arg5;
    // Starts at 1 because one entry has been taken already: a count of 4 gives three worlds in the
    // list, and 0 or 1 gives none.
    for (int i = 1; i < worlds; ++i) {
        const uint32_t id = msg->getU32();
        arg5.emplace_back(msg->getString(), id);
    }
    // Four bytes between the worlds and the categories that are not passed on.
    msg->getU32();
    std::vector<std::tuple<std::string, uint8_t>> arg6;
    const uint8_t categories = msg->getU8();
    for (int i = 0; i < categories; ++i) {
        const uint8_t id = msg->getU8();
        // As with the worlds, the id is read in its own statement first, because it precedes the
        // name in the message but follows it in the tuple.
        arg6.emplace_back(msg->getString(), id);
    }
    msg->getU8();
    const uint16_t arg7 = msg->getU16();
    const uint16_t arg8 = msg->getU16();
    using Entry = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;
    std::vector<Entry> arg9;
    const uint8_t entries = msg->getU8();
    for (int i = 0; i < entries; ++i) {
        // The tuple is filled one field per statement, which fixes the order of the eight reads.
        // As arguments of a single function call they could run in any order.
        Entry entry;
        std::get<0>(entry) = msg->getU32();
        std::get<1>(entry) = msg->getString();
        std::get<2>(entry) = msg->getString();
        std::get<3>(entry) = msg->getU8();
        std::get<4>(entry) = msg->getString();
        std::get<5>(entry) = msg->getU16();
        std::get<6>(entry) = msg->getU8();
        std::get<7>(entry) = msg->getU64();
        arg9.push_back(std::move(entry));
    }
    // Three bytes that are not passed on stand between the entries and the last value of the page.
    msg->getU8();
    msg->getU8();
    msg->getU8();
    const uint32_t arg10 = msg->getU32();
    // Raised once, after the last field. Scripts receive the ten values by position, so a new one
    // belongs at the end if existing handlers are to keep working.
    raise("onProcessHighscores", arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, arg10);
}
