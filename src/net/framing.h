#pragma once
// The pure pieces of the game protocol's framing: XTEA on 8-byte blocks (each block
// on its own, two little-endian words, 32 cycles), the Adler-32 checksum and the
// length of the header fields in front of a received payload.
#include <array>
#include <cstddef>
#include <cstdint>

namespace net {

using XteaKey = std::array<uint32_t, 4>;

// Both take a length that is a multiple of 8; a trailing partial block is left as it is.
void xteaEncrypt(uint8_t* data, size_t size, const XteaKey& key);
void xteaDecrypt(uint8_t* data, size_t size, const XteaKey& key);

uint32_t adler32(const uint8_t* data, size_t size);

// Bytes in front of the payload of a received frame: the size field, the 4-byte word
// (whenever checksums or sequence numbers are on, since the sender writes it in either
// case), then the encrypted body length (classic framing with XTEA) or the padding
// count (block framing).
uint8_t receivedHeaderLength(bool blockFraming, bool xtea, bool checksum, bool sequenced);

} // namespace net
