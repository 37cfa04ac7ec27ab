// The framework's script API driven from "init.lua" of a real client process: each
// script prints what it saw, and the test reads the output and the exit status.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/clientprocess.h"

namespace {

// Lua snippets are run by a separate client process and judged by their text, not by values handed
// back to C++. runClient blocks until the process ends and leaves its text in m_output, which saw,
// expectChecks and lineWith search, so it has to be called before them. A further run in the same
// test replaces m_output but keeps m_dir, which is how one test checks what survives a restart. A
// script has to end the client itself with g_app.exit(), from a later handler where queued events
// must run first.
class ScriptApi : public ::testing::Test
{
protected:
    // Runs the client on init.lua = prelude + body; returns its exit status.
    int runClient(const std::string& body, std::vector<std::string> extraArgs = {})
    {
        m_dir.write("init.lua", std::string(ScriptPrelude) + body);
        // The user directory lies inside m_dir, so files saved by one run are there for the next
        // run of the same test and the settings of whoever runs the tests stay out of it.
        std::vector<std::string> args = {"--user-dir=" + m_dir.path() + "/user"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        ClientProcess client(m_dir.path(), args);
        client.start();
        const int status = client.wait(std::chrono::seconds(30));
        // Taken only after the wait, so that lines printed during the exit are included.
        m_output = client.output();
        return status;
    }

    // A plain, case-sensitive substring search over the whole output; a match inside a longer line
    // counts too.
    bool saw(const std::string& text) const { return m_output.find(text) != std::string::npos; }

    // Every "ok" line expected is there and no "FAIL" line is.
    void expectChecks(std::initializer_list<const char*> names) const
    {
        // Searched without a name, so a failed check is caught even when its name is not in the
        // list.
        EXPECT_FALSE(saw("FAIL ")) << m_output;
        // A script that stops halfway prints no "FAIL" for the checks it never reached, so the
        // names have to be listed. The newline closes the name: without it "ok crc32 upper" would
        // also satisfy "crc32".
        for (const char* name : names)
            EXPECT_TRUE(saw(std::string("ok ") + name + "\n")) << name << "\n" << m_output;
    }

    // The console line holding `text`, or "".
    std::string lineWith(const std::string& text) const
    {
        std::istringstream in(m_output);
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                return line;
        // A search in this empty result gives npos, so a line that was never printed fails the
        // caller's expectation.
        return {};
    }

    // googletest builds a new fixture for each test, so the directory is shared between runs of
    // one test but not between tests.
    TempWorkDir m_dir;
    std::string m_output;
};
} // namespace

// The callback keeps only texts holding "e2e", so the client's own messages don't disturb the
// expected list. The second setOnLog must displace the first. The list is compared in a deferred
// event, once the script body has finished logging, and its numbers show the levels: 2 info, 3
// warning, 4 error.
TEST_F(ScriptApi, LoggerWritesConsoleLinesByLevel)
{
    const int status = runClient(R"(
local seen = {}
local onLog = function(level, text) if text:find('e2e', 1, true) then seen[#seen + 1] = level .. ':' .. text end end
g_logger.setOnLog(function() seen[#seen + 1] = 'replaced callback called' end)
g_logger.setOnLog(onLog)
g_logger.info('e2e info line')
g_logger.warning('e2e warning line')
g_logger.error('e2e error line')
g_logger.debug('e2e debug never written')
g_logger.log(2, 'e2e log at info')
g_logger.setLevel(3)
g_logger.info('e2e hidden info')
check('getLevel', g_logger.getLevel(), 3)
g_logger.setLevel(2)
local function finish()
  check('onLog calls', table.concat(seen, '|'), '2:e2e info line|3:e2e warning line|4:e2e error line|2:e2e log at info')
  g_app.exit()
end
_G.finish = finish
g_dispatcher.deferEvent(finish)
)");
    EXPECT_EQ(status, 0) << m_output;
    EXPECT_NE(lineWith("e2e info line").find("info"), std::string::npos) << m_output;
    EXPECT_NE(lineWith("e2e warning line").find("warning"), std::string::npos) << m_output;
    EXPECT_NE(lineWith("e2e error line").find("error"), std::string::npos) << m_output;
    EXPECT_FALSE(saw("e2e debug never written"));
    // Logged while the level was 3, above info's 2; the level is set back to 2 afterwards.
    EXPECT_FALSE(saw("e2e hidden info"));
    EXPECT_FALSE(saw("replaced callback called"));
    expectChecks({"getLevel", "onLog calls"});
}

// The cycle runs every 10 ms and cancels itself on its third run, which then queues the final
// checks; three periods give the 30 ms that "waited" asks for. The canceled event was due at 20
// ms, before those checks, so a cancel without effect would show up in "order". The global table
// keeps the handlers and events reachable after init.lua has ended.
TEST_F(ScriptApi, DispatcherRunsEventsAndCyclesOnTheLogicThread)
{
    const int status = runClient(R"(
local order = {}
local cycles = 0
local started = g_clock.millis()
local handlers = {}
handlers.first = function() order[#order + 1] = 'event' end
handlers.deferred = function() order[#order + 1] = 'deferred' end
handlers.canceled = function() order[#order + 1] = 'canceled ran' end
handlers.cycle = function()
  cycles = cycles + 1
  if cycles == 3 then
    handlers.cycleEvent:cancel()
    g_dispatcher.addEventEx('e2e done', handlers.done)
  end
end
handlers.done = function()
  check('order', table.concat(order, ','), 'event,deferred')
  check('cycles', cycles, 3)
  check('cycle canceled', handlers.cycleEvent:isCanceled(), true)
  check('waited', g_clock.millis() - started >= 30, true)
  check('clock real', g_clock.realMillis() >= g_clock.millis(), true)
  check('event executed', handlers.firstEvent:isExecuted(), true)
  g_app.exit()
end
handlers.firstEvent = g_dispatcher.addEventEx('e2e first', handlers.first)
g_dispatcher.deferEvent(handlers.deferred)
local doomed = g_dispatcher.scheduleEvent(handlers.canceled, 20)
doomed:cancel()
check('scheduled delay', doomed:delay(), 20)
check('scheduled class', doomed:getClassName(), 'ScheduledEvent')
handlers.cycleEvent = g_dispatcher.cycleEvent(handlers.cycle, 10)
check('cycle max', handlers.cycleEvent:maxCycles(), 0)
_G.handlers = handlers
)");
    EXPECT_EQ(status, 0) << m_output;
    EXPECT_FALSE(saw("canceled ran"));
    expectChecks({"order", "cycles", "cycle canceled", "waited", "clock real", "event executed", "scheduled delay",
                  "scheduled class", "cycle max"});
}

// The digests are compared with fixed values, while encrypt is only checked by decrypting again. A
// pcall in the middle of an argument list is cut to its first value, the success flag, so false
// means the call raised. The pattern matches "a1" and "b22", hence 2; the trailing space in '1 2 3
// 4 ' makes torect yield a zero rectangle; ucwords leaves "WORLD" in capitals.
TEST_F(ScriptApi, CryptGivesKnownDigestsAndGlobalsConvert)
{
    const int status = runClient(R"(
check('crc32', g_crypt.crc32('hello', false), '3610a686')
check('crc32 upper', g_crypt.crc32('hello', true), '3610A686')
check('sha256', g_crypt.sha256('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
local uuid = g_crypt.genUUID()
check('uuid length', #uuid, 36)
check('scramble round trip', g_crypt.decrypt(g_crypt.encrypt('secret text')), 'secret text')
local r = torect('10 20 30 40')
check('torect', r.x .. ' ' .. r.y .. ' ' .. r.width .. ' ' .. r.height, '10 20 30 40')
check('recttostring', recttostring(torect('1 2 3 4 ')), '0 0 0 0')
check('colortostring', colortostring(tocolor('white')), '#ffffffff')
check('ip', iptostring(stringtoip('127.0.0.1')), '127.0.0.1')
check('bad ip raises', pcall(stringtoip, 'not an address'), false)
check('ucwords', ucwords('hello WORLD foo'), 'Hello WORLD Foo')
check('regexMatch', #regexMatch('a1b22', '([a-z])(\\d+)'), 2)
check('surplus args', g_app.getName(1, 2), g_app.getName())
check('stats types', g_stats.types(), 7)
g_app.exit()
)");
    EXPECT_EQ(status, 0) << m_output;
    expectChecks({"crc32", "crc32 upper", "sha256", "uuid length", "scramble round trip", "torect", "recttostring",
                  "colortostring", "ip", "bad ip raises", "ucwords", "regexMatch", "surplus args", "stats types"});
}

// The steps build on each other: the write directory comes first, then the folder, the file, its
// reading and its deletion. "listed" yields false instead of a name unless exactly one file is
// found. Removing an entry from the returned search paths must leave the count of a fresh call
// unchanged.
TEST_F(ScriptApi, ResourcesWriteAndReadFilesInTheUserDirectory)
{
    const int status = runClient(R"(
check('write dir set up', g_resources.setupUserWriteDir('e2e'), true)
check('makeDir', g_resources.makeDir('notes'), true)
check('write', g_resources.writeFileContents('/notes/a.txt', 'line one\nline two'), true)
check('exists', g_resources.fileExists('/notes/a.txt'), true)
check('read', g_resources.readFileContents('/notes/a.txt'), 'line one\nline two')
check('sha', g_resources.fileSha256('/notes/a.txt'), g_crypt.sha256('line one\nline two'))
local files = g_resources.listDirectoryFiles('/notes', false, false, false)
check('listed', #files == 1 and files[1], 'a.txt')
check('init.lua in work dir', g_resources.fileExistsInWorkDir('init.lua'), true)
check('delete', g_resources.deleteFile('/notes/a.txt'), true)
check('gone', g_resources.fileExists('/notes/a.txt'), false)
check('missing file raises', pcall(g_resources.readFileContents, '/no/such/file'), false)
local paths = g_resources.getSearchPaths()
local n = #paths
table.remove(paths)
check('search paths are a copy', #g_resources.getSearchPaths(), n)
g_app.exit()
)");
    EXPECT_EQ(status, 0) << m_output;
    expectChecks({"write dir set up", "makeDir", "write", "exists", "read", "sha", "listed", "init.lua in work dir",
                  "delete", "gone", "missing file raises", "search paths are a copy"});
}

TEST_F(ScriptApi, SettingsSavedInOneRunAreReadInTheNext)
{
    // Shared by both runs. The script's local settings may be nil in the first one, which then
    // falls back to getSettings(); the second requires a loaded object.
    const std::string open = R"(
g_resources.setupUserWriteDir('e2e')
local settings = g_configs.loadSettings('/settings.qxml')
)";
    int status = runClient(open + R"(
settings = settings or g_configs.getSettings()
settings:setValue('volume', '7')
settings:setList('friends', {'Ana', 'Bo'})
g_configs.saveSettings()
local extra = g_configs.create('/extra.qxml')
extra:setValue('k', 'v')
check('extra saved', extra:save(), true)
check('extra file name', extra:getFileName(), '/extra.qxml')
g_app.exit()
)");
    // Fatal, because the second run has nothing to read unless the first one saved its files.
    ASSERT_EQ(status, 0) << m_output;
    // Checked before the second run, which replaces m_output.
    expectChecks({"extra saved", "extra file name"});

    // A new process, so the values can only come from the files on disk.
    status = runClient(open + R"(
check('settings loaded', settings ~= nil, true)
check('volume', settings:getValue('volume'), '7')
check('friends', table.concat(settings:getList('friends'), ','), 'Ana,Bo')
check('missing key', settings:exists('nothing'), false)
local extra = g_configs.load('/extra.qxml')
check('extra value', extra and extra:getValue('k'), 'v')
check('unload', g_configs.unload('/extra.qxml'), true)
check('get after unload', g_configs.get('/extra.qxml'), nil)
g_app.exit()
)");
    EXPECT_EQ(status, 0) << m_output;
    expectChecks({"settings loaded", "volume", "friends", "missing key", "extra value", "unload", "get after unload"});
}

// Two kinds of bad argument are told apart: a nil object gives an empty string and a warning,
// while a number in place of the list raises an error that pcall catches. The broken handler
// raises inside the dispatcher with no pcall around it; the handler due 30 ms later is the one
// that exits, so a normal end shows that the loop went on.
TEST_F(ScriptApi, BadScriptInputGivesErrorsAndTheClientGoesOn)
{
    const int status = runClient(R"(
check('nil object', Config.getValue(nil, 'k'), '')
check('wrong type', pcall(g_configs.getSettings().setList, g_configs.getSettings(), 'k', 5), false)
local handlers = {}
handlers.broken = function() error('e2e broken handler') end
handlers.after = function() say('still running') g_app.exit() end
g_dispatcher.addEvent(handlers.broken)
g_dispatcher.scheduleEvent(handlers.after, 30)
_G.handlers = handlers
)");
    EXPECT_EQ(status, 0) << m_output;
    expectChecks({"nil object", "wrong type"});
    EXPECT_TRUE(saw("Lua warning: member function call skipped because the passed object is nil")) << m_output;
    EXPECT_TRUE(saw("e2e broken handler")) << m_output;
    EXPECT_TRUE(saw("still running")) << m_output;
}

TEST_F(ScriptApi, ModulesAreDiscoveredLoadedAndUnloadedFromScripts)
{
    // Written before the client starts, since the script discovers the module at run time. No
    // website is given, which is what "website default" relies on.
    m_dir.write("greeter/greeter.qxmod", "Module\n  name: greeter\n  description: says hello\n  author: e2e\n"
                                         "  reloadable: true\n  scripts: [main]\n");
    // The counter shows that one load runs the script exactly once. The current module is recorded
    // here because it is set during loading and nil outside it.
    m_dir.write("greeter/main.lua", "greeted = (greeted or 0) + 1\n"
                                    "inside = g_modules.getCurrentModule() and g_modules.getCurrentModule():getName()\n");
    const int status = runClient(R"(
check('current outside loading', g_modules.getCurrentModule(), nil)
g_modules.discoverModules()
local m = g_modules.getModule('greeter')
check('discovered', m and m:getName(), 'greeter')
check('description', m:getDescription(), 'says hello')
check('website default', m:getWebsite(), 'none')
check('not loaded yet', m:isLoaded(), false)
check('load', m:load(), true)
check('script ran', greeted, 1)
check('current while loading', inside, 'greeter')
check('reloadable', m:isReloadble(), true)
check('module count', #g_modules.getModules() >= 1, true)
m:unload()
check('unloaded', m:isLoaded(), false)
g_app.exit()
)");
    EXPECT_EQ(status, 0) << m_output;
    expectChecks({"current outside loading", "discovered", "description", "website default", "not loaded yet", "load",
                  "script ran", "current while loading", "reloadable", "module count", "unloaded"});
}
