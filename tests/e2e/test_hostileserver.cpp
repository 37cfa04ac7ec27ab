// The sample modules against a hostile game server: after entering the game the
// stand-in replays its session's messages with random edits, each followed by a
// good status line. The client stays responsive (its logic thread prints a
// heartbeat every second), logs the messages it cannot read, misses none of the
// good lines after them, and exits cleanly when asked.
// VELMORA_HOSTILE_SECONDS sets how long the server is hostile (10 s by default;
// the sanitizer run takes 30), VELMORA_HOSTILE_SEED replays the edits of a seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <signal.h>

#include "e2e/clientprocess.h"
#include "standinmutator.h"
#include "standinserver.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The longest a heartbeat may come late on a loaded machine under the sanitizers
// before the client counts as hung.
constexpr seconds HeartbeatBound{8};

uint64_t environmentNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// The same seed gives the same edited messages (so a failure can be replayed), and
// no edit writes an opcode that ends the session.
TEST(HostileStandIn, ASeedReplaysItsMessagesAndNoneEndsTheSession)
{
    standin::StandInMutator first(12345), second(12345), other(54321);
    bool differs = false;
    for (int i = 0; i < 2000; ++i) {
        std::string whatFirst, whatSecond;
        const auto message = first.next(&whatFirst);
        ASSERT_EQ(message, second.next(&whatSecond));
        EXPECT_EQ(whatFirst, whatSecond);
        differs = differs || other.next() != message;
        ASSERT_FALSE(message.empty());
        EXPECT_LE(message.size(), standin::StandInMutator::MaxMessageSize);
        EXPECT_FALSE(standin::StandInMutator::endsSession(message[0])) << whatFirst;
    }
    EXPECT_TRUE(differs);
    EXPECT_NE(standin::StandInMutator(0).seed(), 0u);
}

// The fields the edits find in the session's messages: the map holds the player's
// position, creature ids, thing ids and the player's name.
TEST(HostileStandIn, FindsTheFieldsOfTheSessionsMessages)
{
    standin::StandInMutator mutator(1);
    using Kind = standin::StandInMutator::FieldKind;
    const auto& map = mutator.session().at(1);
    ASSERT_EQ(map.at(0), 0x64);
    const auto fields = standin::StandInMutator::fields(map);
    const auto has = [&](Kind kind, size_t at, size_t size) {
        for (const auto& f : fields)
            if (f.kind == kind && f.at == at && f.size == size)
                return true;
        return false;
    };
    EXPECT_TRUE(has(Kind::Position, 1, 5)); // the centre, 100,100,7
    size_t strings = 0, creatures = 0, things = 0, covered = 0;
    for (const auto& f : fields) {
        strings += f.kind == Kind::String;
        creatures += f.kind == Kind::CreatureId;
        things += f.kind == Kind::ThingId;
        covered += f.size;
    }
    EXPECT_EQ(strings, 2u) << "the player's and the rat's names";
    EXPECT_EQ(creatures, 2u);
    EXPECT_GT(things, 100u) << "grounds and walls";
    EXPECT_EQ(covered, map.size()) << "every byte belongs to one field";
}

class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, m_dir.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
    }
    TempWorkDir m_dir;
};

TEST_F(HostileServer, TheClientStaysResponsiveLosesNoLaterMessageAndExitsCleanly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    const seconds hostile(environmentNumber("VELMORA_HOSTILE_SECONDS", 10));
    standin::Options options;
    options.httpPort = 0;
    options.gamePort = 0;
    options.password = "hostile";
    options.pingInterval = milliseconds(1000);
    options.hostileTime = hostile;
    options.hostileSeed = environmentNumber("VELMORA_HOSTILE_SEED", 0);
    standin::StandInServer server(options);
    server.start();
    const auto events = [&] {
        std::string out;
        for (const auto& line : server.events())
            out += line + "\n";
        return out;
    };

    std::ofstream(m_dir.path() + "/init.lua", std::ios::app)
        << "\nHTTP_PORT = " << server.httpPort() << "\n"
        << ScriptPrelude << R"(
local root = g_ui.getRootWidget()
local function w(id) return root:recursiveGetChildById(id) end
Hostile = { beats = 0, marker = 0 }
-- Functions handed to the dispatcher stay referenced here.
Hostile.heartbeat = function()
  Hostile.beats = Hostile.beats + 1
  say('heartbeat ' .. Hostile.beats)
end
Hostile.beatEvent = g_dispatcher.cycleEvent(Hostile.heartbeat, 1000)
-- Every good line after an edited message must arrive, in order.
connect(g_game, 'onTextMessage', function(mode, text)
  local n = tonumber(text:match('^hostile marker (%d+)$'))
  if n then
    if n ~= Hostile.marker + 1 then say('FAIL marker ' .. n .. ' came after ' .. Hostile.marker) end
    Hostile.marker = n
    return
  end
  local total = tonumber(text:match('^hostile done after (%d+) messages$'))
  if total then say('hostile done: ' .. Hostile.marker .. ' of ' .. total .. ' markers') end
end)
connect(g_game, 'onGameStart', function() say('in the game') end)
Hostile.signIn = function()
  w('playButton'):onClick({x = 0, y = 0})
  w('portField'):setText(tostring(HTTP_PORT))
  w('emailField'):setText('player@velmora.test')
  w('passwordField'):setText('hostile')
  w('loginButton'):onClick({x = 0, y = 0})
  Hostile.enter = function()
    if CharacterList.isVisible() and w('character1') then w('character1'):onClick({x = 0, y = 0}) return end
    g_dispatcher.scheduleEvent(Hostile.enter, 100)
  end
  Hostile.enter()
end
g_dispatcher.scheduleEvent(Hostile.signIn, 300)
)";

    ClientProcess client(m_dir.path(), {"--user-dir=" + m_dir.path() + "/user"});
    client.start();
    ASSERT_TRUE(client.waitForOutput("in the game", seconds(60))) << client.output();
    ASSERT_TRUE(server.waitForEvent("hostile: seed", seconds(10))) << events();
    std::smatch seed;
    const std::string log = events();
    std::regex_search(log, seed, std::regex("hostile: seed \\d+"));
    SCOPED_TRACE(seed.str() + " (VELMORA_HOSTILE_SEED replays it)");
    std::printf("%s for %lld s\n", seed.str().c_str(), static_cast<long long>(hostile.count()));
    std::fflush(stdout);

    // A heartbeat at least every few seconds until the server's last good line.
    // The output runs to megabytes (every message that fails to parse is logged
    // with its bytes): it is searched for plain texts only, so the test keeps
    // reading it as fast as the client writes.
    // The end of the client's output, enough to see what it did last; the whole of
    // it is kept in the test output.
    const std::string kept = std::string(VELMORA_TEST_OUTPUT_DIR) + "/hostile-client.log";
    const auto tail = [&] {
        std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
        std::ofstream(kept) << client.output();
        const std::string& out = client.output();
        return (out.size() > 6000 ? "..." + out.substr(out.size() - 6000) : out) + "\n(all of it in " + kept + ")";
    };
    const auto deadline = std::chrono::steady_clock::now() + hostile + seconds(120);
    auto beatAt = std::chrono::steady_clock::now();
    milliseconds longestGap{0};
    int beats = 0;
    while (!client.waitForOutput("hostile done:", milliseconds(1))) {
        const int next = beats + 1;
        ASSERT_TRUE(client.waitForOutput("heartbeat " + std::to_string(next) + "\n", HeartbeatBound))
            << "no heartbeat " << next << " within " << HeartbeatBound.count() << " s\n"
            << tail();
        beats = next;
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, std::chrono::duration_cast<milliseconds>(now - beatAt));
        beatAt = now;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the server's last good line never came\n"
                                                               << tail() << events();
    }
    std::printf("longest time between two heartbeats: %lld ms\n", static_cast<long long>(longestGap.count()));
    std::smatch done;
    const std::string out = client.output();
    const std::string doneLine = out.substr(out.find("hostile done:"), 80);
    ASSERT_TRUE(std::regex_search(doneLine, done, std::regex("hostile done: (\\d+) of (\\d+) markers"))) << tail();
    EXPECT_EQ(done[1], done[2]) << "good messages after edited ones were lost";
    EXPECT_GT(std::stoi(done[2]), 10);
    // The undefined-behaviour checker of the sanitizer build reports and goes on.
    const size_t undefined = out.find("runtime error:");
    EXPECT_EQ(undefined, std::string::npos) << out.substr(undefined == std::string::npos ? 0 : undefined, 2000);
    const size_t failed = out.find("FAIL");
    EXPECT_EQ(failed, std::string::npos) << out.substr(failed == std::string::npos ? 0 : failed, 2000);
    EXPECT_NE(out.find("ProtocolGame parse message exception"), std::string::npos)
        << "no message failed to parse";

    // Asked to close, the client logs the character out and ends.
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(seconds(30)), 0) << tail();
    EXPECT_TRUE(server.waitForEvent("game: Ayla logged out", seconds(5))) << events();
}

} // namespace
