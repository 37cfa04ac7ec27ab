/*
 * Exercises calls from C++ into Lua, both to functions in global tables (callGlobalField) and to
 * fields of script objects (callLuaField). A call looks the field up, pushes its arguments,
 * dispatches to a function or handler table and converts the topmost result; missing fields,
 * script errors and calls from a foreign thread end in a default value. Object calls without a
 * result also consult presence marks kept per object, which let a known absent field skip Lua. The
 * Lua state, its script thread id and the statistics are shared globals, so tests that change them
 * must put them back.
 */
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/application.h"
#include "core/stats.h"
#include "core/stdext/threadid.h"
#include "luatest.h"
#include "script/luacallouts.h"
#include "testclasses.h"

namespace {

// Time handed to the statistics while fakeNow is installed; the test moves it by hand, so timings
// do not depend on the machine.
int64_t s_now = 0;
int64_t fakeNow()
{
    return s_now;
}

// Adds the test classes to the fresh Lua state and helpers for publishing objects to scripts and
// for calling from a second thread.
class CallOutTest : public LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerTestClasses();
    }

    void TearDown() override
    {
        // Comes before the base teardown so that a test which ended early cannot leave a thread id
        // behind that would refuse later calls.
        g_lua.setScriptThreadId(stdext::invalid_thread_id);
        LuaTest::TearDown();
    }

    // Makes a global script variable hold the object.
    static void setGlobalObject(const std::string& name, const LuaObjectPtr& object)
    {
        luavalue_push(object);
        g_lua.setGlobal(name);
    }

    // Runs code on another thread while the test's thread is the script thread.
    static void runOnOtherThread(const std::function<void()>& code)
    {
        // The id must be recorded before the thread starts, so that its calls are seen as foreign,
        // and cleared only after the join, when they have all finished. The join also keeps locals
        // captured by reference alive for as long as the code uses them.
        g_lua.setScriptThreadId(stdext::get_thread_id());
        std::thread other(code);
        other.join();
        g_lua.setScriptThreadId(stdext::invalid_thread_id);
    }
};

TEST_F(CallOutTest, FunctionFieldGetsTheArgumentsInOrder)
{
    run("g_game = {} function g_game.onTalk(...) got = {...} n = select('#', ...) end");
    // A value below the call-out's own frame shows whether the call pops too much or too little.
    g_lua.pushString("sentinel");
    const std::vector<uint8_t> modes{3, 4};
    g_lua.callGlobalField("g_game", "onTalk", std::string("Ann"), uint16_t(0), modes, "text", LuaObjectPtr());
    EXPECT_EQ(eval<int>("n"), 5) << "an empty object pointer still counts as one (nil) argument";
    // The pieces are "Ann", 0, the array elements 3 and 4, "text" and nil. The count is taken with
    // select because the length of a table ending in nil would not show the fifth argument.
    EXPECT_EQ(eval<std::string>("got[1] .. got[2] .. got[3][1] .. got[3][2] .. got[4] .. tostring(got[5])"),
              "Ann034textnil");
    // The caller's stack is as it was.
    ASSERT_EQ(g_lua.getTop(), 1);
    EXPECT_EQ(g_lua.popString(), "sentinel");
    EXPECT_TRUE(logs().empty());
}

TEST_F(CallOutTest, RecordShapesBuiltFromTuplesAndMaps)
{
    run("g_game = {} function g_game.onVipGroupChange(groups, n) got = groups[2][2] .. tostring(groups[2][3]) .. "
        "groups[1][1] .. n end "
        "function g_game.onCreateByHTML(map) got2 = map.id .. map.class end");
    // Each tuple becomes an array indexed from 1, so groups[2] is {2, "Enemies", true}. The
    // handler joins "Enemies", "true", groups[1][1] = 1 and n = 9 into "Enemiestrue19".
    const std::vector<std::tuple<uint8_t, std::string, bool>> groups{{1, "Friends", false}, {2, "Enemies", true}};
    g_lua.callGlobalField("g_game", "onVipGroupChange", groups, uint8_t(9));
    EXPECT_EQ(eval<std::string>("got"), "Enemiestrue19");
    const std::map<std::string, std::string> attributes{{"id", "panel"}, {"class", "big"}};
    g_lua.callGlobalField("g_game", "onCreateByHTML", attributes);
    EXPECT_EQ(eval<std::string>("got2"), "panelbig");
}

TEST_F(CallOutTest, HandlerTableStopsAtTheFirstTrueAnswer)
{
    // Returning nothing and returning false both let the walk go on, so onClose runs a, b and c,
    // and d is never reached. When no handler answers true, the whole table answers false.
    run("calls = '' g_app = {} g_app.onClose = {"
        " function() calls = calls .. 'a' end,"
        " function() calls = calls .. 'b' return false end,"
        " function() calls = calls .. 'c' return true end,"
        " function() calls = calls .. 'd' end }"
        " g_app.onExit = { function() calls = calls .. 'e' return false end }"
        " g_app.onRestart = {}");
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onClose"));
    EXPECT_EQ(eval<std::string>("calls"), "abc");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onRestart")) << "an empty table answers false";
    // The dispatch yields exactly one result for a table.
    EXPECT_EQ(g_lua.luaCallGlobalField("g_app", "onRestart"), 1);
    g_lua.pop();
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_TRUE(logs().empty());
}

TEST_F(CallOutTest, MissingGlobalOrFieldIsSilent)
{
    run("g_game = {}");
    g_lua.pushString("sentinel");
    g_lua.callGlobalField("g_nothing", "onGameStart", 1);
    g_lua.callGlobalField("g_game", "onGameStart", 1);
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_game", "onExit"));
    EXPECT_EQ(g_lua.callGlobalField<std::string>("g_game", "name"), "");
    // A missing global field gives 0 results, while a missing object field gives -1.
    EXPECT_EQ(g_lua.luaCallGlobalField("g_game", "onGameStart"), 0);
    EXPECT_EQ(g_lua.getTop(), 1);
    g_lua.pop();
    EXPECT_TRUE(logs(Fw::LogDebug).empty());
}

TEST_F(CallOutTest, FailingLookupsAreLoggedAndNeverThrow)
{
    // A global that is not indexable, and a strict-globals guard that raises on unknown names.
    run("g_number = 5");
    // Indexing a number raises a Lua error, so the lookup itself has to run protected and not just
    // the call that follows it.
    EXPECT_NO_THROW(g_lua.callGlobalField("g_number", "onGameStart"));
    EXPECT_EQ(countLogs("Protected lua call failed: "), 1);
    // From here on, reading any undefined global in this test raises an error, even when the read
    // comes from C++.
    run("setmetatable(_G, { __index = function(_, k) error('undefined global ' .. k) end })");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_missing", "onExit"));
    EXPECT_EQ(countLogs("undefined global g_missing"), 1);
    // A string global is read as scripts read it: through the string library.
    EXPECT_TRUE(g_lua.callGlobalField<bool>("string", "len", "abc"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(CallOutTest, FailingScriptIsLoggedTwiceAndNativeCodeContinues)
{
    // These are three different failures: an error raised by the script, a handler in a table that
    // returns two values, and a field that cannot be called at all.
    run("g_game = {} function g_game.onLogin() error('boom') end "
        "g_game.onPing = { function() return 1, 2 end } g_game.onWalk = 7");
    g_lua.pushInteger(41);
    EXPECT_NO_THROW(g_lua.callGlobalField("g_game", "onLogin"));
    EXPECT_EQ(countLogs("Lua exception: "), 1);
    EXPECT_EQ(countLogs("Protected lua call failed: "), 1);
    EXPECT_EQ(countLogs("boom"), 2);
    // The failure empties only the call-out's own frame, never the caller's values.
    ASSERT_EQ(g_lua.getTop(), 1);
    EXPECT_EQ(g_lua.toInteger(-1), 41);

    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_game", "onPing"));
    EXPECT_EQ(countLogs("function call didn't return the expected number of results"), 1);
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_game", "onWalk", 1));
    EXPECT_EQ(countLogs("attempt to call a non function value"), 1);
    EXPECT_EQ(g_lua.getTop(), 1);
    g_lua.pop();

    // The object form with a value result gives its default.
    auto thing = std::make_shared<TestThing>(1);
    setGlobalObject("thing", thing);
    run("function thing.getLoginExtendedData() error('bad') end");
    EXPECT_EQ(thing->callLuaField<std::string>("getLoginExtendedData"), "");
    // One line each for onLogin, onPing, onWalk and getLoginExtendedData makes 4.
    EXPECT_EQ(countLogs("Protected lua call failed: "), 4);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(CallOutTest, ResultsAreConvertedFromTheTopmostAndAllPopped)
{
    run("g_t = {} function g_t.three() return false, nil, 'x' end "
        "function g_t.none() end "
        "function g_t.zero() return 0 end "
        "function g_t.falsy() return 'yes', false end "
        "function g_t.number() return 12.5 end "
        "function g_t.table() return {} end "
        "function g_t.item() return TestItem.create(3) end");
    g_lua.pushString("sentinel");
    struct BoolCase
    {
        const char* field;
        bool expected;
    };
    // Only the last returned value counts, by Lua's rules of truth: 'x' is true, 0 is true as
    // well, and 'yes', false gives false. No result at all also gives false.
    for (const auto& c : {BoolCase{"three", true}, BoolCase{"none", false}, BoolCase{"zero", true},
                          BoolCase{"falsy", false}}) {
        EXPECT_EQ(g_lua.callGlobalField<bool>("g_t", c.field), c.expected) << c.field;
        EXPECT_EQ(g_lua.getTop(), 1) << c.field;
    }
    EXPECT_EQ(g_lua.callGlobalField<std::string>("g_t", "three"), "x");
    // A number converts to its text, while a table has no string form and quietly gives an empty
    // string.
    EXPECT_EQ(g_lua.callGlobalField<std::string>("g_t", "number"), "12.5");
    EXPECT_EQ(g_lua.callGlobalField<std::string>("g_t", "table"), "");
    EXPECT_EQ(g_lua.callGlobalField<std::string>("g_t", "none"), "");
    g_lua.callGlobalField("g_t", "three"); // void: all three popped
    EXPECT_EQ(g_lua.getTop(), 1);

    // Object pointers: a script object of the class, of another class (empty), or refused.
    TestThingPtr item = g_lua.callGlobalField<TestThingPtr>("g_t", "item");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->getId(), 3);
    auto other = std::make_shared<TestOther>();
    setGlobalObject("otherObject", other);
    run("function g_t.other() return otherObject end");
    // An object of an unrelated class is still an object, so the cast gives an empty pointer; a
    // value that is no object at all throws instead.
    EXPECT_FALSE(g_lua.callGlobalField<TestThingPtr>("g_t", "other"));
    try {
        g_lua.callGlobalField<TestThingPtr>("g_t", "number");
        FAIL() << "a number is no object";
    } catch (const LuaBadValueCastException& e) {
        EXPECT_NE(std::string(e.what()).find("attempt to cast a 'number' lua value to '"), std::string::npos);
    }
    ASSERT_EQ(g_lua.getTop(), 1) << "the results are popped before the exception";
    EXPECT_EQ(g_lua.popString(), "sentinel");
}

TEST_F(CallOutTest, ObjectFieldIsCalledAsAMethod)
{
    auto thing = std::make_shared<TestThing>(5);
    setGlobalObject("thing", thing);
    // The first handler is set on this one object and the second on its class. With id 5 and the
    // arguments 1 and "b", onWalk builds "51b", which shows that self arrives ahead of the
    // arguments.
    run("function thing:onWalk(from, to) got = self:getId() .. from .. to end "
        "function TestThing:onDeath() died = self:getId() end");
    thing->callLuaField("onWalk", 1, std::string("b"));
    EXPECT_EQ(eval<std::string>("got"), "51b");
    // A class-level field and an ordinary bound method are reached too.
    thing->callLuaField("onDeath");
    EXPECT_EQ(eval<int>("died"), 5);
    EXPECT_EQ(thing->callLuaField<std::string>("getName"), "thing5");
    // -1 means that the field was not found, which lets the caller tell it from a call that gave
    // no results.
    EXPECT_EQ(thing->luaCallLuaField("onNothing"), -1);
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_TRUE(logs().empty());
}

TEST_F(CallOutTest, FieldPresenceMarks)
{
    auto thing = std::make_shared<TestThing>(1);
    auto twin = std::make_shared<TestThing>(2);
    setGlobalObject("thing", thing);
    setGlobalObject("twin", twin);
    run("calls = 0 function twin:onAppear() calls = calls + 1 end");
    // A reference to the object's own marks, so the checks below see each change as it happens.
    auto& marks = thing->fieldPresence();
    EXPECT_TRUE(marks.empty());

    // A nil field marks the name absent; later handlers on the class are then not seen.
    thing->callLuaField("onAppear");
    twin->callLuaField("onAppear");
    ASSERT_TRUE(marks.contains("onAppear"));
    EXPECT_FALSE(marks.at("onAppear"));
    EXPECT_TRUE(twin->fieldPresence().at("onAppear")) << "each object keeps its own marks";
    // Assigning to the class does not touch the marks of existing objects. The call on thing is
    // skipped and calls stays at 1 instead of becoming 101.
    run("function TestThing:onAppear() calls = calls + 100 end");
    thing->callLuaField("onAppear");
    EXPECT_EQ(eval<int>("calls"), 1);

    // A script assignment of an "on" name marks it present.
    run("function thing:onAppear() calls = calls + 10 end");
    EXPECT_TRUE(marks.at("onAppear"));
    thing->callLuaField("onAppear");
    EXPECT_EQ(eval<int>("calls"), 11);

    // Even an assignment of nil: later calls read the field again, find nil, keep the mark.
    thing->callLuaField("onWalk", 1, 2);
    EXPECT_FALSE(marks.at("onWalk"));
    run("thing.onWalk = nil");
    EXPECT_TRUE(marks.at("onWalk"));
    // With the mark at true the field is really read again, and the nil found there is reported as
    // -1.
    EXPECT_EQ(thing->luaCallLuaField("onWalk"), -1);
    thing->callLuaField("onWalk", 1, 2);
    EXPECT_TRUE(marks.at("onWalk"));

    run("thing.walkedTo = nil");
    EXPECT_FALSE(marks.contains("walkedTo")) << "only names beginning with \"on\" are marked";

    // A failing call and an empty handler table count as present.
    run("function thing:onDeath() error('x') end thing.onSkullChange = {}");
    // The assignments above have already marked both names. Without these removals the checks
    // would pass even if the calls wrote no marks.
    marks.erase("onDeath");
    marks.erase("onSkullChange");
    thing->callLuaField("onDeath");
    thing->callLuaField("onSkullChange", uint8_t(1));
    EXPECT_TRUE(marks.at("onDeath"));
    EXPECT_TRUE(marks.at("onSkullChange"));

    // A name already known keeps its mark whatever the call gives.
    marks["onHealthPercentChange"] = true;
    thing->callLuaField("onHealthPercentChange", uint8_t(50), uint8_t(60));
    EXPECT_TRUE(marks.at("onHealthPercentChange"));

    // Value results never use the cache.
    marks["getName"] = false;
    EXPECT_EQ(thing->callLuaField<std::string>("getName"), "thing1");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(CallOutTest, AbsentMarkSkipsTheInterpreterEntirely)
{
    auto thing = std::make_shared<TestThing>(1);
    // The mark is planted by hand, and the object is never handed to a script.
    thing->fieldPresence()["onWalk"] = false;
    // No interpreter access at all: this works even off the script thread, with no warning.
    runOnOtherThread([&] { thing->callLuaField("onWalk", 1, 2); });
    EXPECT_TRUE(logs().empty());
}

// Calls a script field from its constructor, when no shared_ptr owns the object yet and it
// therefore cannot be handed to Lua.
class ConstructingThing : public TestThing
{
public:
    ConstructingThing() { callLuaField("onCreate"); }
};

TEST_F(CallOutTest, ObjectWithoutOwnerIsRefusedAndMarkedAbsent)
{
    g_lua.registerClass<ConstructingThing, TestThing>("ConstructingThing");
    auto thing = std::make_shared<ConstructingThing>();
    EXPECT_EQ(countLogs("(ConstructingThing):luaCallLuaField: Calling lua during object construction is not allowed."),
              1);
    // The refusal is remembered as an absent field. Later calls would be skipped, were it not for
    // the script assignment below, which marks the name present again.
    EXPECT_FALSE(thing->fieldPresence().at("onCreate"));
    setGlobalObject("thing", thing);
    run("function thing:onCreate() created = true end");
    thing->callLuaField("onCreate");
    EXPECT_TRUE(eval<bool>("created"));

    // An object on the stack never gets a shared_ptr owner, so it is refused even after
    // construction has finished. This is the second such log line.
    TestThing unowned(3);
    EXPECT_EQ(unowned.luaCallLuaField("onCreate"), -1);
    EXPECT_EQ(countLogs("Calling lua during object construction is not allowed."), 2);
}

TEST_F(CallOutTest, CallsFromAnotherThreadAreRefusedWithAWarning)
{
    run("ran = false g_app = { onExit = function() ran = true return true end }");
    auto thing = std::make_shared<TestThing>(1);
    setGlobalObject("thing", thing);
    run("function thing:onWalk() ran = true end");
    // Both start with values a refused call cannot give, so the checks prove that false and 0 were
    // really returned.
    bool answer = true;
    int count = 5;
    runOnOtherThread([&] {
        answer = g_lua.callGlobalField<bool>("g_app", "onExit");
        thing->callLuaField("onWalk");
        thing->callLuaField("onNeverSet");
        count = thing->luaCallLuaField("onWalk");
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(eval<bool>("ran"));
    EXPECT_EQ(countLogs("CallGlobalField(g_app, onExit) is being called outside the context of the lua call."), 1);
    // onWalk is refused twice, once through callLuaField and once through luaCallLuaField.
    EXPECT_EQ(countLogs("LuaCallLuaField(onWalk) is being called outside the context of the lua call."), 2);
    EXPECT_EQ(countLogs("LuaCallLuaField(onNeverSet) is being called outside the context of the lua call."), 1);
    // The refusal happens before the field is read, so it says nothing about absence. Marking the
    // name absent would silence later calls from the right thread.
    EXPECT_TRUE(thing->fieldPresence().at("onNeverSet")) << "a refused call counts as present";

    // On the script thread itself the calls go through.
    g_lua.setScriptThreadId(stdext::get_thread_id());
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    g_lua.setScriptThreadId(stdext::invalid_thread_id);

    // With no script thread recorded, any thread may call.
    run("ran = false");
    std::thread other([&] { answer = g_lua.callGlobalField<bool>("g_app", "onExit"); });
    other.join();
    EXPECT_TRUE(answer);
    EXPECT_TRUE(eval<bool>("ran"));
}

TEST_F(CallOutTest, CallOutsAreTimedUnderTheirKeysWhileStatisticsRun)
{
    run("g_game = { onGameStart = function() end } thing = nil");
    // The object is a TestItem, and its class name becomes the first half of the statistics key.
    auto thing = std::make_shared<TestItem>(1);
    setGlobalObject("thing", thing);
    run("function thing:onWalk() end");

    g_stats.clear(4);
    g_lua.callGlobalField("g_game", "onGameStart"); // paused: nothing recorded
    g_stats.setTimeSourceForTesting(&fakeNow);
    // The clock stands still at 0 during all the timed calls, and clearing after it is installed
    // drops whatever was recorded earlier.
    s_now = 0;
    g_stats.clear(4);
    g_stats.resume();
    g_lua.callGlobalField("g_game", "onGameStart");
    g_lua.callGlobalField("g_game", "onGameEnd"); // missing fields are timed too
    thing->callLuaField("onWalk");
    // The first call has to ask Lua and is timed; it also marks the name absent, so the second
    // returns early and the count stays at 1.
    thing->callLuaField("onMissing");
    thing->callLuaField("onMissing"); // marked absent: not timed
    g_lua.setScriptThreadId(0xFFFE); // some other thread's: refused calls are not timed
    g_lua.callGlobalField("g_game", "onGameStart");
    g_lua.setScriptThreadId(stdext::invalid_thread_id);
    g_stats.pause();
    // Time moves only after the pause, so none of the calls above gets a duration from it.
    s_now = 1000000;
    const std::string report = g_stats.get(4, 10, false);
    // The report is already copied into a string, so the shared statistics and their clock can be
    // restored before anything is checked.
    g_stats.clearAll();
    g_stats.setTimeSourceForTesting(nullptr);

    EXPECT_EQ(countOf(report, "g_game:onGameStart|1|"), 1) << report;
    EXPECT_EQ(countOf(report, "g_game:onGameEnd|1|"), 1) << report;
    EXPECT_EQ(countOf(report, "TestItem:onWalk|1|"), 1) << report;
    EXPECT_EQ(countOf(report, "TestItem:onMissing|1|"), 1) << report;
}

// The smallest application that can be created: run does nothing, and the protected stopping flag
// is made readable.
class ScriptedApplication : public Application
{
public:
    void run() override {}
    bool isStopping() const { return m_stopping; }
};

TEST_F(CallOutTest, ApplicationRaisesItsEventsOnTheAppTable)
{
    ScriptedApplication app;
    run("events = '' g_app = {} "
        "function g_app.onClose() events = events .. 'close' return true end "
        "function g_app.onExit() events = events .. 'exit' end");
    EXPECT_TRUE(app.close()) << "a script that answers true keeps the application open";
    EXPECT_FALSE(app.isStopping());
    // Without a handler the close question is answered false, so the second close stops the
    // application and raises onExit. The events are then "close" from the first attempt and "exit"
    // from the second.
    run("g_app.onClose = nil");
    EXPECT_FALSE(app.close());
    EXPECT_TRUE(app.isStopping());
    EXPECT_EQ(eval<std::string>("events"), "closeexit");
}

} // namespace
