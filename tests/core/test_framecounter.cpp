#include <gtest/gtest.h>

#include <chrono>

#include "core/framecounter.h"

TEST(FrameCounter, TargetGovernsEvenWithAMaximum)
{
    EXPECT_EQ(FrameCounter::effectiveLimit(30, 100), 30);
    EXPECT_EQ(FrameCounter::effectiveLimit(0, 100), 100);
    EXPECT_EQ(FrameCounter::effectiveLimit(0, 0), 0);
}

TEST(FrameCounter, PaceKeepsAFixedCadence)
{
    struct Case
    {
        uint16_t limit;
        int64_t last, now, wait, frameTime;
    };
    const Case cases[] = {
        {0, 0, 5000, 0, 5000},                         // no limit: never sleeps
        {60, 0, 0, 16666, 16666},                      // a whole share ahead
        {60, 0, 10000, 6666, 16666},                   // part of the share already used
        {60, 0, 20000, 0, 16666},                      // late by less than a share: made up later
        {60, 0, 40000, 0, 40000},                      // a stall: the cadence starts again
        {1, 5'000'000, 0, 1'000'000, 1'000'000},       // a sleep never exceeds one second
        {500, 100, 100, 2000, 2100},
    };
    for (const auto& c : cases) {
        const FrameCounter::Pace p = FrameCounter::pace(c.limit, c.last, c.now);
        EXPECT_EQ(p.wait, c.wait) << c.limit << " " << c.last << " " << c.now;
        EXPECT_EQ(p.frameTime, c.frameTime) << c.limit << " " << c.last << " " << c.now;
    }
}

// Passes of uneven length at a limit of 60: the loop's work varies from frame to
// frame (under the share on average, over it now and then) and every sleep wakes a
// little late, as it does on a busy machine. The rate stays 60; measured from the end
// of each pass it fell to about 56.
TEST(FrameCounter, UnevenPassesKeepTheLimitsRate)
{
    const int64_t work[] = {10000, 20000, 12000, 19000, 6000, 17500, 14000, 21000};
    const int64_t oversleep = 300;
    int64_t now = 0, last = 0;
    int frames = 0, shortIntervals = 0;
    int64_t lastSwap = 0;
    for (int i = 0; now < 10'000'000; ++i) {
        now += work[i % std::size(work)];
        const FrameCounter::Pace p = FrameCounter::pace(60, last, now);
        if (p.wait > 0)
            now += p.wait + oversleep;
        last = p.frameTime;
        ++frames;
        if (i > 0 && now - lastSwap < 5000)
            ++shortIntervals;
        lastSwap = now;
    }
    EXPECT_GE(frames, 599);
    EXPECT_LE(frames, 601);
    EXPECT_EQ(shortIntervals, 0) << "making up a late frame does not bunch frames together";

    // A stall of a tenth of a second is not made up with a burst: the cadence starts
    // again from the pass after it.
    now = 100'000'000;
    last = now - 16666;
    FrameCounter::Pace p = FrameCounter::pace(60, last, now + 100'000);
    EXPECT_EQ(p.wait, 0);
    p = FrameCounter::pace(60, p.frameTime, now + 100'000 + 1000);
    EXPECT_EQ(p.wait, 16666 - 1000);
}

// A loop that waits for the due time before it shows its frame paces there; the
// update at the end of the pass then only counts, and the next frame is due a share
// after this one.
TEST(FrameCounter, PacedBeforeTheSwapTheUpdateOnlyCounts)
{
    using namespace std::chrono;
    FrameCounter counter;
    counter.resetTargetFps();
    counter.setMaxFps(20); // a share of 50 ms
    counter.start();
    const auto asked = steady_clock::now();
    const auto due = counter.nextDue();
    EXPECT_GT(due, asked + milliseconds(40));
    EXPECT_LE(due, steady_clock::now() + milliseconds(50));
    counter.sleepToLimit();
    EXPECT_GE(steady_clock::now(), due - milliseconds(1));
    const auto counted = steady_clock::now();
    counter.update();
    EXPECT_LT(steady_clock::now() - counted, milliseconds(25)) << "not paced twice";
    EXPECT_GT(counter.nextDue(), due + milliseconds(40));

    // Paced by the update itself again from the next pass on.
    const auto start = steady_clock::now();
    counter.update();
    EXPECT_GE(steady_clock::now(), due + milliseconds(49));
    EXPECT_GT(steady_clock::now() - start, milliseconds(25));

    counter.setMaxFps(0);
    const auto unlimitedDue = counter.nextDue();
    EXPECT_LE(unlimitedDue, steady_clock::now()) << "without a limit a frame is always due";
}

TEST(FrameCounter, BuiltInValuesAndSetters)
{
    FrameCounter counter;
    EXPECT_EQ(counter.getTargetFps(), 60);
    EXPECT_EQ(counter.getMaxFps(), 0);
    EXPECT_EQ(counter.getFps(), 0);
    counter.setMaxFps(100);
    counter.setTargetFps(30);
    EXPECT_EQ(counter.getTargetFps(), 30);
    counter.resetTargetFps();
    EXPECT_EQ(counter.getTargetFps(), 0);
    EXPECT_EQ(counter.getMaxFps(), 100);
}

TEST(FrameCounter, UnlimitedUpdateDoesNotReportWithinTheFirstSecond)
{
    FrameCounter counter;
    counter.resetTargetFps();
    counter.start();
    EXPECT_FALSE(counter.update());
    EXPECT_EQ(counter.getFps(), 0);
}
