#pragma once
// The receive path of the protocol as one plain function over arbitrary bytes, for
// fuzzing: the first byte picks the client version and the framing switches, the rest
// is the byte stream a connection would deliver, frame by frame (framing, checksum or
// sequence word, decryption, inflation), and every decoded message is read with the
// typed readers until it is exhausted.
#include <cstddef>
#include <cstdint>

namespace nettest {

// Returns the number of messages that reached onRecv.
size_t fuzzReceivePath(const uint8_t* data, size_t size);

// The switches that the first byte of a fuzz input stands for.
struct FuzzConfig
{
    uint16_t version;
    bool xtea;
    bool checksum;
    bool sequenced;
};
FuzzConfig fuzzConfig(uint8_t selector);

} // namespace nettest
