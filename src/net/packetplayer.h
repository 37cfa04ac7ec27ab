#pragma once
// Replays the received ("<") messages of a record file with their recorded timing,
// as if a server sent them: each due message goes to the receive callback; when none
// is left the disconnect callback gets the end-of-file error. Runs its timer on
// g_dispatcher, so it lives on the logic thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/scheduledevent.h"
#include "script/luaobject.h"

class PacketPlayer : public LuaObject
{
public:
    using Packet = std::shared_ptr<std::vector<uint8_t>>;
    using RecvCallback = std::function<void(const Packet&)>;
    using DisconnectCallback = std::function<void(const std::error_code&)>;

    // Delay of the first delivery pass after start.
    static constexpr int32_t StartDelay = 50;

    // Reads the record file of that name. Throws stdext::exception when the name is
    // not a plain file name or the file cannot be opened or read: a replay of a file
    // that is not there is an error, not an empty session.
    explicit PacketPlayer(std::string_view file);
    ~PacketPlayer() override;

    void start(RecvCallback recvCallback, DisconnectCallback disconnectCallback);
    void stop();

    // Ends the replay at once: the disconnect callback gets the error, then it stops.
    void finish(const std::error_code& error);

    size_t pendingPackets() const { return m_inputPackets.size(); }
    bool isRunning() const { return static_cast<bool>(m_disconnectCallback); }

    // Reads records from a stream (three tokens each: direction, time, hex text) and
    // returns the received ones in file order.
    static std::deque<std::pair<int64_t, Packet>> parseRecords(std::istream& in);
    // Cuts a hex text into two-character pieces from its start (a last single
    // character is a piece of its own) and keeps the low byte of each.
    static std::vector<uint8_t> parseHex(std::string_view text);

private:
    void processPackets();

    int64_t m_startTime = 0;
    ScheduledEventPtr m_event;
    std::deque<std::pair<int64_t, Packet>> m_inputPackets;
    RecvCallback m_recvCallback;
    DisconnectCallback m_disconnectCallback;
};

using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
