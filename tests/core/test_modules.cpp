/*
 * Tests the module manager against real descriptor and script files written into a temporary work
 * directory and run by a live Lua state. A test typically writes modules, has them discovered,
 * loads or unloads them, and then compares what the scripts left behind in Lua with the manager's
 * own answers and the logged messages. Much of the checking rests on the global `trace`, to which
 * the scripts append module names, so its text shows both which scripts ran and in what order. The
 * module manager, Lua state and platform device are process-wide objects, so the fixture sets them
 * up before a test and undoes that afterwards.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/modulemanager.h"
#include "core/resourcemanager.h"
#include "core/threadpool.h"
#include "platform/headless/headlesswindow.h"
#include "platform/platform.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "script/luavaluecasts.h"
#include "support/freshtestprocess.h"
#include "support/logmarker.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using testsupport::FreshTestProcess;
using testsupport::writeFile;

namespace {

// Descriptor and script files go below `m_root/work`, which acts as "/" for the code under test:
// `file("A/main.lua", ...)` is seen there as "/A/main.lua".
class ModulesTest : public testsupport::VirtualFileSystemTest
{
protected:
    void SetUp() override
    {
        VirtualFileSystemTest::SetUp();
        // The empty init.lua is the file that discoverWorkDir is asked to look for, so it must be
        // on disk before the next call.
        writeFile(m_root / "work/init.lua", "");
        ASSERT_TRUE(g_resources.discoverWorkDir("init.lua", {(m_root / "work").generic_string() + "/"}));
        g_lua.init();
        g_dispatcher.init();
        m_savedDevice = g_platform.getDevice();
        // A fixed device keeps the `devices` rules independent of the machine that runs the tests;
        // the real one was saved just before and returns in TearDown.
        g_platform.setDevice({DeviceType::Desktop, OperatingSystem::Windows});
        // Marked last, once the setup calls are done, because some tests compare the logged errors
        // with an exact count.
        m_log.mark();
    }

    void TearDown() override
    {
        // Unloading runs `@onUnload` hooks, which are Lua code, so it has to come before the Lua
        // state is terminated.
        g_modules.unloadModules();
        g_modules.clear();
        g_lua.terminate();
        g_platform.setDevice(m_savedDevice);
        VirtualFileSystemTest::TearDown();
    }

    // A file below the work directory (the root of the virtual file system).
    void file(const std::string& path, const std::string& text) { writeFile(m_root / "work" / path, text); }

    // A descriptor "/<folder>/<folder>.qxmod" for module `name` with extra lines.
    void descriptor(const std::string& folder, const std::string& name, const std::string& lines = "")
    {
        // `lines` is pasted in below the name as it stands, so callers must supply the two-space
        // indent and the closing newline themselves.
        file(folder + "/" + folder + ".qxmod", "Module\n  name: " + name + "\n" + lines);
    }

    // A module in folder /<name> whose script appends its name to the global `trace`.
    void tracedModule(const std::string& name, const std::string& lines = "")
    {
        // `trace or ''` lets the first script start from an unset global. A test in which no
        // script ran therefore reads "nil" from `eval("trace")`, not an empty text.
        file(name + "/main.lua", "trace = (trace or '') .. '" + name + "'\n");
        descriptor(name, name, "  scripts: [main]\n" + lines);
    }

    // The result has passed through Lua's tostring, so booleans and unset values are compared as
    // the texts "true", "false" and "nil".
    std::string eval(const std::string& expression)
    {
        g_lua.loadBuffer("return tostring(" + expression + ")", "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popValue<std::string>();
    }

    // Gives the manager's current order, which loading and unloading change, and not a sorted
    // list.
    std::vector<std::string> moduleNames()
    {
        std::vector<std::string> names;
        for (const ModulePtr& module : g_modules.getModules())
            names.push_back(module->getName());
        return names;
    }

    std::vector<std::string> logs(Fw::LogLevel atLeast = Fw::LogError) const { return m_log.lines(atLeast); }
    // Matches a part of a logged text at error level or above by default; lower levels such as
    // LogInfo must be asked for.
    bool logged(const std::string& text, Fw::LogLevel atLeast = Fw::LogError) const
    {
        return m_log.contains(text, atLeast);
    }

private:
    Device m_savedDevice;
    testsupport::LogMarker m_log{"modules test"};
};

TEST_F(ModulesTest, DiscoveryFindsDescriptorsTwoLevelsDeepAndFillsDefaults)
{
    descriptor("plain", "plain");
    descriptor("full", "full",
               "  description: Full one\n  author: ~\n  website:\n  version: 1.2\n  enabled: false\n"
               "  autoload: true\n  reloadable: false\n  sandboxed: true\n  autoload-priority: 20\n"
               "  dependencies: [plain, other]\n  load-later: [later]\n");
    // Neither this file nor the next may be found: one lies three levels deep, the other directly
    // in the root. Only the "folder/file" depth counts.
    file("deep/inner/deep.qxmod", "Module\n  name: deep\n");
    file("top.qxmod", "Module\n  name: top\n");
    // This descriptor and the next are found but rejected, one for `enabled: yes`, the other for
    // its missing name. Each adds one error and no module, and discovery carries on.
    file("bad/bad.qxmod", "Module\n  name: bad\n  enabled: yes\n");
    file("noname/noname.qxmod", "Module\n  author: x\n");

    g_modules.discoverModules();

    EXPECT_EQ(moduleNames(), (std::vector<std::string>{"full", "plain"}));
    const ModulePtr plain = g_modules.getModule("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getDescription(), "none");
    EXPECT_EQ(plain->getAuthor(), "none");
    EXPECT_EQ(plain->getWebsite(), "none");
    EXPECT_EQ(plain->getVersion(), "none");
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_FALSE(plain->isAutoLoad());
    EXPECT_TRUE(plain->isReloadble());
    EXPECT_FALSE(plain->isSandboxed());
    EXPECT_EQ(plain->getAutoLoadPriority(), 9999);

    const ModulePtr full = g_modules.getModule("full");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->getDescription(), "Full one");
    EXPECT_EQ(full->getAuthor(), "none"); // a null node gives the default
    EXPECT_EQ(full->getWebsite(), "");    // a present empty key gives the empty text
    EXPECT_EQ(full->getVersion(), "1.2");
    EXPECT_FALSE(full->isEnabled());
    EXPECT_TRUE(full->isAutoLoad());
    EXPECT_FALSE(full->isReloadble());
    EXPECT_TRUE(full->isSandboxed());
    EXPECT_EQ(full->getAutoLoadPriority(), 20);
    EXPECT_EQ(full->getDependencies(), (std::vector<std::string>{"plain", "other"}));
    EXPECT_EQ(full->getLoadLaterModules(), (std::vector<std::string>{"later"}));
    EXPECT_EQ(g_modules.getAutoLoadModules(), (std::vector<ModulePtr>{full}));

    const auto errors = logs();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].starts_with("Unable to discover module from file '/bad/bad.qxmod': ")) << errors[0];
    EXPECT_TRUE(errors[1].starts_with("Unable to discover module from file '/noname/noname.qxmod': ")) << errors[1];

    EXPECT_FALSE(g_modules.discoverModule("/missing/missing.qxmod"));
    // A descriptor of a known name updates that module; the lists are appended to.
    file("full/again.qxmod", "Module\n  name: full\n  dependencies: [third]\n  enabled: true\n");
    // The same object comes back, so pointers held by others stay valid. Single values are taken
    // afresh: the description, absent from this descriptor, falls back to "none".
    EXPECT_EQ(g_modules.discoverModule("/full/again.qxmod"), full);
    EXPECT_TRUE(full->isEnabled());
    EXPECT_EQ(full->getDescription(), "none");
    EXPECT_EQ(full->getDependencies(), (std::vector<std::string>{"plain", "other", "third"}));
    EXPECT_EQ(g_modules.getModules().size(), 2u);
}

// One row: the descriptor's `devices` list, the device in force at load time, and whether the
// script is expected to run.
struct DeviceCase
{
    const char* devices;
    Device current;
    bool loads;
};

TEST_F(ModulesTest, DevicesAndEnabledDecideWhetherALoadHappens)
{
    // An entry with a system needs both parts to match, and one matching entry is enough:
    // "[desktop:ios, console]" loads on a Linux console through its second entry. An empty list
    // sets no limit, and neither does an unknown type or, on a desktop, an unknown system.
    const std::vector<DeviceCase> cases = {
        {"[mobile:android]", {DeviceType::Desktop, OperatingSystem::Windows}, false},
        {"[mobile:android]", {DeviceType::Mobile, OperatingSystem::Android}, true},
        {"[desktop]", {DeviceType::Desktop, OperatingSystem::Linux}, true},
        {"[desktop]", {DeviceType::Mobile, OperatingSystem::Android}, false},
        {"[desktop:ios, console]", {DeviceType::Console, OperatingSystem::Linux}, true},
        {"[desktop:ios]", {DeviceType::Desktop, OperatingSystem::Windows}, false},
        {"[toaster]", {DeviceType::Mobile, OperatingSystem::IOS}, true},
        {"[desktop:beos]", {DeviceType::Desktop, OperatingSystem::MacOS}, true},
        {"[]", {DeviceType::Mobile, OperatingSystem::IOS}, true},
    };
    int index = 0;
    for (const DeviceCase& c : cases) {
        // A fresh name per row is needed because discovering a known name would update the earlier
        // module instead of creating one.
        const std::string name = "dev" + std::to_string(index++);
        file(name + "/main.lua", "loaded_" + name + " = true");
        descriptor(name, name, std::string("  scripts: [main]\n  devices: ") + c.devices + "\n");
        const ModulePtr module = g_modules.discoverModule("/" + name + "/" + name + ".qxmod");
        ASSERT_TRUE(module);
        g_platform.setDevice(c.current);
        // A load skipped for the device still returns true; only isLoaded and the script's global
        // tell it from a real one. The disabled module below behaves the same way.
        EXPECT_TRUE(module->load()) << c.devices;
        EXPECT_EQ(module->isLoaded(), c.loads) << c.devices;
        EXPECT_EQ(eval("loaded_" + name), c.loads ? "true" : "nil") << c.devices;
    }

    descriptor("off", "off", "  enabled: false\n");
    const ModulePtr off = g_modules.discoverModule("/off/off.qxmod");
    EXPECT_TRUE(off->load());
    EXPECT_FALSE(off->isLoaded());
}

TEST_F(ModulesTest, WildcardScriptsListLuaFilesSortedWithoutDuplicates)
{
    file("m/main.lua", "");
    file("m/ui/b.lua", "");
    file("m/ui/a.lua", "");
    file("m/ui/readme.txt", "");
    file("m/ui/sub/c.lua", "");
    // The entries overlap on purpose: "main.lua" and "*" both lead to "/m/main", which is listed
    // once and without its extension. "/shared/x" starts at the root instead of the module's
    // folder and is kept although no such file was written. readme.txt is left out.
    descriptor("m", "m", "  scripts: [main.lua, ui/*, /shared/x, \"*\"]\n");
    const ModulePtr module = g_modules.discoverModule("/m/m.qxmod");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->getScripts(),
              (std::vector<std::string>{"/m/main", "/m/ui/a", "/m/ui/b", "/m/ui/sub/c", "/shared/x"}));
}

// One row: the extra descriptor lines for modules A and B, and the reason expected in the error
// when A is loaded.
struct DependencyCase
{
    const char* name;
    const char* aLines;
    const char* bLines;
    const char* error;
};

TEST_F(ModulesTest, DependencyFailuresStopTheLoadWithTheirTexts)
{
    const std::vector<DependencyCase> cases = {
        {"self", "  dependencies: [A]\n", "", "cannot depend on itself"},
        {"missing", "  dependencies: [zz]\n", "", "dependency 'zz' was not found"},
        {"back", "  dependencies: [B]\n", "  dependencies: [A]\n", "dependency 'B' is recursively depending on itself"},
        {"failing", "  dependencies: [B]\n", "  scripts: [broken]\n", "dependency 'B' has failed to load"},
    };
    for (const DependencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, A from the previous row would be known already and its new dependencies
        // would be added to the old ones.
        g_modules.clear();
        file("B/broken.lua", "error('broken script')");
        tracedModule("A", c.aLines);
        descriptor("B", "B", c.bLines);
        g_modules.discoverModules();
        const ModulePtr a = g_modules.getModule("A");
        ASSERT_TRUE(a);

        EXPECT_FALSE(a->load());
        EXPECT_FALSE(a->isLoaded());
        // Messages of earlier rows may still be in the log, but the four reasons differ, so a row
        // cannot pass on another row's text.
        EXPECT_TRUE(logged(std::string("Unable to load module 'A': ") + c.error));
        EXPECT_EQ(eval("package.loaded.A"), "nil");
        // Dependencies are settled before A's own script runs, so a failed load leaves no trace
        // and no `package.loaded` entry.
        EXPECT_EQ(eval("trace"), "nil");
        EXPECT_FALSE(g_modules.getCurrentModule());
    }
}

TEST_F(ModulesTest, ACycleBehindTheDependencyEndsWithAnError)
{
    // A depends on B, and B and C depend on each other: the recursive test must end.
    tracedModule("A", "  dependencies: [B]\n");
    tracedModule("B", "  dependencies: [C]\n");
    tracedModule("C", "  dependencies: [B]\n");
    g_modules.discoverModules();
    const ModulePtr a = g_modules.getModule("A");

    // The search from A enters the loop B, C, B and never meets A, so it must notice modules it
    // has already visited to come to an end.
    EXPECT_FALSE(a->isDependingOn("A", true));
    EXPECT_TRUE(g_modules.getModule("B")->isDependingOn("B", true));
    EXPECT_FALSE(a->load());
    // The recursion error belongs to the module whose dependency leads back to it. B gets it,
    // since C depends on B; A is not part of the loop and only learns that B failed.
    EXPECT_TRUE(logged("Unable to load module 'B': dependency 'C' is recursively depending on itself"));
    EXPECT_TRUE(logged("Unable to load module 'A': dependency 'B' has failed to load"));
    EXPECT_EQ(eval("trace"), "nil");
}

TEST_F(ModulesTest, LoadOrderListPutsDependantsFirstAndUnloadsThemFirst)
{
    tracedModule("A", "  @onUnload: gone = (gone or '') .. 'A'\n");
    tracedModule("B", "  dependencies: [A]\n  load-later: [C, nope]\n  @onUnload: gone = (gone or '') .. 'B'\n");
    tracedModule("C", "  @onUnload: gone = (gone or '') .. 'C'\n");
    tracedModule("D");
    g_modules.discoverModules();
    EXPECT_EQ(moduleNames(), (std::vector<std::string>{"A", "B", "C", "D"}));

    EXPECT_TRUE(g_modules.getModule("B")->load());
    // Loading B runs its dependency A first, then B, then the load-later module C.
    EXPECT_EQ(eval("trace"), "ABC");
    // A loaded module moves to the front of the list: from A B C D, loading A keeps the order, B
    // gives B A C D, and C gives C B A D.
    EXPECT_EQ(moduleNames(), (std::vector<std::string>{"C", "B", "A", "D"}));
    // A missing load-later module is logged but does not fail the load, unlike a missing
    // dependency.
    EXPECT_TRUE(logged("Unable to find module 'nope' required by 'B'"));
    // A is held by the loaded B. B is free, as having C in load-later does not make C depend on
    // it, and D cannot be unloaded because it is not loaded.
    EXPECT_FALSE(g_modules.getModule("A")->canUnload());
    EXPECT_TRUE(g_modules.getModule("B")->canUnload());
    EXPECT_FALSE(g_modules.getModule("D")->canUnload());
    EXPECT_TRUE(g_modules.getModule("D")->canReload());

    g_modules.unloadModules();
    EXPECT_EQ(eval("gone"), "CBA");
    // An unloaded module moves to the back: C B A D becomes B A D C, then A D C B, then D C B A. D
    // was not loaded and is not moved itself.
    EXPECT_EQ(moduleNames(), (std::vector<std::string>{"D", "C", "B", "A"}));
    for (const ModulePtr& module : g_modules.getModules())
        EXPECT_FALSE(module->isLoaded());
}

TEST_F(ModulesTest, ReloadModulesReloadsDependenciesBeforeDependantsAndSparesHeldOnes)
{
    tracedModule("A");
    tracedModule("B", "  dependencies: [A]\n");
    tracedModule("P");
    tracedModule("Q", "  dependencies: [P]\n  reloadable: false\n");
    g_modules.discoverModules();
    EXPECT_TRUE(g_modules.getModule("B")->load());
    EXPECT_TRUE(g_modules.getModule("Q")->load());
    EXPECT_EQ(eval("trace"), "ABPQ");

    // Emptied so that the next check sees only the scripts run by the reload.
    g_lua.loadBuffer("trace = ''", "=test");
    g_lua.protectedCall(0, 0);
    g_modules.reloadModules();

    // P is held by Q, which is not reloadable: neither is touched.
    EXPECT_EQ(eval("trace"), "AB");
    for (const ModulePtr& module : g_modules.getModules())
        EXPECT_TRUE(module->isLoaded()) << module->getName();
}

TEST_F(ModulesTest, SandboxKeepsTheModulesGlobalsApart)
{
    // Assignments stay in the sandbox while reads of unset names fall through to the shared
    // globals. So `seen` gets "global", and the new value of `shared` stays inside.
    file("S/main.lua", "private = 'mine'\nseen = shared\nshared = 'changed'\n");
    descriptor("S", "S",
               "  sandboxed: true\n  scripts: [main]\n  @onLoad: fromHook = private\n"
               "  @onUnload: error('unload hook fails')\n");
    g_modules.discoverModules();
    g_lua.loadBuffer("shared = 'global'", "=test");
    g_lua.protectedCall(0, 0);

    const ModulePtr s = g_modules.getModule("S");
    ASSERT_TRUE(s->load());
    EXPECT_EQ(eval("private"), "nil");
    EXPECT_EQ(eval("shared"), "global");
    // Leaves the sandbox table on the Lua stack, from where setGlobal takes it and names it
    // `sandbox` for the checks below.
    s->getSandbox(&g_lua);
    g_lua.setGlobal("sandbox");
    EXPECT_EQ(eval("sandbox.private"), "mine");
    EXPECT_EQ(eval("sandbox.seen"), "global");
    EXPECT_EQ(eval("sandbox.fromHook"), "mine");
    EXPECT_EQ(eval("package.loaded.S == sandbox"), "true");
    // The script thread is back on the shared globals.
    g_lua.loadBuffer("afterLoad = 1", "=test");
    g_lua.protectedCall(0, 0);
    // rawget skips the fallthrough to the shared globals; a plain read would find `afterLoad`
    // there and prove nothing.
    EXPECT_EQ(eval("rawget(sandbox, 'afterLoad')"), "nil");

    // The unload hook raises an error, yet the unload must still finish: the error is logged, the
    // sandbox emptied and the `package.loaded` entry removed.
    s->unload();
    EXPECT_FALSE(s->isLoaded());
    EXPECT_TRUE(logs().size() >= 1);
    bool found = false;
    for (const std::string& line : logs())
        found |= line.starts_with("Unable to unload module 'S': ") && line.find("unload hook fails") != std::string::npos;
    EXPECT_TRUE(found);
    EXPECT_EQ(eval("next(sandbox)"), "nil");
    EXPECT_EQ(eval("package.loaded.S"), "nil");
    EXPECT_EQ(eval("afterLoad"), "1");

    // A failing script of a sandboxed module still gives the thread its globals back.
    file("T/main.lua", "tvalue = 1\nerror('boom')\n");
    descriptor("T", "T", "  sandboxed: true\n  scripts: [main]\n");
    const ModulePtr t = g_modules.discoverModule("/T/T.qxmod");
    EXPECT_FALSE(t->load());
    g_lua.loadBuffer("afterFailure = 1", "=test");
    g_lua.protectedCall(0, 0);
    EXPECT_EQ(eval("afterFailure"), "1");
    // `tvalue` was set before the error, so it would read "1" here if the thread were still on T's
    // sandbox.
    EXPECT_EQ(eval("tvalue"), "nil");
}

TEST_F(ModulesTest, AutoLoadFollowsPriorityThenDiscoveryOrder)
{
    tracedModule("a", "  autoload: true\n  autoload-priority: 1000\n");
    tracedModule("b", "  autoload: true\n  autoload-priority: 5\n");
    tracedModule("c", "  autoload: true\n  autoload-priority: 1000\n");
    tracedModule("d", "  autoload: true\n");
    tracedModule("e");
    g_modules.discoverModules();

    // The limit is inclusive: b (5) goes first, then a and c (1000) in discovery order. d has the
    // default 9999 and waits for the next call, which does not run the loaded ones again.
    g_modules.autoLoadModules(1000);
    EXPECT_EQ(eval("trace"), "bac");
    g_modules.autoLoadModules(9999);
    EXPECT_EQ(eval("trace"), "bacd");
    EXPECT_FALSE(g_modules.getModule("e")->isLoaded());
}

TEST_F(ModulesTest, LiveReloadReloadsOneChangedModulePerCheck)
{
    tracedModule("m1");
    tracedModule("m2");
    tracedModule("m3", "  reloadable: false\n");
    g_modules.discoverModules();
    for (const char* name : {"m1", "m2", "m3"})
        ASSERT_TRUE(g_modules.getModule(name)->load());
    auto& window = g_window;

    g_modules.enableAutoReload();
    EXPECT_TRUE(g_modules.isAutoReloadEnabled());
    EXPECT_TRUE(window.getTitle().ends_with(" (LIVE RELOAD ENABLED)"));
    // The changed title shows whether the second enableAutoReload does anything: it must not add
    // the suffix again.
    window.setTitle("unchanged");
    g_modules.enableAutoReload();
    EXPECT_EQ(window.getTitle(), "unchanged");
    // m3 is loaded but not reloadable, so it is not watched, and its changed file below causes no
    // reload.
    ASSERT_EQ(g_modules.getWatchedModules().size(), 2u);

    g_lua.loadBuffer("trace = ''", "=test");
    g_lua.protectedCall(0, 0);
    for (const char* name : {"m1", "m2", "m3"}) {
        const fs::path path = m_root / "work" / name / "main.lua";
        // Moving the time stamp forward counts as a change without waiting for the clock or
        // touching the script's text.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
    }

    // The check uses the thread pool, so the order matters: wait for the pool to finish, then poll
    // the dispatcher, and only then read `trace`.
    auto check = [&] {
        EXPECT_TRUE(g_modules.startAutoReloadCheck());
        g_threadPool->waitForTasks();
        EXPECT_FALSE(ModuleManager::isAutoReloadCheckRunning());
        g_dispatcher.poll();
        return eval("trace");
    };
    // Watched in load order: m2 was loaded after m1, so it sits in front.
    EXPECT_EQ(g_modules.getWatchedModules()[0].module->getName(), "m2");
    EXPECT_EQ(check(), "m2");
    EXPECT_TRUE(logged("Reloading m2", Fw::LogInfo));
    // m1 changed together with m2 but waits for the second check; the third finds nothing left to
    // reload.
    EXPECT_EQ(check(), "m2m1");
    EXPECT_EQ(check(), "m2m1");
    EXPECT_TRUE(g_modules.getModule("m1")->isLoaded());
}

TEST_F(ModulesTest, EnsureModuleLoadedPassesSkippedLoadsAndEndsOnFailures)
{
    descriptor("off", "off", "  enabled: false\n");
    tracedModule("ok");
    descriptor("broken", "broken", "  dependencies: [absent]\n");
    g_modules.discoverModules();
    // Returning at all is the check here: a disabled module is skipped, which does not count as a
    // failure.
    g_modules.ensureModuleLoaded("off");
    g_modules.ensureModuleLoaded("ok");
    EXPECT_TRUE(g_modules.getModule("ok")->isLoaded());

    ::setenv("VELMORA_NO_DIALOGS", "1", 1);
    // Each failure ends the process: it runs in a fresh copy of the test program.
    if (FreshTestProcess::inChild()) {
        g_modules.ensureModuleLoaded(std::getenv("VELMORA_TEST_MODULE"));
        return;
    }
    // "absent" has no descriptor at all, while "broken" is discovered but fails on its missing
    // dependency; both must end the process with the same message.
    for (const std::string name : {"absent", "broken"}) {
        const auto child = FreshTestProcess::runCurrentTest({"VELMORA_TEST_MODULE=" + name});
        EXPECT_TRUE(child.exitedWith(255)) << name;
        EXPECT_NE(child.output().find("Unable to load '" + name + "' module"), std::string::npos) << child.output();
    }
}

} // namespace
