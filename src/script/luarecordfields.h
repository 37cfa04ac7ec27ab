#pragma once
// Helpers of the record forms: a record becomes a new table with room for its named
// fields, which are set in the order given. Setting a field to a value whose script
// form is nil (an invalid position, an empty object) leaves the key absent.
#include <lua.hpp>

#include "script/luavaluecasts.h"

namespace luabinder {

// Pushes a new table with room for that many named fields.
inline void new_record(int fields)
{
    lua_createtable(g_lua.getLuaState(), 0, fields);
}

// Sets field `key` of the table on top of the stack to the script form of `value`.
template <typename T> void set_field(const char* key, const T& value)
{
    luavalue_push(value);
    lua_setfield(g_lua.getLuaState(), -2, key);
}

// Pushes a list of records, each through `push` (which pushes one value).
template <typename Container, typename Push> int push_list(const Container& values, Push push)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int i = 1;
    for (const auto& value : values) {
        push(value);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

} // namespace luabinder
