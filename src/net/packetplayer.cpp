/*
 * Loads the received messages of a record file into a queue on construction and, after start,
 * delivers them from dispatcher events. A pass hands out what is due, then schedules another for
 * the next message. The disconnect callback doubles as the running flag: stop clears it, and
 * finish stops the replay before calling it. A shared_ptr must own the player before start, which
 * takes a weak pointer to it.
 */
#include "net/packetplayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/stdext/exception.h"
#include "net/asio.h"
#include "net/packetrecorder.h"

PacketPlayer::PacketPlayer(std::string_view file)
{
    const auto path = net::recordFilePath(file);
    if (!path)
        throw stdext::exception("invalid record file name '{}'", file);
    // Cleared first, so that an error left by an earlier call is not reported for this open.
    errno = 0;
    std::ifstream in(*path, std::ios::in | std::ios::binary);
    if (!in.is_open())
        throw stdext::exception("unable to open record file '{}': {}", path->string(), net::fileErrorText(errno));
    m_inputPackets = parseRecords(in);
    // Reading stops quietly at the first incomplete record; a failed read is an error.
    if (in.bad())
        throw stdext::exception("unable to read record file '{}'", path->string());
}

PacketPlayer::~PacketPlayer()
{
    if (m_event)
        m_event->cancel();
}

std::deque<std::pair<int64_t, PacketPlayer::Packet>> PacketPlayer::parseRecords(std::istream& in)
{
    std::deque<std::pair<int64_t, Packet>> packets;
    std::string direction;
    int64_t time = 0;
    std::string hex;
    while (in >> direction >> time >> hex) {
        // Sent (">") records are read to stay in step with the tokens, then dropped.
        if (direction == "<")
            packets.emplace_back(time, std::make_shared<std::vector<uint8_t>>(parseHex(hex)));
    }
    return packets;
}

std::vector<uint8_t> PacketPlayer::parseHex(std::string_view text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        // The terminator ends the number for strtoul: "0aff1" is cut into "0a", "ff" and "1",
        // giving 10, 255 and 1. A piece that does not start with a hex digit gives 0.
        const char piece[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
        bytes.push_back(static_cast<uint8_t>(std::strtoul(piece, nullptr, 16) & 0xFF));
    }
    return bytes;
}

void PacketPlayer::start(RecvCallback recvCallback, DisconnectCallback disconnectCallback)
{
    m_recvCallback = std::move(recvCallback);
    m_disconnectCallback = std::move(disconnectCallback);
    m_startTime = g_clock.millis();
    // The timer holds the player weakly, so dropping the player cancels the replay.
    std::weak_ptr<PacketPlayer> weak = std::static_pointer_cast<PacketPlayer>(shared_from_this());
    m_event = g_dispatcher.scheduleEvent([weak] {
        if (auto self = weak.lock())
            self->processPackets();
    }, StartDelay);
}

void PacketPlayer::stop()
{
    if (m_event) {
        m_event->cancel();
        m_event = nullptr;
    }
    // Dropping the callbacks releases the protocol they hold.
    m_recvCallback = nullptr;
    // isRunning tests this callback, so clearing it also ends a delivery loop that is under way.
    m_disconnectCallback = nullptr;
}

void PacketPlayer::finish(const std::error_code& error)
{
    // Taken out before stop clears it; a second finish then finds no callback and reports nothing.
    DisconnectCallback callback = std::move(m_disconnectCallback);
    stop();
    if (callback)
        callback(error);
}

void PacketPlayer::processPackets()
{
    // The receiver may drop the last outside reference to the player; this one keeps it alive
    // until the pass ends.
    auto self = shared_from_this();
    while (!m_inputPackets.empty()) {
        if (!isRunning())
            return; // stopped, possibly by the receiver
        const auto& [time, packet] = m_inputPackets.front();
        // The time comes from the file and may be any 64-bit number: it is compared
        // with the time elapsed, never added to the clock.
        const int64_t elapsed = std::max<int64_t>(0, g_clock.millis() - m_startTime);
        // A message recorded at 1200 ms with 1150 ms elapsed waits 50 ms; an overdue one, or one
        // with a negative time, waits 0.
        const int64_t wait = time > elapsed ? time - elapsed : 0;
        if (wait > 1) {
            std::weak_ptr<PacketPlayer> weak = std::static_pointer_cast<PacketPlayer>(self);
            // A wait beyond INT32_MAX is cut to it; the pass then finds the message not yet due
            // and schedules again.
            m_event = g_dispatcher.scheduleEvent([weak] {
                if (auto player = weak.lock())
                    player->processPackets();
            }, static_cast<int32_t>(std::min<int64_t>(wait, INT32_MAX)));
            return;
        }
        // Popping destroys the queue entry that packet refers to, so the shared pointer is copied
        // first.
        Packet delivered = packet;
        m_inputPackets.pop_front();
        // Calls a copy, because the receiver may call stop, which clears the member while the call
        // is still running.
        if (RecvCallback callback = m_recvCallback)
            callback(delivered);
    }
    if (isRunning())
        finish(asio::error::eof);
}
