#pragma once
// Conversions between native values and script values. luavalue_cast reads the value
// at a stack index into a native value (true when accepted) and never removes it;
// luavalue_push pushes the script form of a value and returns how many values it
// pushed. Both work on g_lua's current state, on the script thread.
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <lua.hpp>

#include "core/color.h"
#include "core/logger.h"
#include "core/qxmlnode.h"
#include "core/rect.h"
#include "script/luabadvaluecastexception.h"
#include "script/luainterface.h"
#include "script/luaobject.h"
#include "script/luatypename.h"

namespace luabinder {
template<typename T>
concept IntegerLike = (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;
template<typename T>
concept ScriptObject = std::is_base_of_v<LuaObject, T>;

// Turns a relative stack index into an absolute one (pseudo-indexes stay).
inline int absolute_index(lua_State* L, int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}
} // namespace luabinder

// ---- declarations (every overload is declared before any template uses another) ----

// bool: the value's truth; never refused.
int luavalue_push(bool b);
bool luavalue_cast(int index, bool& b);

// Integers and enumerations.
template<luabinder::IntegerLike T>
int luavalue_push(T value);
template<luabinder::IntegerLike T>
bool luavalue_cast(int index, T& value);

// Floating point.
int luavalue_push(float value);
int luavalue_push(double value);
bool luavalue_cast(int index, float& value);
bool luavalue_cast(int index, double& value);

// Strings: pushed with their length; a number casts to its text, anything else to "".
int luavalue_push(const char* text);
int luavalue_push(std::string_view text);
int luavalue_push(const std::string& text);
bool luavalue_cast(int index, std::string& text);

// Colours: tables {r, g, b, a} of bytes, colour texts; nil is opaque white.
int luavalue_push(const Color& color);
bool luavalue_cast(int index, Color& color);

// Geometry: tables with named fields, or their text forms; nil is (0, 0) or the empty
// rectangle.
int luavalue_push(const TPoint<int>& point);
bool luavalue_cast(int index, TPoint<int>& point);
int luavalue_push(const TSize<int>& size);
bool luavalue_cast(int index, TSize<int>& size);
int luavalue_push(const TRect<int>& rect);
bool luavalue_cast(int index, TRect<int>& rect);

// QXML nodes: a node pushes its value (boolean, integer, number or text) or a table of
// its children; a table casts into a node tree. A table that contains itself is refused.
int luavalue_push(const QXMLNodePtr& node);
bool luavalue_cast(int index, QXMLNodePtr& node);

// A native function pushed as a bound script function.
int luavalue_push(const LuaCppFunction& function);

// Script-visible objects: nil for an empty pointer; casts by the run-time class.
template<luabinder::ScriptObject T>
int luavalue_push(const std::shared_ptr<T>& object);
template<luabinder::ScriptObject T>
bool luavalue_cast(int index, std::shared_ptr<T>& object);

// Script functions held by native code (weakly).
template<typename... A>
bool luavalue_cast(int index, std::function<void(A...)>& callback);

// Containers.
template<typename T>
int luavalue_push(const std::vector<T>& values);
template<typename T>
int luavalue_push(const std::deque<T>& values);
template<typename T>
int luavalue_push(const std::list<T>& values);
template<typename T>
int luavalue_push(const std::set<T>& values);
template<typename K, typename V>
int luavalue_push(const std::map<K, V>& values);
template<typename K, typename V>
int luavalue_push(const std::unordered_map<K, V>& values);
template<typename K, typename V>
int luavalue_push(const absl::flat_hash_map<K, V>& values);
template<typename... T>
int luavalue_push(const std::tuple<T...>& values);
template<typename T>
bool luavalue_cast(int index, std::vector<T>& values);
template<typename T>
bool luavalue_cast(int index, std::set<T>& values);
template<typename K, typename V>
bool luavalue_cast(int index, std::map<K, V>& values);
template<typename K, typename V>
bool luavalue_cast(int index, std::unordered_map<K, V>& values);

// Several values (results or call arguments): each pushed in order, counts summed.
template<typename T1, typename T2, typename... Rest>
int luavalue_push(const T1& first, const T2& second, const Rest&... rest);

namespace luabinder {
// Pushes each value in order; 0 for none.
template<typename... T>
int push_all(const T&... values);
// Calls the script function held under a weak reference with the given arguments.
template<typename... A>
void call_weak_callback(int id, const A&... args);
[[noreturn]] void throw_expired_callback();
void log_callback_failure(const char* what);
} // namespace luabinder

// ---- definitions ----

template<luabinder::IntegerLike T>
int luavalue_push(T value)
{
    lua_pushnumber(g_lua.getLuaState(), static_cast<lua_Number>(value));
    return 1;
}

template<luabinder::IntegerLike T>
bool luavalue_cast(int index, T& value)
{
    lua_State* L = g_lua.getLuaState();
    if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        const lua_Integer n = lua_tointeger(L, index);
        if (static_cast<uint32_t>(n) != 0 || lua_isnumber(L, index) || lua_isnil(L, index)) {
            value = static_cast<T>(static_cast<U>(n));
            return true;
        }
        return false;
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
        // Only exact whole numbers a double can hold.
        const lua_Number n = lua_tonumber(L, index);
        if (!(n != 0 || lua_isnumber(L, index) || lua_isnil(L, index)))
            return false;
        if (!std::isfinite(n) || n != std::trunc(n) || n < 0 || n > 9007199254740992.0)
            return false;
        value = static_cast<T>(n);
        return true;
    } else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 4) {
        const lua_Number n = lua_tonumber(L, index);
        if (!(n != 0 || lua_isnumber(L, index) || lua_isnil(L, index)))
            return false;
        int64_t wide = 0;
        if (n >= -9223372036854775808.0 && n < 9223372036854775808.0)
            wide = static_cast<int64_t>(n);
        value = static_cast<T>(static_cast<uint64_t>(wide));
        return true;
    } else {
        const lua_Integer n = lua_tointeger(L, index);
        if (static_cast<uint32_t>(n) != 0 || lua_isnumber(L, index) || lua_isnil(L, index)) {
            value = static_cast<T>(n);
            return true;
        }
        return false;
    }
}

template<luabinder::ScriptObject T>
int luavalue_push(const std::shared_ptr<T>& object)
{
    if (!object) {
        lua_pushnil(g_lua.getLuaState());
        return 1;
    }
    g_lua.pushObject(object);
    return 1;
}

template<luabinder::ScriptObject T>
bool luavalue_cast(int index, std::shared_ptr<T>& object)
{
    lua_State* L = g_lua.getLuaState();
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) {
        object.reset();
        return true;
    }
    if (type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA)
        return false;
    // Userdata not made by the object push read like an object of another class.
    LuaObjectPtr held = g_lua.toObject(index);
    if constexpr (std::is_same_v<T, LuaObject>)
        object = std::move(held);
    else
        object = std::dynamic_pointer_cast<T>(held);
    return true;
}

template<typename... A>
bool luavalue_cast(int index, std::function<void(A...)>& callback)
{
    lua_State* L = g_lua.getLuaState();
    if (lua_isfunction(L, index)) {
        lua_pushvalue(L, index);
        const int id = g_lua.storeWeakRef();
        callback = [id](A... args) { luabinder::call_weak_callback(id, args...); };
        return true;
    }
    if (lua_isnil(L, index)) {
        callback = nullptr;
        return true;
    }
    return false;
}

namespace luabinder {
template<typename Container>
int push_sequence(const Container& values)
{
    lua_State* L = g_lua.getLuaState();
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int i = 1;
    for (const auto& value : values) {
        luavalue_push(value);
        lua_rawseti(L, -2, i++);
    }
    return 1;
}

template<typename Map>
int push_map(const Map& values)
{
    lua_State* L = g_lua.getLuaState();
    lua_newtable(L);
    for (const auto& [key, value] : values) {
        luavalue_push(key);
        // A key that has no script form (an empty pointer, an invalid position) is dropped.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        luavalue_push(value);
        lua_rawset(L, -3);
    }
    return 1;
}

template<typename T, typename Insert>
bool cast_sequence(int index, Insert insert)
{
    lua_State* L = g_lua.getLuaState();
    if (!lua_istable(L, index))
        return false;
    index = absolute_index(L, index);
    lua_pushnil(L);
    while (lua_next(L, index)) {
        T item{};
        if (luavalue_cast(-1, item))
            insert(std::move(item));
        lua_pop(L, 1);
    }
    return true;
}

template<typename K, typename V, typename Map>
bool cast_map(int index, Map& values)
{
    lua_State* L = g_lua.getLuaState();
    if (!lua_istable(L, index))
        return false;
    index = absolute_index(L, index);
    values.clear();
    lua_pushnil(L);
    while (lua_next(L, index)) {
        V value{};
        K key{};
        const bool valueOk = luavalue_cast(-1, value);
        // The key is read from a copy, so a number key never turns into a string in place.
        lua_pushvalue(L, -2);
        const bool keyOk = luavalue_cast(-1, key);
        lua_pop(L, 2);
        if (valueOk && keyOk)
            values.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
}

template<typename Tuple, size_t... I>
void push_tuple_elements(const Tuple& values, std::index_sequence<I...>)
{
    lua_State* L = g_lua.getLuaState();
    constexpr size_t N = sizeof...(I);
    // Set from the last element to the first.
    ((luavalue_push(std::get<N - 1 - I>(values)), lua_rawseti(L, -2, static_cast<int>(N - I))), ...);
}

template<typename... T>
int push_all(const T&... values)
{
    int n = 0;
    ((n += luavalue_push(values)), ...);
    return n;
}

template<typename... A>
void call_weak_callback(int id, const A&... args)
{
    if (!g_lua.isInitialized())
        return;
    try {
        g_lua.pushWeakRef(id);
        if (!g_lua.isFunction())
            throw_expired_callback();
        const int numArgs = push_all(args...);
        const int numRets = g_lua.protectedCall(numArgs, -1);
        g_lua.pop(numRets);
    } catch (const LuaException& e) {
        log_callback_failure(e.what());
    }
}
} // namespace luabinder

template<typename T>
int luavalue_push(const std::vector<T>& values)
{
    return luabinder::push_sequence(values);
}

template<typename T>
int luavalue_push(const std::deque<T>& values)
{
    return luabinder::push_sequence(values);
}

template<typename T>
int luavalue_push(const std::list<T>& values)
{
    return luabinder::push_sequence(values);
}

template<typename T>
int luavalue_push(const std::set<T>& values)
{
    return luabinder::push_sequence(values);
}

template<typename K, typename V>
int luavalue_push(const std::map<K, V>& values)
{
    return luabinder::push_map(values);
}

template<typename K, typename V>
int luavalue_push(const std::unordered_map<K, V>& values)
{
    return luabinder::push_map(values);
}

template<typename K, typename V>
int luavalue_push(const absl::flat_hash_map<K, V>& values)
{
    return luabinder::push_map(values);
}

template<typename... T>
int luavalue_push(const std::tuple<T...>& values)
{
    lua_newtable(g_lua.getLuaState());
    luabinder::push_tuple_elements(values, std::index_sequence_for<T...>{});
    return 1;
}

template<typename T>
bool luavalue_cast(int index, std::vector<T>& values)
{
    values.clear();
    return luabinder::cast_sequence<T>(index, [&values](T&& item) { values.push_back(std::move(item)); });
}

template<typename T>
bool luavalue_cast(int index, std::set<T>& values)
{
    values.clear();
    return luabinder::cast_sequence<T>(index, [&values](T&& item) { values.insert(std::move(item)); });
}

template<typename K, typename V>
bool luavalue_cast(int index, std::map<K, V>& values)
{
    return luabinder::cast_map<K, V>(index, values);
}

template<typename K, typename V>
bool luavalue_cast(int index, std::unordered_map<K, V>& values)
{
    return luabinder::cast_map<K, V>(index, values);
}

template<typename T1, typename T2, typename... Rest>
int luavalue_push(const T1& first, const T2& second, const Rest&... rest)
{
    return luabinder::push_all(first, second, rest...);
}

// ---- LuaInterface's conversion templates ----

template<typename T>
T LuaInterface::popValue()
{
    T value{};
    // An empty stack has no top value to read.
    if (getTop() == 0 || !luavalue_cast(-1, value))
        throw LuaBadValueCastException(typeNameAt(-1), luabinder::type_name<T>());
    pop();
    return value;
}
