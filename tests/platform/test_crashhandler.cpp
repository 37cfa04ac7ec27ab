#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crashhandler.h"

namespace {

namespace fs = std::filesystem;

struct CrashHandlerTest : ::testing::Test
{
    void SetUp() override
    {
        directory = fs::temp_directory_path() / ("velmora-crash-" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }

    // Crashes a child process inside the directory; answers how it ended.
    int crashChild(int signal)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(directory.c_str()) != 0)
                ::_exit(2);
            setCrashReportIdentity("Velmora - Solace", "4.x", "0.000", "desenv");
            installCrashHandler();
            ::raise(signal);
            ::_exit(3); // not reached: the default action ends the child
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    std::string readReport() const
    {
        std::ifstream file(directory / "crashreport.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path directory;
};

TEST_F(CrashHandlerTest, WritesReportAndEndsWithTheSignal)
{
    const int status = crashChild(SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    const std::string report = readReport();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.rfind("== application crashed\n", 0), 0u);
    EXPECT_NE(report.find("\napp name: Velmora - Solace\n"), std::string::npos);
    EXPECT_NE(report.find("\napp version: 4.x\n"), std::string::npos);
    EXPECT_NE(report.find("\nbuild compiler: " + getBuildCompiler() + " - x64\n"), std::string::npos);
    EXPECT_NE(report.find("\nbuild revision: 0.000 (desenv)\n"), std::string::npos);
    EXPECT_NE(report.find("\nexception: Access violation (0xC0000005)\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("\nexception address: 0x[0-9A-F]{8,}\n")));
    EXPECT_TRUE(std::regex_search(report, std::regex("\ncrash date: [A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9:]{8}\n")));

    const auto backtrace = report.find("\n  backtrace:\n");
    ASSERT_NE(backtrace, std::string::npos);
    const std::string frames = report.substr(backtrace);
    EXPECT_TRUE(std::regex_search(frames, std::regex("\n    0: [^\n]+ \\[0x[0-9A-F]{16}\\]\n")));
    EXPECT_TRUE(std::regex_search(frames, std::regex("\n    [0-9]+: [^\n]+\\([^\n]+\\+0x[0-9a-f]+\\) \\[0x[0-9A-F]{16}\\]\n")))
        << "at least one frame names its symbol";
    EXPECT_EQ(report.substr(report.size() - 2), "\n\n") << "the report ends with an empty line";
}

TEST_F(CrashHandlerTest, SecondCrashAppendsItsReport)
{
    crashChild(SIGSEGV);
    const int status = crashChild(SIGFPE);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGFPE);

    const std::string report = readReport();
    const auto first = report.find("== application crashed");
    const auto second = report.find("== application crashed", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(report.find("Access violation"), second) << "the older report comes first";
    // A raised SIGFPE carries no arithmetic code.
    EXPECT_NE(report.find("exception: Unknown exception (0x00000008)", second), std::string::npos);
}

TEST(CrashSignalTest, SignalsMapToExceptionNames)
{
    struct Case
    {
        int signal, code;
        std::string name;
        uint32_t exceptionCode;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, "Access violation", 0xC0000005},
        {SIGBUS, BUS_ADRALN, "Datatype misalignment", 0x80000002},
        {SIGBUS, BUS_ADRERR, "In page error", 0xC0000006},
        {SIGILL, ILL_ILLOPC, "Illegal instruction", 0xC000001D},
        {SIGILL, ILL_PRVOPC, "Privileged instruction", 0xC0000096},
        {SIGFPE, FPE_INTDIV, "Integer divide by zero", 0xC0000094},
        {SIGFPE, FPE_FLTDIV, "Float divide by zero", 0xC000008E},
        {SIGABRT, 0, "Unknown exception", static_cast<uint32_t>(SIGABRT)},
    };
    for (const auto& c : cases) {
        const CrashException exception = describeCrashSignal(c.signal, c.code);
        EXPECT_EQ(exception.name, c.name) << c.signal << "/" << c.code;
        EXPECT_EQ(exception.code, c.exceptionCode) << c.signal << "/" << c.code;
    }
}

TEST(CrashSignalTest, BuildDateHasTheReportFormat)
{
    EXPECT_TRUE(std::regex_match(getBuildDate(), std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")));
    EXPECT_EQ(getBuildArch(), "x64");
}

} // namespace
