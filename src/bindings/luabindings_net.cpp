// The networking classes scripts use to write protocols of their own: Server,
// Connection, Protocol and the two message buffers.
#include <memory>
#include <string>

#include "bindings/luabindings.h"
#include "net/connection.h"
#include "net/http.h"
#include "net/loginhttp.h"
#include "net/proxymanager.h"
#include "net/inputmessage.h"
#include "net/outputmessage.h"
#include "net/protocol.h"
#include "net/server.h"
#include "script/luabinder.h"

namespace luabindings {

namespace {
// A member written here, for a script signature that differs from the native one
// (text as std::string, 16-bit positions); nil in place of the object skips the call
// with the binder's warning, as for every member.
template<typename C, typename... A>
void bindMember(const std::string& name, void (*function)(C&, A...))
{
    // The script name of the class is looked up from the C++ type, so registerClass for C has to
    // run before this. C and the argument types are deduced from the function pointer: for
    // setBuffer, C is OutputMessage and A is const std::string&, which gives a lambda taking the
    // object and then the string.
    g_lua.bindClassFunction(g_lua.getClassName(typeid(C)), name,
                            luabinder::bind_fun([function](const std::shared_ptr<C>& object, A... args) {
                                // The object arrives as the first argument, ahead of the script's
                                // own, which is how a call with the colon syntax passes it.
                                if (!object) {
                                    luabinder::warn_nil_object();
                                    return;
                                }
                                // Reached only with an object present, so the function can take a
                                // plain reference and needs no null test of its own.
                                function(*object, args...);
                            }));
}
} // namespace

void registerNetClasses()
{
    // Unlike the protocol and message classes below, a server is made through its own native
    // create function and not with make_shared, so that function decides what the script receives.
    g_lua.registerClass<Server>("Server");
    // The address is optional: without one the server listens on 127.0.0.1 only.
    g_lua.bindClassStaticFunction<Server>(
        "create", [](int port, const std::string& address) { return Server::create(port, address); });
    g_lua.bindClassMemberFunction<Server>("close", &Server::close);
    g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
    g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);

    // Connections have no create function here. A script gets one from a protocol with
    // getConnection and can hand one over with setConnection.
    g_lua.registerClass<Connection>("Connection");
    g_lua.bindClassMemberFunction<Connection>("getIp", &Connection::getIp);

    g_lua.registerClass<Protocol>("Protocol");
    // Each call makes a new protocol held by a shared pointer, so native code that keeps a copy of
    // the pointer keeps the object alive after the script has dropped its own reference.
    g_lua.bindClassStaticFunction<Protocol>("create", [] { return std::make_shared<Protocol>(); });
    g_lua.bindClassMemberFunction<Protocol>("connect", &Protocol::connect);
    g_lua.bindClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.bindClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.bindClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.bindClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.bindClassMemberFunction<Protocol>("send", &Protocol::send);
    g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
    // The key and the switch are separate entries: setXteaKey or generateXteaKey deals with the
    // key, enableXteaEncryption with its use. XTEA is symmetric, so the other end needs the same
    // key; getXteaKey lets a script read the one in place in order to pass it on.
    g_lua.bindClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    g_lua.bindClassMemberFunction<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    g_lua.bindClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);

    g_lua.registerClass<InputMessage>("InputMessage");
    // Lets a script parse bytes it already holds: create a message, fill it with setBuffer, then
    // read the fields in the order they were written.
    g_lua.bindClassStaticFunction<InputMessage>("create", [] { return std::make_shared<InputMessage>(); });
    g_lua.bindClassMemberFunction<InputMessage>("setBuffer", &InputMessage::setBuffer);
    g_lua.bindClassMemberFunction<InputMessage>("getBuffer", &InputMessage::getBuffer);
    g_lua.bindClassMemberFunction<InputMessage>("skipBytes", &InputMessage::skipBytes);
    g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.bindClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.bindClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    // If the value reaches the script as a double, whole numbers are exact only up to
    // 9007199254740992; one more than that is rounded back to it. This matters for large 64-bit
    // ids, and for peekU64 and addU64 as well.
    g_lua.bindClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.bindClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    g_lua.bindClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.bindClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.bindClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.bindClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    g_lua.bindClassMemberFunction<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    g_lua.bindClassMemberFunction<InputMessage>("getReadSize", &InputMessage::getReadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<InputMessage>("eof", &InputMessage::eof);

    g_lua.registerClass<OutputMessage>("OutputMessage");
    g_lua.bindClassStaticFunction<OutputMessage>("create", [] { return std::make_shared<OutputMessage>(); });
    // The plus sign turns the lambda into a plain function pointer. bindMember deduces its types
    // from such a pointer and can't do so from a lambda object, so the line would not compile
    // without it. The same goes for the other bindMember calls below.
    bindMember("setBuffer", +[](OutputMessage& message, const std::string& buffer) { message.setBuffer(buffer); });
    g_lua.bindClassMemberFunction<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    g_lua.bindClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.bindClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.bindClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    g_lua.bindClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    bindMember("addString", +[](OutputMessage& message, const std::string& text) { message.addString(text); });
    // A std::string carries its length, so zero bytes inside the data do not end it and binary
    // content can be added in one call.
    bindMember("addBytes", +[](OutputMessage& message, const std::string& bytes) { message.addBytes(bytes); });
    g_lua.bindClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    g_lua.bindClassMemberFunction<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    // The parameter limits the script side to 0 to 65535, whatever type the native function takes.
    // A size of 70000 can't arrive here as 70000.
    bindMember("setMessageSize", +[](OutputMessage& message, uint16_t size) { message.setMessageSize(size); });
    g_lua.bindClassMemberFunction<OutputMessage>("getWritePos", &OutputMessage::getWritePos);
    // Together with getWritePos this lets a script go back to an earlier field: note the position,
    // add a placeholder, write the rest, then return and fill it in. The script has to restore the
    // end position itself, and the message size has its own entry, setMessageSize.
    bindMember("setWritePos", +[](OutputMessage& message, uint16_t position) { message.setWritePos(position); });
}

void registerLoginHttpClass()
{
    g_lua.registerClass<LoginHttp>("LoginHttp");
    // Each call gives a separate login object, unlike the g_http table below, where one object
    // serves all callers.
    g_lua.bindClassStaticFunction<LoginHttp>("create", [] { return std::make_shared<LoginHttp>(); });
    g_lua.bindClassMemberFunction<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

// The user agent, the custom headers and the timeout setting belong to the one g_http object, not
// to a single request. A script that changes them changes them for the other scripts using the
// table too.
void registerHttpTable()
{
    g_lua.registerGlobalTable("g_http");
    g_lua.bindSingletonFunction("g_http", "setUserAgent", &Http::setUserAgent, &g_http);
    g_lua.bindSingletonFunction("g_http", "setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, &g_http);
    g_lua.bindSingletonFunction("g_http", "addCustomHeader", &Http::addCustomHeader, &g_http);
    g_lua.bindSingletonFunction("g_http", "get", &Http::get, &g_http);
    g_lua.bindSingletonFunction("g_http", "post", &Http::post, &g_http);
    g_lua.bindSingletonFunction("g_http", "download", &Http::download, &g_http);
    g_lua.bindSingletonFunction("g_http", "ws", &Http::ws, &g_http);
    g_lua.bindSingletonFunction("g_http", "wsSend", &Http::wsSend, &g_http);
    g_lua.bindSingletonFunction("g_http", "wsClose", &Http::wsClose, &g_http);
    g_lua.bindSingletonFunction("g_http", "cancel", &Http::cancel, &g_http);
}

// The proxies are held by one shared manager, so clear or setMaxActiveProxies called from one
// script affects the connections of the others. This table is independent of g_http and of the
// Protocol class; the registration itself links none of them.
void registerProxyTable()
{
    g_lua.registerGlobalTable("g_proxy");
    g_lua.bindSingletonFunction("g_proxy", "addProxy", &ProxyManager::addProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "removeProxy", &ProxyManager::removeProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "clear", &ProxyManager::clear, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "setMaxActiveProxies", &ProxyManager::setMaxActiveProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxies", &ProxyManager::getProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getPing", &ProxyManager::getPing, &g_proxy);
}

} // namespace luabindings
