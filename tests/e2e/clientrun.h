#pragma once
// One run of the real client on a test work directory, and the checks the
// end-to-end tests make of its output: init.lua is the script prelude and the
// test's script, the user directory lies inside the work directory, and the run
// ends when the client exits (or the time-out kills it).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/clientprocess.h"
#include "gameserverstandin.h"

namespace e2erun {

// What a finished client left: its exit status and everything it wrote.
struct ClientRun
{
    int status = -1;
    std::string output;
};

inline ClientRun runClient(const TempWorkDir& dir, const std::string& script,
                           std::chrono::seconds timeout = std::chrono::seconds(40))
{
    dir.write("init.lua", std::string(ScriptPrelude) + script);
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    ClientRun run;
    run.status = client.wait(timeout);
    run.output = client.output();
    return run;
}

// Runs the client against a stand-in that already serves and waits for the
// stand-in's thread: the client must exit with 0 and no check may have failed.
// Returns the client's output; the stand-in's failure() is the caller's to check.
inline std::string runWithStandIn(const TempWorkDir& dir, nettest::GameServerStandIn& game, const std::string& script)
{
    const ClientRun run = runClient(dir, script);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
    game.join();
    return run.output;
}

// Each line stands in the output, each at or after the place of the one before.
inline ::testing::AssertionResult linesInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = output.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: " << line << output;
        at = found;
    }
    return ::testing::AssertionSuccess();
}

} // namespace e2erun
