/*
 * Opens the listening socket in the constructor and then accepts strictly on demand: each
 * acceptNext starts one asynchronous accept, and onAccept passes its result first to the native
 * callback and then to the script's field. A further connection needs a further acceptNext.
 */
#include "net/server.h"

#include "core/logger.h"
#include "net/neterror.h"
#include "script/luacallouts.h"

Server::Server(int port, const std::string& address)
    : m_acceptor(g_ioService)
{
    const auto bindAddress = asio::ip::make_address_v4(address.empty() ? DefaultAddress : address);
    // Only the low 16 bits of the port count: 65616 binds port 80.
    const asio::ip::tcp::endpoint endpoint(bindAddress, static_cast<uint16_t>(port & 0xFFFF));
    m_acceptor.open(asio::ip::tcp::v4());
    // Must come before bind, which could otherwise fail while old connections on the port linger.
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
}

Server::~Server()
{
    std::error_code ignored;
    m_acceptor.close(ignored);
}

std::shared_ptr<Server> Server::create(int port, const std::string& address)
{
    try {
        return std::make_shared<Server>(port, address);
    } catch (const std::exception& e) {
        g_logger.error("Failed to initialize server: {}", e.what());
        return nullptr;
    }
}

void Server::acceptNext()
{
    auto connection = std::make_shared<Connection>();
    connection->m_connecting = true;
    auto self = std::static_pointer_cast<Server>(shared_from_this());
    // The captured pointers keep server and connection alive until the accept ends.
    m_acceptor.async_accept(connection->m_socket, [self, connection](const std::error_code& error) {
        self->onAccept(connection, error);
    });
}

void Server::onAccept(const ConnectionPtr& connection, const std::error_code& error)
{
    if (!error)
        connection->markAccepted();
    else
        connection->m_connecting = false;

    const std::string message = error ? net::errorMessage(error) : std::string();
    const int value = net::errorValue(error);
    if (m_acceptCallback) {
        // The copy lets the callback install another one without destroying itself while it runs.
        AcceptCallback callback = m_acceptCallback;
        callback(connection, message, value);
    }
    callLuaField("onAccept", connection, message, value);
}

void Server::close()
{
    m_isOpen = false;
    std::error_code ignored;
    // A pending accept then completes with an error, which onAccept still reports.
    m_acceptor.cancel(ignored);
    m_acceptor.close(ignored);
}

uint16_t Server::getPort() const
{
    std::error_code error;
    const auto endpoint = m_acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}
