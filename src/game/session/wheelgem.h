#pragma once
// A revealed gem of the destiny wheel, held as one 64-bit word: the id in bits 0..15,
// then one byte each for locked, domain, type and the lesser, regular and supreme
// bonuses, from bit 16 upwards.
#include <cstdint>

struct WheelGem
{
    static constexpr WheelGem pack(uint16_t gemId, uint8_t locked, uint8_t domain, uint8_t type, uint8_t lesserBonus,
                                   uint8_t regularBonus, uint8_t supremeBonus)
    {
        return WheelGem{uint64_t(gemId) | uint64_t(locked) << 16 | uint64_t(domain) << 24 | uint64_t(type) << 32 |
                        uint64_t(lesserBonus) << 40 | uint64_t(regularBonus) << 48 | uint64_t(supremeBonus) << 56};
    }

    constexpr uint16_t gemId() const { return static_cast<uint16_t>(word); }
    constexpr uint8_t locked() const { return byteAt(16); }
    constexpr uint8_t domain() const { return byteAt(24); }
    constexpr uint8_t type() const { return byteAt(32); }
    constexpr uint8_t lesserBonus() const { return byteAt(40); }
    constexpr uint8_t regularBonus() const { return byteAt(48); }
    constexpr uint8_t supremeBonus() const { return byteAt(56); }

    uint64_t word = 0;

private:
    constexpr uint8_t byteAt(int shift) const { return static_cast<uint8_t>(word >> shift); }
};
