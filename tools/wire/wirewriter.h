#pragma once
// A chaining little-endian writer for the messages and thing-type files the
// end-to-end tests hand to the client, and one plain frame group of a thing type.
#include <cstdint>
#include <string>

#include "gameserverstandin.h"

namespace e2ewire {

struct Writer
{
    wire::Bytes data;
    Writer& u8(uint32_t v)
    {
        data.push_back(static_cast<uint8_t>(v & 0xFF));
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Writer& u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
    Writer& str(const std::string& s)
    {
        u16(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Writer& pos(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

// One plain 1 x 1 frame group with one phase (client version 860).
inline void frame(Writer& out, uint16_t sprite)
{
    out.u8(255);
    for (int i = 0; i < 7; ++i)
        out.u8(1);
    out.u16(sprite);
}

} // namespace e2ewire
