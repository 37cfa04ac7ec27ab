#pragma once
// The game protocol's wire format as the server side sees it, written from the
// protocol's wire tables for the tests and the stand-in server (independent of the
// client's framing code):
// frame and unframe payloads in the classic (below 1405) and block (1405 on) forms,
// with the 4-byte word (sequence number or Adler-32), XTEA and raw deflate.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;
using Key = std::array<uint32_t, 4>;

enum class Word { None, Checksum, Sequence };

struct Format
{
    bool block = false;      // block framing (client version 1405 on)
    Word word = Word::None;
    bool xtea = false;
    Key key{};
};

uint32_t adler32(const Bytes& data, size_t from = 0);
void xteaEncrypt(Bytes& data, size_t from, const Key& key);
void xteaDecrypt(Bytes& data, size_t from, const Key& key);

// A whole frame (size field first) carrying the payload. The sequence word takes
// `sequence`, with its top bit set when `compressedFlag`.
Bytes frame(const Bytes& payload, const Format& format, uint32_t sequence = 0, bool compressedFlag = false);

struct Unframed
{
    Bytes payload;
    uint16_t sizeField = 0;
    uint32_t word = 0;
    bool checksumOk = true;
};
// Decodes one whole frame; none when it is malformed.
std::optional<Unframed> unframe(const Bytes& frame, const Format& format);
// Bytes behind the size field for its value.
size_t bodyLength(uint16_t sizeField, bool block);

// Raw deflate: one whole stream per message.
Bytes deflateWhole(const Bytes& data);

// Raw deflate: one continuing stream cut at sync-flush points.
class DeflateStream
{
public:
    DeflateStream();
    ~DeflateStream();
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    // The piece of the stream for the message; ends with 00 00 FF FF.
    Bytes next(const Bytes& data);

private:
    struct Impl;
    Impl* m_impl;
};

Bytes toBytes(const std::string& text);

} // namespace wire
