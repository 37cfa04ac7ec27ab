/*
 * Covers the Lua interface itself: state setup, loading and running scripts, protected and
 * dispatched calls, source positions, environments and collection. Scripts are written into a
 * temporary tree and mounted before they are run, and they report back through globals, return
 * values or a bound record function. Two ways of failing run through the tests: low-level calls
 * such as loadScriptFile and protectedCall throw LuaException, while runScriptFile and
 * dispatchCall log the failure and return. Almost every path must also leave the stack balanced,
 * since one state serves all calls in a test.
 */
#include <lua.hpp>

#include "core/stdext/threadid.h"
#include "luatest.h"
#include "scripttree.h"

namespace {

class LuaInterfaceTest : public LuaTest
{
protected:
    // Binds a global "record" that appends its text argument to `recorded`.
    void bindRecorder()
    {
        // Captures the fixture, so scripts may call record only while the test object lives. The
        // semicolon keeps neighbouring entries apart in the compared string.
        g_lua.bindGlobalFunction("record", [this](const std::string& text) { recorded += text + ";"; });
    }

    // Everything scripts passed to record, in call order.
    std::string recorded;
};

TEST_F(LuaInterfaceTest, InitLeavesAnEmptyStackAndTheEngineGlobals)
{
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_EQ(eval<std::string>("type(dofile) .. type(loadfile) .. type(dofiles)"), "functionfunctionfunction");
    EXPECT_EQ(eval<std::string>("LuaObject.__name .. LuaObject_mt.__baseName"), "LuaObjectLuaObject");
    EXPECT_TRUE(eval<bool>("getmetatable(LuaObject) == nil"));
    // Every standard library, ffi through require.
    EXPECT_TRUE(eval<bool>("bit ~= nil and jit ~= nil and io ~= nil and os ~= nil and debug ~= nil and "
                           "require('ffi') ~= nil"));
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, RequireHasNoNativeLibrarySearchers)
{
    // preload, Lua files on package.path, then the script searcher; the C and
    // all-in-one searchers are gone.
    EXPECT_EQ(eval<int>("#package.loaders"), 3);
    ScriptTree tree;
    // require lists each place it tried in its error text. Even with package.cpath set, no path
    // ending in .so may show up there, which proves that no searcher reads it.
    run("package.cpath = './?.so' ok, err = pcall(require, 'no_such_native_module') return err");
    const std::string err = g_lua.popString();
    EXPECT_EQ(err.find(".so'"), std::string::npos) << err;
    EXPECT_NE(err.find("no_such_native_module"), std::string::npos) << err;
}

TEST_F(LuaInterfaceTest, RunScriptFileNamesTheChunkByItsAbsolutePath)
{
    ScriptTree tree;
    tree.write("/init.lua", "chunk = debug.getinfo(1, 'S').source\nwhere = dir_of_me()\n");
    tree.mount();
    g_lua.bindGlobalFunction("dir_of_me", [] { return g_lua.getCurrentSourcePath(); });
    ASSERT_TRUE(g_lua.runScriptFile("init.lua"));
    EXPECT_EQ(eval<std::string>("chunk"), "@/init.lua");
    EXPECT_EQ(eval<std::string>("where"), "");
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, DofileAndLoadfileResolveRelativeToTheCallingScript)
{
    ScriptTree tree;
    // Relative names follow the script that is running, not the one that started the chain. The
    // first dofile finds /modules/a/foo.lua, while the dofile inside y.lua finds /x/z.lua. Once
    // y.lua has returned, loadfile resolves beside b.lua again, so foo is recorded a second time.
    tree.write("/modules/a/b.lua", "record(resolve('img.png')) dofile('foo') dofile('/x/y.lua') local f = loadfile('foo.lua') f()\n"
                                   "return 1, 2");
    tree.write("/modules/a/foo.lua", "record('foo:' .. debug.getinfo(1, 'S').source)");
    tree.write("/x/y.lua", "record('y') dofile('z')");
    tree.write("/x/z.lua", "record('z')");
    tree.mount();
    bindRecorder();
    // The resource manager resolves relative names against the running script as well.
    g_lua.bindGlobalFunction("resolve", [](const std::string& name) { return g_resources.resolvePath(name); });
    // Both values returned by b.lua pass through dofile, hence 2.
    EXPECT_EQ(run("return dofile('/modules/a/b')"), 2);
    EXPECT_EQ(recorded, "/modules/a/img.png;foo:@/modules/a/foo.lua;y;z;foo:@/modules/a/foo.lua;");
}

TEST_F(LuaInterfaceTest, MissingFilesGiveTheResourceMessage)
{
    ScriptTree tree;
    tree.mount();
    // loadfile does not raise: it returns nil and then the message, so the message is on top.
    run("return loadfile('/nothing/here')");
    ASSERT_EQ(g_lua.getTop(), 2);
    const std::string message = g_lua.popString();
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_NE(message.find("/nothing/here.lua"), std::string::npos) << message;

    run("local ok, err = pcall(dofile, '/nothing/here') return ok, err");
    const std::string err = g_lua.popString();
    EXPECT_FALSE(g_lua.popValue<bool>());
    // dofile raises the very text that loadfile returns, with no script position put in front.
    EXPECT_EQ(err, message);

    EXPECT_FALSE(g_lua.runScriptFile("/nothing/here"));
    EXPECT_EQ(countLogs("Failed to load script '/nothing/here': "), 1);
}

TEST_F(LuaInterfaceTest, SyntaxErrorInAFileIsALuaExceptionWithTraceback)
{
    ScriptTree tree;
    tree.write("/bad.lua", "x = = 1");
    tree.mount();
    try {
        g_lua.loadScriptFile("/bad.lua");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can only match at the start, so this tests a prefix.
        // The position names the file by its path, without the leading @ of the chunk name.
        EXPECT_EQ(what.rfind("LUA ERROR: /bad.lua:1:", 0), 0u) << what;
        EXPECT_NE(what.find("stack traceback:"), std::string::npos) << what;
    }
    // The short name gets its slash and extension during loading, but the log repeats it as it was
    // given.
    EXPECT_FALSE(g_lua.runScriptFile("bad"));
    EXPECT_EQ(countLogs("Failed to load script 'bad': LUA ERROR: /bad.lua:1:"), 1);
}

TEST_F(LuaInterfaceTest, RequireFindsScriptsRelativeToTheCallerOnce)
{
    ScriptTree tree;
    // The second require returns the cached table, so the module body records only once and the
    // comparison is true. The pattern cuts the script searcher's own line out of the longer
    // message that require builds.
    tree.write("/modules/a/b.lua", "local m = require('mod') local again = require('mod') record(tostring(m == again))\n"
                                   "local ok, err = pcall(require, 'missing') record(err:match('\\n\\t(unable[^\\n]*)'))");
    tree.write("/modules/a/mod.lua", "record('mod loaded') return {}");
    tree.mount();
    bindRecorder();
    ASSERT_TRUE(g_lua.runScriptFile("/modules/a/b.lua"));
    EXPECT_EQ(recorded.find("mod loaded;true;unable to open file '/modules/a/missing.lua'"), 0u) << recorded;
}

TEST_F(LuaInterfaceTest, DofilesFiltersByNameAndRecurses)
{
    ScriptTree tree;
    tree.write("/dir/ax.lua", "record('ax')");
    tree.write("/dir/b.lua", "record('b')");
    tree.write("/dir/x.txt", "record('txt')");
    tree.write("/dir/sub/x1.lua", "record('x1')");
    tree.write("/dir/sub/deeper/x2.lua", "record('x2')");
    tree.mount();
    bindRecorder();
    // The filter applies to file names only: sub and deeper contain no x and are still entered.
    // b.lua fails the filter and x.txt is no Lua file. x2 comes before x1 because the folder
    // deeper is visited ahead of the file x1.lua.
    run("dofiles('/dir', true, 'x')");
    EXPECT_EQ(recorded, "ax;x2;x1;");
    recorded.clear();
    // By default there is no recursion and no name filter.
    run("dofiles('/dir')");
    EXPECT_EQ(recorded, "ax;b;");
    recorded.clear();
    // A failing file stops the walk with a script error.
    tree.write("/dir/c.lua", "error('stop here')");
    tree.write("/dir/d.lua", "record('d')");
    run("return pcall(dofiles, '/dir')");
    const std::string err = g_lua.popString();
    EXPECT_FALSE(g_lua.popValue<bool>());
    EXPECT_NE(err.find("stop here"), std::string::npos);
    // Files run one by one in name order, so ax and b have already run when c fails, and d is
    // never reached.
    EXPECT_EQ(recorded, "ax;b;");
}

TEST_F(LuaInterfaceTest, CompileFunctionAndEvalExpression)
{
    // A plain body is wrapped in a function that receives self, here 21, giving 42. Source that
    // already is a function expression keeps its own parameters, and empty source gives nil.
    g_lua.compileFunction("return self * 2", "=style");
    g_lua.pushInteger(21);
    ASSERT_EQ(g_lua.protectedCall(1, 1), 1);
    EXPECT_EQ(g_lua.popValue<int>(), 42);

    g_lua.compileFunction("function(a, b) return a .. b end", "=style");
    g_lua.pushString("x");
    g_lua.pushString("y");
    g_lua.protectedCall(2, 1);
    EXPECT_EQ(g_lua.popString(), "xy");

    g_lua.compileFunction("", "=style");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    g_lua.evalExpression("1+2", "=expr");
    EXPECT_EQ(g_lua.popValue<int>(), 3);
    g_lua.evalExpression("", "=expr");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    // Neither helper leaves these globals behind for scripts to see.
    EXPECT_TRUE(eval<bool>("__func == nil and __exp == nil"));

    EXPECT_THROW(g_lua.evalExpression("1 +", "=expr"), LuaException);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaInterfaceTest, ProtectedCallErrorCarriesExactlyOneTraceback)
{
    // The error is caught and raised again with level 0, which adds no second position. The
    // message thus keeps a single "chunk:1:" and gets one traceback although it was raised twice.
    g_lua.loadBuffer("local function inner() error('deep failure') end\n"
                     "local function outer() local ok, e = pcall(inner) error(e, 0) end\n"
                     "outer()",
                     "=chunk");
    try {
        g_lua.protectedCall(0, 0);
        FAIL();
    } catch (const LuaException& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind("LUA ERROR:\nchunk:1: deep failure\nstack traceback:", 0), 0u) << what;
        EXPECT_EQ(countOf(what, "stack traceback:"), 1);
    }
    // A protected call both logs the error and throws it, and it removes the function and the
    // error value from the stack.
    EXPECT_EQ(countLogs("Lua exception: chunk:1: deep failure"), 1);
    EXPECT_EQ(g_lua.getTop(), 0);

    // A table error value is reported as an empty message with the traceback.
    g_lua.loadBuffer("error({})", "=chunk");
    try {
        g_lua.protectedCall(0, 0);
        FAIL();
    } catch (const LuaException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("LUA ERROR:\n\nstack traceback:", 0), 0u) << e.what();
    }
}

TEST_F(LuaInterfaceTest, ProtectedCallAdjustsResults)
{
    run("function three() return 1, 2, 3 end");
    // The call consumes the pushed function. -1 keeps all three results, 1 keeps just the first,
    // and 5 pads to 1, 2, 3, nil, nil, so index -3 holds 3.
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, -1), 3);
    g_lua.setTop(0);
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, 1), 1);
    EXPECT_EQ(g_lua.getTop(), 1);
    EXPECT_EQ(g_lua.popValue<int>(), 1);
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, 5), 5);
    EXPECT_TRUE(g_lua.isNil(-1));
    EXPECT_EQ(g_lua.toInteger(-3), 3);
}

TEST_F(LuaInterfaceTest, DispatchCallWalksHandlerTables)
{
    run("calls = '' "
        "function f() calls = calls .. 'f' end "
        "function g() calls = calls .. 'g' return true end "
        "function h() calls = calls .. 'h' end");
    // {f, g}: both run and the dispatch yields true; {g, h}: h does not run.
    run("return {f, g}");
    EXPECT_EQ(g_lua.dispatchCall(0, 1), 1);
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(eval<std::string>("calls"), "fg");
    run("calls = '' return {g, h}");
    // With -1 a handler table still gives exactly one value, the combined answer.
    g_lua.dispatchCall(0, -1);
    EXPECT_TRUE(g_lua.popValue<bool>());
    EXPECT_EQ(eval<std::string>("calls"), "g");
    // An empty table yields false; numRets 0 leaves nothing.
    run("return {}");
    EXPECT_EQ(g_lua.dispatchCall(0, 1), 1);
    EXPECT_FALSE(g_lua.popValue<bool>());
    run("return {f}");
    // The argument is pushed after the table and is consumed together with it.
    g_lua.pushInteger(1);
    EXPECT_EQ(g_lua.dispatchCall(1, 0), 0);
    EXPECT_EQ(g_lua.getTop(), 0);
    EXPECT_TRUE(logs().empty());
}

TEST_F(LuaInterfaceTest, DispatchCallHandlesNilAndFailures)
{
    // A nil in the place of the function is no error: the dispatch drops it with its arguments and
    // pads with nils up to the requested number, so asking for 2 gives 2.
    g_lua.pushNil();
    g_lua.pushInteger(1);
    g_lua.pushInteger(2);
    EXPECT_EQ(g_lua.dispatchCall(2, -1), 0);
    EXPECT_EQ(g_lua.getTop(), 0);
    g_lua.pushNil();
    EXPECT_EQ(g_lua.dispatchCall(0, 2), 2);
    EXPECT_EQ(g_lua.getTop(), 2);
    g_lua.setTop(0);
    EXPECT_TRUE(logs().empty());

    // Unlike protectedCall, the dispatch does not trim surplus results. Two values where one was
    // asked for count as a failure, and the caller gets nil.
    run("return function() return 1, 2 end");
    EXPECT_EQ(g_lua.dispatchCall(0, 1), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(countLogs("Protected lua call failed: LUA ERROR: function call didn't return the expected number of results"), 1);

    g_lua.pushInteger(5);
    EXPECT_EQ(g_lua.dispatchCall(0, 1), 1);
    g_lua.pop();
    EXPECT_EQ(countLogs("attempt to call a non function value"), 1);

    // The first handler returns nothing, so the walk goes on to the 5. A bad entry inside a table
    // has its own message, different from the one for a bad value called directly.
    run("return {function() end, 5}");
    g_lua.dispatchCall(0, -1);
    EXPECT_EQ(countLogs("attempt to call a non function\n"), 1);
    EXPECT_EQ(g_lua.getTop(), 0);

    // A script error is logged once by the protected call and once by the dispatch.
    run("return function() error('bad handler') end");
    EXPECT_EQ(g_lua.dispatchCall(0, 0), 0);
    EXPECT_EQ(countLogs("bad handler"), 2);
}

TEST_F(LuaInterfaceTest, SourceLocationOfCallStackLevels)
{
    std::string where;
    // Level 0 would be the bound C++ function itself, so level 1 is the script line that called
    // it. The lambda writes to a local and is valid only within this test.
    g_lua.bindGlobalFunction("where", [&where] { where = g_lua.sourceLocation(1); });
    ScriptTree tree;
    tree.write("/init.lua", "\n\nwhere()\n");
    tree.mount();
    ASSERT_TRUE(g_lua.runScriptFile("init.lua"));
    EXPECT_EQ(where, "/init.lua:3");
    EXPECT_EQ(g_lua.sourceLocation(50), ":0");
}

TEST_F(LuaInterfaceTest, CurrentSourcePathOffTheScriptThreadIsRefused)
{
    run("function probe() return here() end");
    g_lua.bindGlobalFunction("here", [] { return g_lua.getCurrentSourcePath(); });
    // The chunk name alone supplies the path, so no file is needed. The result goes through a
    // local because a tail call would drop the chunk's frame, and the path with it.
    g_lua.loadBuffer("local dir = here() return dir", "@/modules/game_x/x.lua");
    g_lua.protectedCall(0, 1);
    EXPECT_EQ(g_lua.popString(), "/modules/game_x");

    // One more than this thread's own id can never equal it, so the call counts as foreign without
    // starting a second thread.
    g_lua.setScriptThreadId(static_cast<uint16_t>(stdext::get_thread_id() + 1));
    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
    g_lua.setScriptThreadId(stdext::invalid_thread_id);
    EXPECT_EQ(countLogs("GetCurrentSourcePath is being called outside the context of the lua call."), 1);
}

TEST_F(LuaInterfaceTest, ThreadEnvironmentRedirectsGlobalsOfLaterChunks)
{
    run("sandbox = setmetatable({}, {__index = _G})");
    // ref takes the table off the stack and keeps it alive for the environment switch. Reads of
    // unknown names fall through to _G, while writes stay in the sandbox.
    g_lua.getGlobal("sandbox");
    const int sandboxRef = g_lua.ref();
    g_lua.setThreadEnvironment(sandboxRef);
    run("inside = 1");
    // The normal environment has to be back before the check, which would otherwise find inside in
    // the sandbox and not see nil.
    g_lua.setThreadEnvironment(g_lua.getGlobalEnvRef());
    EXPECT_TRUE(eval<bool>("inside == nil and sandbox.inside == 1"));
}

TEST_F(LuaInterfaceTest, CollectFullyReleasesUnreachableValues)
{
    // The inner table is held only by a weak value, so one full collection has to clear the slot.
    run("weak = setmetatable({}, {__mode = 'v'}) weak[1] = {}");
    g_lua.collectFully();
    EXPECT_TRUE(eval<bool>("weak[1] == nil"));
}

} // namespace
