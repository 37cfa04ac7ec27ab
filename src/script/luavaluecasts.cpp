#include "script/luavaluecasts.h"

int luavalue_push(bool b)
{
    lua_pushboolean(g_lua.getLuaState(), b ? 1 : 0);
    return 1;
}

bool luavalue_cast(int index, bool& b)
{
    b = lua_toboolean(g_lua.getLuaState(), index) != 0;
    return true;
}

int luavalue_push(float value)
{
    lua_pushnumber(g_lua.getLuaState(), static_cast<lua_Number>(value));
    return 1;
}

int luavalue_push(double value)
{
    lua_pushnumber(g_lua.getLuaState(), value);
    return 1;
}

bool luavalue_cast(int index, float& value)
{
    double wide = 0;
    if (!luavalue_cast(index, wide))
        return false;
    value = static_cast<float>(wide);
    return true;
}

bool luavalue_cast(int index, double& value)
{
    lua_State* L = g_lua.getLuaState();
    const lua_Number n = lua_tonumber(L, index);
    if (n != 0 || lua_isnumber(L, index) || lua_isnil(L, index)) {
        value = n;
        return true;
    }
    return false;
}

int luavalue_push(const char* text)
{
    lua_pushstring(g_lua.getLuaState(), text);
    return 1;
}

int luavalue_push(std::string_view text)
{
    lua_pushlstring(g_lua.getLuaState(), text.data(), text.size());
    return 1;
}

int luavalue_push(const std::string& text)
{
    lua_pushlstring(g_lua.getLuaState(), text.data(), text.size());
    return 1;
}

bool luavalue_cast(int index, std::string& text)
{
    lua_State* L = g_lua.getLuaState();
    size_t len = 0;
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        const char* s = lua_tolstring(L, index, &len);
        text.assign(s, len);
        break;
    }
    case LUA_TNUMBER: {
        // Convert a copy: converting in place would change the caller's value (or key).
        lua_pushvalue(L, index);
        const char* s = lua_tolstring(L, -1, &len);
        text.assign(s, len);
        lua_pop(L, 1);
        break;
    }
    default:
        text.clear();
        break;
    }
    return true;
}

int luavalue_push(const LuaCppFunction& function)
{
    g_lua.pushBoundFunction(function);
    return 1;
}

namespace luabinder {
void throw_expired_callback()
{
    throw LuaException("attempt to call an expired lua function from C++,did you forget to hold a reference for that function?", 0);
}

void log_callback_failure(const char* what)
{
    g_logger.error("Lua function callback failed: {}", what);
}
} // namespace luabinder
