#pragma once
// A protocol for the tests: records what reaches its three hooks and keeps reading
// after each message, as the game protocol does.
#include <functional>
#include <system_error>
#include <vector>

#include "net/protocol.h"
#include "wireformat.h"

namespace nettest {

class TestProtocol : public Protocol
{
public:
    std::vector<wire::Bytes> received;
    std::vector<std::error_code> errors;
    int connects = 0;
    bool keepReading = true;
    // Runs in onConnect after the base (the world-name line), before the first recv.
    std::function<void(TestProtocol&)> onConnected;

    using Protocol::send;

protected:
    void onConnect() override
    {
        Protocol::onConnect();
        ++connects;
        if (onConnected)
            onConnected(*this);
        recv();
    }
    void onRecv(const InputMessagePtr& message) override
    {
        const auto bytes = message->peekBytes(message->getUnreadSize());
        received.emplace_back(bytes.begin(), bytes.end());
        if (keepReading)
            recv();
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
    }
};

inline OutputMessagePtr makeMessage(const wire::Bytes& body)
{
    auto message = std::make_shared<OutputMessage>();
    message->addBytes(body.data(), static_cast<uint32_t>(body.size()));
    return message;
}

} // namespace nettest
