// The order in which the real client shuts down, read from what its scripts print and
// what it logs on the way out: the exit or close request, "onTerminate", the modules
// unloaded most recent first, the script garbage collected, the settings saved.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "e2e/clientprocess.h"

namespace {

// Two modules (later depends on base) whose hooks print, a collectable userdata whose
// collection prints, and a settings value never saved by the script itself.
const char* const InitScript = R"(
function say(text) print('[order] ' .. text) io.stdout:flush() end
g_resources.setupUserWriteDir('e2e')
g_configs.loadSettings('/settings.qxml')
g_configs.getSettings():setValue('shutdown', 'saved at exit')
g_modules.discoverModules()
g_modules.ensureModuleLoaded('later')
g_app.onClose = function() say('onClose') end
g_app.onExit = function() say('onExit') end
g_app.onTerminate = function()
  say('onTerminate running=' .. tostring(g_app.isRunning()))
end
local proxy = newproxy(true)
getmetatable(proxy).__gc = function() say('collected') end
proxy = nil
say('ready')
)";

class Shutdown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("init.lua", InitScript);
        m_dir.write("base/base.qxmod", "Module\n  name: base\n  @onLoad: say('load base')\n"
                                       "  @onUnload: say('unload base')\n");
        m_dir.write("later/later.qxmod", "Module\n  name: later\n  dependencies: [base]\n"
                                         "  @onLoad: say('load later')\n  @onUnload: say('unload later')\n");
    }

    // The "[order] ..." lines of the output, in order.
    std::vector<std::string> orderLines(const std::string& output) const
    {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("[order] ");
            if (at != std::string::npos)
                lines.push_back(line.substr(at + 8));
        }
        return lines;
    }

    std::string settingsFile() const
    {
        std::ifstream in(m_dir.path() + "/user/settings.qxml");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Runs the client to its end: the script ends it itself, or a SIGTERM once the
    // script said "ready".
    std::string run(const std::string& extraScript, bool sendTerm)
    {
        if (!extraScript.empty())
            m_dir.write("init.lua", std::string(InitScript) + extraScript);
        ClientProcess client(m_dir.path(), {"--user-dir=" + m_dir.path() + "/user"});
        client.start();
        if (sendTerm) {
            EXPECT_TRUE(client.waitForOutput("[order] ready")) << client.output();
            client.sendSignal(SIGTERM);
        }
        EXPECT_EQ(client.wait(), 0) << client.output();
        return client.output();
    }

    TempWorkDir m_dir;
};

// The steps both ways of ending share, after the request itself.
const std::vector<std::string> TeardownOrder = {
    "onTerminate running=false", // the logic loop has ended before the event
    "unload later",              // loaded last, unloaded first
    "unload base",
    "collected",                 // the last script collection, after the modules
};

TEST_F(Shutdown, ExitFromAScriptRunsTheTeardownInOrder)
{
    const std::string output = run("g_dispatcher.addEvent(function() g_app.exit() end)\n", false);
    std::vector<std::string> expected = {"load base", "load later", "ready", "onExit"};
    expected.insert(expected.end(), TeardownOrder.begin(), TeardownOrder.end());
    EXPECT_EQ(orderLines(output), expected) << output;
    EXPECT_NE(settingsFile().find("saved at exit"), std::string::npos) << settingsFile();
}

TEST_F(Shutdown, TerminationSignalClosesThenRunsTheSameTeardown)
{
    const std::string output = run("", true);
    // The signal is a close request: "onClose" answers nothing, so the client exits.
    std::vector<std::string> expected = {"load base", "load later", "ready", "onClose", "onExit"};
    expected.insert(expected.end(), TeardownOrder.begin(), TeardownOrder.end());
    EXPECT_EQ(orderLines(output), expected) << output;
    EXPECT_NE(settingsFile().find("saved at exit"), std::string::npos) << settingsFile();
}

TEST_F(Shutdown, NothingOfTheScriptsRunsAfterTheScriptEngineIsClosed)
{
    // A handler scheduled far ahead never runs: the dispatchers are shut down before
    // the modules go, and the script state is closed for good by the teardown.
    const std::string output =
        run("g_dispatcher.scheduleEvent(function() say('too late') end, 60000)\n"
            "g_dispatcher.addEvent(function() g_app.exit() end)\n",
            false);
    const auto lines = orderLines(output);
    ASSERT_FALSE(lines.empty()) << output;
    EXPECT_EQ(lines.back(), "collected") << output;
    EXPECT_EQ(output.find("too late"), std::string::npos) << output;
}

} // namespace
