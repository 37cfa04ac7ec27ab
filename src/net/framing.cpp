#include "net/framing.h"

#include <cstring>

#include <zlib.h>

namespace {
constexpr uint32_t Delta = 0x9E3779B9;
constexpr int Cycles = 32;

inline uint32_t loadLE(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void storeLE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
} // namespace

namespace net {

// The 64 round keys depend on the key alone; computing them once per call takes
// the key selection out of the per-block loop.
struct RoundKeys
{
    uint32_t first[Cycles];
    uint32_t second[Cycles];
};

RoundKeys roundKeys(const XteaKey& key)
{
    RoundKeys keys;
    uint32_t sum = 0;
    for (int i = 0; i < Cycles; ++i) {
        keys.first[i] = sum + key[sum & 3];
        sum += Delta;
        keys.second[i] = sum + key[(sum >> 11) & 3];
    }
    return keys;
}

// Blocks are independent (no chaining), so several run side by side: one block's
// 64 rounds are a chain of dependent steps, and interleaving fills the pipeline.

template<bool Encrypt, size_t Count>
inline void xteaBlocks(uint8_t* data, const RoundKeys& keys)
{
    uint32_t v0[Count], v1[Count];
    for (size_t l = 0; l < Count; ++l) {
        v0[l] = loadLE(data + 8 * l);
        v1[l] = loadLE(data + 8 * l + 4);
    }
    if constexpr (Encrypt) {
        for (int i = 0; i < Cycles; ++i) {
            for (size_t l = 0; l < Count; ++l)
                v0[l] += (((v1[l] << 4) ^ (v1[l] >> 5)) + v1[l]) ^ keys.first[i];
            for (size_t l = 0; l < Count; ++l)
                v1[l] += (((v0[l] << 4) ^ (v0[l] >> 5)) + v0[l]) ^ keys.second[i];
        }
    } else {
        // Decryption runs the rounds backwards from sum 0xC6EF3720.
        for (int i = Cycles - 1; i >= 0; --i) {
            for (size_t l = 0; l < Count; ++l)
                v1[l] -= (((v0[l] << 4) ^ (v0[l] >> 5)) + v0[l]) ^ keys.second[i];
            for (size_t l = 0; l < Count; ++l)
                v0[l] -= (((v1[l] << 4) ^ (v1[l] >> 5)) + v1[l]) ^ keys.first[i];
        }
    }
    for (size_t l = 0; l < Count; ++l) {
        storeLE(data + 8 * l, v0[l]);
        storeLE(data + 8 * l + 4, v1[l]);
    }
}

template<bool Encrypt>
void xtea(uint8_t* data, size_t size, const XteaKey& key)
{
    const RoundKeys keys = roundKeys(key);
    // Wide groups for long messages (the compiler vectorises them), narrower ones for
    // the rest, then single blocks.
    size_t offset = 0;
    for (; offset + 8 * 32 <= size; offset += 8 * 32)
        xteaBlocks<Encrypt, 32>(data + offset, keys);
    for (; offset + 8 * 4 <= size; offset += 8 * 4)
        xteaBlocks<Encrypt, 4>(data + offset, keys);
    for (; offset + 8 <= size; offset += 8)
        xteaBlocks<Encrypt, 1>(data + offset, keys);
}

void xteaEncrypt(uint8_t* data, size_t size, const XteaKey& key)
{
    xtea<true>(data, size, key);
}

void xteaDecrypt(uint8_t* data, size_t size, const XteaKey& key)
{
    xtea<false>(data, size, key);
}

uint32_t adler32(const uint8_t* data, size_t size)
{
    uLong value = ::adler32(0L, Z_NULL, 0);
    while (size > 0) {
        const uInt chunk = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        value = ::adler32(value, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(value);
}

uint8_t receivedHeaderLength(bool blockFraming, bool xtea, bool checksum, bool sequenced)
{
    const uint8_t word = (checksum || sequenced) ? 4 : 0;
    if (blockFraming)
        return static_cast<uint8_t>(2 + word + 1);
    return static_cast<uint8_t>(2 + word + (xtea ? 2 : 0));
}

} // namespace net
