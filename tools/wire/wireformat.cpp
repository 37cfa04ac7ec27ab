/*
 * Wraps payloads in wire frames, unwraps them again and produces raw deflate data. frame() pads
 * the payload, encrypts it, puts the optional word in front and fills in the size field last;
 * unframe() undoes this in reverse order and returns nothing when a length does not fit. Neither
 * of them compresses or inflates, so that is left to the caller: deflateWhole() makes independent
 * streams, while a DeflateStream carries its history from message to message.
 */
#include "wireformat.h"

#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace wire {

namespace {
// Writes low byte first whatever the host's byte order. The bytes must already exist in the
// vector, as nothing here grows it.
void putU16(Bytes& out, size_t at, uint16_t v)
{
    out[at] = static_cast<uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void putU32(Bytes& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const Bytes& in, size_t at)
{
    uint32_t v = 0;
    // The cast comes before the shift so that the top byte is not shifted into the sign bit of an
    // int.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}
uint16_t getU16(const Bytes& in, size_t at)
{
    return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}
} // namespace

uint32_t adler32(const Bytes& data, size_t from)
{
    uint32_t a = 1, b = 0;
    for (size_t i = from; i < data.size(); ++i) {
        // Reducing at every step keeps both sums below 65521, so each fits its 16-bit half. The
        // single byte 97 gives a = 98 and b = 98, so 0x00620062; no data gives 1.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void xteaEncrypt(Bytes& data, size_t from, const Key& key)
{
    // Works in place on 8-byte blocks, each independent of the others. A tail of fewer than 8
    // bytes would stay unencrypted, so frame() pads beforehand.
    for (size_t at = from; at + 8 <= data.size(); at += 8) {
        uint32_t y = getU32(data, at), z = getU32(data, at + 4), sum = 0;
        for (int round = 0; round < 32; ++round) {
            y += ((z << 4 ^ z >> 5) + z) ^ (sum + key[sum & 3]);
            // The sum advances between the two halves: the first round takes key[0] for y and
            // then, with the new sum, key[3] for z. Decryption has to mirror this order exactly.
            sum += 0x9E3779B9;
            z += ((y << 4 ^ y >> 5) + y) ^ (sum + key[sum >> 11 & 3]);
        }
        putU32(data, at, y);
        putU32(data, at + 4, z);
    }
}

void xteaDecrypt(Bytes& data, size_t from, const Key& key)
{
    for (size_t at = from; at + 8 <= data.size(); at += 8) {
        // The starting sum is 32 * 0x9E3779B9 cut to 32 bits, the value encryption ends with; the
        // rounds then run backwards to 0.
        uint32_t y = getU32(data, at), z = getU32(data, at + 4), sum = 0xC6EF3720;
        for (int round = 0; round < 32; ++round) {
            z -= ((y << 4 ^ y >> 5) + y) ^ (sum + key[sum >> 11 & 3]);
            sum -= 0x9E3779B9;
            y -= ((z << 4 ^ z >> 5) + z) ^ (sum + key[sum & 3]);
        }
        putU32(data, at, y);
        putU32(data, at + 4, z);
    }
}

Bytes frame(const Bytes& payload, const Format& format, uint32_t sequence, bool compressedFlag)
{
    // Encrypted part (or plain part) first.
    Bytes inner;
    if (format.block) {
        // The padding byte itself counts towards the multiple of 8: a payload of 10 gets 7 - 2 =
        // 5, and 1 + 10 + 5 = 16.
        const uint8_t padding = static_cast<uint8_t>(7 - payload.size() % 8);
        inner.push_back(padding);
        inner.insert(inner.end(), payload.begin(), payload.end());
        inner.insert(inner.end(), padding, 0);
    } else if (format.xtea) {
        // The length in front lets the receiver drop the zero fill: a payload of 10 makes 12
        // bytes, filled up to 16.
        inner.resize(2);
        putU16(inner, 0, static_cast<uint16_t>(payload.size()));
        inner.insert(inner.end(), payload.begin(), payload.end());
        while (inner.size() % 8 != 0)
            inner.push_back(0);
    } else {
        inner = payload;
    }
    if (format.xtea)
        xteaEncrypt(inner, 0, format.key);

    Bytes out(2);
    if (format.word != Word::None) {
        out.resize(6);
        // The checksum covers the bytes as sent, after encryption, so unframe() can check it
        // before decrypting. The flag takes the top bit, leaving 31 bits for the sequence number.
        const uint32_t word = format.word == Word::Sequence ? (sequence | (compressedFlag ? 0x80000000u : 0)) : adler32(inner);
        putU32(out, 2, word);
    }
    out.insert(out.end(), inner.begin(), inner.end());
    const size_t behind = out.size() - 2;
    // The block form counts units of 8 bytes and leaves out the word, so it relies on the format
    // having one. With 16 inner bytes, 20 lie behind the size field and (20 - 4) / 8 = 2 is
    // written; bodyLength() turns 2 back into 20.
    putU16(out, 0, static_cast<uint16_t>(format.block ? (behind - 4) / 8 : behind));
    return out;
}

size_t bodyLength(uint16_t sizeField, bool block)
{
    return block ? static_cast<size_t>(sizeField) * 8 + 4 : sizeField;
}

std::optional<Unframed> unframe(const Bytes& data, const Format& format)
{
    if (data.size() < 2)
        return std::nullopt;
    Unframed result;
    result.sizeField = getU16(data, 0);
    // The length must match exactly, so a cut-off frame and one with extra bytes behind it are
    // both refused.
    if (data.size() != 2 + bodyLength(result.sizeField, format.block))
        return std::nullopt;
    size_t at = 2;
    if (format.word != Word::None) {
        if (data.size() < at + 4)
            return std::nullopt;
        result.word = getU32(data, at);
        at += 4;
        // A mismatch only clears the flag and decoding goes on; the caller decides what it means.
        if (format.word == Word::Checksum)
            result.checksumOk = result.word == adler32(data, at);
    }
    Bytes inner(data.begin() + static_cast<long>(at), data.end());
    if (format.xtea) {
        if (inner.size() % 8 != 0)
            return std::nullopt;
        xteaDecrypt(inner, 0, format.key);
    }
    if (format.block) {
        // The padding and its own count byte must fit in the data, or the range below would end
        // before it starts. With 5 in 16 bytes, 10 remain as payload.
        if (inner.empty() || inner[0] + 1u > inner.size())
            return std::nullopt;
        result.payload.assign(inner.begin() + 1, inner.end() - inner[0]);
    } else if (format.xtea) {
        if (inner.size() < 2 || getU16(inner, 0) + 2u > inner.size())
            return std::nullopt;
        result.payload.assign(inner.begin() + 2, inner.begin() + 2 + getU16(inner, 0));
    } else {
        result.payload = inner;
    }
    return result;
}

Bytes deflateWhole(const Bytes& data)
{
    z_stream z{};
    // The negative window size selects raw deflate, without zlib's header and trailing checksum.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound() gives the worst-case size, so a single call with Z_FINISH can complete the
    // stream.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct DeflateStream::Impl
{
    z_stream z{};
};

DeflateStream::DeflateStream() : m_impl(new Impl)
{
    if (deflateInit2(&m_impl->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
}

DeflateStream::~DeflateStream()
{
    deflateEnd(&m_impl->z);
    delete m_impl;
}

Bytes DeflateStream::next(const Bytes& data)
{
    Bytes out(deflateBound(&m_impl->z, data.size()) + 64);
    m_impl->z.next_in = const_cast<uint8_t*>(data.data());
    m_impl->z.avail_in = static_cast<uInt>(data.size());
    m_impl->z.next_out = out.data();
    m_impl->z.avail_out = static_cast<uInt>(out.size());
    // A sync flush ends the piece on a byte boundary but keeps the history, so later pieces may
    // refer back to earlier ones. The receiver must inflate them in order with one continuing
    // stream.
    deflate(&m_impl->z, Z_SYNC_FLUSH);
    // The length comes from the space left over, because total_out counts the whole stream so far
    // and not just this piece.
    out.resize(out.size() - m_impl->z.avail_out);
    return out;
}

Bytes toBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace wire
