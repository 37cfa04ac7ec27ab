#pragma once
// A listening TCP socket for scripts: each acceptNext accepts one connection into a
// new Connection and reports it through "onAccept". Binds 127.0.0.1 unless an
// address is given, so nothing outside this machine reaches a script's server by
// accident. Works on g_ioService, so it lives on the logic thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "net/asio.h"
#include "net/connection.h"
#include "script/luaobject.h"

class Server : public LuaObject
{
public:
    // Native receiver of each accept: the connection, the error's text and value.
    using AcceptCallback = std::function<void(const ConnectionPtr&, const std::string&, int)>;

    static constexpr const char* DefaultAddress = "127.0.0.1";

    // Throws asio's system error naming the failed step ("open", "set_option",
    // "bind", "listen").
    Server(int port, const std::string& address = DefaultAddress);
    ~Server() override;

    // Logs "Failed to initialize server: {}" and returns none on any failure.
    static std::shared_ptr<Server> create(int port, const std::string& address = "");

    void acceptNext();
    void close();
    bool isOpen() const { return m_isOpen; }

    // The bound port (useful when 0 asked the system for a free one).
    uint16_t getPort() const;

    void setAcceptCallback(AcceptCallback callback) { m_acceptCallback = std::move(callback); }

private:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error);

    bool m_isOpen = true;
    asio::ip::tcp::acceptor m_acceptor;
    AcceptCallback m_acceptCallback;
};

using ServerPtr = std::shared_ptr<Server>;
