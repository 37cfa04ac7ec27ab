#pragma once
// The sample work directory's game data: a handful of thing types for client
// version 860 drawn in plain colours (grass, a stone floor, a wall, a torch that
// gives light, gold coins, a sword; the player's and a rat's looks; one effect).
// The stand-in server builds its world from the same ids.
#include <cstdint>

#include "gamefiles.h"

namespace sampledata {

constexpr uint16_t ClientVersion = 860;
constexpr uint32_t DatSignature = 0x56454C31; // "1LEV"
constexpr uint32_t SprSignature = 0x56454C32;

enum ItemId : uint16_t {
    Grass = 100,
    StoneFloor = 101,
    Wall = 102,
    Torch = 103,
    GoldCoins = 104,
    Sword = 105,
    LastItem = Sword,
};

enum LookType : uint8_t {
    PlayerLook = 1,
    RatLook = 2,
    LastLook = RatLook,
};

constexpr uint16_t SparkleEffect = 1;

// The colour the torch's light and the player's own light take (a colour-cube index).
constexpr uint8_t WarmLightColor = 206;

gamedata::Bytes thingTypeFile();
gamedata::Bytes spriteFile();

} // namespace sampledata
