/*
 * Holds what proxies and sessions share: the packet format, identifiers, adjustable timings and
 * limits, and the two registries. Outgoing packets are built here in full, while incoming ones are
 * picked apart by the caller with the read functions. Numbers are little-endian on the wire
 * whatever the host's byte order.
 */
#include "net/relay.h"

#include <cstring>
#include <random>

#include <openssl/rand.h>

namespace relay {

namespace {
// Clock ticks at program start, cut to 32 bits. The value stays the same for the whole run and
// goes out with each ping.
const uint32_t s_clientInstanceId =
    static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());

// Atomic because they can be set while the proxy I/O thread reads them; Proxy::check picks up a
// change at its next tick.
std::atomic<int32_t> s_proxyCheckMs{2500};
std::atomic<int32_t> s_connectTimeoutMs{12450};
std::atomic<int32_t> s_firstPongTimeoutMs{12450};
std::atomic<int32_t> s_pongTimeoutMs{7450};
std::atomic<int32_t> s_sessionCheckMs{500};
std::atomic<int32_t> s_sessionIdleMs{30000};
std::atomic<uint32_t> s_reorderWindow{4096};
std::atomic<size_t> s_maxUnacknowledged{16384};

void putU16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

SharedBytes makePacket(uint32_t sessionId, uint32_t packetId, uint32_t third, const uint8_t* payload, size_t payloadSize)
{
    auto packet = std::make_shared<Bytes>(HeaderSize + payloadSize);
    uint8_t* at = packet->data();
    // The size field leaves out its own two bytes. It has 16 bits, so the caller must keep
    // MinSizeField plus the payload within 65535.
    putU16(at, static_cast<uint16_t>(MinSizeField + payloadSize));
    putU32(at + 2, sessionId);
    putU32(at + 6, packetId);
    putU32(at + 10, third);
    if (payloadSize > 0)
        std::memcpy(at + HeaderSize, payload, payloadSize);
    return packet;
}

uint32_t readU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

uint16_t readU16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t clientInstanceId() { return s_clientInstanceId; }

uint32_t newSessionId()
{
    uint32_t id = 0;
    // Zero is drawn again because Proxy::onBody takes session id 0 for a pong.
    while (id == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof(id)) != 1) {
            // The system generator is unavailable: fall back to the kernel's source.
            std::random_device device;
            id = device();
        }
    }
    return id;
}

void setTimings(const Timings& t)
{
    s_proxyCheckMs = t.proxyCheckMs;
    s_connectTimeoutMs = t.connectTimeoutMs;
    s_firstPongTimeoutMs = t.firstPongTimeoutMs;
    s_pongTimeoutMs = t.pongTimeoutMs;
    s_sessionCheckMs = t.sessionCheckMs;
    s_sessionIdleMs = t.sessionIdleMs;
}

Timings timings()
{
    return Timings{s_proxyCheckMs.load(), s_connectTimeoutMs.load(), s_firstPongTimeoutMs.load(),
                   s_pongTimeoutMs.load(), s_sessionCheckMs.load(), s_sessionIdleMs.load()};
}

void setLimits(const Limits& l)
{
    s_reorderWindow = l.reorderWindow;
    s_maxUnacknowledged = l.maxUnacknowledged;
}

Limits limits() { return Limits{s_reorderWindow.load(), s_maxUnacknowledged.load()}; }

std::map<uint32_t, std::weak_ptr<Session>>& sessionRegistry()
{
    // Weak, so an entry does not keep its session alive. There is no lock: Proxy::onBody looks
    // sessions up on the proxy I/O thread, and other uses must stay on it.
    static std::map<uint32_t, std::weak_ptr<Session>> registry;
    return registry;
}

std::set<ProxyPtr>& liveProxies()
{
    // Strong references: a started proxy stays alive through its entry until terminate's posted
    // handler erases it.
    static std::set<ProxyPtr> proxies;
    return proxies;
}

} // namespace relay
