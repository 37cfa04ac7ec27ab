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

void xteaEncrypt(uint8_t* data, size_t size, const XteaKey& key)
{
    for (size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v0 = loadLE(data + offset);
        uint32_t v1 = loadLE(data + offset + 4);
        uint32_t sum = 0;
        for (int i = 0; i < Cycles; ++i) {
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += Delta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        storeLE(data + offset, v0);
        storeLE(data + offset + 4, v1);
    }
}

void xteaDecrypt(uint8_t* data, size_t size, const XteaKey& key)
{
    for (size_t offset = 0; offset + 8 <= size; offset += 8) {
        uint32_t v0 = loadLE(data + offset);
        uint32_t v1 = loadLE(data + offset + 4);
        uint32_t sum = Delta * Cycles; // 0xC6EF3720
        for (int i = 0; i < Cycles; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= Delta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        storeLE(data + offset, v0);
        storeLE(data + offset + 4, v1);
    }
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
