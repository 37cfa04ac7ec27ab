/*
 * Exercises the path of a log message: the level test, the history, the log file, and the
 * callback, which g_dispatcher runs on a later poll. Once a logic thread is set, messages from
 * other threads are posted to the dispatcher first and written during a poll, so many tests count
 * polls to fix the exact order. Most tests use a logger of their own, while the fatal ones use
 * g_logger in a child process, because a fatal message ends the process. There the parent judges
 * only the exit code, the output and the files left behind.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/threadid.h"
#include "game/allocationcount.h"
#include "support/freshtestprocess.h"

namespace fs = std::filesystem;

namespace {

struct TempDir
{
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "velmora_logger_XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a buffer it may
        // change.
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        // With an error code, a failed removal is reported there and not thrown; an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A file that cannot be opened gives an empty text, so a search in it fails the test instead of
// throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> texts(const std::deque<LogMessage>& history)
{
    std::vector<std::string> out;
    for (const auto& m : history)
        out.push_back(m.text);
    return out;
}

// Matches "[YYYY-MM-DD HH:MM:SS.mmm] [level] text" and returns "level:text", or an
// empty text when the line has another form.
std::string parseFileLine(const std::string& line)
{
    // A zero stands for any digit and every other character for itself. The closing " [" belongs
    // to the stamp, so the level name starts exactly at stamp.size().
    const std::string stamp = "[0000-00-00 00:00:00.000] [";
    if (line.size() < stamp.size())
        return {};
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool digit = stamp[i] == '0';
        // isdigit is undefined for negative values, which a plain char can hold for bytes above
        // 127, hence the cast.
        if (digit ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i])
            return {};
    }
    const size_t close = line.find("] ", stamp.size());
    if (close == std::string::npos)
        return {};
    return line.substr(stamp.size(), close - stamp.size()) + ":" + line.substr(close + 2);
}

struct Received
{
    Fw::LogLevel level;
    // A copy, because the callback is handed only a view of the text.
    std::string text;
    int64_t when;
};

// A logger of its own per test; g_dispatcher carries its re-posted messages and
// callbacks, and is drained before the logger goes away.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { g_dispatcher.init(); }
    void TearDown() override
    {
        logger.setLogicThreadId(stdext::invalid_thread_id);
        // The callback goes before the polls: several tests install lambdas that refer to their
        // own locals, which are gone by now, and a callback that logs would keep producing new
        // events.
        logger.setOnLog(nullptr);
        // One poll is not enough, since an event may post another: a worker's message is written
        // in one pass and its callback event comes in the next.
        for (int i = 0; i < 3; ++i)
            g_dispatcher.poll();
    }

    // The returned callback holds this fixture by pointer, so it must be removed from the logger
    // before the fixture ends; TearDown does that.
    Logger::OnLogCallback collect()
    {
        return [this](Fw::LogLevel level, std::string_view text, int64_t when) {
            received.push_back({level, std::string(text), when});
        };
    }

    Logger logger;
    std::vector<Received> received;
};

TEST_F(LoggerTest, LevelFilter)
{
    struct Case
    {
        Fw::LogLevel field;
        Fw::LogLevel message;
        bool written;
    };
    // A message is written when its level is at least the logger's and also above debug. Lowering
    // the level to 0 or to debug therefore does not let debug messages through.
    const Case cases[] = {
        {Fw::LogLevel(0), Fw::LogDebug, false}, // debug is never written
        {Fw::LogDebug, Fw::LogDebug, false},
        {Fw::LogDebug, Fw::LogLevel(0), false},
        {Fw::LogDebug, Fw::LogInfo, true},
        {Fw::LogInfo, Fw::LogInfo, true},
        {Fw::LogWarning, Fw::LogInfo, false},
        {Fw::LogError, Fw::LogWarning, false},
        {Fw::LogError, Fw::LogError, true},
    };
    for (const Case& c : cases) {
        logger.setLevel(c.field);
        EXPECT_EQ(logger.getLevel(), c.field);
        const size_t before = logger.getHistory().size();
        logger.log(c.message, "filtered");
        EXPECT_EQ(logger.getHistory().size(), before + (c.written ? 1 : 0))
            << "field " << int(c.field) << " message " << int(c.message);
    }
    logger.setLevel(Fw::LogDebug);
    logger.debug("formatted {}", 1);
    logger.traceDebug("trace");
    // The three entries come from the three rows marked true; debug and traceDebug added none,
    // even at the lowest named level.
    EXPECT_EQ(logger.getHistory().size(), 3u);
}

TEST_F(LoggerTest, HistoryKeepsLast1000AndReplaysOldestFirst)
{
    // This logs 1001 messages, one more than the history holds, so exactly m0 is pushed out.
    for (int i = 0; i <= 1000; ++i)
        logger.info("m{}", i);
    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(history.front().text, "m1");
    EXPECT_EQ(history.back().text, "m1000");
    EXPECT_EQ(history.back().level, Fw::LogInfo);

    logger.setOnLog(collect());
    logger.fireOldMessages();
    ASSERT_EQ(received.size(), 1000u);
    EXPECT_EQ(received.front().text, "m1");
    EXPECT_EQ(received.back().text, "m1000");
    EXPECT_EQ(logger.getHistory().size(), 1000u) << "replay leaves the history as it was";
}

TEST(LogHistoryTest, KeepsTheLastMessagesInOrderWhateverTheirLengths)
{
    // Texts of every size, from empty to far past the room the buffer starts with,
    // against a plain list of the same messages.
    LogHistory history(5);
    // The plain deque is the model: push at the back, drop from the front beyond five. It is
    // compared after every single push, so a text damaged by a neighbour's growth or removal shows
    // at once.
    std::deque<LogMessage> expected;
    const size_t lengths[] = {0, 1, 40, 0, 3000, 17000, 5, 0, 70000, 12, 12, 2000000, 8, 0, 9, 300, 300, 300, 300, 300, 300};
    int64_t when = 100;
    for (int round = 0; round < 3; ++round) {
        for (const size_t length : lengths) {
            // The letter changes with each message and the last character is a marker, so a
            // shifted, shortened or swapped text cannot compare equal by chance. For when = 102
            // and length 40 this is 39 times y, then #, at level 2 + 102 % 3 = 2.
            std::string text(length, static_cast<char>('a' + when % 26));
            if (!text.empty())
                text.back() = '#';
            const auto level = static_cast<Fw::LogLevel>(2 + when % 3);
            history.push(level, text, when);
            expected.push_back({level, text, when});
            if (expected.size() > 5)
                expected.pop_front();
            ++when;
            const auto kept = history.messages();
            ASSERT_EQ(kept.size(), expected.size());
            ASSERT_EQ(history.size(), expected.size());
            for (size_t i = 0; i < kept.size(); ++i) {
                ASSERT_EQ(kept[i].text, expected[i].text) << "message " << i << " after " << when;
                ASSERT_EQ(kept[i].level, expected[i].level);
                ASSERT_EQ(kept[i].when, expected[i].when);
            }
        }
    }
    // A history with room for no messages must accept a push and stay empty.
    LogHistory none(0);
    none.push(Fw::LogInfo, "dropped", 1);
    EXPECT_TRUE(none.empty());
}

TEST_F(LoggerTest, LoggingAllocatesNothingOnceTheHistoryHasRoom)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A console line logged for each line shown: the text goes to the console and
    // into the history, which keeps its room.
    const auto logLines = [this](int from, int count) {
        const uint64_t before = testalloc::threadCount();
        for (int i = from; i < from + count; ++i) {
            // The line is built on the stack and passed as a view, so the test adds no allocations
            // of its own to the count.
            char line[80];
            std::snprintf(line, sizeof line, "Server message: Server line %d: the console keeps receiving", i);
            logger.info(std::string_view(line));
        }
        return testalloc::threadCount() - before;
    };
    // The first 20 lines are a warm-up outside the measurement; whatever is set up on first use is
    // allocated here.
    logLines(0, 20);
    EXPECT_EQ(logLines(20, 100), 0u) << "while the history fills";
    // After these, 1120 lines have been logged, so the history is past its 1000 and each further
    // line replaces an old one.
    logLines(120, 1000);
    EXPECT_EQ(logLines(1120, 500), 0u) << "once it is full";
    const auto history = logger.getHistory();
    ASSERT_EQ(history.size(), 1000u);
    // The last line logged is 1120 + 500 - 1 = 1619, and the oldest of the 1000 kept is 1619 - 999
    // = 620.
    EXPECT_EQ(history.front().text, "Server message: Server line 620: the console keeps receiving");
    EXPECT_EQ(history.back().text, "Server message: Server line 1619: the console keeps receiving");
}

TEST_F(LoggerTest, ReplayStopsWhenTheCallbackRemovesItself)
{
    logger.info("one");
    logger.info("two");
    int calls = 0;
    logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) {
        ++calls;
        // The replay has to look at the callback again before each message. If it went on with the
        // removed one, "two" would be delivered as well, or an empty function would be called and
        // throw.
        logger.setOnLog(nullptr);
    });
    EXPECT_NO_THROW(logger.fireOldMessages());
    EXPECT_EQ(calls, 1);
}

TEST_F(LoggerTest, ReplayIsUndisturbedByACallbackThatLogs)
{
    for (int i = 0; i < 1000; ++i)
        logger.info("old{}", i);
    std::vector<std::string> replayed;
    logger.setOnLog([&](Fw::LogLevel, std::string_view text, int64_t) {
        replayed.emplace_back(text);
        // The history is full, so each echo pushes out an old message while the replay is still
        // running. All 1000 old texts arrive only if the replay works on its own copy, and the
        // echoes must not join it.
        logger.info("echo");
    });
    logger.fireOldMessages();
    ASSERT_EQ(replayed.size(), 1000u);
    EXPECT_EQ(replayed.front(), "old0");
    EXPECT_EQ(replayed.back(), "old999");
}

TEST_F(LoggerTest, MessageFromAnotherThreadIsWrittenAfterTheNextPoll)
{
    logger.setLogicThreadId(stdext::get_thread_id()); // this thread plays the logic thread
    logger.info("before");
    std::thread worker([this] { logger.info("from worker"); });
    // Joining first makes the order certain: the worker's message is already waiting in the
    // dispatcher when the next line is logged, yet that line is written ahead of it.
    worker.join();
    logger.info("logic meanwhile");
    EXPECT_EQ(texts(logger.getHistory()), (std::vector<std::string>{"before", "logic meanwhile"}));
    g_dispatcher.poll();
    EXPECT_EQ(texts(logger.getHistory()), (std::vector<std::string>{"before", "logic meanwhile", "from worker"}));
}

TEST_F(LoggerTest, RepostedMessageFacesTheLevelTestAgain)
{
    logger.setLogicThreadId(stdext::get_thread_id());
    std::thread worker([this] { logger.warning("late"); });
    worker.join();
    // The warning passed the level test when it was posted. Raising the level before the poll
    // drops it, because the test is made again at the time of writing.
    logger.setLevel(Fw::LogError);
    g_dispatcher.poll();
    EXPECT_TRUE(logger.getHistory().empty());
}

TEST_F(LoggerTest, CallbackSeesMessageOnePassLaterAndNothingForDropped)
{
    logger.setOnLog(collect());
    logger.setLevel(Fw::LogWarning);
    logger.info("dropped");
    logger.warning("kept");
    logger.debug("never");
    EXPECT_TRUE(received.empty()) << "the callback never runs inside log";
    g_dispatcher.poll();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].level, Fw::LogWarning);
    EXPECT_EQ(received[0].text, "kept");
    // The callback gets the time of the message as the history holds it, not the time of its
    // delivery.
    EXPECT_EQ(received[0].when, logger.getHistory().back().when);
    // A further poll shows that the event is used up and not delivered twice.
    g_dispatcher.poll();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(LoggerTest, CallbackForAWorkerMessageComesOnePassAfterItIsWritten)
{
    logger.setLogicThreadId(stdext::get_thread_id());
    logger.setOnLog(collect());
    std::thread worker([this] { logger.error("worker error"); });
    worker.join();
    // This pass writes the message and only then posts the callback event, which has to wait for
    // the next pass.
    g_dispatcher.poll();
    EXPECT_EQ(logger.getHistory().size(), 1u);
    EXPECT_TRUE(received.empty());
    g_dispatcher.poll();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].text, "worker error");
}

TEST_F(LoggerTest, CallbackRemovedOrReplacedBeforeItsPass)
{
    int first = 0;
    logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) { ++first; });
    logger.info("a");
    logger.setOnLog(collect()); // the pending event calls the callback set by then
    logger.info("b");
    g_dispatcher.poll();
    EXPECT_EQ(first, 0);
    ASSERT_EQ(received.size(), 2u);

    logger.info("c");
    logger.setOnLog(nullptr);
    // The event for "c" is still pending and finds no callback; it must do nothing rather than
    // call an empty function.
    g_dispatcher.poll();
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(LoggerTest, LogFileUsesItsPatternTruncatesAndIsReplaced)
{
    TempDir dir;
    const fs::path first = dir.path / "first.log";
    const fs::path second = dir.path / "second.log";
    // Old content shows whether the file is truncated: a line left over from it would not parse
    // and would fail the loop below.
    std::ofstream(first) << "old content\n";

    logger.setLogFile(first.string());
    logger.info("hello file");
    logger.warning("careful");
    // From here on the first file gets nothing more; the exact list of its lines below proves it.
    logger.setLogFile(second.string());
    logger.error("only in second");

    const std::string firstText = readFile(first);
    std::vector<std::string> lines;
    std::istringstream in(firstText);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(parseFileLine(l));
        ASSERT_FALSE(lines.back().empty()) << l;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"info:hello file", "warning:careful"}));
    EXPECT_EQ(firstText.find("\x1b"), std::string::npos) << "no colour codes in the file";
    // The logger still has the second file open here, so the error line must already have been
    // flushed to disk.
    EXPECT_NE(readFile(second).find("] [error] only in second\n"), std::string::npos);
}

TEST_F(LoggerTest, LogFileNameStaysUtf8)
{
    TempDir dir;
    // The name mixes Cyrillic and an accented letter; the file must appear under exactly these
    // bytes.
    const fs::path file = dir.path / "журнал-é.log";
    logger.setLogFile(file.string());
    logger.error("utf8");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(readFile(file).find("[error] utf8"), std::string::npos);
}

TEST_F(LoggerTest, UnopenableLogFileIsReportedTwice)
{
    TempDir dir;
    std::ofstream(dir.path / "plain") << "x";
    // A path below a regular file cannot be created by any user, so this fails even where missing
    // permissions would not stop the test.
    const std::string bad = (dir.path / "plain" / "log.txt").string(); // parent is a file
    logger.setLogFile(bad);
    const auto history = texts(logger.getHistory());
    ASSERT_EQ(history.size(), 2u);
    // rfind from position 0 is a test for a prefix. Only the start is compared because the reason
    // that follows comes from the system.
    EXPECT_EQ(history[0].rfind("Unable to save log to '" + bad + "' using spdlog: ", 0), 0u) << history[0];
    EXPECT_EQ(history[1], "Unable to save log to '" + bad + "'");
    EXPECT_EQ(logger.getHistory()[1].level, Fw::LogError);
}

TEST_F(LoggerTest, LogFuncShowsTheCutFunctionName)
{
    struct Case
    {
        std::string function;
        std::string expected;
    };
    // The name ends at the first parenthesis and starts after the last space before it, so "void
    // Foo::bar(int, const char*)" becomes Foo::bar. Without a parenthesis or space the whole text
    // is kept. If nothing remains, as for "(lambda)", the "at:" part is left out altogether.
    const Case cases[] = {
        {"void Foo::bar(int, const char*)", "msg\nat:\n\t[C++]: Foo::bar"},
        {"static std::string ns::Foo::baz()", "msg\nat:\n\t[C++]: ns::Foo::baz"},
        {"_ZN3Foo3barEv", "msg\nat:\n\t[C++]: _ZN3Foo3barEv"},
        {"Foo::bar", "msg\nat:\n\t[C++]: Foo::bar"},
        {"", "msg"},
        {"(lambda)", "msg"},
    };
    for (const Case& c : cases) {
        logger.logFunc(Fw::LogWarning, "msg", c.function);
        EXPECT_EQ(logger.getHistory().back().text, c.expected) << c.function;
    }

}

// Reports through the trace functions from a member and from a lambda inside one.
struct Reporter
{
    static void fail(Logger& logger) { logger.traceError("traced"); }
    void failLater(Logger& logger, int n)
    {
        // The trace call sits in the lambda, but the log must name failLater, the function around
        // it.
        auto report = [&logger, n] { logger.traceWarning("traced {}", n); };
        report();
    }
};

TEST_F(LoggerTest, TraceFunctionsNameTheirCaller)
{
    Reporter::fail(logger);
    EXPECT_EQ(logger.getHistory().back().text, "traced\nat:\n\t[C++]: {anonymous}::Reporter::fail");
    Reporter().failLater(logger, 2);
    EXPECT_EQ(logger.getHistory().back().text, "traced 2\nat:\n\t[C++]: {anonymous}::Reporter::failLater");
    const std::string name = "x";
    logger.traceError("formatted {}", name);
    // The test body is a member of a class that TEST_F generates, so only the start of the text
    // and the class name are checked, not the full qualified name.
    EXPECT_EQ(logger.getHistory().back().text.rfind("formatted x\nat:\n\t[C++]: "), 0u);
    EXPECT_NE(logger.getHistory().back().text.find("TraceFunctionsNameTheirCaller_Test::TestBody"), std::string::npos)
        << logger.getHistory().back().text;
}

TEST_F(LoggerTest, LogFuncPutsTheScriptTracebackBeforeTheName)
{
    logger.setTracebackProvider([] { return std::string("\nstack traceback:\n\t[C]: in ?"); });
    logger.logFunc(Fw::LogError, "failed", "void Foo::bar()");
    // The provider's text brings its own leading line break and is appended as it is, between the
    // message and the function name.
    EXPECT_EQ(logger.getHistory().back().text, "failed\nstack traceback:\n\t[C]: in ?\nat:\n\t[C++]: Foo::bar");
    logger.setTracebackProvider(nullptr);
}

TEST_F(LoggerTest, LogFuncFromAnotherThreadIsReposted)
{
    logger.setLogicThreadId(stdext::get_thread_id());
    std::thread worker([this] { logger.logFunc(Fw::LogWarning, "from worker", "int Foo::bar()"); });
    worker.join();
    EXPECT_TRUE(logger.getHistory().empty());
    g_dispatcher.poll();
    ASSERT_EQ(logger.getHistory().size(), 1u);
    EXPECT_EQ(logger.getHistory().back().text, "from worker\nat:\n\t[C++]: Foo::bar");
}

// --- Fatal messages end the process with 255 -------------------------------------
// Each fatal path runs in a fresh copy of the test program; paths reach it through
// the environment.

using testsupport::FreshTestProcess;

void showBoxOnStderr(std::string_view text)
{
    // A view need not end in a null character, so the length is passed along with the pointer.
    std::fprintf(stderr, "BOX[%.*s]\n", int(text.size()), text.data());
    std::fflush(stderr);
}

std::string environmentValue(const char* name)
{
    // getenv returns null for an unset variable, and a string must not be built from null.
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(LoggerFatalDeathTest, FatalShowsTheBoxAndExitsWith255)
{
    // The same test body runs twice: the child takes this branch and ends inside fatal, the parent
    // skips it and examines the child. An inherited VELMORA_NO_DIALOGS would suppress the box, so
    // the child clears it first.
    if (FreshTestProcess::inChild()) {
        ::unsetenv("VELMORA_NO_DIALOGS");
        g_logger.setFatalHandler(showBoxOnStderr);
        g_logger.fatal("fatal {}", "boom");
    }
    const auto child = FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_NE(child.output().find("BOX[fatal boom]"), std::string::npos) << child.output();
}

TEST(LoggerFatalDeathTest, NoBoxWhileDialogsAreDisabled)
{
    if (FreshTestProcess::inChild()) {
        ::setenv("VELMORA_NO_DIALOGS", "1", 1);
        const fs::path marker = environmentValue("VELMORA_TEST_MARKER");
        // The handler leaves a file as its trace, which the parent can look for after the child
        // has ended.
        g_logger.setFatalHandler([marker](std::string_view) { std::ofstream(marker) << "shown"; });
        g_logger.fatal("quiet");
    }
    TempDir dir;
    const fs::path marker = dir.path / "box-shown";
    const auto child = FreshTestProcess::runCurrentTest({"VELMORA_TEST_MARKER=" + marker.string()});
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(LoggerFatalDeathTest, FatalIsWrittenAndFlushedToTheLogFileFirst)
{
    if (FreshTestProcess::inChild()) {
        g_logger.setLogFile(environmentValue("VELMORA_TEST_LOG_FILE"));
        g_logger.info("before the end");
        g_logger.fatal("the end");
    }
    TempDir dir;
    const fs::path file = dir.path / "fatal.log";
    const auto child = FreshTestProcess::runCurrentTest({"VELMORA_TEST_LOG_FILE=" + file.string()});
    EXPECT_TRUE(child.exitedWith(255));
    // The child is gone by now, so both lines are found only if they reached the file before the
    // exit. A fatal message carries the level name critical there.
    const std::string text = readFile(file);
    EXPECT_NE(text.find("] [info] before the end\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] [critical] the end\n"), std::string::npos) << text;
}

TEST(LoggerFatalDeathTest, FatalFromAnotherThreadNeverReturnsToItsCaller)
{
    if (FreshTestProcess::inChild()) {
        ::unsetenv("VELMORA_NO_DIALOGS");
        g_logger.setFatalHandler(showBoxOnStderr);
        g_logger.setLogicThreadId(stdext::get_thread_id()); // this thread is the logic thread
        std::thread worker([] {
            // The logic thread is blocked in join and never polls, so a fatal message that was
            // merely posted would not be handled. It has to show the box and end the process
            // without waiting for a poll.
            g_logger.log(Fw::LogFatal, "worker fatal");
            std::fprintf(stderr, "RETURNED\n");
        });
        worker.join();
        // Reached only if the worker came back; the child then ends normally and the parent's
        // check for 255 fails.
        return;
    }
    const auto child = FreshTestProcess::runCurrentTest();
    EXPECT_TRUE(child.exitedWith(255));
    EXPECT_NE(child.output().find("BOX[worker fatal]"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("RETURNED"), std::string::npos) << child.output();
}

TEST(LoggerFatalDeathTest, FatalEndsTheProcessEvenWhenItsLevelIsFiltered)
{
    if (FreshTestProcess::inChild()) {
        // The level decides only whether the text is written; the exit must not depend on it.
        g_logger.setLevel(Fw::LogLevel(6));
        g_logger.fatal("filtered");
    }
    EXPECT_TRUE(FreshTestProcess::runCurrentTest().exitedWith(255));
}

} // namespace
