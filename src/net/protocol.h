#pragma once
// The message layer of a game connection: frames OutputMessages (size field, sequence
// number or Adler-32, XTEA, padding) and turns every received frame back into the
// payload of its one InputMessage, checked, decrypted and inflated, for onRecv.
// Receiving is a chain driven by the owner: the next frame is read only when recv is
// called again. Derived from by ProtocolGame; scripts make plain ones.
// Lives on the logic thread; the transport's completions run there during the
// g_ioService poll.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "net/connection.h"
#include "net/framing.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "net/packetplayer.h"
#include "net/packetrecorder.h"
#include "script/luaobject.h"

class Protocol : public LuaObject
{
public:
    // Opcode of the logout message; sending it ends a replay.
    static constexpr uint8_t LogoutOpcode = 0x14;

    Protocol();
    ~Protocol() override;

    void connect(const std::string& host, uint16_t port);
    void disconnect();

    bool isConnected();
    bool isConnecting();

    ConnectionPtr getConnection() const { return m_connection; }
    // Installs no callbacks (connections accepted by a Server).
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    virtual void send(const OutputMessagePtr& message, bool raw = false);
    virtual void recv();

    void setXteaKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { m_xteaKey = {a, b, c, d}; }
    std::vector<uint32_t> getXteaKey() const { return {m_xteaKey.begin(), m_xteaKey.end()}; }
    void generateXteaKey();

    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enabledSequencedPackets() { m_sequencedPackets = true; }
    void enableChecksum() { m_checksumEnabled = true; }
    bool isXteaEncryptionEnabled() const { return m_xteaEncryptionEnabled; }
    bool isSequencedPackets() const { return m_sequencedPackets; }
    bool isChecksumEnabled() const { return m_checksumEnabled; }

    void playRecord(const PacketPlayerPtr& player);
    const PacketPlayerPtr& getPlayer() const { return m_player; }
    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }
    const PacketRecorderPtr& getRecorder() const { return m_recorder; }

    std::shared_ptr<Protocol> asProtocol() { return std::static_pointer_cast<Protocol>(shared_from_this()); }

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const std::error_code& error);
    // Called by send after framing, before the bytes reach the transport.
    virtual void sendHook() {}

    // The receive path in pieces, as the transports drive it:
    // positions the input message for a frame header by the current flags,
    void prepareFrameHeader();
    // loads the 2-byte size field and returns the body length to read (-1 when invalid),
    int32_t readFrameSize(const uint8_t* bytes, uint16_t size);
    // then checks, decrypts and inflates the body and hands the payload to onRecv.
    void decodeFrame(const uint8_t* body, uint16_t size);

    InputMessagePtr m_inputMessage;

private:
    void frameMessage(OutputMessage& message);
    void internalRecvHeader(const uint8_t* bytes, uint16_t size);
    void internalRecvData(const uint8_t* bytes, uint16_t size);
    bool xteaDecrypt(const InputMessagePtr& inputMessage);
    bool inflateMessage();
    void onPlayerPacket(const PacketPlayer::Packet& packet);
    // The relay transport: a session of g_proxy in place of a TCP connection.
    static bool usesRelay(const std::string& host);
    void connectThroughRelay(uint16_t port);
    void onRelayFrame(const std::vector<uint8_t>& frame);

    std::atomic<bool> m_disconnected{false};
    net::XteaKey m_xteaKey{};
    uint32_t m_sequenceNumber = 0;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    ConnectionPtr m_connection;
    // The relay session carrying this protocol, 0 for none.
    uint32_t m_proxySessionId = 0;
    // 0 not yet known, 1 each compressed message is a whole raw-deflate stream,
    // 2 one continuing stream cut at sync-flush points
    uint8_t m_inflateMode = 0;
    z_stream m_zstream{};
};

using ProtocolPtr = std::shared_ptr<Protocol>;
