// The client's start-up and shutdown, seen from outside the process.
#include <gtest/gtest.h>

#include <filesystem>

#include <signal.h>

#include "e2e/clientprocess.h"

namespace {
const char* const UsageText =
    " [options]\n"
    "\n"
    "General options:\n"
    "  --help, -h, /?              Show this help message and exit\n"
    "  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"
    "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == 1 build)\n"
    "\n"
    "DAT debugging:\n"
    "  --dump-dat-to-json=<path|ver> Dump the specified Vaska DAT file or version as JSON (requires FRAMEWORK_EDITOR build)\n"
    "    --dump-dat-output=<path>    Write JSON to file instead of stdout\n"
    "    --dump-dat-compact          Emit compact (single-line) JSON\n";
}

TEST(Startup, HelpPrintsUsageAfterFindingTheWorkDirectory)
{
    for (const char* option : {"-h", "--help", "/?"}) {
        TempWorkDir dir;
        dir.write("init.lua", "error('must not run')\n");
        ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user", option});
        client.start();
        EXPECT_EQ(client.wait(), 0) << client.output();
        EXPECT_NE(client.output().find("Application started at "), std::string::npos);
        EXPECT_NE(client.output().find(std::string("Usage: ") + VELMORA_CLIENT_PATH + UsageText), std::string::npos)
            << client.output();
        EXPECT_EQ(client.output().find("must not run"), std::string::npos);
    }
}

TEST(Startup, StartMessageUsesTheConsolePattern)
{
    TempWorkDir dir;
    dir.write("init.lua", "");
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user", "-h"});
    client.start();
    ASSERT_EQ(client.wait(), 0);
    // "[YYYY-MM-DD HH:MM:SS.mmm] [info] Application started at Mon DD YYYY HH:MM:SS"
    const std::string& out = client.output();
    const size_t at = out.find("Application started at ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = out.substr(0, out.find('\n'));
    EXPECT_TRUE(line.size() > 26 && line[0] == '[' && line[5] == '-' && line[11] == ' ' && line[20] == '.' &&
                line[24] == ']')
        << line;
    EXPECT_NE(line.find("info"), std::string::npos) << line;
}

// A client installed where no work directory is: neither the folder it is started
// in nor its own folder, the ones beside and above it hold init.lua. The fatal
// message names each place it looked and how to give it a work directory, and "-h"
// does not get past it.
TEST(Startup, MissingWorkDirectoryIsFatalEvenWithHelpAndSaysWhereItLooked)
{
    TempWorkDir dir;
    const std::filesystem::path root = std::filesystem::canonical(dir.path());
    const std::filesystem::path bin = root / "install" / "bin", cwd = root / "elsewhere";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(cwd);
    // The executable's own folder counts: the client runs from a link of its own there.
    std::error_code ec;
    std::filesystem::create_hard_link(VELMORA_CLIENT_PATH, bin / "velmora_dx_x64", ec);
    if (ec)
        std::filesystem::copy_file(VELMORA_CLIENT_PATH, bin / "velmora_dx_x64");
    const std::string log = (root / "client.log").string();
    EXPECT_EQ(runClientIn((bin / "velmora_dx_x64").string(), cwd.string(), log, {}, {"-h"}), 255);
    const std::string out = readText(log);
    EXPECT_NE(out.find("Unable to find work directory, the application cannot be initialized."), std::string::npos)
        << out;
    const std::string install = (root / "install").string();
    EXPECT_NE(out.find("Looked for init.lua in:\n  " + cwd.string() + "/\n  " + bin.string() + "/\n  " +
                       bin.string() + "/game_data/\n  " + install + "/\n  " + install + "/share/velmora/\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Start the client from its work directory (the folder that holds init.lua)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Usage: "), std::string::npos);
}

TEST(Startup, BrokenInitScriptIsFatal)
{
    TempWorkDir dir;
    dir.write("init.lua", "this is not lua (\n");
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user"});
    client.start();
    EXPECT_EQ(client.wait(), 255);
    EXPECT_NE(client.output().find("Unable to run script init.lua!"), std::string::npos) << client.output();
}

TEST(Startup, TerminationSignalShutsDownInOrderWithStatusZero)
{
    TempWorkDir dir;
    dir.write("init.lua", "print('init.lua ran') io.stdout:flush()\n");
    ClientProcess client(dir.path(), {"--user-dir=" + dir.path() + "/user", "--encrypt", "hunter2"});
    client.start();
    ASSERT_TRUE(client.waitForOutput("init.lua ran")) << client.output();
    client.sendSignal(SIGTERM);
    EXPECT_EQ(client.wait(), 0) << client.output();
    // A secret option's value never reaches the log.
    EXPECT_NE(client.output().find("Startup options: "), std::string::npos) << client.output();
    EXPECT_EQ(client.output().find("hunter2"), std::string::npos) << client.output();
}
