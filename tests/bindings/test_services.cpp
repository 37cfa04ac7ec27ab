// The service tables and classes as scripts see them: accessors, argument fitting,
// nil objects and the edge cases scripts rely on.
#include "bindings/bindingstest.h"
#include "core/eventdispatcher.h"
#include "core/scheduledevent.h"
#include "core/stats.h"

// Each test runs Lua text through run and eval against the global services and checks either the
// value that comes back to C++ or the log lines counted by countLogs. The dispatcher is
// initialised before the base fixture, and a test that expects a deferred callback has to poll it.
// The services outlive a single test, so the application name, the frame limits and the log
// callback are put back at the end.
class Services : public BindingsTest
{
protected:
    void SetUp() override
    {
        g_dispatcher.init();
        BindingsTest::SetUp();
    }
};

TEST_F(Services, ApplicationAccessorsStoreWhatScriptsSet)
{
    // The old name is kept on the C++ side, because g_app is global and the scripts are about to
    // overwrite it.
    const std::string name = g_app.getName();
    run("g_app.setName('x')");
    EXPECT_EQ(g_app.getName(), "x");
    // The getter takes no arguments; the surplus 1 and 2 are dropped instead of raising a script
    // error.
    EXPECT_EQ(eval<std::string>("g_app.getName(1, 2)"), "x");
    g_app.setName(name);

    run("g_app.setMaxFps(300) g_app.setTargetFps(500)");
    EXPECT_EQ(eval<int>("g_app.getMaxFps()"), 300);
    EXPECT_EQ(eval<int>("g_app.getTargetFps()"), 500);
    run("g_app.resetTargetFps()");
    EXPECT_EQ(eval<int>("g_app.getTargetFps()"), 0);
    EXPECT_TRUE(eval<bool>("g_app.getGraphicsFps() == g_app.getFps()"));
    run("g_app.setDrawTexts(false)");
    EXPECT_FALSE(eval<bool>("g_app.isDrawingTexts()"));
    run("g_app.setDrawTexts(true) g_app.setMaxFps(0)");
    EXPECT_EQ(eval<std::string>("g_app.getBuildArch()"), "x64");
    EXPECT_EQ(eval<int>("#g_app.getBuildDate()"), 11);
}

TEST_F(Services, LoggerLevelAndCallbackReplacement)
{
    run("g_logger.setLevel(3) g_logger.info('hidden by level')");
    EXPECT_EQ(eval<int>("g_logger.getLevel()"), 3);
    // Level 2 still lets the warning below through, which reaches the callback as level 3.
    run("g_logger.setLevel(2) g_logger.debug('never written')");
    EXPECT_EQ(countLogs("hidden by level", Fw::LogDebug), 0);
    EXPECT_EQ(countLogs("never written", Fw::LogDebug), 0);

    // Both functions write to the same table, so a first callback that was added to instead of
    // replaced would leave an extra 'f'.
    run("calls = {} f = function(l, t) calls[#calls + 1] = 'f' end g = function(l, t) calls[#calls + 1] = 'g:' .. l .. ':' .. t end "
        "g_logger.setOnLog(f) g_logger.setOnLog(g) g_logger.warning('w1')");
    // The callback runs in a later pass of the dispatcher, never inside the log call.
    EXPECT_EQ(eval<std::string>("table.concat(calls, ',')"), "");
    g_dispatcher.poll();
    EXPECT_EQ(eval<std::string>("table.concat(calls, ',')"), "g:3:w1");
    run("g_logger.setOnLog(nil)");
}

TEST_F(Services, StatsPauseIsAFlag)
{
    EXPECT_EQ(eval<int>("g_stats.types()"), 7);
    // Two pauses are undone by one resume; a counter would still be at 1 here.
    run("g_stats.pause() g_stats.pause() g_stats.resume()");
    EXPECT_FALSE(g_stats.isPaused());
}

TEST_F(Services, ScheduledEventsAnswerTheirOwnAndTheEventMethods)
{
    run("f = function() end ev = g_dispatcher.scheduleEvent(f, 250)");
    EXPECT_EQ(eval<int>("ev:delay()"), 250);
    EXPECT_FALSE(eval<bool>("ev:isCanceled()"));
    run("ev:cancel()");
    EXPECT_TRUE(eval<bool>("ev:isCanceled()"));
    EXPECT_EQ(eval<std::string>("ev:getClassName()"), "ScheduledEvent");
    EXPECT_EQ(eval<int>("g_dispatcher.cycleEventEx('c', f, 10):maxCycles()"), 0);
}

TEST_F(Services, NilObjectsWarnAndGiveDefaults)
{
    // The call goes through the class table with a dot, so nil arrives as the object. With
    // w:method() syntax on nil, Lua itself would raise an error before the binding was reached.
    EXPECT_EQ(eval<std::string>("Config.getValue(nil, 'k')"), "");
    EXPECT_FALSE(eval<bool>("Event.isCanceled(nil)"));
    EXPECT_EQ(countLogs("Lua warning: member function call skipped because the passed object is nil"), 2);
    // A value of the wrong type is a script error, not a crash.
    EXPECT_THROW(run("g_logger.setLevel({})"), LuaException);
}

TEST_F(Services, SearchPathsAreACopy)
{
    // n is taken before the append, so the script's table ends with n + 1 entries while a fresh
    // call must still give n.
    run("paths = g_resources.getSearchPaths() n = #paths paths[#paths + 1] = '/x'");
    EXPECT_TRUE(eval<bool>("#g_resources.getSearchPaths() == n"));
}
