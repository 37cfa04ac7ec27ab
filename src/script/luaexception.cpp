#include "script/luaexception.h"

#include "script/luainterface.h"

LuaException::LuaException(const std::string& error, int traceLevel)
{
    // The traceback is taken on an empty frame: inside a bound function that is its
    // own arguments and what it pushed; with no script running, the whole stack.
    if (g_lua.isInitialized())
        g_lua.setTop(0);
    formatMessage(error, traceLevel);
}

void LuaException::formatMessage(const std::string& error, int traceLevel)
{
    if (traceLevel < 0)
        m_error = fmt::format("LUA ERROR:\n{}", error);
    else if (g_lua.isInitialized())
        m_error = fmt::format("LUA ERROR: {}", g_lua.traceback(error, traceLevel));
    else
        m_error = fmt::format("LUA ERROR: {}", error);
}
