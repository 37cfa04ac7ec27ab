// The networking classes as scripts see them: message buffers written and read from
// Lua, the accessors of the protocol, and bad script input turned into script errors.
#include <string>

#include "bindings/bindingstest.h"
#include "net/server.h"

namespace {

// Checks the script side of the networking classes by building objects in Lua globals and reading
// them back through eval. Messages are written by an OutputMessage and handed as a buffer to an
// InputMessage, whose position then moves with each read. Failures are observed through
// scriptError, which turns a raised script error into text that a test can search. Globals such as
// msg, out and p carry the objects from one script call to the next within a test.
class NetTables : public BindingsTest
{
protected:
    // Runs the code under pcall; the error text, or "" when it succeeded.
    std::string scriptError(const std::string& code)
    {
        // The code is spliced into a function body, so its locals vanish while globals set by
        // earlier runs stay reachable. An empty string counts as true in Lua, so the and/or chain
        // really yields '' on success. The returned text is then popped from the Lua stack.
        run("local ok, err = pcall(function() " + code + " end) return ok and '' or tostring(err)");
        return g_lua.popValue<std::string>();
    }
};

TEST_F(NetTables, ValuesWrittenByAnOutputMessageReadBackInOrder)
{
    // msg and size are globals because later eval calls need them; out may stay local. In the raw
    // string the escapes \0 and \1 reach Lua untouched and become the bytes 0 and 1.
    run(R"(
        local out = OutputMessage.create()
        out:addU8(0xAB)
        out:addU16(0xBEEF)
        out:addU32(0xDEADBEEF)
        out:addU64(0x123456789)
        out:addString("hi there")
        out:addBytes("\0\1")
        out:addPaddingBytes(3, 0x7F)
        msg = InputMessage.create()
        msg:setBuffer(out:getBuffer())
        size = out:getMessageSize()
    )");
    // The second 2 is the length prefix of the string, followed by its 8 characters. The two raw
    // bytes and the three padding bytes carry no prefix, which makes 30 in total.
    EXPECT_EQ(eval<int>("size"), 1 + 2 + 4 + 8 + 2 + 8 + 2 + 3);
    EXPECT_EQ(eval<int>("msg:getMessageSize()"), eval<int>("size"));
    EXPECT_EQ(eval<int>("msg:peekU8()"), 0xAB);
    EXPECT_EQ(eval<int>("msg:getU8()"), 0xAB);
    EXPECT_EQ(eval<int>("msg:getU16()"), 0xBEEF);
    // Read as 64 bits, since 0xDEADBEEF does not fit a signed 32-bit int.
    EXPECT_EQ(eval<int64_t>("msg:getU32()"), 0xDEADBEEF);
    EXPECT_EQ(eval<int64_t>("msg:peekU64()"), 0x123456789);
    EXPECT_EQ(eval<int64_t>("msg:getU64()"), 0x123456789);
    EXPECT_EQ(eval<std::string>("msg:getString()"), "hi there");
    EXPECT_EQ(eval<int>("msg:getReadSize()"), 1 + 2 + 4 + 8 + 2 + 8);
    // 30 bytes less the 25 already read: two raw bytes and three of padding.
    EXPECT_EQ(eval<int>("msg:getUnreadSize()"), 5);
    // The raw bytes 0 and 1 are read low byte first, 0 + 1 * 256 = 0x0100.
    EXPECT_EQ(eval<int>("msg:getU16()"), 0x0100);
    // Skips two of the three padding bytes, so the next read takes the last one and reaches the
    // end.
    run("msg:skipBytes(2)");
    EXPECT_EQ(eval<int>("msg:getU8()"), 0x7F);
    EXPECT_TRUE(eval<bool>("msg:eof()"));
}

TEST_F(NetTables, PeeksLeaveThePositionAndReadsPastTheEndAreScriptErrors)
{
    // The doubled backslash leaves \42 for Lua, a decimal escape, so the buffer holds a single
    // byte of value 42.
    run("msg = InputMessage.create() msg:setBuffer('\\42')");
    EXPECT_EQ(eval<int>("msg:peekU8()"), 42);
    EXPECT_EQ(eval<int>("msg:peekU8()"), 42);
    EXPECT_EQ(eval<int>("msg:getReadSize()"), 0);

    // Each of these needs at least two bytes, getString for its length prefix alone. With one byte
    // present they must fail and leave the position at 0.
    for (const char* read : {"msg:peekU16()", "msg:peekU32()", "msg:peekU64()", "msg:getU16()", "msg:getU32()",
                             "msg:getU64()", "msg:getString()"}) {
        EXPECT_NE(scriptError(read).find("InputMessage eof reached"), std::string::npos) << read;
        EXPECT_EQ(eval<int>("msg:getReadSize()"), 0) << read;
    }
    run("msg:getU8()");
    EXPECT_TRUE(eval<bool>("msg:eof()"));
    EXPECT_NE(scriptError("msg:getU8()").find("InputMessage eof reached"), std::string::npos);
    // A skip past the end fails like a read and moves nothing.
    EXPECT_NE(scriptError("msg:skipBytes(65535)").find("InputMessage eof reached"), std::string::npos);
    EXPECT_EQ(eval<int>("msg:getReadSize()"), 1);
    EXPECT_NE(scriptError("msg:setBuffer(string.rep('x', 70000))").find("max buffer size"), std::string::npos);
}

TEST_F(NetTables, OutputPositionsAndSizes)
{
    run("out = OutputMessage.create() out:addU32(1)");
    // The start position is read rather than assumed, so the test does not depend on where a fresh
    // message begins writing.
    const int writePos = eval<int>("out:getWritePos()");
    run("out:setWritePos(" + std::to_string(writePos - 2) + ")");
    EXPECT_EQ(eval<int>("out:getWritePos()"), writePos - 2);
    // Moving the write position back by two leaves the size at 4: the two are kept separately.
    EXPECT_EQ(eval<int>("out:getMessageSize()"), 4);
    run("out:setMessageSize(10)");
    EXPECT_EQ(eval<int>("out:getMessageSize()"), 10);
    run("out:reset()");
    EXPECT_EQ(eval<int>("out:getMessageSize()"), 0);

    // A write position at the end of the buffer makes the next write fail, not overrun it.
    run("out:setWritePos(65535)");
    EXPECT_NE(scriptError("out:addU16(1)").find("OutputMessage max buffer size reached"), std::string::npos);
    run("out:reset()");
    // Cut to 16 bits, 70000 would become 4464 and fit, so the error shows that the full count is
    // checked.
    EXPECT_NE(scriptError("out:addPaddingBytes(70000, 0)").find("OutputMessage max buffer size reached"),
              std::string::npos);
    EXPECT_NE(scriptError("out:addBytes(string.rep('x', 70000))").find("OutputMessage max buffer size reached"),
              std::string::npos);
    // Any error will do here; its wording is not checked.
    EXPECT_NE(scriptError("out:encryptRsa()"), "");
}

TEST_F(NetTables, ProtocolAccessors)
{
    // 4294967295 is the largest 32-bit value. It must come back unsigned, where a signed
    // conversion would print -1.
    run("p = Protocol.create() p:setXteaKey(1, 2, 3, 4294967295) key = p:getXteaKey()");
    EXPECT_EQ(eval<std::string>("table.concat(key, ',')"), "1,2,3,4294967295");
    EXPECT_EQ(eval<std::string>("p:getClassName()"), "Protocol");
    EXPECT_FALSE(eval<bool>("p:isConnected()"));
    EXPECT_FALSE(eval<bool>("p:isConnecting()"));
    EXPECT_TRUE(eval<bool>("p:getConnection() == nil"));
    run("p:generateXteaKey() p:enableXteaEncryption() p:enabledSequencedPackets() p:enableChecksum()");
    // The generated words are not predictable, so only their number is checked.
    EXPECT_EQ(eval<int>("#p:getXteaKey()"), 4);
    // Without a transport a send drops the bytes.
    EXPECT_EQ(scriptError("local m = OutputMessage.create() m:addU8(1) p:send(m)"), "");
}

TEST_F(NetTables, BadScriptInputIsAScriptError)
{
    run("p = Protocol.create() out = OutputMessage.create() msg = InputMessage.create()");
    struct Case
    {
        const char* code;
        const char* error;
    };
    // nil and an object of another class both arrive as a missing message, while plain values fail
    // in the conversion. The input message is empty, so a size of 4096 is too much, and -4 must
    // not pass as a small one.
    const Case cases[] = {
        {"p:send(nil)", "no output message"},
        {"p:send(msg)", "no output message"}, // an object of another class
        {"p:send('bytes')", "attempt to cast"},
        {"out:addU8('many')", "attempt to cast"},
        {"out:addU16({})", "attempt to cast"},
        {"p:setConnection(42)", "attempt to cast"},
        {"p:connect('127.0.0.1', 'port')", "attempt to cast"},
        {"msg:decryptRsa(-4)", "InputMessage eof reached"},
        {"msg:decryptRsa(4096)", "InputMessage eof reached"},
    };
    for (const Case& c : cases)
        EXPECT_NE(scriptError(c.code).find(c.error), std::string::npos) << c.code << ": " << scriptError(c.code);

    // A member called on nil is skipped with the binder's warning.
    EXPECT_EQ(scriptError("Protocol.recv(nil) OutputMessage.addBytes(nil, 'x') OutputMessage.setWritePos(nil, 3)"), "");
    // One warning for each of the three calls above.
    EXPECT_EQ(countLogs("member function call skipped because the passed object is nil"), 3);
}

TEST_F(NetTables, ServerCreation)
{
    // Port 0 lets the system choose a free port, which is why the real number is read from the
    // server object below.
    run("srv = Server.create(0)");
    auto server = eval<std::shared_ptr<Server>>("srv");
    ASSERT_TRUE(server);
    EXPECT_TRUE(eval<bool>("srv:isOpen()"));
    EXPECT_EQ(eval<std::string>("srv:getClassName()"), "Server");
    const std::string port = std::to_string(server->getPort());

    // The port is taken, and the port number wraps at 65,536.
    EXPECT_TRUE(eval<bool>("Server.create(" + port + ") == nil"));
    // With port 40000, for example, the script passes 105536, which is 40000 again in 16 bits and
    // so hits the taken port.
    EXPECT_TRUE(eval<bool>("Server.create(65536 + " + port + ") == nil"));
    EXPECT_GE(countLogs("Failed to initialize server: "), 2);
    EXPECT_TRUE(eval<bool>("Server.create(0, 'not an address') == nil"));

    run("srv:close()");
    EXPECT_FALSE(eval<bool>("srv:isOpen()"));
}

} // namespace
