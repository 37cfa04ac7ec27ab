/*
 * Turns arbitrary bytes into a run of the protocol's receive path without a socket.
 * fuzzReceivePath takes the first byte as settings, builds a fresh FuzzProtocol with them and
 * feeds it the rest. feed cuts the stream into frames and passes them to decodeFrame; a decoded
 * message comes back through onRecv, which reads it and sets m_readAgain so that feed goes on to
 * the next frame. The client version is global and is set again for each input that is not empty.
 */
#include "fuzzreceive.h"

#include "core/stdext/exception.h"
#include "net/protocol.h"
#include "net/sessioninfo.h"

namespace nettest {

namespace {

class FuzzProtocol : public Protocol
{
public:
    void feed(const uint8_t* data, size_t size)
    {
        size_t at = 0;
        // at never passes size, because a body is taken only when it is all there, so the unsigned
        // difference cannot wrap.
        while (size - at >= 2) {
            prepareFrameHeader();
            const int32_t body = readFrameSize(data + at, 2);
            at += 2;
            // A connection stops reading after a refused header, and waits for a body
            // that has not arrived yet.
            if (body <= 0 || size - at < static_cast<size_t>(body))
                return;
            m_readAgain = false;
            decodeFrame(data + at, static_cast<uint16_t>(body));
            at += static_cast<size_t>(body);
            if (!m_readAgain)
                return;
        }
    }

    size_t delivered = 0;

protected:
    void onRecv(const InputMessagePtr& message) override
    {
        m_readAgain = true;
        ++delivered;
        // Read the payload as a parser would, until it is exhausted or a read fails.
        for (int reads = 0; !message->eof() && reads < 70000; ++reads) {
            try {
                // Each round consumes at least this one byte, so peeks cannot stall the loop.
                switch (message->getU8() % 8) {
                case 0: message->getU16(); break;
                case 1: message->getU32(); break;
                case 2: message->getU64(); break;
                case 3: message->getString(); break;
                case 4: message->getDouble(); break;
                case 5: message->peekBytes(message->peekU8()); break;
                case 6: message->skipBytes(message->getU8()); break;
                default: message->peekU16(); break;
                }
            } catch (const stdext::exception&) {
                break;
            }
        }
    }

private:
    bool m_readAgain = false;
};

} // namespace

FuzzConfig fuzzConfig(uint8_t selector)
{
    static constexpr uint16_t Versions[4] = {1099, 1200, 1405, 1412};
    // Bits 0 and 1 pick the version: 13 gives 1200 with XTEA and checksum on and sequencing off.
    return {Versions[selector & 3], (selector & 4) != 0, (selector & 8) != 0, (selector & 16) != 0};
}

size_t fuzzReceivePath(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const FuzzConfig config = fuzzConfig(data[0]);
    net::setClientVersion(config.version);

    auto protocol = std::make_shared<FuzzProtocol>();
    protocol->setXteaKey(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    if (config.xtea)
        protocol->enableXteaEncryption();
    if (config.checksum)
        protocol->enableChecksum();
    if (config.sequenced)
        protocol->enabledSequencedPackets();
    protocol->feed(data + 1, size - 1);
    return protocol->delivered;
}

} // namespace nettest
