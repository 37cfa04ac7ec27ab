#pragma once
// Adapts native callables to scripts. Every binding becomes one LuaCppFunction that
// fits the stack to the callable's parameter count, reads the parameters from the top
// down (the last first), calls, pushes the results and returns how many it pushed.
// LuaInterface wraps it in a script function whose calls all pass one trampoline.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <lua.hpp>

#include "core/logger.h"
#include "script/luabadvaluecastexception.h"
#include "script/luainterface.h"
#include "script/luaobject.h"
#include "script/luavaluecasts.h"

namespace luabinder {

// ---- signature deduction ----

template<typename F>
struct callable_traits : callable_traits<decltype(&F::operator())>
{
};

template<typename R, typename... A>
struct callable_traits<R(A...)>
{
    using result_type = R;
    using args_tuple = std::tuple<A...>;
};

template<typename R, typename... A>
struct callable_traits<R (*)(A...)> : callable_traits<R(A...)>
{
};

template<typename R, typename... A>
struct callable_traits<std::function<R(A...)>> : callable_traits<R(A...)>
{
};

template<typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R(A...)>
{
};

template<typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R(A...)>
{
};

template<typename T>
struct is_tuple : std::false_type
{
};
template<typename... T>
struct is_tuple<std::tuple<T...>> : std::true_type
{
};

// The result a member returns when it is skipped for a nil object.
template<typename R>
R default_value()
{
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_reference_v<R>) {
        static std::remove_cvref_t<R> value{};
        return value;
    } else
        return R{};
}

inline void warn_nil_object()
{
    g_logger.warning("Lua warning: member function call skipped because the passed object is nil");
}

// ---- adapter ----

// A text parameter taken by const reference: the callee only reads it while the call
// runs (what it keeps it copies into its own storage), so the text is read into room
// this thread keeps for the texts of the calls in progress instead of a new string.
// Once that room has grown to the texts passed, such a call allocates nothing. Calls
// nest (a callee may run scripts that call natives again): each argument takes the
// next free room and gives it back when the call returns.
class TextArgument
{
public:
    TextArgument();
    ~TextArgument();
    TextArgument(const TextArgument&) = delete;
    TextArgument& operator=(const TextArgument&) = delete;

    std::string& text() { return *m_text; }
    operator const std::string&() const { return *m_text; }

    // The room a text keeps once its call returns; a longer one gives its room back.
    static constexpr size_t KeptRoom = 64 * 1024;

private:
    std::string* m_text;
    size_t m_index;
};

// What a call stores a parameter of type A in while it runs.
template<typename A>
using argument_storage_t =
    std::conditional_t<std::is_same_v<A, const std::string&>, TextArgument, std::remove_cvref_t<A>>;

// Casts the value at a stack index; a refused value raises the same error as popValue.
template<typename T>
void read_argument(LuaInterface* lua, int index, T& value)
{
    if (!luavalue_cast(index, value))
        throw LuaBadValueCastException(lua->typeNameAt(index), type_name<T>());
}

inline void read_argument(LuaInterface* lua, int index, TextArgument& value)
{
    read_argument(lua, index, value.text());
}

// Reads the parameters in place, from stack index First on, the last one first (as
// when they were popped one by one); the caller empties the stack afterwards.
template<int First, typename Tuple, size_t... I>
void read_arguments([[maybe_unused]] LuaInterface* lua, Tuple& args, std::index_sequence<I...>)
{
    constexpr size_t N = sizeof...(I);
    (read_argument(lua, First + static_cast<int>(N - 1 - I), std::get<N - 1 - I>(args)), ...);
}

// The object a member is called on, read from stack index 1 as a cast to
// std::shared_ptr<C> reads it: nil, a foreign userdata or an object of another class
// give null; any other value is refused. The object is checked before an owner is
// taken, so a skipped call costs no reference count, and one owner (holder) keeps the
// object alive through the call.
template<typename C>
C* read_member_object(LuaInterface* lua, LuaObjectPtr& holder)
{
    lua_State* L = lua->getLuaState();
    const int type = lua_type(L, 1);
    if (type == LUA_TNIL)
        return nullptr;
    if (type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA)
        throw LuaBadValueCastException(lua->typeNameAt(1), type_name<std::shared_ptr<C>>());
    const LuaObjectPtr* slot = lua->objectSlot(1);
    if (!slot || !*slot)
        return nullptr;
    LuaObject* raw = slot->get();
    C* object = nullptr;
    if constexpr (std::is_same_v<C, LuaObject>)
        object = raw;
    else if constexpr (requires { static_cast<C*>(raw); }) {
        // Most calls name the object's own class: a type comparison instead of a
        // walk of the class hierarchy.
        object = typeid(*raw) == typeid(C) ? static_cast<C*>(raw) : dynamic_cast<C*>(raw);
    } else
        object = dynamic_cast<C*>(raw);
    if (object)
        holder = *slot;
    return object;
}

template<typename R>
int push_result(R&& result)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (is_tuple<T>::value)
        return std::apply([](const auto&... values) { return push_all(values...); }, result);
    else
        return luavalue_push(result);
}

template<typename R, typename F, typename... A>
LuaCppFunction bind_fun_specializer(F function, std::tuple<A...>* = nullptr)
{
    return [function = std::move(function)](LuaInterface* lua) mutable -> int {
        constexpr int N = sizeof...(A);
        // Surplus arguments are dropped from the end, missing ones read as nil.
        lua_State* L = lua->getLuaState();
        lua_settop(L, N);
        std::tuple<argument_storage_t<A>...> args;
        read_arguments<1>(lua, args, std::index_sequence_for<A...>{});
        lua_settop(L, 0);
        if constexpr (std::is_void_v<R>) {
            std::apply(function, args);
            return 0;
        } else {
            return push_result(std::apply(function, args));
        }
    };
}

// A callable of any kind: a std::function, a lambda or a function pointer.
template<typename F>
LuaCppFunction bind_fun(F function)
{
    using traits = callable_traits<std::decay_t<F>>;
    using R = typename traits::result_type;
    return bind_fun_specializer<R>(std::move(function), static_cast<typename traits::args_tuple*>(nullptr));
}

template<typename C, typename R, typename FC, typename... A>
auto make_mem_func_singleton(R (FC::*member)(A...), C* instance)
{
    return [member, instance](A... args) -> R { return (instance->*member)(std::forward<A>(args)...); };
}

template<typename C, typename R, typename FC, typename... A>
auto make_mem_func_singleton(R (FC::*member)(A...) const, C* instance)
{
    return [member, instance](A... args) -> R { return (instance->*member)(std::forward<A>(args)...); };
}

// A member that reads its own arguments from the stack and pushes its own results.
template<typename C, typename FC>
LuaCppFunction bind_mem_fun(int (FC::*member)(LuaInterface*))
{
    return [member](LuaInterface* lua) -> int {
        std::shared_ptr<C> object;
        if (!luavalue_cast(1, object))
            throw LuaBadValueCastException(lua->typeNameAt(1), type_name<std::shared_ptr<C>>());
        lua->remove(1);
        if (!object) {
            warn_nil_object();
            return 0;
        }
        return ((*object).*member)(lua);
    };
}

// A member of C (or of a base of C) with typed parameters, called on the object passed
// first. The object is read by its run-time class: nil or an object of another class
// skips the call with a warning and answers R's default. Everything is read in place.
template<typename C, typename R, typename M, typename... A>
LuaCppFunction bind_member_specializer(M member, std::tuple<A...>* = nullptr)
{
    return [member](LuaInterface* lua) -> int {
        constexpr int N = sizeof...(A);
        lua_State* L = lua->getLuaState();
        // Surplus arguments are dropped from the end, missing ones read as nil.
        lua_settop(L, N + 1);
        std::tuple<argument_storage_t<A>...> args;
        read_arguments<2>(lua, args, std::index_sequence_for<A...>{});
        LuaObjectPtr holder;
        C* object = read_member_object<C>(lua, holder);
        lua_settop(L, 0);
        if (!object) {
            warn_nil_object();
            if constexpr (std::is_void_v<R>)
                return 0;
            else
                return push_result(default_value<R>());
        }
        const auto call = [&](auto&&... values) -> R {
            return (object->*member)(std::forward<decltype(values)>(values)...);
        };
        if constexpr (std::is_void_v<R>) {
            std::apply(call, args);
            return 0;
        } else {
            return push_result(std::apply(call, args));
        }
    };
}

template<typename C, typename F>
LuaCppFunction bind_member(F member)
{
    if constexpr (std::is_member_function_pointer_v<F> &&
                  std::is_invocable_r_v<int, F, C&, LuaInterface*> &&
                  std::is_same_v<typename callable_traits<F>::args_tuple, std::tuple<LuaInterface*>>) {
        return bind_mem_fun<C>(member);
    } else {
        static_assert(std::is_member_function_pointer_v<F>, "class members are member functions");
        using traits = callable_traits<F>;
        return bind_member_specializer<C, typename traits::result_type>(
            member, static_cast<typename traits::args_tuple*>(nullptr));
    }
}

} // namespace luabinder

// ---- LuaInterface's binding templates ----

template<typename T, typename TBase>
void LuaInterface::registerClass(const std::string& className)
{
    static_assert(std::is_base_of_v<LuaObject, T>, "script classes derive from LuaObject");
    static_assert(std::is_base_of_v<TBase, T> || std::is_same_v<T, TBase>, "TBase must be a base of T");
    m_classNames[std::type_index(typeid(T))] = className;
    const std::string baseName = std::is_same_v<T, TBase> ? className : getClassName(typeid(TBase));
    registerClass(className, baseName);
}

template<typename C, typename R, typename FC, typename... A>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field, R (FC::*function)(A...),
                                         C* instance)
{
    bindSingletonFunction(global, field, luabinder::bind_fun(luabinder::make_mem_func_singleton<C>(function, instance)));
}

template<typename C, typename R, typename FC, typename... A>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field,
                                         R (FC::*function)(A...) const, C* instance)
{
    bindSingletonFunction(global, field, luabinder::bind_fun(luabinder::make_mem_func_singleton<C>(function, instance)));
}

template<typename F>
void LuaInterface::bindGlobalFunction(const std::string& name, F function)
{
    bindGlobalFunction(name, luabinder::bind_fun(std::move(function)));
}

template<typename C, typename F>
void LuaInterface::bindClassStaticFunction(const std::string& field, F function)
{
    bindClassFunction(getClassName(typeid(C)), field, luabinder::bind_fun(std::move(function)));
}

template<typename C, typename F>
void LuaInterface::bindClassMemberFunction(const std::string& field, F memberFunction)
{
    bindClassFunction(getClassName(typeid(C)), field, luabinder::bind_member<C>(memberFunction));
}

template<typename C, typename F>
void LuaInterface::bindClassMemberGetField(const std::string& field, F memberFunction)
{
    bindClassFieldFunction(getClassName(typeid(C)), "get_" + field, luabinder::bind_member<C>(memberFunction));
}

template<typename C, typename F>
void LuaInterface::bindClassMemberSetField(const std::string& field, F memberFunction)
{
    bindClassFieldFunction(getClassName(typeid(C)), "set_" + field, luabinder::bind_member<C>(memberFunction));
}
