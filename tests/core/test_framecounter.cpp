#include <gtest/gtest.h>

#include "core/framecounter.h"

TEST(FrameCounter, TargetGovernsEvenWithAMaximum)
{
    EXPECT_EQ(FrameCounter::effectiveLimit(30, 100), 30);
    EXPECT_EQ(FrameCounter::effectiveLimit(0, 100), 100);
    EXPECT_EQ(FrameCounter::effectiveLimit(0, 0), 0);
}

TEST(FrameCounter, WaitArithmetic)
{
    struct Case
    {
        uint16_t limit;
        int64_t last, now, wait;
    };
    const Case cases[] = {
        {0, 0, 0, 0},                 // no limit: never sleeps
        {60, 0, 0, 15666},            // 1e6/60 = 16666, less the 1000 us margin
        {60, 0, 10000, 5666},         // part of the share already used
        {60, 0, 16000, 0},            // within the margin: no sleep
        {60, 0, 40000, 0},            // a slow pass: no sleep
        {1, 5'000'000, 0, 1'000'000}, // a sleep never exceeds one second
        {500, 100, 100, 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameCounter::computeWait(c.limit, c.last, c.now), c.wait)
            << c.limit << " " << c.last << " " << c.now;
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
