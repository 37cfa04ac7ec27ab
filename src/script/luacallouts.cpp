#include "script/luacallouts.h"

#include <lua.hpp>

#include "core/stats.h"
#include "core/stdext/threadid.h"

namespace {

bool onScriptThread()
{
    const uint16_t scriptThread = g_lua.getScriptThreadId();
    return scriptThread == stdext::invalid_thread_id || scriptThread == stdext::get_thread_id();
}

// (global name, field name) -> global.field, read as a script reads it.
int luaReadGlobalField(lua_State* L)
{
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

// (value, key) -> value[key], metamethods applying.
int luaReadField(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

// (handler, arguments...) -> the results of the dispatch. Runs in a frame of its own:
// a failing script empties the stack of the current native frame, and that must not be
// the frame of the native code raising the event.
int luaDispatchCallOut(lua_State* L)
{
    return g_lua.dispatchCall(lua_gettop(L) - 1, -1);
}

} // namespace

namespace luabinder {

void open_callout_scope(std::optional<StatsScope>& scope, std::string_view global, std::string_view field)
{
    if (g_stats.isPaused())
        return;
    std::string key;
    key.reserve(global.size() + 1 + field.size());
    key.append(global).append(":").append(field);
    scope.emplace(CallOutStatsType, key);
}

void open_callout_scope(std::optional<StatsScope>& scope, const LuaObject& object, std::string_view field)
{
    if (g_stats.isPaused())
        return;
    std::string key = object.getClassName();
    key.append(":").append(field);
    scope.emplace(CallOutStatsType, key);
}

} // namespace luabinder

bool LuaInterface::checkGlobalCallOutThread(std::string_view global, std::string_view field)
{
    if (onScriptThread())
        return true;
    g_logger.warning("CallGlobalField({}, {}) is being called outside the context of the lua call.", global, field);
    return false;
}

bool LuaInterface::checkObjectCallOutThread(std::string_view field)
{
    if (onScriptThread())
        return true;
    g_logger.warning("LuaCallLuaField({}) is being called outside the context of the lua call.", field);
    return false;
}

bool LuaInterface::pushGlobalField(std::string_view global, std::string_view field)
{
    const int top = lua_gettop(L);
    // The common case, a plain table in a plain globals table, is read raw. Anything
    // with metamethods (a strict-globals guard, a global that is not a table) is read in
    // protected mode, so that an error there is logged instead of unwinding into us.
    bool done = false;
    if (!lua_getmetatable(L, LUA_GLOBALSINDEX)) {
        lua_pushlstring(L, global.data(), global.size());
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_isnil(L, -1)) {
            done = true;
        } else if (lua_istable(L, -1) && !lua_getmetatable(L, -1)) {
            lua_pushlstring(L, field.data(), field.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
            done = true;
        }
    }
    if (!done) {
        lua_settop(L, top);
        lua_pushcfunction(L, &luaReadGlobalField);
        lua_pushlstring(L, global.data(), global.size());
        lua_pushlstring(L, field.data(), field.size());
        if (lua_pcall(L, 2, 1, 0) != 0) {
            g_logger.error("Protected lua call failed: {}", popString());
            lua_settop(L, top);
            return false;
        }
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

int LuaInterface::pushObjectField(const LuaObjectPtr& object, std::string_view field)
{
    const int top = lua_gettop(L);
    pushObject(object);
    // The class's index handler is native; read through it in protected mode all the same.
    lua_pushcfunction(L, &luaReadField);
    lua_pushvalue(L, -2);
    lua_pushlstring(L, field.data(), field.size());
    if (lua_pcall(L, 2, 1, 0) != 0) {
        g_logger.error("Protected lua call failed: {}", popString());
        lua_settop(L, top);
        return 0;
    }
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -1;
    }
    // The object becomes the first argument.
    lua_insert(L, -2);
    return 1;
}

int LuaInterface::dispatchCallOut(int numArgs)
{
    const int base = lua_gettop(L) - numArgs - 1;
    lua_pushcfunction(L, &luaDispatchCallOut);
    lua_insert(L, base + 1);
    if (lua_pcall(L, numArgs + 1, LUA_MULTRET, 0) != 0) {
        // Only what escaped the dispatch itself (out of memory) comes here.
        g_logger.error("Protected lua call failed: {}", popString());
        lua_settop(L, base);
        return 0;
    }
    return lua_gettop(L) - base;
}
