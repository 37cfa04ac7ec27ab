/*
 * These tests check that the global clock derives its units from one stored microsecond value,
 * that update alone refreshes it from real time, and that threads can update it while others read.
 * A last test covers Timer, which measures from its latest restart. Tests that compare readings
 * take them one after the other and allow equality, as two may fall in the same microsecond. Those
 * that fix the time or run threads set the clock back to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/timer.h"

namespace {

TEST(ClockTest, FieldsDeriveFromOneMicrosValue)
{
    // Milliseconds are cut, not rounded: 1'234'567 gives 1234, and 999 below gives 0.
    g_clock.setMicrosForTesting(1'234'567);
    EXPECT_EQ(g_clock.micros(), 1'234'567);
    EXPECT_EQ(g_clock.millis(), 1234);
    EXPECT_FLOAT_EQ(g_clock.seconds(), 1.234567f);
    g_clock.setMicrosForTesting(999);
    EXPECT_EQ(g_clock.millis(), 0);
    g_clock.setMicrosForTesting(0);
}

TEST(ClockTest, UpdateStoresAFreshReadingAndReadersSeeItUntilTheNext)
{
    // The stored value is bracketed by two real readings, so no exact time has to be known.
    const int64_t before = g_clock.realMicros();
    g_clock.update();
    const int64_t stored = g_clock.micros();
    const int64_t after = g_clock.realMicros();
    EXPECT_LE(before, stored);
    EXPECT_LE(stored, after);
    EXPECT_EQ(g_clock.millis(), stored / 1000);
    EXPECT_EQ(g_clock.micros(), stored) << "stored values do not move between updates";
    // Read in sequence: the arguments of one assertion have no evaluation order.
    const int64_t realMillis = g_clock.realMillis();
    const int64_t laterMillis = stdext::millis();
    EXPECT_LE(realMillis, laterMillis);
    const int64_t freeMicros = stdext::micros();
    const int64_t laterMicros = g_clock.realMicros();
    EXPECT_LE(freeMicros, laterMicros);
}

TEST(ClockTest, ConcurrentUpdatesKeepEachFieldWhole)
{
    // Two loops update while others read; every read is some update's value.
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 20000; ++n)
                g_clock.update();
        });
    int64_t last = 0;
    for (int n = 0; n < 20000; ++n) {
        const int64_t millis = g_clock.millis();
        EXPECT_GE(millis, 0);
        last = std::max(last, millis);
    }
    // The threads must end before the last comparison and the reset, or a late update could
    // overwrite the 0.
    for (auto& t : threads)
        t.join();
    EXPECT_LE(last, g_clock.realMillis());
    g_clock.setMicrosForTesting(0);
}

TEST(TimerTest, MeasuresFromRestart)
{
    Timer timer;
    const int64_t start = timer.startMicros();
    EXPECT_GE(timer.elapsedMicros(), 0);
    EXPECT_GE(timer.elapsedMillis(), 0);
    // Milliseconds are read first. Cut to whole units and taken earlier, they can't exceed the
    // later microsecond reading.
    const int64_t millis = timer.elapsedMillis();
    EXPECT_LE(millis * 1000, timer.elapsedMicros());
    timer.restart();
    EXPECT_GE(timer.startMicros(), start);
    EXPECT_LE(timer.startMicros(), stdext::micros());
}

} // namespace
