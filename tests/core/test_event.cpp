/*
 * Drives plain and scheduled events directly, without a dispatcher, to pin down when each one
 * runs, counts and lets go of its callable. A plain event gives up its callable on the first run,
 * whether that run returns or throws. A scheduled event keeps it between runs until `nextCycle()`,
 * a cancel or a refused run empties it. Due times come from the global clock, which the tests set
 * in microseconds while events report milliseconds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/clock.h"
#include "core/event.h"
#include "core/scheduledevent.h"

namespace {

// A captured object whose release the tests can observe.
struct Tracker
{
    // Once moved into a lambda, this is the only strong reference, so the weak pointer expires
    // exactly when the event destroys its callable. `watch()` must be called before the move,
    // which leaves the token null.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::weak_ptr<int> watch() const { return token; }
};

class EventTest : public ::testing::Test
{
protected:
    // The clock is shared by the whole process, so it is reset on both sides of a test to keep due
    // times from depending on test order.
    void SetUp() override { g_clock.setMicrosForTesting(0); }
    void TearDown() override { g_clock.setMicrosForTesting(0); }
};

TEST_F(EventTest, RunsOnceThenReleasesItsCallback)
{
    Tracker tracker;
    const auto watch = tracker.watch();
    int runs = 0;
    auto event = std::make_shared<Event>("Test", [&runs, token = std::move(tracker.token)] { ++runs; });

    event->execute();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(event->isExecuted());
    EXPECT_FALSE(event->hasCallback());
    EXPECT_TRUE(watch.expired()) << "captures are released when the event has run";

    event->execute();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(event->isExecuted());
}

TEST_F(EventTest, CancelBeforeRunReleasesAtOnceAndNeverRuns)
{
    Tracker tracker;
    const auto watch = tracker.watch();
    int runs = 0;
    auto event = std::make_shared<Event>("Test", [&runs, token = std::move(tracker.token)] { ++runs; });

    event->cancel();
    EXPECT_TRUE(event->isCanceled());
    EXPECT_TRUE(watch.expired());

    event->execute();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(event->isExecuted());
}

TEST_F(EventTest, EmptyCallbackNeverSetsExecuted)
{
    Event event("Test", nullptr);
    event.execute();
    EXPECT_FALSE(event.isExecuted());
    EXPECT_FALSE(event.isCanceled());
}

TEST_F(EventTest, CallbackMayCancelItsOwnEventWhileRunning)
{
    // The callable must stay alive until its own call returns.
    auto value = std::make_shared<int>(41);
    std::shared_ptr<Event> event;
    int seen = 0;
    // `event` is captured by reference because it is still null while the lambda is built; a copy
    // would stay null.
    event = std::make_shared<Event>("Test", [&event, &seen, value] {
        event->cancel();
        seen = ++*value; // uses the capture after canceling
    });
    // The capture is now the sole owner of the int. If `cancel()` destroyed the running callable,
    // the increment from 41 to 42 would touch freed memory.
    value.reset();
    event->execute();
    EXPECT_EQ(seen, 42);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_FALSE(event->hasCallback());
}

TEST_F(EventTest, ThrowingCallbackLeavesEventNotExecutedAndEmpty)
{
    Event event("Test", [] { throw std::runtime_error("bad"); });
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_FALSE(event.isExecuted());
    EXPECT_FALSE(event.hasCallback());
}

TEST_F(EventTest, CopyTakesNameCallableAndFlagsButNoFieldsTable)
{
    int runs = 0;
    Event original("Copied", [&runs] { ++runs; });
    Event copy(original);
    EXPECT_EQ(copy.getName(), "Copied");
    EXPECT_EQ(copy.getFieldsTableRef(), -1);
    copy.execute();
    original.execute();
    EXPECT_EQ(runs, 2);

    Event canceled("C", [] {});
    canceled.cancel();
    Event canceledCopy(canceled);
    EXPECT_TRUE(canceledCopy.isCanceled());
}

TEST_F(EventTest, ScheduledDueTimeIsLastClockUpdatePlusDelay)
{
    g_clock.setMicrosForTesting(5'000'000); // 5000 ms
    ScheduledEvent event("S", [] {}, 250, 1);
    EXPECT_EQ(event.fullTicks(), 5250);
    EXPECT_EQ(event.ticks(), 5250);
    EXPECT_EQ(event.remainingTicks(), 250);
    EXPECT_EQ(event.delay(), 250);
    EXPECT_EQ(event.maxCycles(), 1);
    EXPECT_EQ(event.cyclesExecuted(), 0);

    // A negative delay is not clamped: 5000 - 100 gives a due time already in the past.
    ScheduledEvent past("P", [] {}, -100, 1);
    EXPECT_EQ(past.fullTicks(), 4900);
    EXPECT_EQ(past.remainingTicks(), -100);

    g_clock.setMicrosForTesting(6'000'000);
    EXPECT_EQ(event.remainingTicks(), -750) << "overdue is negative";
}

TEST_F(EventTest, TicksIsTheLowHalf)
{
    // In milliseconds this is 2^32 + 7, so the low 32 bits alone read 7.
    g_clock.setMicrosForTesting((int64_t{1} << 32) * 1000 + 7000);
    ScheduledEvent event("S", [] {}, 0, 1);
    EXPECT_EQ(event.fullTicks(), (int64_t{1} << 32) + 7);
    EXPECT_EQ(event.ticks(), 7);
}

TEST_F(EventTest, OneShotRunsOnceThenRefusesAndCountsPastMax)
{
    int runs = 0;
    ScheduledEvent event("S", [&runs] { ++runs; }, 0, 1);
    event.execute();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(event.isExecuted());
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_TRUE(event.hasCallback()) << "stays set until the dispatcher's test";

    EXPECT_FALSE(event.nextCycle());
    EXPECT_FALSE(event.hasCallback());

    // `runs` is shared with the event above, so the expected 2 is one run from each.
    ScheduledEvent usedUp("U", [&runs] { ++runs; }, 0, 1);
    usedUp.execute();
    usedUp.execute(); // cycles used up: refused, emptied, still counted
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(usedUp.cyclesExecuted(), 2);
    EXPECT_FALSE(usedUp.hasCallback());
}

TEST_F(EventTest, CycleNextCycleMovesTicksByDelayEachCall)
{
    // A maximum of 0 means no cycle limit. The clock stays at 0 here, so each step builds on the
    // previous due time: 100, 200, up to 600.
    ScheduledEvent event("C", [] {}, 100, 0);
    const int64_t start = event.fullTicks();
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(event.nextCycle());
        EXPECT_EQ(event.fullTicks(), start + 100 * i);
    }
    event.cancel();
    EXPECT_FALSE(event.nextCycle());
}

TEST_F(EventTest, ScheduledCanceledBeforeRunIsRefusedAndCounted)
{
    int runs = 0;
    ScheduledEvent event("S", [&runs] { ++runs; }, 0, 3);
    event.cancel();
    event.execute();
    EXPECT_EQ(runs, 0);
    // A refused run still uses up a count, here one of three.
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_FALSE(event.isExecuted());
}

TEST_F(EventTest, CycleCallbackMayCancelItselfWhileRunning)
{
    auto value = std::make_shared<int>(1);
    std::shared_ptr<ScheduledEvent> event;
    int seen = 0;
    event = std::make_shared<ScheduledEvent>("C", [&event, &seen, value] {
        event->cancel();
        seen = ++*value;
    }, 10, 0);
    value.reset();
    event->execute();
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(event->isCanceled());
    EXPECT_FALSE(event->hasCallback()) << "a canceled event does not get its callable back";
    EXPECT_FALSE(event->nextCycle());
}

TEST_F(EventTest, ThrowingCycleCallbackStillCountsAndKeepsCycling)
{
    int runs = 0;
    ScheduledEvent event("C", [&runs] {
        ++runs;
        throw std::runtime_error("bad");
    }, 10, 0);
    // The exception reaches the caller, yet unlike a plain event the callable survives; the second
    // throw proves it is really called again.
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_EQ(event.cyclesExecuted(), 1);
    EXPECT_TRUE(event.hasCallback());
    EXPECT_THROW(event.execute(), std::runtime_error);
    EXPECT_EQ(runs, 2);
}

} // namespace
