// The attribute-to-flag table and the flag getters of a thing type.
#include <gtest/gtest.h>

#include <map>

#include "game/things/thingtype.h"

namespace {

// Every attribute that has a bit, with its bit.
const std::map<int, int> AttributeBits = {
    {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},    {5, 5},   {6, 6},    {7, 7},   {8, 8},   {254, 9},
    {9, 10},  {10, 11}, {11, 12}, {12, 13}, {13, 14},  {14, 15}, {15, 16},  {16, 17}, {17, 18}, {18, 19},
    {19, 20}, {20, 21}, {21, 22}, {22, 23}, {23, 24},  {24, 25}, {25, 26},  {26, 27}, {27, 28}, {28, 29},
    {29, 30}, {30, 31}, {31, 32}, {32, 33}, {33, 34},  {34, 35}, {35, 36},  {36, 37}, {39, 38}, {40, 39},
    {41, 40}, {42, 41}, {43, 42}, {37, 43}, {251, 44}, {44, 45}, {252, 48},
};

TEST(ThingAttrTest, EveryAttributeMapsToItsBitAndNoOther)
{
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
    // not end.
    for (int attr = 0; attr < 256; ++attr) {
        const auto it = AttributeBits.find(attr);
        // Attributes that are missing from the table must give an empty mask. The shift starts
        // from a 64-bit one because bits go past 31: attribute 252 gives bit 48, which a 32-bit
        // shift could not hold.
        const uint64_t expected = it == AttributeBits.end() ? 0 : uint64_t{1} << it->second;
        EXPECT_EQ(thingattr::flagMask(static_cast<uint8_t>(attr)), expected) << "attribute " << attr;
    }
}

TEST(ThingAttrTest, FlagGettersReadTheirBit)
{
    using Getter = bool (ThingType::*)() const;
    // The numbers are bits, not attribute codes. Bits 47, 49 and 50 have a getter but no attribute
    // in the table above, and bits 44 to 46 have no getter in this list.
    const std::vector<std::pair<Getter, int>> getters = {
        {&ThingType::isGround, 0},         {&ThingType::isGroundBorder, 1},   {&ThingType::isOnBottom, 2},
        {&ThingType::isOnTop, 3},          {&ThingType::isContainer, 4},      {&ThingType::isStackable, 5},
        {&ThingType::isForceUse, 6},       {&ThingType::isMultiUse, 7},       {&ThingType::isWritable, 8},
        {&ThingType::isChargeable, 9},     {&ThingType::isWritableOnce, 10},  {&ThingType::isFluidContainer, 11},
        {&ThingType::isSplash, 12},        {&ThingType::isNotWalkable, 13},   {&ThingType::isNotMoveable, 14},
        {&ThingType::blockProjectile, 15}, {&ThingType::isNotPathable, 16},   {&ThingType::isPickupable, 17},
        {&ThingType::isHangable, 18},      {&ThingType::isHookSouth, 19},     {&ThingType::isHookEast, 20},
        {&ThingType::isRotateable, 21},    {&ThingType::hasLight, 22},        {&ThingType::isDontHide, 23},
        {&ThingType::isTranslucent, 24},   {&ThingType::hasDisplacement, 25}, {&ThingType::hasElevation, 26},
        {&ThingType::isLyingCorpse, 27},   {&ThingType::isAnimateAlways, 28}, {&ThingType::hasMiniMapColor, 29},
        {&ThingType::hasLensHelp, 30},     {&ThingType::isFullGround, 31},    {&ThingType::isIgnoreLook, 32},
        {&ThingType::isCloth, 33},         {&ThingType::isMarketable, 34},    {&ThingType::isUsable, 35},
        {&ThingType::isWrapable, 36},      {&ThingType::isUnwrapable, 37},    {&ThingType::hasWearOut, 38},
        {&ThingType::hasClockExpire, 39},  {&ThingType::hasExpire, 40},       {&ThingType::hasExpireStop, 41},
        {&ThingType::isPodium, 42},        {&ThingType::isTopEffect, 43},     {&ThingType::isAmmo, 47},
        {&ThingType::hasFloorChange, 48},  {&ThingType::isDualWield, 49},     {&ThingType::hasSkillWheelGem, 50},
    };
    for (const auto& [getter, bit] : getters) {
        // A fresh type in each round carries exactly one bit. Calling all the getters on it finds
        // a getter that reads a neighbour's bit as well as one that misses its own.
        ThingType type;
        type.setFlag(static_cast<ThingFlag>(bit), true);
        for (const auto& [other, otherBit] : getters)
            EXPECT_EQ((type.*other)(), otherBit == bit) << "bit " << bit << ", getter of bit " << otherBit;
    }
}

TEST(ThingTypeTest, NewTypeValuesAndAttributeEdges)
{
    ThingType type;
    EXPECT_TRUE(type.isNull());
    EXPECT_EQ(type.getCategory(), ThingInvalidCategory);
    EXPECT_EQ(type.getOpaque(), 255);
    EXPECT_EQ(type.getSize(), Size(-1, -1));
    EXPECT_EQ(type.getLight().color, 215);
    EXPECT_FLOAT_EQ(type.getOpacity(), 1.0f);
    EXPECT_EQ(type.getMeanPrice(), 0);

    // setFlag takes a bit and hasAttribute takes an attribute code. The chargeable flag is bit 9,
    // and code 254 is translated to that bit before the test.
    type.setFlag(ThingFlagChargeable, true);
    EXPECT_TRUE(type.hasAttribute(254)) << "254 is the chargeable attribute";
    type.setFlag(ThingFlagWearOut, true);
    // Bit 38 is the wear-out flag, but its attribute code is 39. Passing the bit number where a
    // code belongs therefore finds nothing even with the flag set.
    EXPECT_FALSE(type.hasAttribute(38)) << "38 has no bit, whatever is set";
    EXPECT_TRUE(type.hasAttribute(ThingAttrWearOut));

    // The stored flag has the opposite sense: setPathable(false) sets the not-pathable bit and
    // setPathable(true) clears it, leaving the chargeable bit from above alone.
    type.setPathable(false);
    EXPECT_TRUE(type.isNotPathable());
    type.setPathable(true);
    EXPECT_FALSE(type.isNotPathable());
    EXPECT_TRUE(type.isChargeable()) << "other bits stay";
}

} // namespace
