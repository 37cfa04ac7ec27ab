/*
 * Calls C++ functions bound into the script interpreter from script code and checks what crosses
 * over: arguments, results, errors, coroutine stacks and the storage of texts. Every test starts
 * from the same fixture, which binds a test object's members into g_service, and then adds the
 * natives it needs. Scripts run through the shared g_lua, so results come back on its stack and
 * are popped last value first. Several tests also compare the stack, the call depth or the number
 * of live function references around a call, since a leftover there would carry into later calls.
 */
#include <lua.hpp>

#include "game/allocationcount.h"
#include "luatest.h"
#include "testclasses.h"

namespace {

class Service
{
public:
    std::string getName() const { return "velmora"; }
    int add(int a, int b) { return a + b + m_bias; }
    int m_bias = 0;
};

// The bindings are given this object's address, so it needs a lifetime longer than any one test.
Service service;

class BinderTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
        g_lua.registerGlobalTable("g_service");
        g_lua.bindSingletonFunction("g_service", "getName", &Service::getName, &service);
        g_lua.bindSingletonFunction("g_service", "add", &Service::add, &service);
    }

    // pcall(code) in a script; returns the error text (empty when it succeeded).
    std::string scriptError(const std::string& call)
    {
        // The call is pasted in as a statement, so it must be a call or other full statement, not
        // a bare expression. The and/or choice works because an empty string counts as true in
        // Lua.
        run("local ok, err = pcall(function() " + call + " end) return ok and '' or err");
        return g_lua.popString();
    }
};

TEST_F(BinderTest, SurplusArgumentsAreDroppedAndMissingOnesReadNil)
{
    EXPECT_EQ(eval<std::string>("g_service.getName(1, 2)"), "velmora");
    // The missing b arrives as nil and converts to 0, so the sum is 1 + 0 + 0.
    EXPECT_EQ(eval<int>("g_service.add(1)"), 1);
    EXPECT_EQ(eval<int>("g_service.add(1, 2, 3, 4)"), 3);
    // Without an argument setId receives nil, read as 0, which replaces the 5 given at creation.
    run("t = TestThing.create(5) t:setId()");
    EXPECT_EQ(eval<int>("t:getId()"), 0);
    // Parameters are converted in declaration order whatever the stack held.
    EXPECT_EQ(eval<int>("t:sum(100, 20, 3)"), 123);
    // Surplus arguments must not stay behind on the stack either.
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(BinderTest, NilOrForeignObjectSkipsTheMemberWithAWarning)
{
    // A skipped member yields nil to the expression around it, which the test then reads as false,
    // 0 or an empty text.
    EXPECT_FALSE(eval<bool>("TestThing.isThing(nil)"));
    EXPECT_EQ(eval<int>("TestThing.getId(nil)"), 0);
    EXPECT_EQ(eval<std::string>("TestThing.getName(nil)"), "");
    EXPECT_TRUE(eval<bool>("TestThing.self(nil) == nil"));
    // An object of an unrelated class reads as an empty pointer.
    g_lua.bindGlobalFunction("makeOther", [] { return std::make_shared<TestOther>(); });
    EXPECT_EQ(eval<int>("TestThing.getId(makeOther())"), 0);
    // Four calls with nil and one with the unrelated object make five warnings.
    EXPECT_EQ(countLogs("Lua warning: member function call skipped because the passed object is nil"), 5);
    // A derived object is accepted by a base member.
    EXPECT_EQ(eval<int>("TestThing.getId(TestItem.create(6))"), 6);
}

TEST_F(BinderTest, TupleResultsArePushedAsSeparateValues)
{
    g_lua.bindGlobalFunction("three", [] { return std::make_tuple(1, std::string("two"), true); });
    // run answers how many values the chunk returned. The last tuple element lies on top, so the
    // pops below go from true back to 1.
    EXPECT_EQ(run("return three()"), 3);
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(g_lua.popString(), "two");
    EXPECT_EQ(g_lua.popValue<int>(), 1);
    // A tuple inside a container is a positional table.
    g_lua.bindGlobalFunction("pairsList", [] {
        return std::vector<std::tuple<uint16_t, std::string>>{{1, "a"}, {2, "b"}};
    });
    // Script tables count from 1: [2][2] is "b" and [1][1] is the number 1, which the
    // concatenation turns into text.
    EXPECT_EQ(eval<std::string>("pairsList()[2][2] .. pairsList()[1][1]"), "b1");
}

TEST_F(BinderTest, NativeExceptionsBecomeScriptErrorsWithTraceback)
{
    g_lua.bindGlobalFunction("failFramework", []() -> int { throw stdext::exception("framework {}", 7); });
    g_lua.bindGlobalFunction("failStd", [] { throw std::runtime_error("std failure"); });
    // An int derives from no exception class, so only a catch-all handler can receive it.
    g_lua.bindGlobalFunction("failOther", [] { throw 42; });
    const int depth = g_lua.getCppCallDepth();

    const std::string framework = scriptError("failFramework()");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the traceback open.
    EXPECT_EQ(framework.rfind("C++ call failed: framework 7\nstack traceback:", 0), 0u) << framework;
    // The depth must come down on the throwing path too, not only after a normal return.
    EXPECT_EQ(g_lua.getCppCallDepth(), depth);

    const std::string standard = scriptError("failStd()");
    EXPECT_EQ(standard.rfind("C++ std::exception: std failure\nstack traceback:", 0), 0u) << standard;
    EXPECT_EQ(g_lua.getCppCallDepth(), depth);

    const std::string other = scriptError("failOther()");
    EXPECT_EQ(other.rfind("Unknown C++ exception\nstack traceback:", 0), 0u) << other;
    EXPECT_EQ(g_lua.getCppCallDepth(), depth);
}

TEST_F(BinderTest, RefusedArgumentNamesBothTypes)
{
    const std::string error = scriptError("g_service.add(1, 'abc')");
    EXPECT_EQ(error.rfind("C++ call failed: LUA ERROR: attempt to cast a 'string' lua value to 'int'\nstack traceback:", 0),
              0u)
        << error;
    // The first failing parameter seen from the end is reported.
    const std::string last = scriptError("g_service.add({}, true)");
    EXPECT_NE(last.find("attempt to cast a 'boolean' lua value to 'int'"), std::string::npos) << last;
    // Unlike nil, a number in the object's place is a script error, not a skipped call with a
    // warning.
    const std::string object = scriptError("TestThing.getId(5)");
    EXPECT_NE(object.find("attempt to cast a 'number' lua value to 'class std::shared_ptr<class TestThing>'"),
              std::string::npos)
        << object;
}

TEST_F(BinderTest, LuaErrorRaisedInsideANativeFunctionPropagatesUnchanged)
{
    lua_State* mainState = g_lua.getLuaState();
    // A native function that runs a script chunk unprotected, which fails.
    g_lua.bindGlobalFunction("runUnprotected", [](const std::string& code) {
        g_lua.loadBuffer(code, "=inner");
        // Nothing protects this call, so the error passes through the native function up to the
        // pcall in scriptError.
        lua_call(g_lua.getLuaState(), 0, 0);
    });
    const std::string error = scriptError("runUnprotected('error(\"inner boom\")')");
    // The "=" in the chunk name makes Lua show "inner" as it is. Full equality proves that no
    // prefix or traceback was added on the way.
    EXPECT_EQ(error, "inner:1: inner boom");
    EXPECT_EQ(g_lua.getCppCallDepth(), 0);
    EXPECT_EQ(g_lua.getLuaState(), mainState);

    // A runtime error of the interpreter itself, not only error().
    const std::string direct = scriptError("runUnprotected('local t = nil; return t.x')");
    EXPECT_NE(direct.find("attempt to index local 't'"), std::string::npos) << direct;
    EXPECT_EQ(direct.find("Unknown C++ exception"), std::string::npos) << direct;
}

class StackReader : public LuaObject
{
public:
    // Reads its own arguments (after the object) and pushes two results.
    int both(LuaInterface* lua)
    {
        // The count is taken before the pushes, which would otherwise be included in it.
        const int n = lua->getTop();
        lua->pushInteger(n);
        lua->pushString("done");
        // Must match the number of values pushed above.
        return 2;
    }
};

TEST_F(BinderTest, MembersThatReadTheirOwnStack)
{
    g_lua.registerClass<StackReader>("StackReader");
    g_lua.bindClassMemberFunction<StackReader>("both", &StackReader::both);
    g_lua.bindGlobalFunction("reader", [] { return std::make_shared<StackReader>(); });
    EXPECT_EQ(run("return reader():both(1, 2, 3)"), 2);
    EXPECT_EQ(g_lua.popString(), "done");
    // Three arguments are counted, so the object itself is no longer on the stack.
    EXPECT_EQ(g_lua.popValue<int>(), 3);
    // A nil object is guarded like any member.
    EXPECT_EQ(run("return StackReader.both(nil, 1)"), 0);
    EXPECT_EQ(countLogs("member function call skipped"), 1);
    const std::string error = scriptError("StackReader.both(5)");
    EXPECT_NE(error.find("attempt to cast a 'number' lua value to 'class std::shared_ptr<class StackReader>'"),
              std::string::npos);
}

TEST_F(BinderTest, BoundFunctionsInCoroutinesWorkOnTheCoroutineStack)
{
    lua_State* mainState = g_lua.getLuaState();
    lua_State* seen = nullptr;
    g_lua.bindGlobalFunction("probe", [&seen](int a, int b) {
        seen = g_lua.getLuaState();
        return a * b;
    });
    // The coroutine yields 6 * 7 and is never resumed. By then probe has returned, so g_lua must
    // already be back on the main state.
    EXPECT_EQ(eval<int>("coroutine.wrap(function() local x = probe(6, 7) coroutine.yield(x) end)()"), 42);
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(seen, mainState);
    EXPECT_EQ(g_lua.getLuaState(), mainState);
}

TEST_F(BinderTest, BoundFunctionsAreReleasedWithTheirScriptValue)
{
    const int live = g_lua.getLiveFunctionRefs();
    g_lua.bindGlobalFunction("temporary", [] {});
    EXPECT_EQ(g_lua.getLiveFunctionRefs(), live + 1);
    run("temporary = nil");
    // Assigning nil only makes the function unreachable; its reference is given up when the
    // collector runs.
    g_lua.collectFully();
    EXPECT_EQ(g_lua.getLiveFunctionRefs(), live);
}

TEST_F(BinderTest, TextsReadByReferenceAllocateNothingOnceSteady)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Texts far past the small-string room: a new string each would allocate.
    std::string logged;
    g_lua.bindGlobalFunction("logLine", [&logged](const std::string& text) { logged = text; });
    run("thing = TestThing.create(1)\n"
        "function feed(n)\n"
        "  for i = 1, n do\n"
        "    local line = string.format('Server line %06d: the console keeps receiving', i)\n"
        "    thing:setLabel(line, i % 2 == 0)\n"
        "    logLine(line)\n"
        "  end\n"
        "end");
    const auto feed = [this](int n) {
        g_lua.getGlobal("feed");
        g_lua.pushInteger(n);
        // Read after the pushes, so only the call itself is measured.
        const uint64_t before = testalloc::threadCount();
        g_lua.protectedCall(1, 0);
        return testalloc::threadCount() - before;
    };
    // A warm-up that passes both odd and even lines, letting reused storage grow before anything
    // is measured.
    feed(3);
    // The calls' own cost does not grow with the number of texts passed.
    const uint64_t many = feed(200);
    const uint64_t one = feed(1);
    // One allocation per text would make the 200-line run cost at least 199 more than the single
    // line.
    EXPECT_EQ(many, one);
    EXPECT_EQ(logged, "Server line 000001: the console keeps receiving");
    EXPECT_EQ(eval<std::string>("thing:getLabel()"), "Server line 000001: the console keeps receiving");
    run("feed(2)");
    // The last line has i = 2, so setLabel gets true and the label is in upper case.
    EXPECT_EQ(eval<std::string>("thing:getLabel()"), "SERVER LINE 000002: THE CONSOLE KEEPS RECEIVING");
}

TEST_F(BinderTest, NestedCallsKeepTheirOwnTexts)
{
    // A callee that runs a script calling natives again, with other texts, still
    // reads its own texts afterwards; a nested call that fails gives its room back too.
    std::vector<std::string> seen;
    g_lua.bindGlobalFunction("inner", [&seen](const std::string& text) {
        if (text == "fail")
            throw std::runtime_error("inner failed");
        seen.push_back(text);
    });
    g_lua.bindGlobalFunction("outer", [&](const std::string& a, int depth, const std::string& b) {
        run("inner('nested text that is long enough to need room " + std::to_string(depth) + "')");
        // The pcall keeps the failure inside the script, so outer goes on after it.
        run("pcall(inner, 'fail')");
        if (depth > 0) {
            g_lua.getGlobal("outer");
            g_lua.pushString("deeper first text, long enough to need room of its own");
            g_lua.pushInteger(depth - 1);
            g_lua.pushString("deeper second text, long enough to need room of its own");
            // Three values were pushed in declaration order above the function, matching the
            // argument count here.
            g_lua.protectedCall(3, 0);
        }
        // Runs after all nested calls, so a and b would show foreign texts if their storage had
        // been reused.
        seen.push_back(a + " | " + b);
    });
    run("outer('first text, long enough to need room of its own', 2, 'second text, long enough as well')");
    // Depth runs 2, 1, 0 and each level records its nested text on the way down. The argument
    // pairs follow on the way back, innermost first, so the outermost call comes last.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "nested text that is long enough to need room 2",
                        "nested text that is long enough to need room 1",
                        "nested text that is long enough to need room 0",
                        "deeper first text, long enough to need room of its own | deeper second text, long enough to need room of its own",
                        "deeper first text, long enough to need room of its own | deeper second text, long enough to need room of its own",
                        "first text, long enough to need room of its own | second text, long enough as well",
                    }));
    // A number passed for a text reads as its text, nil as an empty one.
    seen.clear();
    run("inner(12.5) inner(nil)");
    EXPECT_EQ(seen, (std::vector<std::string>{"12.5", ""}));
}

} // namespace
