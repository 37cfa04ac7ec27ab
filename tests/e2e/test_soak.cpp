// The real client plays the stand-in in cycles of signing in, walking, talking,
// moving an item and opening a window, then logging out, and nothing it holds may
// grow from one cycle to the next. The short form (a minute, one lap in the game a
// cycle) runs with the tests; scripts/soak.sh runs the long form (ten minutes, a
// cycle a minute), which also judges resident memory.
//   VELMORA_SOAK_SECONDS  how long to play (60)
//   VELMORA_SOAK_PLAY_MS  time in the game per cycle beyond the first lap (0)
//   VELMORA_SOAK_MEMORY   1: judge resident memory too (needs a run of minutes)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "e2e/soakdriver.h"
#include "standinserver.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string Account = "player@velmora.test";
const std::string Password = "Pw-soak-4711";

int environmentNumber(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The verdict on series of online/offline checkpoints of one count ("fds").
TEST(SoakVerdict, RandomMovesOfOnePassAndSteadyRisesFail)
{
    struct Case
    {
        const char* what;
        std::vector<long> series;
        bool grew;
    };
    const Case cases[] = {
        {"level", {8, 8, 8, 8, 8, 8, 8, 8}, false},
        {"one high at both tail points (seen on a busy machine)", {8, 8, 8, 8, 8, 8, 9, 9}, false},
        {"bouncing by one", {9, 8, 9, 8, 8, 9, 9, 9}, false},
        {"rose to a high-water mark early", {8, 10, 12, 12, 12, 12, 12, 12}, false},
        {"one a cycle", {8, 9, 10, 11, 12, 13, 14, 15}, true},
        {"one every other cycle", {8, 8, 9, 9, 10, 10, 11, 11}, true},
        {"a jump in the tail", {8, 8, 8, 8, 8, 8, 12, 12}, true},
    };
    for (const Case& c : cases) {
        std::vector<soak::Reading> readings;
        for (const char* kind : {"online", "offline"})
            for (size_t i = 0; i < c.series.size(); ++i) {
                soak::Reading r;
                r.kind = kind;
                r.number = int(i) + 1;
                for (const std::string& name : soak::countNames())
                    r.values[name] = name == "fds" ? c.series[i] : 100;
                readings.push_back(r);
            }
        bool enough = false;
        const std::string failures = soak::growthVerdict(readings, false, enough);
        EXPECT_TRUE(enough) << c.what;
        EXPECT_EQ(failures.find("fds grew at the online") != std::string::npos, c.grew) << c.what << "\n" << failures;
    }
}

TEST(Soak, NothingTheClientHoldsGrowsFromOneCycleToTheNext)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (DISPLAY)";
    soak::Settings settings;
    settings.seconds = environmentNumber("VELMORA_SOAK_SECONDS", 60);
    settings.playMs = environmentNumber("VELMORA_SOAK_PLAY_MS", 0);
    const bool judgeMemory = environmentNumber("VELMORA_SOAK_MEMORY", 0) == 1;

    standin::Options options;
    options.httpPort = 0;
    options.gamePort = 0;
    options.password = Password;
    standin::StandInServer server(options);
    server.start();

    TempWorkDir dir;
    std::filesystem::copy(VELMORA_SAMPLE_WORKDIR, dir.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir.path() + "/init.lua", std::ios::app)
        << "\nHTTP_PORT = " << server.httpPort() << "\nACCOUNT = '" << Account << "'\nPASSWORD = '" << Password
        << "'\n"
        << ScriptPrelude << soak::driverScript(settings);

    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    std::vector<soak::Reading> readings;
    size_t parsed = 0;
    bool done = false;
    // Generous: a cycle under the sanitizers on a loaded machine takes far longer
    // than its time in the game.
    const auto deadline = std::chrono::steady_clock::now() + seconds(settings.seconds * 3 + 120);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        done = client.waitForOutput("soak done", milliseconds(200)) || client.waitForOutput("soak FAIL", milliseconds(0));
        const size_t before = readings.size();
        parsed = soak::parseReadings(client.output(), parsed, readings);
        for (size_t i = before; i < readings.size(); ++i)
            soak::addProcessFigures(client.pid(), readings[i]);
        if (!done && client.waitForOutput("FATAL", milliseconds(0)))
            break;
    }
    const int status = client.wait(seconds(30));
    parsed = soak::parseReadings(client.output(), parsed, readings);
    std::cout << soak::seriesTable(readings);
    // The client's whole output is kept for people to read.
    std::filesystem::create_directories(VELMORA_TEST_OUTPUT_DIR);
    std::ofstream(std::string(VELMORA_TEST_OUTPUT_DIR) + "/soak-client-" + std::to_string(settings.seconds) + "s.log") << client.output();

    ASSERT_TRUE(done) << client.output();
    EXPECT_EQ(client.output().find("soak FAIL"), std::string::npos) << client.output();
    EXPECT_EQ(status, 0) << client.output();
    bool enough = false;
    const std::string failures = soak::growthVerdict(readings, judgeMemory, enough);
    EXPECT_TRUE(enough) << "too few checkpoints for a verdict";
    EXPECT_EQ(failures, "") << soak::seriesTable(readings);
    std::cout << "verdict: " << (failures.empty() && enough ? "nothing grew" : "GROWTH or too few checkpoints") << "\n";
}

} // namespace
