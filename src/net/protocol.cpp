#include "net/protocol.h"

#include <algorithm>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "core/logger.h"
#include "core/stdext/exception.h"
#include "net/neterror.h"
#include "net/proxymanager.h"
#include "net/relaysession.h"
#include "net/sessioninfo.h"
#include "script/luacallouts.h"

namespace {
// Shared by every protocol: all of them decode on the logic thread.
uint8_t s_inflateBuffer[InputMessage::BufferSize];

constexpr uint8_t SyncFlushTail[4] = {0x00, 0x00, 0xFF, 0xFF};
constexpr uint32_t CompressedFlag = 0x80000000u;
} // namespace

Protocol::Protocol()
    : m_inputMessage(std::make_shared<InputMessage>())
{
    inflateInit2(&m_zstream, -15);
}

Protocol::~Protocol()
{
    disconnect();
    inflateEnd(&m_zstream);
}

void Protocol::connect(const std::string& host, uint16_t port)
{
    m_disconnected = false;
    if (usesRelay(host)) {
        connectThroughRelay(port);
        return;
    }
    m_proxySessionId = 0;

    // The old connection, if any, is released; its callbacks hold the protocol weakly.
    m_connection = std::make_shared<Connection>();
    std::weak_ptr<Protocol> weak = asProtocol();
    m_connection->setErrorCallback([weak](const std::error_code& error) {
        if (auto self = weak.lock())
            self->onError(error);
    });
    m_connection->connect(host, port, [weak] {
        if (auto self = weak.lock(); self && !self->m_disconnected)
            self->onConnect();
    });
}

bool Protocol::usesRelay(const std::string& host)
{
    return host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.hasProxies());
}

void Protocol::connectThroughRelay(uint16_t port)
{
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
    // The session's callbacks run on the proxy I/O thread and hold the protocol; they
    // only post onward to the network I/O service the logic thread polls. The session
    // drops them on its own thread, so their hold is handed back to the logic thread
    // to be released there (a protocol's script fields live in the script state).
    struct LogicThreadHold
    {
        ProtocolPtr protocol;
        ~LogicThreadHold()
        {
            if (protocol)
                asio::post(g_ioService, [released = std::move(protocol)] {});
        }
    };
    auto hold = std::make_shared<LogicThreadHold>();
    hold->protocol = asProtocol();
    auto session = std::make_shared<Session>(
        g_proxy.getIoService(), port,
        [hold](const relay::SharedBytes& frame) {
            const ProtocolPtr& self = hold->protocol;
            if (self->m_disconnected)
                return;
            asio::post(g_ioService, [self, frame] { self->onRelayFrame(*frame); });
        },
        [hold](const std::error_code& error) {
            const ProtocolPtr& self = hold->protocol;
            if (self->m_disconnected)
                return;
            asio::post(g_ioService, [self, error] {
                if (self->m_disconnected)
                    return;
                self->m_disconnected = true;
                self->onError(error);
            });
        });
    g_proxy.openSession(session);
    m_proxySessionId = session->getId();
    onConnect();
}

void Protocol::onRelayFrame(const std::vector<uint8_t>& frame)
{
    if (m_disconnected)
        return;
    prepareFrameHeader();
    // The whole frame arrives at once; its size field is skipped, and a body that
    // does not fit the buffer is dropped before anything is loaded.
    const size_t room = InputMessage::BufferSize - m_inputMessage->getHeaderPos() - 2;
    if (frame.size() <= 2 || frame.size() - 2 > room) {
        g_logger.traceError(fmt::format("invalid relayed frame of {} bytes", frame.size()));
        return;
    }
    try {
        m_inputMessage->fillBuffer(frame.data(), 2);
        m_inputMessage->getU16();
    } catch (const stdext::exception& e) {
        g_logger.traceError(fmt::format("invalid packet header: {}", e.what()));
        return;
    }
    decodeFrame(frame.data() + 2, static_cast<uint16_t>(frame.size() - 2));
}

void Protocol::disconnect()
{
    m_disconnected = true;
    if (m_proxySessionId != 0)
        g_proxy.endSession(m_proxySessionId);
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
    // A replay's callbacks hold this protocol; stopping the player releases them.
    if (m_player)
        m_player->stop();
}

bool Protocol::isConnected()
{
    if (m_proxySessionId != 0)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting()
{
    if (m_proxySessionId != 0)
        return false;
    return m_connection && m_connection->isConnecting();
}

void Protocol::generateXteaKey()
{
    std::random_device device;
    for (auto& word : m_xteaKey)
        word = device();
}

void Protocol::send(const OutputMessagePtr& message, bool raw)
{
    // Scripts can hand over nil or an object of another class.
    if (!message)
        throw stdext::exception("Protocol::send: no output message given");

    if (m_player) {
        // A replay has no transport; only the logout message means something: it ends it.
        if (message->getMessageSize() > 0 && message->getHeaderBuffer()[0] == LogoutOpcode)
            m_player->finish(asio::error::eof);
        return;
    }

    if (m_recorder)
        m_recorder->addOutputPacket(message);

    if (!raw) {
        try {
            frameMessage(*message);
        } catch (const stdext::exception& e) {
            g_logger.traceError(fmt::format("unable to frame message: {}", e.what()));
            message->reset();
            return;
        }
    }

    sendHook();

    if (m_proxySessionId != 0) {
        const uint8_t* bytes = message->getHeaderBuffer();
        g_proxy.sendThroughSession(m_proxySessionId,
                                   std::make_shared<const relay::Bytes>(bytes, bytes + message->getMessageSize()));
    } else if (m_connection)
        m_connection->write(message->getHeaderBuffer(), message->getMessageSize());

    message->reset();
}

void Protocol::frameMessage(OutputMessage& message)
{
    const bool block = net::usesBlockFraming(net::clientVersion());

    if (block) {
        const uint8_t padding = static_cast<uint8_t>(7 - (message.getMessageSize() % 8));
        message.addPaddingBytes(padding, 0);
        message.prependU8(padding);
    }

    if (m_xteaEncryptionEnabled) {
        if (!block) {
            message.prependU16(static_cast<uint16_t>(message.getMessageSize()));
            const uint32_t remainder = message.getMessageSize() % 8;
            if (remainder != 0)
                message.addPaddingBytes(static_cast<int>(8 - remainder), 0);
        }
        net::xteaEncrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);
    }

    if (m_sequencedPackets)
        message.prependU32(m_sequenceNumber++);
    else if (m_checksumEnabled)
        message.prependU32(net::adler32(message.getHeaderBuffer(), message.getMessageSize()));

    const uint32_t size = message.getMessageSize();
    const uint32_t sizeField = block ? (size >= 4 ? (size - 4) / 8 : 0) : size;
    if (sizeField > 0xFFFF)
        throw stdext::exception("OutputMessage max buffer size reached");
    message.prependU16(static_cast<uint16_t>(sizeField));
}

void Protocol::recv()
{
    if (!m_connection || !m_connection->isConnected())
        return;

    prepareFrameHeader();
    // The pending read keeps the protocol alive through the hold it gives the
    // connection; the receiver itself is a plain pointer, small enough to be stored
    // without an allocation for every frame.
    m_connection->read(
        2, [this](const uint8_t* bytes, uint16_t size) { internalRecvHeader(bytes, size); }, shared_from_this());
}

void Protocol::prepareFrameHeader()
{
    m_inputMessage->reset();
    const uint8_t headerLength = net::receivedHeaderLength(net::usesBlockFraming(net::clientVersion()),
                                                           m_xteaEncryptionEnabled, m_checksumEnabled, m_sequencedPackets);
    m_inputMessage->setHeaderPos(m_inputMessage->getMaxHeaderSize() - headerLength);
}

int32_t Protocol::readFrameSize(const uint8_t* bytes, uint16_t size)
{
    uint16_t sizeField = 0;
    try {
        m_inputMessage->fillBuffer(bytes, size);
        sizeField = m_inputMessage->getU16();
    } catch (const stdext::exception& e) {
        g_logger.traceError(fmt::format("invalid packet header: {}", e.what()));
        return -1;
    }

    const bool block = net::usesBlockFraming(net::clientVersion());
    const int64_t bodySize = block ? static_cast<int64_t>(sizeField) * 8 + 4 : sizeField;
    // The body must also fit in the buffer behind the size field.
    if (bodySize == 0 || bodySize > 65535 ||
        m_inputMessage->getReadPos() + bodySize > InputMessage::BufferSize) {
        g_logger.error("invalid packet size = {}", bodySize);
        return -1;
    }
    return static_cast<int32_t>(bodySize);
}

void Protocol::internalRecvHeader(const uint8_t* bytes, uint16_t size)
{
    const int32_t bodySize = readFrameSize(bytes, size);
    if (bodySize <= 0 || !m_connection)
        return;
    m_connection->read(
        static_cast<uint16_t>(bodySize),
        [this](const uint8_t* body, uint16_t bodyBytes) { internalRecvData(body, bodyBytes); }, shared_from_this());
}

void Protocol::internalRecvData(const uint8_t* bytes, uint16_t size)
{
    if (!isConnected()) {
        g_logger.traceError("received data while disconnected");
        return;
    }
    decodeFrame(bytes, size);
}

void Protocol::decodeFrame(const uint8_t* body, uint16_t size)
{
    // Every length read below is checked by the message; a frame that does not hold
    // what its fields claim is dropped like any other bad frame, and reading stops.
    try {
        m_inputMessage->fillBuffer(body, size);

        bool compressed = false;
        if (m_sequencedPackets) {
            compressed = (m_inputMessage->getU32() & CompressedFlag) != 0;
        } else if (m_checksumEnabled) {
            const uint32_t checksum = m_inputMessage->getU32();
            const int unread = std::max(0, m_inputMessage->getUnreadSize());
            if (checksum != net::adler32(m_inputMessage->data() + m_inputMessage->getReadPos(), static_cast<size_t>(unread))) {
                std::string header;
                for (uint32_t i = m_inputMessage->getHeaderPos(); i < m_inputMessage->getMaxHeaderSize(); ++i)
                    header += fmt::format("{:02X} ", m_inputMessage->data()[i]);
                g_logger.traceError(fmt::format("got a network message with invalid checksum, header: {}, size: {}",
                                                header, m_inputMessage->getMessageSize()));
                return;
            }
        }

        if (m_xteaEncryptionEnabled && !xteaDecrypt(m_inputMessage)) {
            g_logger.traceError("failed to decrypt message");
            return;
        }

        if (compressed && !inflateMessage())
            return;

        if (m_recorder)
            m_recorder->addInputPacket(m_inputMessage);
    } catch (const stdext::exception& e) {
        g_logger.traceError(fmt::format("malformed network message: {}", e.what()));
        return;
    }

    onRecv(m_inputMessage);
}

bool Protocol::xteaDecrypt(const InputMessagePtr& inputMessage)
{
    const int unread = inputMessage->getUnreadSize();
    if (unread <= 0 || unread % 8 != 0) {
        g_logger.traceError("invalid encrypted network message");
        return false;
    }

    const uint32_t start = inputMessage->getReadPos();
    net::xteaDecrypt(inputMessage->data() + start, static_cast<size_t>(unread), m_xteaKey);

    if (!net::usesBlockFraming(net::clientVersion())) {
        const uint16_t bodyLength = inputMessage->getU16();
        if (bodyLength + 2 > unread) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        inputMessage->setMessageSize(inputMessage->getReadPos() - inputMessage->getHeaderPos() + bodyLength);
    } else {
        const uint8_t padding = inputMessage->getU8();
        if (padding + 1 > unread) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        // The message ends p bytes before the end of the decrypted area.
        inputMessage->setMessageSize(start + static_cast<uint32_t>(unread) - padding - inputMessage->getHeaderPos());
    }
    return true;
}

bool Protocol::inflateMessage()
{
    InputMessage& message = *m_inputMessage;
    const uint32_t start = std::max<uint32_t>(message.getReadPos(), message.getMaxHeaderSize());
    uint32_t end = message.getHeaderPos() + message.getMessageSize();
    if (end < start) {
        g_logger.traceError("failed to decompress message - no compressed data");
        return false;
    }

    // The output must fit behind the payload start. One byte more is offered than
    // fits, so an output that would not fit shows as too large instead of being cut.
    const uint32_t room = InputMessage::BufferSize - start;
    const uint32_t offered = std::min<uint32_t>(room + 1, sizeof(s_inflateBuffer));
    uint32_t produced = 0;
    bool done = false;

    if (m_inflateMode <= 1) {
        m_zstream.next_in = message.data() + start;
        m_zstream.avail_in = end - start;
        m_zstream.next_out = s_inflateBuffer;
        m_zstream.avail_out = offered;
        const int result = inflate(&m_zstream, Z_FINISH);
        produced = offered - m_zstream.avail_out;
        const char* error = m_zstream.msg ? m_zstream.msg : zError(result);
        inflateReset(&m_zstream);
        if (result == Z_STREAM_END && produced > 0) {
            m_inflateMode = 1;
            done = true;
        } else if (m_inflateMode == 1) {
            g_logger.traceError(fmt::format("failed to decompress message - {}", error));
            return false;
        } else {
            m_inflateMode = 2;
        }
    }

    if (!done) {
        const uint32_t length = end - start;
        if (length < 4 || std::memcmp(message.data() + end - 4, SyncFlushTail, 4) != 0) {
            if (end + 4 > InputMessage::BufferSize) {
                g_logger.traceError("failed to decompress message - no room for the flush marker");
                return false;
            }
            std::memcpy(message.data() + end, SyncFlushTail, 4);
            end += 4;
            message.setMessageSize(end - message.getHeaderPos());
        }

        m_zstream.next_in = message.data() + start;
        m_zstream.avail_in = end - start;
        m_zstream.next_out = s_inflateBuffer;
        m_zstream.avail_out = offered;
        m_zstream.total_out = 0;
        const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        produced = offered - m_zstream.avail_out;
        if (result != Z_OK && result != Z_STREAM_END) {
            g_logger.traceError(fmt::format("failed to decompress message - {}", m_zstream.msg ? m_zstream.msg : zError(result)));
            return false;
        }
    }

    if (produced == 0 || produced > room) {
        g_logger.traceError(fmt::format("invalid decompressed message size {}", produced));
        return false;
    }

    std::memcpy(message.data() + start, s_inflateBuffer, produced);
    message.setMessageSize(start - message.getHeaderPos() + produced);
    return true;
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    m_disconnected = false;
    m_proxySessionId = 0;
    m_player = player;

    // The replay's callbacks hold the protocol and post their work to the I/O service,
    // so it reaches the protocol on the logic thread's next poll.
    auto self = asProtocol();
    player->start(
        [self](const PacketPlayer::Packet& packet) {
            if (self->m_disconnected)
                return;
            // A recorded payload that cannot fit the buffer ends the replay as an error,
            // before anything behind it is delivered.
            const size_t room = InputMessage::BufferSize - net::maxHeaderSizeFor(net::clientVersion());
            if (packet->size() > room) {
                g_logger.error("replayed message too large: {} bytes", packet->size());
                if (self->m_player)
                    self->m_player->finish(asio::error::message_size);
                return;
            }
            asio::post(g_ioService, [self, packet] { self->onPlayerPacket(packet); });
        },
        [self](const std::error_code& error) {
            if (self->m_disconnected)
                return;
            asio::post(g_ioService, [self, error] {
                if (self->m_disconnected)
                    return;
                self->m_disconnected = true;
                self->onError(error);
            });
        });

    onConnect();
}

void Protocol::onPlayerPacket(const PacketPlayer::Packet& packet)
{
    if (m_disconnected)
        return;

    m_inputMessage->reset();
    // The version may have changed since the size was checked.
    if (packet->size() > InputMessage::BufferSize - m_inputMessage->getMaxHeaderSize()) {
        g_logger.error("replayed message too large: {} bytes", packet->size());
        return;
    }
    m_inputMessage->fillBuffer(packet->data(), static_cast<uint32_t>(packet->size()));
    onRecv(m_inputMessage);
}

void Protocol::onConnect()
{
    if (net::clientVersion() >= net::WorldNameLineVersion) {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(net::worldName() + "\n");
        send(message, true);
        enabledSequencedPackets();
    }
    callLuaField("onConnect");
}

void Protocol::onRecv(const InputMessagePtr& inputMessage)
{
    callLuaField("onRecv", inputMessage);
}

void Protocol::onError(const std::error_code& error)
{
    // The failed transport is marked done before the script hears of it. A handler
    // that connects again clears the mark (connect starts afresh) and keeps its new
    // connection; otherwise the failed one is torn down after the call.
    m_disconnected = true;
    callLuaField("onError", net::errorMessage(error), net::errorValue(error));
    if (m_disconnected)
        disconnect();
}
