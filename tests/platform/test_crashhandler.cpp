/*
 * Tests the crash handler by really crashing a second copy of the test program and reading the
 * report it leaves behind. The parent starts the copy with a turn number and a directory in its
 * environment; the copy runs the same test body until it reaches that turn, installs the handler
 * and crashes. The parent then checks the signal that ended the copy and the text of the report.
 * The CrashSignalTest cases need no child: they call the functions that turn signals into names
 * and codes, and the build queries, directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/threadpool.h"
#include "platform/crashhandler.h"
#include "support/freshtestprocess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FreshTestProcess;

// Pattern letters: 'A' an upper-case letter, 'a' a lower-case one, '9' a digit,
// 'X' an upper-case hexadecimal digit, '_' a blank or a digit; others stand for
// themselves.
bool matches(const std::string& text, const std::string& pattern)
{
    // With equal lengths one index serves both strings. "Aaa _9 9999" takes "Jan  5 2020": the
    // blank before the 5 falls on '_'.
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The pattern letters are tested first, so they cannot stand for themselves; a lower-case
        // 'x' is a plain character, which lets "0xXX" describe a hexadecimal number.
        const bool ok = pattern[i] == 'A'   ? (c >= 'A' && c <= 'Z')
                        : pattern[i] == 'a' ? (c >= 'a' && c <= 'z')
                        : pattern[i] == '9' ? (c >= '0' && c <= '9')
                        : pattern[i] == 'X' ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                        : pattern[i] == '_' ? (c == ' ' || (c >= '0' && c <= '9'))
                                            : c == pattern[i];
        if (!ok)
            return false;
    }
    return true;
}

// The text of the line that starts with prefix (without the prefix), or "".
std::string lineAfter(const std::string& report, const std::string& prefix)
{
    // The newline in front ties the prefix to the start of a line, so the very first line of the
    // report is never found.
    const auto start = report.find("\n" + prefix);
    if (start == std::string::npos)
        return {};
    const auto from = start + 1 + prefix.size();
    // Without a closing newline the length becomes huge and substr stops at the end of the text.
    return report.substr(from, report.find('\n', from) - from);
}

std::vector<std::string> frameLines(const std::string& report)
{
    std::vector<std::string> lines;
    auto position = report.find("\n  backtrace:\n");
    if (position == std::string::npos)
        return lines;
    // 14 is the length of the heading searched for, with both of its newlines, so this is the
    // start of the first frame line.
    position += 14;
    // The frames are indented by four spaces; the first line without them ends the list.
    while (position < report.size() && report.compare(position, 4, "    ") == 0) {
        const auto end = report.find('\n', position);
        lines.push_back(report.substr(position, end - position));
        position = end + 1;
    }
    return lines;
}

struct CrashHandlerTest : ::testing::Test
{
    void SetUp() override
    {
        // In the child the directory stays empty, so its TearDown removes nothing; the path
        // reaches it through the environment instead.
        if (FreshTestProcess::inChild())
            return;
        // The process id keeps test programs running at the same time apart; what an earlier one
        // with the same id left is removed first.
        directory = fs::temp_directory_path() / ("velmora-crash-" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override
    {
        if (!directory.empty())
            fs::remove_all(directory);
    }

    // Runs crash in a fresh copy of the test program, inside the directory, with the
    // handler installed; answers how the child ended. The copy runs this test again,
    // where the call of the same turn crashes and the calls before it do nothing.
    FreshTestProcess crashChild(const std::function<void()>& crash)
    {
        // Parent and child run the same body and so count alike. For the second crash of a test
        // the parent passes turn 1: the child goes through turn 0 without crashing and crashes at
        // its next call.
        const int turn = m_turns++;
        if (FreshTestProcess::inChild()) {
            const char* crashTurn = std::getenv("VELMORA_TEST_CRASH_TURN");
            if (crashTurn && std::to_string(turn) == crashTurn) {
                // The report lands in the working directory, where readReport() looks for it.
                // Leaving by _exit, here and below, is no death by signal, so the parent's
                // killedBy check fails.
                if (::chdir(std::getenv("VELMORA_TEST_CRASH_DIR")) != 0)
                    ::_exit(2);
                setCrashReportIdentity("Velmora - Solace", "4.x", "0.000", "desenv");
                installCrashHandler();
                crash();
                ::_exit(3); // not reached: the default action ends the child
            }
            // An earlier turn: a child starts no child of its own, so this answers at once.
            return FreshTestProcess::runCurrentTest();
        }
        // A child that hangs fails the test in a minute instead of holding the run.
        return FreshTestProcess::runCurrentTest(
            {"VELMORA_TEST_CRASH_TURN=" + std::to_string(turn), "VELMORA_TEST_CRASH_DIR=" + directory.string()},
            std::chrono::seconds(60));
    }
    FreshTestProcess crashChild(int signal)
    {
        return crashChild([signal] { ::raise(signal); });
    }

    std::string readReport() const
    {
        // A file that was not written reads as an empty string, which the tests check for before
        // they look at the content.
        std::ifstream file(directory / "crashreport.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path directory;
    int m_turns = 0;
};

TEST_F(CrashHandlerTest, WritesReportAndEndsWithTheSignal)
{
    ASSERT_TRUE(crashChild(SIGSEGV).killedBy(SIGSEGV));

    const std::string report = readReport();
    ASSERT_FALSE(report.empty());
    // rfind with position 0 can match only at the start, so this tests the first line.
    EXPECT_EQ(report.rfind("== application crashed\n", 0), 0u);
    EXPECT_NE(report.find("\napp name: Velmora - Solace\n"), std::string::npos);
    EXPECT_NE(report.find("\napp version: 4.x\n"), std::string::npos);
    EXPECT_NE(report.find("\nbuild compiler: " + getBuildCompiler() + " - x64\n"), std::string::npos);
    EXPECT_NE(report.find("\nbuild revision: 0.000 (desenv)\n"), std::string::npos);
    EXPECT_NE(report.find("\nexception: Access violation (0xC0000005)\n"), std::string::npos);
    const std::string address = lineAfter(report, "exception address: 0x");
    // The address differs from run to run, so only its form is checked: at least 8 upper-case
    // hexadecimal digits.
    EXPECT_TRUE(address.size() >= 8 && address.find_first_not_of("0123456789ABCDEF") == std::string::npos) << address;
    EXPECT_TRUE(matches(lineAfter(report, "crash date: "), "Aaa 99 9999 99:99:99"));

    const std::vector<std::string> frames = frameLines(report);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].rfind("    0: ", 0), 0u) << frames[0];
    bool named = false;
    for (const auto& frame : frames) {
        // The address part " [0x" + 16 digits + "]" is 21 characters. The check keeps the
        // subtraction below from wrapping and leaves something in front of the address.
        ASSERT_GE(frame.size(), 22u);
        EXPECT_TRUE(matches(frame.substr(frame.size() - 21), " [0xXXXXXXXXXXXXXXXX]")) << frame;
        named = named || (frame.find('(') != std::string::npos && frame.find("+0x") != std::string::npos);
    }
    EXPECT_TRUE(named) << "at least one frame names its symbol";
    EXPECT_EQ(report.substr(report.size() - 2), "\n\n") << "the report ends with an empty line";
}

TEST_F(CrashHandlerTest, SecondCrashAppendsItsReport)
{
    // An EXPECT, because the child of the second crash passes here as well and has to go on to its
    // own turn whatever this check says.
    EXPECT_TRUE(crashChild(SIGSEGV).killedBy(SIGSEGV));
    ASSERT_TRUE(crashChild(SIGFPE).killedBy(SIGFPE));

    const std::string report = readReport();
    const auto first = report.find("== application crashed");
    // Were the first heading missing, npos + 1 would wrap to 0, the search would fail again and
    // the assertion would catch it.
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
    // The code tells apart crashes with the same signal, as in the two SIGBUS rows. SIGABRT has no
    // exception of its own here and keeps its signal number as the code.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, "Access violation", 0xC0000005},
        {SIGBUS, BUS_ADRALN, "Datatype misalignment", 0x80000002},
        {SIGBUS, BUS_ADRERR, "In page error", 0xC0000006},
        {SIGILL, ILL_ILLOPC, "Illegal instruction", 0xC000001D},
        {SIGILL, ILL_PRVOPC, "Privileged instruction", 0xC0000096},
        {SIGFPE, FPE_INTDIV, "Integer divide by zero", 0xC0000094},
        {SIGFPE, FPE_FLTDIV, "Float divide by zero", 0xC000008E},
        {SIGABRT, 0, "Unknown exception", static_cast<uint32_t>(SIGABRT)},
        {SIGTRAP, 0, "Breakpoint", 0x80000003},
    };
    for (const auto& c : cases) {
        const CrashException exception = describeCrashSignal(c.signal, c.code);
        EXPECT_EQ(exception.name, c.name) << c.signal << "/" << c.code;
        EXPECT_EQ(exception.code, c.exceptionCode) << c.signal << "/" << c.code;
    }
}

TEST(CrashSignalTest, StackOverflowAndUncaughtExceptions)
{
    const uintptr_t sp = 0x7ffc00010000;
    // A fault 8 bytes below the stack pointer is what a push onto a full stack causes. The
    // addresses 0 and 0x1000 further down are far from sp and stay access violations.
    EXPECT_STREQ(describeCrash(SIGSEGV, SEGV_ACCERR, sp - 8, sp, false).name, "Stack overflow");
    EXPECT_EQ(describeCrash(SIGSEGV, SEGV_ACCERR, sp - 8, sp, false).code, 0xC00000FDu);
    EXPECT_STREQ(describeCrash(SIGSEGV, SEGV_MAPERR, 0, sp, false).name, "Access violation") << "a null pointer";
    EXPECT_STREQ(describeCrash(SIGSEGV, SEGV_MAPERR, 0x1000, sp, false).name, "Access violation");
    // The last argument says that an exception went uncaught: it changes the code of a SIGABRT,
    // while the name stays the same.
    EXPECT_EQ(describeCrash(SIGABRT, 0, 0, sp, true).code, 0xE06D7363u);
    EXPECT_STREQ(describeCrash(SIGABRT, 0, 0, sp, true).name, "Unknown exception");
    EXPECT_EQ(describeCrash(SIGABRT, 0, 0, sp, false).code, uint32_t(SIGABRT));
}

// Deep enough to overflow any stack (the bound is never reached); the volatile
// buffer keeps every frame.
int recurse(int depth)
{
    if (depth == 1 << 30)
        return 0;
    // Each level takes at least 1 KiB, so a stack of 8 MiB is used up in fewer than 8192 calls.
    volatile char frame[1024];
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    // The addition after the call keeps it from being a tail call, which could reuse the frame and
    // never fill the stack.
    return recurse(depth + 1) + frame[0];
}

TEST_F(CrashHandlerTest, StackOverflowIsReportedFromTheAlternateStack)
{
    // A handler cannot run on the stack that has just overflowed, so a report at all shows that it
    // had another one.
    ASSERT_TRUE(crashChild([] { recurse(0); }).killedBy(SIGSEGV));
    const std::string report = readReport();
    EXPECT_NE(report.find("\nexception: Stack overflow (0xC00000FD)\n"), std::string::npos) << report.substr(0, 600);
    EXPECT_FALSE(frameLines(report).empty());
}

TEST_F(CrashHandlerTest, OtherThreadsWithTheirOwnAlternateStack)
{
    const auto child = crashChild([] {
        std::thread worker([] {
            // An alternate signal stack belongs to one thread, so the one set up for the
            // installing thread does not serve this worker.
            prepareCrashHandlerThread();
            recurse(0);
        });
        worker.join();
    });
    ASSERT_TRUE(child.killedBy(SIGSEGV));
    EXPECT_NE(readReport().find("\nexception: Stack overflow (0xC00000FD)\n"), std::string::npos);
}

TEST_F(CrashHandlerTest, PoolWorkersGetTheirOwnAlternateStack)
{
    // The logic loop and the draw tasks run on pool workers.
    const auto child = crashChild([] {
        // Nothing here prepares the worker, so the report appears only if the pool does that for
        // its own threads.
        ThreadPool pool(1);
        pool.submit([] { recurse(0); }).wait();
    });
    ASSERT_TRUE(child.killedBy(SIGSEGV));
    EXPECT_NE(readReport().find("\nexception: Stack overflow (0xC00000FD)\n"), std::string::npos);
}

TEST_F(CrashHandlerTest, UncaughtExceptionIsReportedWithItsCode)
{
    // Escaping a thread's function, an exception meets no handler at all.
    const auto child = crashChild([] {
        // The exception leaves the thread's function, which calls std::terminate and so raises
        // SIGABRT; the join keeps the child alive until then.
        std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
    });
    ASSERT_TRUE(child.killedBy(SIGABRT));
    EXPECT_NE(readReport().find("\nexception: Unknown exception (0xE06D7363)\n"), std::string::npos) << readReport();
}

TEST(CrashSignalTest, BuildDateHasTheReportFormat)
{
    // The day may be padded with a blank here, unlike in the report's crash date, which has two
    // digits.
    EXPECT_TRUE(matches(getBuildDate(), "Aaa _9 9999")) << getBuildDate();
    EXPECT_EQ(getBuildArch(), "x64");
}

} // namespace
