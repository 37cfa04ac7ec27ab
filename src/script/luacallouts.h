#pragma once
// The call-outs: native code raising a script event by field name, on a global table
// (LuaInterface::callGlobalField) or on a script object (LuaObject::callLuaField).
// A field may hold a function, a table of handler functions or nothing; a missing
// field is silent and a failing script is logged, never unwinding into native code.
// Every call-out is timed in g_stats under type 4, keyed "global:field" or
// "Class:field". Script thread only: calls from other threads are refused.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/logger.h"
#include "core/statsscope.h"
#include "script/luabadvaluecastexception.h"
#include "script/luainterface.h"
#include "script/luaobject.h"
#include "script/luatypename.h"
#include "script/luavaluecasts.h"

namespace luabinder {

// The statistics type of script call-outs.
inline constexpr int CallOutStatsType = 4;

// Opens the timing scope of a call-out; while statistics are paused nothing is opened
// and no key is formed.
void open_callout_scope(std::optional<StatsScope>& scope, std::string_view global, std::string_view field);
void open_callout_scope(std::optional<StatsScope>& scope, const LuaObject& object, std::string_view field);

} // namespace luabinder

template<typename... T>
int LuaInterface::luaCallGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    std::optional<StatsScope> scope;
    luabinder::open_callout_scope(scope, global, field);
    if (!isInitialized() || !pushGlobalField(global, field))
        return 0;
    const int numArgs = luabinder::push_all(args...);
    return dispatchCallOut(numArgs);
}

template<typename R, typename... T>
R LuaInterface::callGlobalField(std::string_view global, std::string_view field, const T&... args)
{
    if (!checkGlobalCallOutThread(global, field))
        return R();
    const int count = luaCallGlobalField(global, field, args...);
    return popCallOutResult<R>(count);
}

template<typename R>
R LuaInterface::popCallOutResult(int count)
{
    if constexpr (std::is_void_v<R>) {
        if (count > 0)
            pop(count);
    } else {
        if (count < 1)
            return R();
        R value{};
        const bool accepted = luavalue_cast(-1, value);
        std::string refusedType;
        if (!accepted)
            refusedType = typeNameAt(-1);
        // All results go, whether or not the top one converted.
        pop(count);
        if (!accepted) {
            if constexpr (std::is_same_v<R, std::string>)
                return std::string();
            else
                throw LuaBadValueCastException(refusedType, luabinder::type_name<R>());
        }
        return value;
    }
}

template<typename... T>
int LuaObject::luaCallLuaField(std::string_view field, const T&... args)
{
    if (!g_lua.checkObjectCallOutThread(field))
        return 0;
    // No interpreter: count it as a call without results, so no mark of absence is
    // kept for a field a script may set once the interpreter runs.
    if (!g_lua.isInitialized())
        return 0;
    // Holds the object for the whole script call, even if the script drops it.
    const LuaObjectPtr self = weak_from_this().lock();
    if (!self) {
        g_logger.warning("({}):luaCallLuaField: Calling lua during object construction is not allowed.", getClassName());
        return -1;
    }
    std::optional<StatsScope> scope;
    luabinder::open_callout_scope(scope, *this, field);
    const int found = g_lua.pushObjectField(self, field);
    if (found <= 0)
        return found;
    const int numArgs = luabinder::push_all(args...);
    return g_lua.dispatchCallOut(1 + numArgs);
}

template<typename R, typename... T>
R LuaObject::callLuaField(std::string_view field, const T&... args)
{
    if constexpr (std::is_void_v<R>) {
        const bool* mark = m_fieldPresence.find(field);
        const bool known = mark != nullptr;
        if (known && !*mark)
            return;
        // The cache is updated after the script ran, which may have dropped every
        // other owner of this object.
        const LuaObjectPtr keepAlive = weak_from_this().lock();
        const int count = luaCallLuaField(field, args...);
        if (count > 0)
            g_lua.pop(count);
        // A name the script marked present during the call keeps that mark.
        if (!known)
            m_fieldPresence.markIfUnknown(field, count >= 0);
    } else {
        const int count = luaCallLuaField(field, args...);
        return g_lua.popCallOutResult<R>(count);
    }
}
