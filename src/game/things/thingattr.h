#pragma once
// The attribute numbers of the thing-type file and of scripts, and the bit of a thing
// type's 64-bit flag set that each one sets. Plain data, usable from any thread.
#include <array>
#include <cstdint>

enum ThingCategory : uint8_t
{
    ThingCategoryItem = 0,
    ThingCategoryCreature = 1,
    ThingCategoryEffect = 2,
    ThingCategoryMissile = 3,
    ThingInvalidCategory = 4,
    ThingLastCategory = ThingInvalidCategory,
};

enum ThingAttr : uint8_t
{
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrWritable = 8,
    ThingAttrWritableOnce = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrSplash = 11,
    ThingAttrNotWalkable = 12,
    ThingAttrNotMoveable = 13,
    ThingAttrBlockProjectile = 14,
    ThingAttrNotPathable = 15,
    ThingAttrPickupable = 16,
    ThingAttrHangable = 17,
    ThingAttrHookSouth = 18,
    ThingAttrHookEast = 19,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrDontHide = 22,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrLyingCorpse = 26,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrLensHelp = 29,
    ThingAttrFullGround = 30,
    ThingAttrIgnoreLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrUsable = 34,
    ThingAttrWrapable = 35,
    ThingAttrUnwrapable = 36,
    ThingAttrTopEffect = 37,
    // 38 names no flag.
    ThingAttrWearOut = 39,
    ThingAttrClockExpire = 40,
    ThingAttrExpire = 41,
    ThingAttrExpireStop = 42,
    ThingAttrPodium = 43,
    ThingAttrDecoKit = 44,
    ThingAttrDefaultAction = 251,
    ThingAttrFloorChange = 252,
    // 253 names no flag either (the code 16 of newer files turns into it).
    ThingAttrChargeable = 254,
    ThingAttrLast = 255, // ends the attribute list of the thing-type file
};

// Bits of the flag set. Some have no attribute and are set by the appearances only.
enum ThingFlag : uint8_t
{
    ThingFlagGround = 0,
    ThingFlagGroundBorder = 1,
    ThingFlagOnBottom = 2,
    ThingFlagOnTop = 3,
    ThingFlagContainer = 4,
    ThingFlagStackable = 5,
    ThingFlagForceUse = 6,
    ThingFlagMultiUse = 7,
    ThingFlagWritable = 8,
    ThingFlagChargeable = 9,
    ThingFlagWritableOnce = 10,
    ThingFlagFluidContainer = 11,
    ThingFlagSplash = 12,
    ThingFlagNotWalkable = 13,
    ThingFlagNotMoveable = 14,
    ThingFlagBlockProjectile = 15,
    ThingFlagNotPathable = 16,
    ThingFlagPickupable = 17,
    ThingFlagHangable = 18,
    ThingFlagHookSouth = 19,
    ThingFlagHookEast = 20,
    ThingFlagRotateable = 21,
    ThingFlagLight = 22,
    ThingFlagDontHide = 23,
    ThingFlagTranslucent = 24,
    ThingFlagDisplacement = 25,
    ThingFlagElevation = 26,
    ThingFlagLyingCorpse = 27,
    ThingFlagAnimateAlways = 28,
    ThingFlagMinimapColor = 29,
    ThingFlagLensHelp = 30,
    ThingFlagFullGround = 31,
    ThingFlagIgnoreLook = 32,
    ThingFlagCloth = 33,
    ThingFlagMarket = 34,
    ThingFlagUsable = 35,
    ThingFlagWrapable = 36,
    ThingFlagUnwrapable = 37,
    ThingFlagWearOut = 38,
    ThingFlagClockExpire = 39,
    ThingFlagExpire = 40,
    ThingFlagExpireStop = 41,
    ThingFlagPodium = 42,
    ThingFlagTopEffect = 43,
    ThingFlagDefaultAction = 44,
    ThingFlagDecoKit = 45,
    ThingFlagNpcSaleData = 46,
    ThingFlagAmmo = 47,
    ThingFlagFloorChange = 48,
    ThingFlagDualWield = 49,
    ThingFlagSkillWheelGem = 50,
    ThingFlagWeaponProficiency = 51,
    ThingFlagImbueable = 52,
};

namespace thingattr {

// Marks an attribute without a flag bit.
inline constexpr int8_t NoFlag = -1;

// The flag bit of every attribute value, NoFlag for those without one.
inline constexpr std::array<int8_t, 256> FlagBits = [] {
    std::array<int8_t, 256> bits{};
    bits.fill(NoFlag);
    // Attributes 0 to 8 take the bit of the same number; 9 to 36 one higher (bit 9
    // belongs to the chargeable attribute); the rest are placed one by one.
    for (int attr = 0; attr <= 8; ++attr)
        bits[attr] = static_cast<int8_t>(attr);
    for (int attr = 9; attr <= 36; ++attr)
        bits[attr] = static_cast<int8_t>(attr + 1);
    bits[ThingAttrChargeable] = ThingFlagChargeable;
    bits[ThingAttrTopEffect] = ThingFlagTopEffect;
    bits[ThingAttrWearOut] = ThingFlagWearOut;
    bits[ThingAttrClockExpire] = ThingFlagClockExpire;
    bits[ThingAttrExpire] = ThingFlagExpire;
    bits[ThingAttrExpireStop] = ThingFlagExpireStop;
    bits[ThingAttrPodium] = ThingFlagPodium;
    bits[ThingAttrDefaultAction] = ThingFlagDefaultAction;
    bits[ThingAttrDecoKit] = ThingFlagDecoKit;
    bits[ThingAttrFloorChange] = ThingFlagFloorChange;
    return bits;
}();

// The attribute's bit as a mask; 0 for an attribute without a bit.
constexpr uint64_t flagMask(uint8_t attr)
{
    const int8_t bit = FlagBits[attr];
    return bit == NoFlag ? 0 : uint64_t{1} << bit;
}

// The attribute a thing-type file code stands for under a client version (codes of
// 255 are the terminator and are not translated).
uint8_t translateDatAttr(uint8_t code, uint16_t clientVersion);

} // namespace thingattr
