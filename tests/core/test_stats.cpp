/*
 * Checks the timing records, slow lists, pause flag, object counters and widget report kept by the
 * global g_stats. StatsTest swaps in a hand-driven clock and resets the types, then feeds in
 * records with chosen durations, so report texts can be compared byte for byte. The counter test
 * runs without that reset and compares values from before and after its own work. WidgetsInfoTest
 * builds a small widget tree plus some loose widgets and checks how the report walks, groups and
 * limits them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "core/stats.h"
#include "core/statsscope.h"

#include <fmt/format.h>

#include "ui/uiwidget.h"

namespace {

// The fake clock, in microseconds. It moves only when a test assigns it, which makes the elapsed
// times and percentages in the reports exact.
int64_t s_now = 0;
int64_t fakeNow() { return s_now; }

// Fifty characters, five more than the name column of the pretty report, which cuts it to 45; the
// plain report prints it whole.
const std::string Name50 = "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij";

class StatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake clock must be in place and at 0 before the loop, because clear takes the
        // current time as the start of the elapsed time. With another clock still active, later
        // elapsed times would not count from 0.
        g_stats.setTimeSourceForTesting(&fakeNow);
        s_now = 0;
        for (int type = 0; type < Stats::TypeCount; ++type) {
            // clearAll in TearDown empties the records but leaves the reset times alone, so they
            // have to be reset here type by type.
            g_stats.clear(type); // reset times to 0
            g_stats.clearSlow(type);
        }
        // TearDown leaves g_stats paused, so each test has to lift the flag again before it
        // records.
        g_stats.resume();
    }
    void TearDown() override
    {
        // g_stats outlives the test, so it is left paused, empty and without the fake clock for
        // whatever runs next.
        g_stats.pause();
        g_stats.clearAll();
        g_stats.setTimeSourceForTesting(nullptr);
    }

    // Hands over a record with a chosen duration, without the real timing of a StatsScope.
    // Ownership of the record moves into g_stats.
    static void add(int type, const std::string& name, uint64_t micros, const std::string& extra = {})
    {
        auto record = std::make_unique<StatsRecord>();
        record->time = micros;
        record->name = name;
        record->extra = extra;
        g_stats.addRecord(type, std::move(record));
    }

    // The fixed table of type 1 the report tests read.
    static void fillTable()
    {
        // Totals are 3 x 2000 = 6000, 2 x 1500 = 3000 and 1 x 1000 = 1000, so 10000 microseconds
        // are used within 20000 elapsed. The calls are interleaved so that the order of the slow
        // list differs from the order by total time.
        add(1, "PollDispatcher", 2000);
        add(1, "PollDispatcher", 2000);
        add(1, "DrawMap", 1500, "map");
        add(1, "PollDispatcher", 2000);
        add(1, "DrawMap", 1500, "map");
        add(1, Name50, 1000);
        s_now = 20000;
    }
};

TEST_F(StatsTest, PrettyReportIsByteExact)
{
    fillTable();
    // Rows go by falling total time. The Time share is taken of the recorded sum and the Cpu share
    // of the elapsed time: PollDispatcher has 6000 of 10000, or 60, and 6000 of 20000, or 30.
    EXPECT_EQ(g_stats.get(1, 10, true),
              "Function                                     Calls Time (ms)  Time (%)   Cpu (%)\n"
              "PollDispatcher                                   3         6        60        30\n"
              "DrawMap                                          2         3        30        15\n"
              "abcdefghijabcdefghijabcdefghijabcdefghijabcde    1         1        10         5\n");
}

TEST_F(StatsTest, PlainReportIsByteExact)
{
    fillTable();
    // The header holds the type, the limit, the current time, the recorded sum and the time since
    // the reset; here the clock started at 0, so the third and last numbers agree.
    EXPECT_EQ(g_stats.get(1, 10, false), "Stats|1|10|20000|10000|20000\n"
                                         "PollDispatcher|3|6000\n"
                                         "DrawMap|2|3000\n" +
                                             Name50 + "|1|1000\n");
}

TEST_F(StatsTest, LimitGivesLimitPlusOneRows)
{
    fillTable();
    // The limit is the index of the last row, so 0 still prints one row and only -1 leaves the
    // header alone.
    EXPECT_EQ(g_stats.get(1, 0, false), "Stats|1|0|20000|10000|20000\nPollDispatcher|3|6000\n");
    EXPECT_EQ(g_stats.get(1, 1, false), "Stats|1|1|20000|10000|20000\nPollDispatcher|3|6000\nDrawMap|2|3000\n");
    EXPECT_EQ(g_stats.get(1, -1, false), "Stats|1|-1|20000|10000|20000\n");
}

TEST_F(StatsTest, EmptyTypeOrNoElapsedTimeGivesEmptyText)
{
    // An unused type gives no header at all. A type with a record also stays empty until the clock
    // has moved past its reset, and at 5 the same record is reported.
    EXPECT_EQ(g_stats.get(3, 10, true), "");
    add(3, "x", 10);
    EXPECT_EQ(g_stats.get(3, 10, false), "") << "no time has passed since the reset";
    s_now = 5;
    EXPECT_EQ(g_stats.get(3, 10, false), "Stats|3|10|5|10|5\nx|1|10\n");
}

TEST_F(StatsTest, SlowReportsAreByteExactNewestFirst)
{
    fillTable();
    // The slow list keeps single records instead of sums, so a name appears once per call. The
    // name recorded with exactly 1000 microseconds is missing, as only longer runs are slow.
    EXPECT_EQ(g_stats.getSlow(1, 10, 0, false), "Slow|1|10|0|20000\n"
                                                "DrawMap|1500|map\n"
                                                "PollDispatcher|2000|\n"
                                                "DrawMap|1500|map\n"
                                                "PollDispatcher|2000|\n"
                                                "PollDispatcher|2000|\n");
    // Limit 1 gives two rows here too, and 1500 microseconds are shown as 1, cut down to whole
    // milliseconds instead of rounded.
    EXPECT_EQ(g_stats.getSlow(1, 1, 0, true),
              "Function                                 Time (ms)   Extra description\n"
              "DrawMap                                          1                 map\n"
              "PollDispatcher                                   2                    \n");
}

TEST_F(StatsTest, SlowListBoundaryIsAboveOneMillisecond)
{
    add(4, "exact", 1000);
    add(4, "over", 1001);
    s_now = 100;
    // Both records count towards the totals, 1000 + 1001 = 2001; only the one above 1000 also
    // enters the slow list.
    EXPECT_EQ(g_stats.get(4, 10, false), "Stats|4|10|100|2001|100\nover|1|1001\nexact|1|1000\n");
    EXPECT_EQ(g_stats.getSlow(4, 10, 0, false), "Slow|4|10|0|100\nover|1001|\n");
}

TEST_F(StatsTest, SlowMinimumFiltersAndLimitCountsPrintedRows)
{
    add(6, "a", 4999);
    add(6, "b", 5000);
    add(6, "c", 7000);
    add(6, "d", 6000);
    // The minimum is given in milliseconds and is inclusive: 5 becomes 5000, which keeps "b" and
    // drops "a" at 4999. Order is by age and not by duration, so "d" comes before the longer "c".
    EXPECT_EQ(g_stats.getSlow(6, 10, 5, false), "Slow|6|10|5|0\nd|6000|\nc|7000|\nb|5000|\n");
    EXPECT_EQ(g_stats.getSlow(6, 1, 5, false), "Slow|6|1|5|0\nd|6000|\nc|7000|\n");
    // The minimum is turned into microseconds in 32 bits: 4294968 ms wraps to 704 us.
    EXPECT_EQ(g_stats.getSlow(6, 0, 4294968, false), "Slow|6|0|4294968|0\nd|6000|\n");
}

TEST_F(StatsTest, EmptySlowListGivesHeaderOnly)
{
    // Unlike get, getSlow prints its header for an empty list, even when no time has passed.
    EXPECT_EQ(g_stats.getSlow(3, 5, 0, false), "Slow|3|5|0|0\n");
    EXPECT_EQ(g_stats.getSlow(3, 5, 0, true), "Function                                 Time (ms)   Extra description\n");
}

TEST_F(StatsTest, SlowListKeepsAtMost10001Records)
{
    // The loop runs from 0 to 10001 and so adds 10002 records, one more than the list holds. Each
    // takes 1001 microseconds, just enough to count as slow.
    for (int i = 0; i <= 10001; ++i)
        add(0, "r" + std::to_string(i), 1001);
    // The limit lies well above the list size, so only the cap on stored records can shorten the
    // report.
    const std::string report = g_stats.getSlow(0, 20000, 0, false);
    std::vector<std::string> lines;
    // Collects the text before each newline; anything after the last newline would not become a
    // line.
    for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(report.substr(start, end - start));
    ASSERT_EQ(lines.size(), 1u + 10001u);
    EXPECT_EQ(lines[1], "r10001|1001|");
    EXPECT_EQ(lines.back(), "r1|1001|") << "the oldest record was dropped";
}

TEST_F(StatsTest, ClearMovesResetTimeButClearAllDoesNot)
{
    add(2, "slow", 3000);
    s_now = 10000;
    // Clearing at 10000 makes that the new reset time. At 20000 the last header field is therefore
    // 10000, and the sum is only the 500 added afterwards.
    g_stats.clear(2);
    EXPECT_EQ(g_stats.getSlow(2, 5, 0, false), "Slow|2|5|0|10000\nslow|3000|\n") << "clear keeps the slow list";
    add(2, "x", 500);
    s_now = 20000;
    EXPECT_EQ(g_stats.get(2, 5, false), "Stats|2|5|20000|500|10000\nx|1|500\n");

    // The clock is set back to 15000 so that the two outcomes differ: had clearAll moved the reset
    // time, the elapsed field below would read 5000 instead of 10000.
    s_now = 15000;
    g_stats.clearAll();
    EXPECT_EQ(g_stats.getSlow(2, 5, 0, false), "Slow|2|5|0|15000\n");
    add(2, "y", 500);
    s_now = 20000;
    EXPECT_EQ(g_stats.get(2, 5, false), "Stats|2|5|20000|500|10000\ny|1|500\n") << "Cpu is still measured since clear";

    // The first call meets a list that is already empty; the second has to remove the record just
    // added.
    g_stats.clearSlow(2);
    add(2, "z", 2000);
    g_stats.clearSlow(2);
    EXPECT_EQ(g_stats.getSlow(2, 5, 0, false), "Slow|2|5|0|20000\n");
}

TEST_F(StatsTest, TypesOutsideZeroToSixAreIgnored)
{
    EXPECT_EQ(g_stats.types(), 7);
    add(7, "x", 5000);
    add(-1, "x", 5000);
    // Time has to pass first, as otherwise an empty report would only show that nothing had
    // elapsed. The last loop makes sure the refused records did not land under a valid type
    // either.
    s_now = 100;
    for (int type : {-1, 7, 100}) {
        EXPECT_EQ(g_stats.get(type, 10, false), "");
        EXPECT_EQ(g_stats.getSlow(type, 10, 0, false), "");
        g_stats.clear(type);
        g_stats.clearSlow(type);
    }
    for (int type = 0; type < 7; ++type)
        EXPECT_EQ(g_stats.get(type, 10, false), "");
}

TEST_F(StatsTest, ScopeRecordsItsRunUnderItsName)
{
    {
        StatsScope scope(5, "Timed", "detail");
        // Make sure at least a few microseconds pass, so the total is not zero.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(5)) {
        }
    }
    // The measured duration varies from run to run, so the report is checked only up to the sum in
    // the header and up to the call count in the row. A search with rfind from position 0 is a
    // prefix test.
    s_now = 1'000'000'000;
    const std::string report = g_stats.get(5, 10, false);
    EXPECT_EQ(report.rfind("Stats|5|10|1000000000|", 0), 0u) << report;
    EXPECT_NE(report.find("\nTimed|1|"), std::string::npos) << report;
}

TEST_F(StatsTest, PauseInsideAnOpenScopeDiscardsIt)
{
    // Moves the clock off the reset time, so that an empty report below means no record and not
    // zero elapsed time.
    s_now = 1'000'000;
    {
        StatsScope scope(5, "Discarded");
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        // The scope opens while recording runs and ends while it is paused. The second block does
        // the reverse, and neither leaves a record.
        g_stats.pause();
    }
    g_stats.resume();
    EXPECT_EQ(g_stats.get(5, 10, false), "");

    g_stats.pause();
    {
        StatsScope scope(5, "OpenedWhilePaused");
        g_stats.resume();
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    }
    EXPECT_EQ(g_stats.get(5, 10, false), "");
}

TEST_F(StatsTest, PauseIsAFlagNotACounter)
{
    // Two pauses are undone by a single resume, so nested callers cannot rely on matching pairs.
    g_stats.pause();
    g_stats.pause();
    EXPECT_TRUE(g_stats.isPaused());
    g_stats.resume();
    EXPECT_FALSE(g_stats.isPaused());
}

TEST_F(StatsTest, SleepTime)
{
    EXPECT_EQ(g_stats.getSleepTime(), 0);
    g_stats.resetSleepTime();
    EXPECT_EQ(g_stats.getSleepTime(), 0);
}

TEST_F(StatsTest, ScopesFromManyThreadsAreAllCounted)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 1000; ++i)
                add(3, "shared", 2);
        });
    // The totals are read only after the threads have ended. 8 x 1000 calls of 2 microseconds make
    // 8000 calls and 16000 microseconds, so a lost update would show as a smaller number.
    for (auto& t : threads)
        t.join();
    s_now = 1;
    EXPECT_EQ(g_stats.get(3, 0, false), "Stats|3|0|1|16000|1\nshared|8000|16000\n");
}

// The destroyed and created counts of a "Name: live (destroyed/created)" line of
// the widgets report; the counters are global, so tests compare differences.
std::pair<long, long> reportedCounts(const std::string& info, const std::string& name)
{
    // Returns -1 for both counts when the name is missing or its line does not parse, a value no
    // real count can have. From "Textures: 5 (3/8)" it would return 3 and 8; the live number is
    // read only to get past it.
    const size_t at = info.find(name + ": ");
    if (at == std::string::npos)
        return {-1, -1};
    long live = 0, destroyed = 0, created = 0;
    // The 2 skips the colon and the space after the name.
    if (std::sscanf(info.c_str() + at + name.size() + 2, "%ld (%ld/%ld)", &live, &destroyed, &created) != 3)
        return {-1, -1};
    return {destroyed, created};
}

TEST(StatsCountersTest, CountersAndLiveWidgetsAreSafeFromManyThreads)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 5000;
    static char widgets[Threads][PerThread]; // stand-ins: only their addresses are used
    const size_t liveBefore = g_stats.liveWidgetCount();
    const std::string infoBefore = g_stats.getWidgetsInfo(10, true);

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                auto* widget = reinterpret_cast<UIWidget*>(&widgets[t][i]);
                g_stats.addWidget(widget);
                g_stats.addTexture();
                g_stats.addThing();
                g_stats.addCreature();
                // Every second widget and texture is removed, which leaves 2500 of 5000 per
                // thread. Things are all removed and creatures never, giving each counter its own
                // expected pair.
                if (i % 2 == 0) {
                    g_stats.removeWidget(widget);
                    g_stats.removeTexture();
                }
                g_stats.removeThing();
            }
        });
    }
    for (auto& t : threads)
        t.join();

    constexpr int Total = Threads * PerThread;
    EXPECT_EQ(g_stats.liveWidgetCount(), liveBefore + Total / 2);
    for (int t = 0; t < Threads; ++t)
        for (int i = 1; i < PerThread; i += 2)
            g_stats.removeWidget(reinterpret_cast<UIWidget*>(&widgets[t][i]));
    EXPECT_EQ(g_stats.liveWidgetCount(), liveBefore);

    const std::string info = g_stats.getWidgetsInfo(10, true);
    const struct
    {
        const char* name;
        long destroyed;
        long created;
    } counters[] = {{"Textures", Total / 2, Total}, {"Creatures", 0, Total}, {"Things", Total, Total}};
    for (const auto& c : counters) {
        const auto [destroyedBefore, createdBefore] = reportedCounts(infoBefore, c.name);
        const auto [destroyed, created] = reportedCounts(info, c.name);
        // Catches the -1 from reportedCounts, so that a missing line in the first report is not
        // taken for a count.
        ASSERT_GE(destroyedBefore, 0) << c.name << "\n" << infoBefore;
        EXPECT_EQ(destroyed - destroyedBefore, c.destroyed) << c.name << "\n" << info;
        EXPECT_EQ(created - createdBefore, c.created) << c.name << "\n" << info;
    }
}

// Makes widgets for the report and keeps them alive; registers them with g_stats
// itself only if the widget constructor does not.
class WidgetsInfoTest : public ::testing::Test
{
protected:
    ~WidgetsInfoTest() override
    {
        // Unregisters all widgets while m_widgets still holds them, and only then destroys them,
        // so g_stats is not left with addresses of dead widgets.
        for (const auto& widget : m_widgets) {
            if (m_registered)
                g_stats.removeWidget(widget.get());
        }
        for (const auto& widget : m_widgets)
            widget->destroy();
    }

    UIWidgetPtr make(const std::string& id, const UIWidgetPtr& parent = nullptr)
    {
        const size_t before = g_stats.liveWidgetCount();
        auto widget = std::make_shared<UIWidget>();
        // An unchanged count means that the constructor did not register the widget, so it is done
        // here and remembered for the destructor.
        if (g_stats.liveWidgetCount() == before) {
            g_stats.addWidget(widget.get());
            m_registered = true;
        }
        widget->setId(id);
        if (parent)
            parent->addChild(widget);
        m_widgets.push_back(widget);
        return widget;
    }

    // root -> big (60 leaves), small (3 leaves); 25 widgets outside the tree.
    UIWidgetPtr buildTree()
    {
        // The tree holds 1 + 1 + 60 + 1 + 3 = 66 widgets; with the 25 loose ones that makes 91,
        // the total the tests look for.
        auto root = make("root");
        auto big = make("big", root);
        for (int i = 0; i < 60; ++i)
            make("leaf", big);
        auto small = make("small", root);
        for (int i = 0; i < 3; ++i)
            make("tiny", small);
        for (int i = 0; i < 25; ++i)
            m_orphans.push_back(make("orphan"));
        return root;
    }

    // Sums the owners of each widget. Going through a weak pointer adds no owner, so the reading
    // does not change itself. Tests call it while the same pointers exist as during the report,
    // among them the local root and, for the loose widgets, the second copy in m_orphans.
    static int64_t useCount(const std::vector<UIWidgetPtr>& widgets)
    {
        int64_t sum = 0;
        for (const auto& widget : widgets)
            sum += widget->weak_from_this().use_count();
        return sum;
    }

    std::vector<UIWidgetPtr> m_widgets;
    std::vector<UIWidgetPtr> m_orphans;
    bool m_registered = false;
};

TEST_F(WidgetsInfoTest, PlainReportWalksTheTreeAndGroupsBySource)
{
    const UIWidgetPtr root = buildTree();
    const std::string source = m_widgets.front()->getSource();
    const std::string info = g_stats.getWidgetsInfo(root, 10, false);

    const size_t active = info.find("Active widgets (Widget|Childerns)\n");
    ASSERT_NE(active, std::string::npos) << info;
    const std::string counts = info.substr(0, active);
    const std::string first = counts.substr(0, counts.find('\n'));
    EXPECT_EQ(first.substr(first.rfind('|')), "|25") << "25 widgets are outside the tree: " << counts;
    EXPECT_EQ(std::count(counts.begin(), counts.end(), '\n'), 4);

    // The number after a name counts all descendants: root has 2 children and 63 widgets below
    // them, so 65. A dash marks one level of depth. "small" and the leaves get no line, although
    // the limit of 10 would leave room.
    EXPECT_EQ(info.substr(active),
              "Active widgets (Widget|Childerns)\n"
              "root|65\n"
              "-big|60\n"
              "AllWidgets|Source|Widgets|UseCount\n" +
                  fmt::format("{}|91|{}\n", source, useCount(m_widgets)) +
                  "UnusedWidgets|Source|Widgets|UseCount\n" +
                  fmt::format("{}|25|{}\n", source, useCount(m_orphans)));
}

TEST_F(WidgetsInfoTest, PrettyReportAndLimits)
{
    const UIWidgetPtr root = buildTree();
    const std::string source = m_widgets.front()->getSource();
    // Here the limit is the exact number of tree lines: 1 prints root and drops "-big|60", whereas
    // get would print one row more.
    const std::string info = g_stats.getWidgetsInfo(root, 1, true);
    EXPECT_EQ(info.rfind("Widgets: ", 0), 0u) << info;
    EXPECT_NE(info.find("/25)\nTextures: "), std::string::npos) << info;
    const size_t active = info.find("Active widgets");
    ASSERT_NE(active, std::string::npos);
    EXPECT_EQ(info.substr(active), "Active widgets (Widget|Childerns)\n"
                                   "root|65\n"
                                   "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" +
                                       fmt::format("{}|91|{}\n", source, useCount(m_widgets)) +
                                       "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" +
                                       fmt::format("{}|25|{}\n", source, useCount(m_orphans)));

    // A limit of 0 prints no tree but still one line of each list.
    const std::string none = g_stats.getWidgetsInfo(root, 0, false);
    EXPECT_NE(none.find("Active widgets (Widget|Childerns)\nAllWidgets|"), std::string::npos) << none;
    EXPECT_NE(none.find(fmt::format("UnusedWidgets|Source|Widgets|UseCount\n{}|25|", source)), std::string::npos);
}

TEST_F(WidgetsInfoTest, WithoutARootEveryWidgetIsUnvisited)
{
    // The returned root can be ignored, since m_widgets keeps the whole tree alive. With no root
    // to start from, nothing is visited and all 91 widgets count as unused.
    buildTree();
    const std::string info = g_stats.getWidgetsInfo(nullptr, 10, false);
    const std::string first = info.substr(0, info.find('\n'));
    EXPECT_EQ(first.substr(first.rfind('|')), "|91") << info;
    EXPECT_NE(info.find("Active widgets (Widget|Childerns)\nAllWidgets|"), std::string::npos) << info;
    EXPECT_NE(info.find("UnusedWidgets|Source|Widgets|UseCount\n" + m_widgets.front()->getSource() + "|91|"),
              std::string::npos)
        << info;
}

} // namespace
