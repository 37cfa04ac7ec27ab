#pragma once
// The relay wire format spoken with relay proxies, and what the proxies and the
// sessions carried through them share on the proxy I/O thread. Every multi-byte
// field is little-endian:
//   size u16 (bytes after this field: 12 + payload) | session id u32 | packet id u32 |
//   third word u32 | payload
// Pings and pongs use session id 0; an open packet packet id 0; a close packet packet
// id 0xFFFFFFFF; data packets are numbered from 1 per session and direction.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Proxy;
class Session;
using ProxyPtr = std::shared_ptr<Proxy>;
using SessionPtr = std::shared_ptr<Session>;

namespace relay {

// Immutable once handed over: shared between threads and between the write queues
// of several proxies.
using Bytes = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;

constexpr size_t HeaderSize = 14;
constexpr size_t MinSizeField = 12;
constexpr uint32_t ClosePacketId = 0xFFFFFFFFu;
constexpr size_t MaxPacketSize = 65535;

// A whole packet: size field, the three words and the payload.
SharedBytes makePacket(uint32_t sessionId, uint32_t packetId, uint32_t third, const uint8_t* payload = nullptr,
                       size_t payloadSize = 0);
uint32_t readU32(const uint8_t* at);
uint16_t readU16(const uint8_t* at);

// Fixed for the process; sent in every ping.
uint32_t clientInstanceId();

// Session ids, drawn from the system's cryptographic generator; never 0.
uint32_t newSessionId();

// The timer lengths of proxies and sessions. Tests shorten them; the client uses the
// defaults. Read on the proxy I/O thread, so each is an atomic.
struct Timings
{
    int32_t proxyCheckMs = 2500;
    int32_t connectTimeoutMs = 12450;
    int32_t firstPongTimeoutMs = 12450;
    int32_t pongTimeoutMs = 7450;
    int32_t sessionCheckMs = 500;
    int32_t sessionIdleMs = 30000;
};
void setTimings(const Timings& timings);
Timings timings();

// How far ahead an incoming packet number may run before the session gives up, and
// how many outgoing packets may wait for acknowledgement: a far end that never
// acknowledges, or a relay that sends far-ahead numbers, ends the session instead of
// growing memory without bound.
struct Limits
{
    uint32_t reorderWindow = 4096;
    size_t maxUnacknowledged = 16384;
};
void setLimits(const Limits& limits);
Limits limits();

// The process-wide tables, touched only on the proxy I/O thread.
std::map<uint32_t, std::weak_ptr<Session>>& sessionRegistry();
std::set<ProxyPtr>& liveProxies();

inline uint32_t millisSince(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

} // namespace relay
