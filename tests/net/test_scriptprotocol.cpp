// Protocols and servers written in Lua: a script protocol against the game-server
// stand-in on 127.0.0.1, its errors, and a script server accepting a script client.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bindings/bindingstest.h"
#include "gameserverstandin.h"
#include "net/server.h"
#include "netfixtures.h"

namespace {

using nettest::GameServerStandIn;
using nettest::Peer;
using nettest::pollUntil;
using nettest::VersionScope;
using wire::Bytes;

class ScriptProtocol : public BindingsTest
{
protected:
    void TearDown() override
    {
        // Every test leaves a "cleanup" that disconnects its protocols and closes its
        // servers; the cancelled operations finish before the interpreter goes.
        run("if cleanup then cleanup() end");
        // The polling has to come before the base TearDown, since callbacks of cancelled
        // operations still call into Lua.
        for (int i = 0; i < 4; ++i)
            Connection::poll();
        BindingsTest::TearDown();
    }

    bool scriptTrue(const std::string& condition) { return eval<bool>(condition); }
    bool pollFor(const std::string& condition)
    {
        // The Lua condition is evaluated afresh on each try. Callers assert the result, because
        // the checks after it index tables that would still be empty.
        return pollUntil([&] { return scriptTrue(condition); });
    }

    // A port with nothing listening on it.
    static uint16_t closedPort()
    {
        // Port 0 lets the system pick a free port. Its number is read before the local server
        // handle goes out of scope, and 1 is the fallback when no server could be created.
        auto server = Server::create(0);
        return server ? server->getPort() : 1;
    }
};

// A protocol written as a script: it sends on "onConnect", reads every message in
// "onRecv" and asks for the next one itself.
const char* const ScriptClient = R"(
    received = {}
    errors = {}
    connects = 0
    p = Protocol.create()
    function p:onConnect()
        connects = connects + 1
        self:enableChecksum()
        local out = OutputMessage.create()
        out:addU8(0x0A)
        out:addU16(513)
        out:addString("hello")
        self:send(out)
        self:recv()
    end
    function p:onRecv(msg)
        table.insert(received, msg:getU8() .. ":" .. msg:getString() .. ":" .. msg:getUnreadSize())
        self:recv()
    end
    function p:onError(text, code)
        table.insert(errors, {text = text, code = code})
    end
    cleanup = function() p:disconnect() end
)";

TEST_F(ScriptProtocol, ExchangesFramedMessagesWithAServer)
{
    VersionScope version(1100);
    // The checksum word has to match the enableChecksum call in the script's onConnect. No
    // encryption is used, so the key stays empty.
    const wire::Format format{false, wire::Word::Checksum, false, {}};
    GameServerStandIn server;
    Bytes payload;
    server.serve([&](Peer& peer) {
        payload = peer.readPayload(format);
        // The string length is two bytes, low byte first: 1 is the getU8 value, 3, 0 announces
        // "abc", and nothing remains, giving "1:abc:0". The next message has an empty string and
        // two bytes left over, giving "2::2".
        peer.send(wire::frame(Bytes{1, 3, 0, 'a', 'b', 'c'}, format));
        peer.send(wire::frame(Bytes{2, 0, 0, 9, 9}, format));
        // Closing here instead would end the script's pending recv with an error, and the test
        // expects none.
        peer.waitForClose();
    });

    run(ScriptClient);
    run("p:connect('127.0.0.1', " + std::to_string(server.port()) + ")");
    // Checked before any polling, so the connect has been started but not completed.
    EXPECT_TRUE(scriptTrue("p:isConnecting()"));
    ASSERT_TRUE(pollFor("#received == 2"));
    EXPECT_EQ(eval<std::string>("received[1]"), "1:abc:0");
    EXPECT_EQ(eval<std::string>("received[2]"), "2::2");
    EXPECT_EQ(eval<int>("connects"), 1);
    EXPECT_TRUE(scriptTrue("p:isConnected() and p:getConnection():getIp() == 0x0100007F"));

    // The disconnect releases the handler's waitForClose. After join the handler is done, so
    // payload and failure can be read.
    run("p:disconnect()");
    server.join();
    EXPECT_EQ(server.failure(), "");
    // addU16(513) is 0x0201 and goes out as 0x01, 0x02; "hello" follows its length 5, 0.
    EXPECT_EQ(payload, (Bytes{0x0A, 0x01, 0x02, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(eval<int>("#errors"), 0);
}

TEST_F(ScriptProtocol, TransportErrorsReachOnErrorAndDisconnect)
{
    VersionScope version(1100);
    const wire::Format format{false, wire::Word::Checksum, false, {}};

    // Refused: nothing listens on the port.
    run(ScriptClient);
    run("p:connect('127.0.0.1', " + std::to_string(closedPort()) + ")");
    ASSERT_TRUE(pollFor("#errors == 1"));
    // 10061 is the Winsock number for a refused connection.
    EXPECT_EQ(eval<int>("errors[1].code"), 10061);
    EXPECT_NE(eval<std::string>("errors[1].text"), "");
    EXPECT_FALSE(scriptTrue("p:isConnected() or p:isConnecting()"));
    EXPECT_EQ(eval<int>("connects"), 0);

    // Closed by the peer while the script waits for the next message.
    GameServerStandIn server;
    server.serve([&](Peer& peer) {
        peer.readPayload(format);
        peer.send(wire::frame(Bytes{7, 0, 0}, format));
        peer.close();
    });
    // Running the script again replaces p and empties the tables, so the error count starts from
    // zero for this connection.
    run(ScriptClient);
    run("p:connect('127.0.0.1', " + std::to_string(server.port()) + ")");
    ASSERT_TRUE(pollFor("#errors == 1"));
    server.join();
    // The message sent just before the close is still delivered ahead of the end-of-file error.
    EXPECT_EQ(eval<std::string>("received[1]"), "7::0");
    EXPECT_EQ(eval<int>("errors[1].code"), 2); // end of file
    EXPECT_TRUE(scriptTrue("p:getConnection() == nil"));
}

TEST_F(ScriptProtocol, ReconnectingFromOnErrorKeepsTheNewConnection)
{
    VersionScope version(1100);
    const wire::Format format{false, wire::Word::Checksum, false, {}};
    GameServerStandIn server;
    Bytes payload;
    server.serve([&](Peer& peer) {
        payload = peer.readPayload(format);
        peer.send(wire::frame(Bytes{4, 2, 0, 'o', 'k'}, format));
        peer.waitForClose();
    });

    // The first attempt is refused; the handler tries the server instead.
    run(ScriptClient);
    // Replaces the handler on the existing p, so it has to run after ScriptClient. The count check
    // allows one retry; a second error would be recorded without connecting again.
    run("function p:onError(text, code) table.insert(errors, {text = text, code = code}) "
        "if #errors == 1 then self:connect('127.0.0.1', " + std::to_string(server.port()) + ") end end");
    run("p:connect('127.0.0.1', " + std::to_string(closedPort()) + ")");
    ASSERT_TRUE(pollFor("#received == 1"));
    EXPECT_EQ(eval<std::string>("received[1]"), "4:ok:0");
    EXPECT_EQ(eval<int>("connects"), 1);
    EXPECT_EQ(eval<int>("#errors"), 1);
    EXPECT_EQ(eval<int>("errors[1].code"), 10061);
    // The new connection was started inside the failed one's error callback, and finishing that
    // callback must not drop it.
    EXPECT_TRUE(scriptTrue("p:isConnected()"));

    run("p:disconnect()");
    server.join();
    EXPECT_EQ(server.failure(), "");
    EXPECT_EQ(payload, (Bytes{0x0A, 0x01, 0x02, 5, 0, 'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(ScriptProtocol, AFailingHandlerIsLoggedAndTheConnectionStays)
{
    VersionScope version(1100);
    const wire::Format format{false, wire::Word::Checksum, false, {}};
    GameServerStandIn server;
    server.serve([&](Peer& peer) {
        peer.readPayload(format);
        peer.send(wire::frame(Bytes{1}, format));
        peer.waitForClose();
    });
    run(ScriptClient);
    // Reads past the end of the one-byte message.
    run("function p:onRecv(msg) handled = true; msg:getU32() end");
    run("p:connect('127.0.0.1', " + std::to_string(server.port()) + ")");
    // The handler sets handled before the read that fails, so the flag is visible although the
    // call never completes.
    ASSERT_TRUE(pollFor("handled == true"));
    EXPECT_GE(countLogs("InputMessage eof reached", Fw::LogError), 1);
    EXPECT_TRUE(scriptTrue("p:isConnected()"));
    // An error raised inside a handler goes to the log, not to onError.
    EXPECT_EQ(eval<int>("#errors"), 0);
    run("p:disconnect()");
    server.join();
}

TEST_F(ScriptProtocol, ScriptServerAcceptsAndEchoes)
{
    VersionScope version(1100);
    // The ping travels from client to side, which prefixes "echo " and sends it back. side is a
    // global so that cleanup can reach it, and it stays nil if no accept succeeded.
    run(R"(
        accepts = {}
        echoed = {}
        srv = Server.create(0)
        function srv:onAccept(conn, text, code)
            table.insert(accepts, {code = code, text = text, ip = conn and conn:getIp()})
            if code ~= 0 then return end
            side = Protocol.create()
            side:setConnection(conn)
            function side:onRecv(msg)
                local out = OutputMessage.create()
                out:addString("echo " .. msg:getString())
                self:send(out)
                self:recv()
            end
            side:recv()
        end
        srv:acceptNext()

        client = Protocol.create()
        function client:onConnect()
            local out = OutputMessage.create()
            out:addString("ping")
            self:send(out)
            self:recv()
        end
        function client:onRecv(msg)
            table.insert(echoed, msg:getString())
        end
        cleanup = function()
            client:disconnect()
            if side then side:disconnect() end
            srv:close()
        end
    )");
    // The script's server is fetched as a native object to learn which port the system chose.
    const auto server = eval<std::shared_ptr<Server>>("srv");
    ASSERT_TRUE(server);
    run("client:connect('127.0.0.1', " + std::to_string(server->getPort()) + ")");
    ASSERT_TRUE(pollFor("#echoed == 1"));
    EXPECT_EQ(eval<std::string>("echoed[1]"), "echo ping");
    ASSERT_EQ(eval<int>("#accepts"), 1);
    EXPECT_EQ(eval<int>("accepts[1].code"), 0);
    EXPECT_EQ(eval<std::string>("accepts[1].text"), "");
    EXPECT_EQ(eval<int64_t>("accepts[1].ip"), 0x0100007F);
}

TEST_F(ScriptProtocol, ClosingAServerReportsThePendingAccept)
{
    // close follows acceptNext without polling in between, so the accept is still pending. The
    // handler passes conn on despite the error, and the protocol must then report itself as not
    // connected.
    run(R"(
        accepts = {}
        srv = Server.create(0)
        function srv:onAccept(conn, text, code)
            local p = Protocol.create()
            p:setConnection(conn)
            table.insert(accepts, {code = code, text = text, connected = p:isConnected()})
        end
        srv:acceptNext()
        srv:close()
    )");
    ASSERT_TRUE(pollFor("#accepts == 1"));
    // 995 is the Windows code for an aborted operation.
    EXPECT_EQ(eval<int>("accepts[1].code"), 995);
    EXPECT_NE(eval<std::string>("accepts[1].text"), "");
    EXPECT_FALSE(scriptTrue("accepts[1].connected"));
    EXPECT_FALSE(scriptTrue("srv:isOpen()"));
}

} // namespace
