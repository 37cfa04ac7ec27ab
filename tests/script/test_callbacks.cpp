/*
 * Checks Lua functions cast into std::function callbacks. A cast stores the function under a
 * numbered weak reference, so the callback works only while the script keeps that function
 * reachable. The tests call their callbacks from C++ and then read script globals, log lines and
 * the stack depth, because a failing callback reports through the log and not by throwing.
 */
#include <lua.hpp>

#include "luatest.h"

namespace {

class CallbackTest : public LuaTest
{
protected:
    // Casts the value of a script expression into a callback and pops it.
    template<typename F>
    F callbackOf(const std::string& expression)
    {
        // run leaves the chunk's result on the stack, and popValue takes it from there.
        run("return " + expression);
        return g_lua.popValue<F>();
    }
};

const char* const Expired =
    "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?";

TEST_F(CallbackTest, FirstCastGetsIdOneAndCallsTheFunction)
{
    run("count = 0 function bump() count = count + 1 return 'ignored' end");
    auto callback = callbackOf<std::function<void()>>("bump");
    // Ids count from 1, so the first cast is found under 1.
    g_lua.pushWeakRef(1);
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.pop();

    callback();
    auto copy = callback;
    copy();
    EXPECT_EQ(eval<int>("count"), 2);
    EXPECT_EQ(g_lua.getTop(), 0);

    // A function kept alive by the script survives collections.
    g_lua.collectFully();
    callback();
    EXPECT_EQ(eval<int>("count"), 3);
    EXPECT_TRUE(logs().empty());
}

TEST_F(CallbackTest, UnreferencedFunctionExpiresAfterACollection)
{
    run("ran = false");
    // Once the cast has popped it, nothing in the script refers to this function, so the next full
    // collection frees it.
    auto callback = callbackOf<std::function<void()>>("function() ran = true end");
    g_lua.collectFully();
    callback();
    EXPECT_FALSE(eval<bool>("ran"));
    EXPECT_EQ(countLogs(std::string("Lua function callback failed: LUA ERROR: ") + Expired), 1);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(CallbackTest, NilGivesAnEmptyCallbackAndOtherValuesAreRefused)
{
    auto empty = callbackOf<std::function<void()>>("nil");
    EXPECT_FALSE(static_cast<bool>(empty));
    g_lua.pushInteger(3);
    EXPECT_THROW(g_lua.popValue<std::function<void()>>(), LuaBadValueCastException);
    // The failed cast threw before popping, so the 3 is still on the stack.
    g_lua.pop();
    // In a bound function the refusal is a script error.
    g_lua.bindGlobalFunction("later", [](const std::function<void()>&) {});
    run("return pcall(later, {})");
    EXPECT_NE(g_lua.popString().find("attempt to cast a 'table' lua value to 'class std::function<void __cdecl(void)>'"),
              std::string::npos);
}

TEST_F(CallbackTest, LoggerShapeReceivesLevelTextAndTime)
{
    run("function onLog(level, text, when) got = {level, text, when} end");
    auto callback = callbackOf<std::function<void(Fw::LogLevel, std::string_view, int64_t)>>("onLog");
    // The explicit length 3 carries the zero byte across; a plain C string would end after "a".
    callback(Fw::LogInfo, std::string_view("a\0b", 3), 1700000000);
    EXPECT_EQ(eval<int>("got[1]"), 2);
    EXPECT_EQ(eval<std::string>("got[2]"), std::string("a\0b", 3));
    EXPECT_EQ(eval<int64_t>("got[3]"), 1700000000);
}

TEST_F(CallbackTest, ScriptErrorInsideACallbackIsLoggedTwiceAndContained)
{
    run("function broken() error('callback broke') end");
    auto callback = callbackOf<std::function<void()>>("broken");
    callback();
    // The protected call logs the error first and the callback wrapper logs it again, so the
    // message text appears twice.
    EXPECT_EQ(countLogs("Lua exception: "), 1);
    EXPECT_EQ(countLogs("Lua function callback failed: LUA ERROR:\n"), 1);
    EXPECT_EQ(countLogs("callback broke"), 2);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(CallbackTest, SameFunctionCastTwiceGetsTwoIdsAndCallbacksSurviveTheState)
{
    run("function f() end");
    callbackOf<std::function<void()>>("f");
    callbackOf<std::function<void()>>("f");
    // Ids are not shared between casts of one function: the two casts above took 1 and 2.
    g_lua.pushWeakRef(2);
    EXPECT_TRUE(g_lua.isFunction());
    g_lua.pop();
    // A callback kept past teardown does nothing.
    auto kept = callbackOf<std::function<void()>>("f");
    g_lua.terminate();
    // Runs between terminate and init, while there is no Lua state to call into.
    kept();
    g_lua.init();
}

} // namespace
