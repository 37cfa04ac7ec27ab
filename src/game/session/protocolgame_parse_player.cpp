// Player messages: statistics, skills and combat values, player info and states,
// cooldowns, fight modes, blessings and the bless dialog, unjustified points, open
// PvP situations, virtues, the resting area, passive data and the outfit window.
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/logger.h"
#include "game/session/blessdata.h"
#include "game/session/game.h"
#include "game/session/protocolgame.h"
#include "game/session/protocolgame_helpers.h"
#include "game/things/localplayer.h"
#include "game/things/outfit.h"
#include "script/luacallouts.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "script/luavaluecasts_records.h"
#include "script/luavaluecasts_rewards.h"

namespace {

using gamemessage::raise;
using gamemessage::feature;

// Feature numbers handed to feature() by the parsers below. Most of them decide whether a field is
// in a message or how wide it is. The fields carry no tags, so a wrong number here raises no error
// where it is used; it shifts the reads that follow in the same message.
constexpr size_t FeatureDoubleFreeCapacity = 6;
constexpr size_t FeatureDoubleExperience = 7;
constexpr size_t FeatureTotalCapacity = 8;
constexpr size_t FeatureSkillsBase = 9;
constexpr size_t FeatureRegenerationTime = 10;
constexpr size_t FeatureMounts = 12;
constexpr size_t FeatureOfflineTrainingTime = 20;
constexpr size_t FeatureDoubleHealth = 28;
constexpr size_t FeatureDoubleSkills = 29;
constexpr size_t FeatureAttackSequence = 32;
constexpr size_t FeatureLooktypeU16 = 42;
constexpr size_t FeaturePlayerStamina = 43;
constexpr size_t FeaturePlayerStateU16 = 48;
constexpr size_t FeatureNewOutfitProtocol = 49;
constexpr size_t FeaturePvpMode = 50;
constexpr size_t FeatureBaseSkillU16 = 53;
constexpr size_t FeaturePremiumExpiration = 57;
constexpr size_t FeatureExperienceBonus = 66;
constexpr size_t FeatureUnjustifiedPoints = 68;
constexpr size_t FeatureAdditionalSkills = 76;
constexpr size_t FeatureDoubleLevel = 78;
constexpr size_t FeatureSoul = 79;
constexpr size_t FeatureVocationByte = 82;
constexpr size_t FeatureSpellsU16 = 91;
constexpr size_t FeatureSkillsExtraByte = 94;
constexpr size_t FeatureStateExtraByte = 108;
constexpr size_t FeatureLeechSkills = 109;
constexpr size_t FeatureOutfitDecorations = 118;
constexpr size_t FeatureFamiliars = 123;
constexpr size_t FeatureForgeSkills = 126;
constexpr size_t FeatureCombatValues = 127;
constexpr size_t FeatureDefenseThird = 130;
constexpr size_t FeatureLevelPercentU16 = 131;
constexpr size_t FeatureNoFightModeByte = 136;
// From this version the creature speed message carries the base speed too.
constexpr uint16_t FirstCreatureBaseSpeedVersion = 1059;

// The width follows FeatureDoubleHealth: four bytes with it, else two, widened to 32 bits. Health,
// mana and the mana shield in parsePlayerStats all come through here, so one feature widens them
// together.
uint32_t readHealthLike(const InputMessagePtr& msg)
{
    return feature(FeatureDoubleHealth) ? msg->getU32() : msg->getU16();
}

// Stores a changed value and raises the player's event with (new, old).
template<typename T, typename Get, typename Set>
void setWithEvent(const LocalPlayerPtr& player, std::string_view field, T value, Get get, Set set)
{
    // The cast brings the getter's result to T, which the callers name explicitly, so the
    // comparison and both event arguments share one type.
    const T old = static_cast<T>(((*player).*get)());
    if (old == value)
        return;
    ((*player).*set)(value);
    // The setter has already run, so a handler that asks the player for the value gets the new
    // one; the previous one reaches it only as the last argument.
    player->callLuaField(field, value, old);
}

} // namespace

// The second byte selects the layout: kind 0 carries nine more bytes and raises the event, kind 1
// carries two that are only consumed, and another kind ends after the kind byte.
void ProtocolGame::parsePassiveData(const InputMessagePtr& msg)
{
    msg->getU8();
    const uint8_t kind = msg->getU8();
    if (kind == 0) {
        const uint32_t a = msg->getU32();
        const uint32_t b = msg->getU32();
        const bool c = msg->getU8() != 0;
        raise("onPassiveData", a, b, c);
    } else if (kind == 1) {
        msg->getU8();
        msg->getU8();
    }
}

// Collects two counted lists and the single bytes between them in one record, and raises the event
// once after the last read, so scripts do not see a half-filled dialog.
void ProtocolGame::parseBlessDialog(const InputMessagePtr& msg)
{
    BlessDialogData data;
    data.totalBless = msg->getU8();
    // An entry takes four bytes, so a count of 5 consumes 20. A count of 0 leaves the list empty
    // and reading goes on with the premium byte.
    for (int i = 0; i < data.totalBless; ++i) {
        BlessEntry entry;
        entry.blessBitwise = msg->getU16();
        entry.playerBlessCount = msg->getU8();
        entry.store = msg->getU8();
        data.blesses.push_back(entry);
    }
    // Nine single bytes follow one another here. The order of the assignments is the order in the
    // message, so they cannot be rearranged to suit the record.
    data.premium = msg->getU8();
    data.promotion = msg->getU8();
    data.pvpMinXpLoss = msg->getU8();
    data.pvpMaxXpLoss = msg->getU8();
    data.pveExpLoss = msg->getU8();
    data.equipPvpLoss = msg->getU8();
    data.equipPveLoss = msg->getU8();
    data.skull = msg->getU8();
    data.aol = msg->getU8();
    const uint8_t logs = msg->getU8();
    for (int i = 0; i < logs; ++i) {
        BlessLogEntry log;
        log.timestamp = msg->getU32();
        log.colorMessage = msg->getU8();
        log.historyMessage = msg->getString();
        data.logs.push_back(std::move(log));
    }
    raise("onUpdateBlessDialog", data);
}

// Raises one event when the blessings or the status differ from what the player holds. Both fields
// are read before the player is looked up, so the message is consumed even when there is none.
void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    // Clients below 1200 get no status byte; 0 takes its place in the comparison, the setter and
    // the event.
    const uint8_t status = g_game.getClientVersion() >= 1200 ? msg->getU8() : 0;
    const LocalPlayerPtr player = getParsingLocalPlayer();
    // Both values must match for the message to be ignored. If only the status changed, the event
    // still goes out, with the same number as new and old blessings.
    if (!player || (player->getBlessings() == blessings && player->getBlessingStatus() == status))
        return;
    // Taken before the setter overwrites it. The event passes the old blessings but only the new
    // status.
    const uint16_t old = player->getBlessings();
    player->setBlessings(blessings, status);
    player->callLuaField("onBlessingsChange", blessings, old, status);
}

void ProtocolGame::parseSkippedByteList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // The count comes from the message itself, so it goes through checkRead before the read
    // position moves by that amount.
    msg->checkRead(count);
    msg->skipBytes(count);
    // The trailing byte belongs to versions up to and including 1096; from 1097 on the list ends
    // the message.
    if (g_game.getClientVersion() <= 1096)
        msg->getU8();
}

// Reads the whole layout into locals first, then compares premium, vocation and spells one by one
// with the player and raises a separate event for each that changed.
void ProtocolGame::parsePlayerInfo(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (feature(FeaturePremiumExpiration))
        msg->getU32();
    const uint8_t vocation = msg->getU8();
    if (feature(FeatureVocationByte))
        msg->getU8();
    // The count is two bytes wide in both layouts; only the entries change width. Three spells
    // take six bytes with FeatureSpellsU16 and three without it.
    const uint16_t count = msg->getU16();
    std::vector<uint16_t> spells;
    for (int i = 0; i < count; ++i)
        spells.push_back(feature(FeatureSpellsU16) ? msg->getU16() : msg->getU8());
    if (g_game.getClientVersion() >= 1281)
        msg->getU8();

    // Looked up only after the last read: returning earlier would leave bytes behind to be taken
    // for the next message.
    const LocalPlayerPtr player = getParsingLocalPlayer();
    if (!player)
        return;
    // This event passes just the new value, not the (new, old) pair of setWithEvent, which is why
    // the comparison is written out here.
    if (player->isPremium() != premium) {
        player->setPremium(premium);
        player->callLuaField("onPremiumChange", premium);
    }
    setWithEvent<uint8_t>(player, "onVocationChange", vocation, &LocalPlayer::getVocation,
                          &LocalPlayer::setVocation);
    // Vectors compare element by element, so the same spells in another order count as a change.
    if (player->getSpells() != spells) {
        // A copy, since the event needs the former list after setSpells has replaced it.
        const std::vector<uint16_t> old = player->getSpells();
        player->setSpells(spells);
        player->callLuaField("onSpellsChange", spells, old);
    }
}

// Reads a layout that depends on version and features, and writes most values to the player only
// at the end. Experience rates, magic level and store boost are stored while reading, each behind
// its own check for a player, because the reads must go on without one.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const LocalPlayerPtr player = getParsingLocalPlayer();

    const uint32_t health = readHealthLike(msg);
    const uint32_t maxHealth = readHealthLike(msg);
    uint32_t freeCapacity = feature(FeatureDoubleFreeCapacity) ? msg->getU32() : msg->getU16();
    // Above version 772 the number is divided by 100 with the remainder dropped: 40050 becomes
    // 400. Up to 772 it is used as it comes.
    if (version > 772)
        freeCapacity /= 100;
    // A field this message leaves out counts as 0, unless another message of the
    // version carries it: then the value that message set stays.
    std::optional<uint32_t> totalCapacity;
    // The optional stays empty when the first branch is not taken and either later feature is on.
    // In those cases parsePlayerSkills stores the total capacity, and writing 0 here would wipe it
    // out.
    if (version < 1281 && feature(FeatureTotalCapacity))
        totalCapacity = static_cast<uint32_t>(static_cast<float>(msg->getU32()) * 0.01f);
    else if (!feature(FeatureForgeSkills) && !feature(FeatureCombatValues))
        totalCapacity = 0;
    const uint64_t experience = feature(FeatureDoubleExperience) ? msg->getU64() : msg->getU32();
    const uint16_t level = feature(FeatureDoubleLevel) ? msg->getU16() : msg->getU8();
    const uint16_t levelPercent = feature(FeatureLevelPercentU16) ? msg->getU16() : msg->getU8();
    if (feature(FeatureExperienceBonus)) {
        // Up to 1096 the message has a single floating-point rate, stored under type 0 as a
        // percentage: 1.5 becomes 150. Later versions send separate 16-bit values by type.
        if (version <= 1096) {
            const double rate = msg->getDouble();
            if (player)
                player->setExperienceRate(0, static_cast<uint16_t>(rate * 100));
        } else {
            // Consumes its two bytes even without a player. The calls below must stay in message
            // order, since the type is given by the caller and is not in the message.
            const auto rate = [&](uint8_t type) {
                const uint16_t value = msg->getU16();
                if (player)
                    player->setExperienceRate(type, value);
            };
            rate(0);
            // From 1281 on the value for type 1 is absent, so whatever rate the player holds for
            // that type stays as it was.
            if (version < 1281)
                rate(1);
            rate(2);
            rate(3);
            rate(4);
        }
    }
    const uint32_t mana = readHealthLike(msg);
    const uint32_t maxMana = readHealthLike(msg);
    // From 1281 on the magic level is not part of this message; parsePlayerSkills reads it
    // instead.
    if (version < 1281) {
        const uint8_t magicLevel = msg->getU8();
        // Without FeatureSkillsBase no base is sent and the level itself serves as base, so the
        // two come out equal.
        const uint8_t baseMagicLevel = feature(FeatureSkillsBase) ? msg->getU8() : magicLevel;
        const uint8_t magicLevelPercent = msg->getU8();
        if (player) {
            player->setMagicLevel(magicLevel, magicLevelPercent);
            setWithEvent<uint16_t>(player, "onBaseMagicLevelChange", baseMagicLevel, &LocalPlayer::getBaseMagicLevel,
                                   &LocalPlayer::setBaseMagicLevel);
        }
    }
    const uint8_t soul = feature(FeatureSoul) ? msg->getU8() : 0;
    const uint16_t stamina = feature(FeaturePlayerStamina) ? msg->getU16() : 0;
    // Empty means that the stored base speed is left alone. That happens from version 1059 on
    // without FeatureSkillsBase, because the creature speed message supplies it there and a 0 from
    // here would overwrite it.
    std::optional<uint16_t> baseSpeed;
    if (feature(FeatureSkillsBase))
        baseSpeed = msg->getU16();
    else if (version < FirstCreatureBaseSpeedVersion)
        baseSpeed = 0;
    const uint16_t regeneration = feature(FeatureRegenerationTime) ? msg->getU16() : 0;
    const uint16_t training = feature(FeatureOfflineTrainingTime) ? msg->getU16() : 0;
    // The byte after the boost time is consumed without being stored; leaving it out would
    // misplace the mana shield reads that follow in newer versions.
    if (version >= 1097) {
        const uint16_t boost = msg->getU16();
        msg->getU8();
        if (player)
            player->setStoreExpBoostTime(boost);
    }
    // Below 1281 both values stay 0 and are still written to the player further down.
    uint32_t manaShield = 0;
    uint32_t maxManaShield = 0;
    if (version >= 1281) {
        manaShield = readHealthLike(msg);
        maxManaShield = readHealthLike(msg);
    }

    // The first point at which a missing player may end the method, as the message has now been
    // read in full.
    if (!player)
        return;
    player->setHealth(health, maxHealth);
    player->setFreeCapacity(freeCapacity);
    // Only a filled optional is written; an empty one keeps the value another message has set.
    if (totalCapacity)
        player->setTotalCapacity(*totalCapacity);
    player->setExperience(experience);
    player->setLevel(level, levelPercent);
    player->setMana(mana, maxMana);
    player->setManaShield(manaShield, maxManaShield);
    player->setStamina(stamina);
    player->setSoul(soul);
    if (baseSpeed)
        player->setBaseSpeed(*baseSpeed);
    // These last two values raise their events from here and only on a change. The values above go
    // to their setters each time, without a comparison in this method.
    setWithEvent<uint16_t>(player, "onRegenerationChange", regeneration, &LocalPlayer::getRegenerationTime,
                           &LocalPlayer::setRegenerationTime);
    setWithEvent<uint16_t>(player, "onOfflineTrainingChange", training, &LocalPlayer::getOfflineTrainingTime,
                           &LocalPlayer::setOfflineTrainingTime);
}

// Works through fixed sections in message order: magic level, skills 0 to 6, additional skills,
// forge skills, combat values. Each section has its own version or feature test, so adding a field
// means finding its exact place in this sequence.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const LocalPlayerPtr player = getParsingLocalPlayer();
    // Raises the same event as parsePlayerStats does below 1281, so scripts learn of a new base
    // magic level in one way for both layouts.
    const auto setBaseMagic = [&](uint16_t base) {
        if (player)
            setWithEvent<uint16_t>(player, "onBaseMagicLevelChange", base, &LocalPlayer::getBaseMagicLevel,
                                   &LocalPlayer::setBaseMagicLevel);
    };
    // Holds the check for a player in one place, so the loops below can read and pass on values
    // without testing for one.
    const auto setSkill = [&](uint8_t skill, uint16_t level, uint16_t base, uint16_t percent) {
        if (!player)
            return;
        player->setSkill(skill, level, percent);
        player->setBaseSkill(skill, base);
    };

    if (version >= 1281) {
        const uint16_t magicLevel = msg->getU16();
        const uint16_t baseMagicLevel = msg->getU16();
        msg->getU16();
        // Sent in hundredths of a percent and cut to whole percent below: 4550 becomes 45. The
        // 16-bit value before it is consumed and not kept.
        const uint16_t percent = msg->getU16();
        if (player)
            player->setMagicLevel(magicLevel, static_cast<uint8_t>(percent / 100));
        setBaseMagic(baseMagicLevel);
    }
    for (uint8_t skill = 0; skill <= 6; ++skill) {
        const uint16_t level = feature(FeatureDoubleSkills) ? msg->getU16() : msg->getU8();
        // Starts as the level so that a message without base values yields a base equal to the
        // level, not 0.
        uint16_t base = level;
        if (feature(FeatureSkillsBase))
            base = feature(FeatureBaseSkillU16) ? msg->getU16() : msg->getU8();
        uint16_t percent = 0;
        // From 1281 on a skill has an extra 16-bit value, which is dropped, and its percentage
        // comes in hundredths: 7525 becomes 75. Older versions send whole percent in one byte.
        if (version >= 1281) {
            msg->getU16();
            percent = msg->getU16() / 100;
        } else {
            percent = msg->getU8();
        }
        setSkill(skill, level, base, percent);
    }
    // These skills come as four bytes whatever FeatureDoubleSkills says, and without a percentage,
    // so 0 is stored for it.
    const auto plainSkill = [&](uint8_t skill) {
        const uint16_t level = msg->getU16();
        const uint16_t base = msg->getU16();
        setSkill(skill, level, base, 0);
    };
    // Skills 10 and 12 sit between the others and are sent only with FeatureLeechSkills. The
    // section is 24 bytes long with them and 16 without, so the calls cannot be grouped by
    // feature.
    if (feature(FeatureAdditionalSkills)) {
        plainSkill(7);
        plainSkill(8);
        plainSkill(9);
        if (feature(FeatureLeechSkills))
            plainSkill(10);
        plainSkill(11);
        if (feature(FeatureLeechSkills))
            plainSkill(12);
    }
    if (feature(FeatureSkillsExtraByte))
        msg->getU8();
    if (feature(FeatureForgeSkills)) {
        plainSkill(13);
        plainSkill(14);
        plainSkill(15);
        // Skill 16 is sent from 1332 on; reading it for an older client would take the first bytes
        // of the capacity.
        if (version >= 1332)
            plainSkill(16);
        // If FeatureCombatValues is on too, the total capacity read further down replaces this
        // one. The 32-bit value after it is only consumed.
        const uint32_t totalCapacity = msg->getU32();
        msg->getU32();
        if (player)
            player->setTotalCapacity(totalCapacity);
    }
    // The combat values are the last section, so returning here leaves nothing unread.
    if (!feature(FeatureCombatValues))
        return;

    // Both capacities are divided by 100 on reading: 45000 becomes 450. Comparison, storage and
    // event below use the divided number.
    const uint32_t totalCapacity = msg->getU32() / 100;
    const uint32_t baseCapacity = msg->getU32() / 100;
    const uint16_t flat = msg->getU16();
    const uint16_t attackValue = msg->getU16();
    const uint8_t attackElement = msg->getU8();
    const double converted = msg->getDouble();
    const uint8_t convertedElement = msg->getU8();
    std::array<double, 5> imbuements{};
    for (double& value : imbuements)
        value = msg->getDouble();
    const uint16_t defense = msg->getU16();
    const uint16_t armor = msg->getU16();
    // Where the value is not sent, 0 keeps the comparison and the arguments of the defense event
    // the same for both layouts.
    const uint16_t third = feature(FeatureDefenseThird) ? msg->getU16() : 0;
    const double defenseFirst = msg->getDouble();
    const double defenseSecond = msg->getDouble();
    const uint16_t defenseLast = msg->getU16();
    // Keyed by element, so if an element occurs twice the later value wins. A count of 0 gives an
    // empty map, which is still handed to the player below.
    std::map<uint8_t, double> absorb;
    const uint8_t absorbCount = msg->getU8();
    for (int i = 0; i < absorbCount; ++i) {
        // Read in a statement of its own because, since C++17, the right side of an assignment is
        // evaluated first; a read inside the brackets would come after the double.
        const uint8_t element = msg->getU8();
        absorb[element] = msg->getDouble();
    }
    std::array<double, 3> forge{};
    for (double& value : forge)
        value = msg->getDouble();

    if (!player)
        return;
    // A reference into the player's own record, so the assignments below change the player
    // directly. That is why each group is compared, stored and announced by hand here, not through
    // setWithEvent.
    LocalPlayer::CombatValues& c = player->combatValues();
    if (player->getBaseCapacity() != baseCapacity) {
        player->setBaseCapacity(baseCapacity);
        player->callLuaField("onBaseCapacityChange", baseCapacity);
    }
    player->setTotalCapacity(totalCapacity);
    if (c.flatDamageHealing != flat) {
        c.flatDamageHealing = flat;
        player->callLuaField("onFlatDamageHealingChange", flat);
    }
    // Value and element form one group: a change in either stores both and raises one event that
    // carries both.
    if (c.attackValue != attackValue || c.attackElement != attackElement) {
        c.attackValue = attackValue;
        c.attackElement = attackElement;
        player->callLuaField("onAttackInfoChange", attackValue, attackElement);
    }
    if (c.convertedDamage != converted || c.convertedElement != convertedElement) {
        c.convertedDamage = converted;
        c.convertedElement = convertedElement;
        player->callLuaField("onConvertedDamageChange", converted, convertedElement);
    }
    // Arrays compare element by element, so one changed number out of the five sends all five
    // again.
    if (c.imbuements != imbuements) {
        c.imbuements = imbuements;
        player->callLuaField("onImbuementsChange", imbuements[0], imbuements[1], imbuements[2], imbuements[3],
                             imbuements[4]);
    }
    if (c.defense != defense || c.armor != armor || c.defenseThird != third || c.defenseFirst != defenseFirst ||
        c.defenseSecond != defenseSecond || c.defenseLast != defenseLast) {
        // All six fields are stored before the event, so a handler that reads the player does not
        // find a mix of old and new defense values.
        c.defense = defense;
        c.armor = armor;
        c.defenseThird = third;
        c.defenseFirst = defenseFirst;
        c.defenseSecond = defenseSecond;
        c.defenseLast = defenseLast;
        player->callLuaField("onDefenseInfoChange", defense, armor, third, defenseFirst, defenseSecond, defenseLast);
    }
    player->setCombatAbsorbValues(absorb);
    if (c.forgeBonuses != forge) {
        c.forgeBonuses = forge;
        player->callLuaField("onForgeBonusesChange", forge[0], forge[1], forge[2]);
    }
}

// Reads the state bits in the width the client version uses and widens them to 64 bits, so the
// player takes them in one form.
void ProtocolGame::parsePlayerState(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    uint64_t states = 0;
    if (version >= 1281) {
        // Eight bytes from 1405 on, four from 1281 to 1404. Below 1281 the feature chooses between
        // two bytes and one.
        states = version >= 1405 ? msg->getU64() : msg->getU32();
        if (feature(FeatureStateExtraByte))
            msg->getU8();
    } else {
        states = feature(FeaturePlayerStateU16) ? msg->getU16() : msg->getU8();
    }
    if (const LocalPlayerPtr player = getParsingLocalPlayer())
        player->setStates(states);
}

void ProtocolGame::parsePlayerCancelAttack(const InputMessagePtr& msg)
{
    // Without the feature there is no sequence in the message; 0 then stands for "matches
    // whichever attack is running".
    const uint32_t sequence = feature(FeatureAttackSequence) ? msg->getU32() : 0;
    const auto& attacked = g_game.getAttackingCreature();
    // A cancel that belongs to another attack must not stop the current one: with 7 in the message
    // and 8 as the game's sequence, nothing happens. A removed creature is left alone as well.
    if (attacked && !attacked->isRemoved() && (sequence == 0 || sequence == g_game.getAttackSequence()))
        g_game.attack(nullptr);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    // Uses the same feature as the spell list in parsePlayerInfo, so the ids in both messages have
    // the same width.
    const uint16_t spell = feature(FeatureSpellsU16) ? msg->getU16() : msg->getU8();
    const uint32_t ms = msg->getU32();
    raise("onSpellCooldown", spell, ms);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    // Both values are read into locals first, because C++ does not fix the order in which the
    // arguments of a call are evaluated.
    const uint8_t group = msg->getU8();
    const uint32_t ms = msg->getU32();
    raise("onSpellGroupCooldown", group, ms);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    raise("onMultiUseCooldown", msg->getU32());
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    // Preset with the current mode, so that a message without this byte passes on the mode already
    // in force.
    uint8_t fight = g_game.getFightMode();
    if (!feature(FeatureNoFightModeByte))
        fight = msg->getU8();
    const uint8_t chase = msg->getU8();
    const bool safeFight = msg->getU8() != 0;
    uint8_t pvp = 0;
    // Either feature is enough for the byte to be present. With neither, processPlayerModes
    // receives 0.
    if (feature(FeatureNoFightModeByte) || feature(FeaturePvpMode))
        pvp = msg->getU8();
    g_game.processPlayerModes(fight, chase, safeFight, pvp);
}

void ProtocolGame::skipOneByte(const InputMessagePtr& msg)
{
    msg->getU8();
}

// Keeps no state and makes no comparison, so a repeated message raises the event again.
void ProtocolGame::parseRestingAreaState(const InputMessagePtr& msg)
{
    const uint8_t a = msg->getU8();
    const uint8_t b = msg->getU8();
    const std::string text = msg->getString();
    raise("onRestingAreaState", a, b, text);
}

void ProtocolGame::parseUnjustifiedStats(const InputMessagePtr& msg)
{
    UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();
    // All seven bytes have been read by now, so ignoring the message here does not disturb the
    // next one. Points equal to the stored ones raise nothing.
    if (!g_game.isActionAllowed() || !feature(FeatureUnjustifiedPoints) || points == g_game.getUnjustifiedPoints())
        return;
    // Stored before the event, which also gives the comparison above its reference for the next
    // message.
    g_game.setUnjustifiedPoints(points);
    raise("onUnjustifiedPointsChange", points);
}

void ProtocolGame::parsePvpSituations(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // Works like the unjustified points, but without a feature test: the count is consumed first,
    // then dropped if actions are not allowed or it has not changed.
    if (!g_game.isActionAllowed() || count == g_game.getOpenPvpSituations())
        return;
    g_game.setOpenPvpSituations(count);
    raise("onOpenPvpSituationsChange", count);
}

void ProtocolGame::parseVirtues(const InputMessagePtr& msg)
{
    const uint8_t kind = msg->getU8();
    const LocalPlayerPtr player = getParsingLocalPlayer();
    if (kind == 0) {
        const uint8_t harmony = msg->getU8();
        if (!player)
            return;
        // Fetched before the setter for the event. There is no comparison here, so the event also
        // goes out when old and new are equal; the serene state below behaves the same.
        const uint8_t old = player->getHarmony();
        player->setHarmony(harmony);
        player->callLuaField("onHarmonyChange", harmony, old);
    } else if (kind == 1) {
        const bool serene = msg->getU8() != 0;
        if (!player)
            return;
        const bool old = player->isSerene();
        player->setSerene(serene);
        player->callLuaField("onSereneChange", serene, old);
    } else if (kind == 2) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            g_logger.debug("Unused virtue {} TO-DO L4381", msg->getU16());
    }
}

// Reads the current outfit, then the lists to choose from, and hands everything to the game in one
// call at the end. Lists the client's features do not include are passed on empty.
void ProtocolGame::parseOutfitWindow(const InputMessagePtr& msg)
{
    const uint16_t version = g_game.getClientVersion();
    const Outfit current = getOutfit(msg, true);
    if (version >= 1281) {
        // From 1281 on an outfit without a mount is followed by four extra bytes; with a mount
        // they are absent, so this test decides where the next field begins.
        if (current.getMount() == 0) {
            msg->checkRead(4);
            msg->skipBytes(4);
        }
        msg->getU16();
    }

    Game::OutfitList outfits;
    if (feature(FeatureNewOutfitProtocol)) {
        // From 1281 on the count is two bytes wide, before that one. The mount list below follows
        // the same rule.
        const uint16_t count = version >= 1281 ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            uint8_t mode = 0;
            if (version >= 1281) {
                mode = msg->getU8();
                // Only mode 1 is followed by a 32-bit value. It is dropped, but must be consumed
                // or the next entry would start four bytes early.
                if (mode == 1)
                    msg->getU32();
            }
            outfits.emplace_back(lookType, std::move(name), addons, mode);
        }
    } else {
        const bool wide = feature(FeatureLooktypeU16);
        const uint16_t first = wide ? msg->getU16() : msg->getU8();
        const uint16_t last = wide ? msg->getU16() : msg->getU8();
        // The older layout gives just a range with both ends included: 128 to 131 yields four
        // outfits without names. The counter is 32 bits wide because a 16-bit one would wrap at a
        // last value of 65535 and never end the loop. If first is greater than last, the list
        // stays empty.
        for (uint32_t type = first; type <= last; ++type)
            outfits.emplace_back(static_cast<int>(type), std::string(), 0, 0);
    }

    Game::MountList mounts;
    if (feature(FeatureMounts)) {
        const uint16_t count = version >= 1281 ? msg->getU16() : msg->getU8();
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            uint8_t mode = 0;
            if (version >= 1281) {
                mode = msg->getU8();
                if (mode == 1)
                    msg->getU32();
            }
            mounts.emplace_back(id, std::move(name), mode);
        }
    }

    Game::NamedIdList familiars;
    if (feature(FeatureFamiliars)) {
        const uint16_t count = msg->getU16();
        for (int i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            // The mode is tested but not stored for familiars, and this happens in all versions
            // that have the list.
            if (msg->getU8() == 1)
                msg->getU32();
            familiars.emplace_back(id, std::move(name));
        }
    }
    if (version >= 1281) {
        msg->checkRead(3);
        msg->skipBytes(3);
    }
    // The four lists exist even without the feature, so the call below can index them in any case.
    std::array<Game::NamedIdList, 4> further;
    if (feature(FeatureOutfitDecorations)) {
        for (Game::NamedIdList& list : further) {
            const uint8_t count = msg->getU8();
            for (int i = 0; i < count; ++i) {
                // The id gets its own statement: as two arguments of emplace_back, id and name
                // could be read in either order.
                const uint16_t id = msg->getU16();
                list.emplace_back(id, msg->getString());
            }
        }
    }
    g_game.processOpenOutfitWindow(current, outfits, mounts, familiars, further[0], further[1], further[2],
                                   further[3]);
}
