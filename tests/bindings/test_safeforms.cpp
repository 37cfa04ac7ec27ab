// Safe forms as scripts reach them, where no other suite checks them through the
// script API: a server opened by a script listens on the loopback address only.
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "bindings/bindingstest.h"
#include "net/server.h"

namespace {

class ScriptSafeForms : public BindingsTest
{
};

// The local addresses (as the kernel prints them) of the TCP sockets listening on a port.
std::vector<std::string> listeners(const char* table, uint16_t port)
{
    std::vector<std::string> found;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    const std::string portText = fmt::format(":{:04X}", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.ends_with(portText))
            found.push_back(local.substr(0, local.size() - portText.size()));
    }
    return found;
}

TEST_F(ScriptSafeForms, ServerOpenedByAScriptListensOnLoopbackOnly)
{
    run("srv = Server.create(0)");
    const auto server = eval<std::shared_ptr<Server>>("srv");
    ASSERT_TRUE(server);
    EXPECT_EQ(listeners("/proc/net/tcp", server->getPort()), std::vector<std::string>{"0100007F"}) << "127.0.0.1";
    EXPECT_TRUE(listeners("/proc/net/tcp6", server->getPort()).empty());
    run("srv:close()");
    EXPECT_TRUE(listeners("/proc/net/tcp", server->getPort()).empty());
}

} // namespace
