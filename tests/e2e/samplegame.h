#pragma once
#include <gtest/gtest.h>

// The sample work directory played against the sample stand-in server (the one
// velmora_standin runs), started in the test's own process: a copy of the work
// directory, the server on free ports, and the init.lua lines that give a test's
// script the stand-in's port, the account and password, the script prelude and the
// Lua helpers below.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "standinserver.h"

namespace e2esample {

inline const std::string Account = "player@velmora.test";

// Lua helpers for the tests' scripts, after HTTP_PORT, ACCOUNT and PASSWORD:
// - w(id) finds a widget below the root;
// - later(fn, ms) schedules fn and keeps it (the dispatcher holds script functions
//   weakly); every(fn, ms) runs fn every ms;
// - when(name, condition, step, tries, interval) runs step once condition holds,
//   looking every interval ms (100) at most tries times (100); then it says
//   "FAIL waited for <name>" and calls finishRun() (g_app.exit unless replaced);
// - report(key, text) prints "key: text" and "key N: text" (N counts the changes)
//   each time what it reports changes;
// - where(name, rect) prints "where <name> winX winY x y w h"; settled(ids) prints
//   that for each widget once their rectangles and the window held still from one
//   call to the next, and answers whether they did;
// - fillLogin() opens the login screen from the start window and fills in the
//   stand-in's port, the account and the password; signIn() also presses "Log in";
//   signInAndPlay() signs in and enters the game with the first character;
//   enterGame(next, tries) waits for the character list, enters with the first
//   character and runs next once the game screen shows.
inline const char* const SampleLua = R"(
local root = g_ui.getRootWidget()
function w(id) return root:recursiveGetChildById(id) end
E2EKept = {}
function later(fn, ms)
  E2EKept[#E2EKept + 1] = fn
  g_dispatcher.scheduleEvent(fn, ms)
end
function every(fn, ms)
  local function tick() fn() later(tick, ms) end
  later(tick, ms)
end
function finishRun() g_app.exit() end
function when(name, condition, step, tries, interval)
  tries = tries or 100
  if condition() then step() return end
  if tries == 0 then say('FAIL waited for ' .. name) finishRun() return end
  later(function() when(name, condition, step, tries - 1, interval) end, interval or 100)
end
local reported, changes = {}, {}
function report(key, text)
  if reported[key] ~= text then
    reported[key] = text
    changes[key] = (changes[key] or 0) + 1
    say(key .. ': ' .. text)
    say(key .. ' ' .. changes[key] .. ': ' .. text)
  end
end
function where(name, r)
  say(string.format('where %s %d %d %d %d %d %d', name, g_window.getX(), g_window.getY(), r.x, r.y, r.width, r.height))
end
local lastSeen = {}
function settled(ids)
  local still = true
  for _, id in ipairs(ids) do
    local r = w(id):getRect()
    local key = string.format('%d %d %d %d %d %d', g_window.getX(), g_window.getY(), r.x, r.y, r.width, r.height)
    if lastSeen[id] ~= key then still = false end
    lastSeen[id] = key
  end
  if still then for _, id in ipairs(ids) do where(id, w(id):getRect()) end end
  return still
end
function fillLogin()
  w('playButton'):onClick({x = 0, y = 0})
  w('portField'):setText(tostring(HTTP_PORT))
  w('emailField'):setText(ACCOUNT)
  w('passwordField'):setText(PASSWORD)
end
function signIn()
  fillLogin()
  w('loginButton'):onClick({x = 0, y = 0})
end
function enterGame(next, tries)
  when('character list', function() return CharacterList.isVisible() and w('character1') ~= nil end, function()
    w('character1'):onClick({x = 0, y = 0})
    when('game', function() return g_game.isOnline() and w('gameScreen'):isVisible() end, next, tries)
  end, tries)
end
function signInAndPlay()
  signIn()
  enterGame(function() end, 300)
end
)";

// A copy of the sample work directory and the stand-in that serves it.
class SampleStandIn
{
public:
    explicit SampleStandIn(std::string password) : m_password(std::move(password))
    {
        std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, m_dir.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }

    // Starts (or starts again) the stand-in with `options`, its password the run's.
    // Ports of 0 pick free ones.
    void startServer(standin::Options options = freePorts())
    {
        options.password = m_password;
        m_server.reset();
        m_server = std::make_unique<standin::StandInServer>(options);
        m_server->start();
    }
    static standin::Options freePorts()
    {
        standin::Options options;
        options.httpPort = 0;
        options.gamePort = 0;
        return options;
    }
    void stopServer() { m_server.reset(); }

    // The sample init.lua followed by the port, account and password, the script
    // prelude, the helpers and `lua`.
    void appendToInit(const std::string& lua) const
    {
        std::ofstream(m_dir.path() + "/init.lua", std::ios::app)
            << "\nHTTP_PORT = " << m_server->httpPort() << "\nACCOUNT = '" << Account << "'\nPASSWORD = '"
            << m_password << "'\n"
            << ScriptPrelude << SampleLua << lua;
    }

    // The stand-in's event lines, one a line.
    std::string eventText() const
    {
        std::string out;
        for (const auto& line : m_server->events())
            out += line + "\n";
        return out;
    }

    // The client's arguments: its user directory inside the work directory.
    std::vector<std::string> clientArgs() const { return {"--user-dir=" + m_dir.path() + "/user"}; }

    const TempWorkDir& dir() const { return m_dir; }
    standin::StandInServer& server() const { return *m_server; }
    const std::string& password() const { return m_password; }

private:
    TempWorkDir m_dir;
    std::string m_password;
    std::unique_ptr<standin::StandInServer> m_server;
};

// A test fixture around a SampleStandIn: m_server is the running stand-in once
// startServer has run.
class SampleGameTest : public ::testing::Test
{
protected:
    explicit SampleGameTest(std::string password) : m_sample(std::move(password)) {}

    void startServer(standin::Options options = SampleStandIn::freePorts())
    {
        m_sample.startServer(options);
        m_server = &m_sample.server();
    }
    void appendToInit(const std::string& lua) const { m_sample.appendToInit(lua); }
    std::string eventText() const { return m_sample.eventText(); }

    SampleStandIn m_sample;
    const TempWorkDir& m_dir = m_sample.dir();
    standin::StandInServer* m_server = nullptr;
};

} // namespace e2esample
