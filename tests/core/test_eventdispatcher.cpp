#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/threadid.h"
#include "../game/allocationcount.h"

namespace {

void setClockMillis(int64_t ms) { g_clock.setMicrosForTesting(ms * 1000); }

class DispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setClockMillis(1000);
        dispatcher.init();
    }
    void TearDown() override { setClockMillis(0); }

    EventDispatcher dispatcher;
    std::vector<std::string> trace;
    auto note(std::string what)
    {
        return [this, what = std::move(what)] { trace.push_back(what); };
    }
};

TEST_F(DispatcherTest, PassRunsEventsThenDueTimersThenDeferred)
{
    dispatcher.deferEvent(note("deferred"));
    dispatcher.scheduleEvent(note("timer"), 0);
    dispatcher.addEvent(note("event1"));
    dispatcher.addEvent(note("event2"));
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"event1", "event2", "timer", "deferred"}));
}

TEST_F(DispatcherTest, AWaitingConsumerIsWokenOnceByWorkFromAnyThreadAndKnowsItsNextTimer)
{
    std::atomic<int> wakes{0};
    dispatcher.setWakeHandler([&] { ++wakes; });
    EXPECT_FALSE(dispatcher.nextDueMillis());

    // Nothing queued: the wait is announced; the first adder wakes, the next does not.
    ASSERT_TRUE(dispatcher.beginWait());
    std::thread([&] {
        dispatcher.addEvent(note("from another thread"));
        dispatcher.deferEvent([] {});
    }).join();
    EXPECT_EQ(wakes.load(), 1);
    dispatcher.endWait();

    // Work already there: no wait, and no wake for it either.
    EXPECT_FALSE(dispatcher.beginWait());
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"from another thread"}));

    // Each kind of work wakes a waiting consumer; the timer's due time is known once merged.
    ASSERT_TRUE(dispatcher.beginWait());
    dispatcher.scheduleEvent(note("timer"), 250);
    EXPECT_EQ(wakes.load(), 2);
    dispatcher.endWait();
    dispatcher.poll();
    EXPECT_EQ(dispatcher.nextDueMillis(), 1250);
    ASSERT_TRUE(dispatcher.beginWait());
    dispatcher.deferEvent([] {});
    EXPECT_EQ(wakes.load(), 3);
    dispatcher.endWait();

    // A consumer that is not waiting is not woken.
    dispatcher.addEvent([] {});
    EXPECT_EQ(wakes.load(), 3);
}

TEST_F(DispatcherTest, EventAddedDuringPassRunsNextPass)
{
    dispatcher.addEvent([this] {
        trace.push_back("first");
        dispatcher.addEvent(note("second"));
    });
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"first"}));
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DispatcherTest, DeferredChainsRunInOnePass)
{
    // Deferred events deferred by deferred events, and by ordinary events of the pass.
    dispatcher.addEvent([this] {
        trace.push_back("event");
        dispatcher.deferEvent([this] {
            trace.push_back("d1");
            dispatcher.deferEvent([this] {
                trace.push_back("d2");
                dispatcher.deferEvent(note("d3"));
            });
        });
    });
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"event", "d1", "d2", "d3"}));
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 4u);
}

TEST_F(DispatcherTest, DeferredFromAnotherThreadDuringLoopRunsInSamePass)
{
    // A deferred event waits for one posted by another thread; the pass may not end
    // before that one has run.
    std::atomic<bool> posted{false};
    std::thread producer;
    dispatcher.deferEvent([&] {
        trace.push_back("waiting");
        producer = std::thread([&] {
            dispatcher.deferEvent(note("from thread"));
            posted = true;
        });
        producer.join();
    });
    dispatcher.poll();
    EXPECT_TRUE(posted);
    EXPECT_EQ(trace, (std::vector<std::string>{"waiting", "from thread"}));
}

// A deferred event that defers itself again on every run, with no end of its own,
// once kept the pass running for ever. A pass stops after 1000 rounds of deferred
// work; the rest runs first in the next pass's deferred loop, after that pass's
// events and timers, and shutdown ends. A long chain that ends still runs in one
// pass. (The re-posting stops by itself after a million runs: a fault fails.)
TEST_F(DispatcherTest, ADeferredEventThatDefersItselfForEverLetsTheRestRunAndShutdownEnd)
{
    constexpr int Endless = 1000000;
    int runs = 0;
    std::function<void()> again = [&] {
        if (++runs < Endless)
            dispatcher.deferEventEx("Again", again);
    };
    int chain = 0;
    std::function<void()> link = [&] {
        if (++chain < 900)
            dispatcher.deferEvent(link);
    };
    dispatcher.deferEvent(link);
    dispatcher.deferEventEx("Again", again);
    dispatcher.addEvent([&] {
        dispatcher.addEvent(note("event"));
        dispatcher.scheduleEvent(note("timer"), 0);
    });
    const auto history = g_logger.getHistory().size();

    dispatcher.poll();
    EXPECT_EQ(runs, 1000);
    EXPECT_EQ(chain, 900);
    EXPECT_TRUE(trace.empty());
    EXPECT_TRUE(dispatcher.hasPendingWork());

    // The next two passes: the event and the timer run before the carried work;
    // one warning for the whole run of cut passes.
    dispatcher.addEvent([&] { trace.push_back("runs " + std::to_string(runs)); });
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(runs, 3000);
    EXPECT_EQ(trace, (std::vector<std::string>{"event", "runs 1000", "timer"}));
    const auto log = g_logger.getHistory();
    ASSERT_GT(log.size(), history);
    EXPECT_EQ(std::count_if(log.begin() + static_cast<std::ptrdiff_t>(history), log.end(),
                            [](const auto& line) { return line.text.find("kept deferring") != std::string::npos; }),
              1);
    EXPECT_EQ(log.back().level, Fw::LogWarning);
    EXPECT_EQ(log.back().text,
              "Deferred events kept deferring more for 1000 rounds in one pass (next: 'Again'); the rest run in the "
              "next pass");

    // Shutdown drops what is deferred without running it.
    dispatcher.shutdown();
    EXPECT_EQ(runs, 3000);
    EXPECT_FALSE(dispatcher.hasPendingWork());
}

TEST_F(DispatcherTest, ZeroDelayTimerMadeDuringPassRunsNextPass)
{
    dispatcher.addEvent([this] { dispatcher.scheduleEvent(note("timer"), 0); });
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"timer"}));
}

TEST_F(DispatcherTest, TimerNotDueWaits)
{
    auto timer = dispatcher.scheduleEvent(note("timer"), 50);
    dispatcher.poll();
    setClockMillis(1049);
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    setClockMillis(1050);
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"timer"}));
    EXPECT_TRUE(timer->isExecuted());
    EXPECT_EQ(timer->cyclesExecuted(), 1);
    EXPECT_FALSE(timer->hasCallback()) << "a finished timer is emptied";
    setClockMillis(5000);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 1u);
}

// The counts a long session is watched by: what waits, queued or merged, from this
// thread and another, and what goes once run; a cycle stays scheduled.
TEST_F(DispatcherTest, CountsWhatWaitsAndForgetsWhatRan)
{
    dispatcher.addEvent(note("event"));
    dispatcher.deferEvent(note("deferred"));
    auto once = dispatcher.scheduleEvent(note("timer"), 50);
    auto cycle = dispatcher.cycleEvent(note("cycle"), 50);
    std::thread([this] { dispatcher.addEvent(note("other")); dispatcher.scheduleEvent(note("later"), 500); }).join();
    EXPECT_EQ(dispatcher.getEventCount(), 3u);
    EXPECT_EQ(dispatcher.getScheduledEventCount(), 3u);
    dispatcher.poll();
    EXPECT_EQ(dispatcher.getEventCount(), 0u);
    EXPECT_EQ(dispatcher.getScheduledEventCount(), 3u) << "merged timers still wait";
    setClockMillis(1050);
    dispatcher.poll();
    EXPECT_EQ(dispatcher.getScheduledEventCount(), 2u) << "the cycle and the later timer";
    setClockMillis(1600);
    dispatcher.poll();
    cycle->cancel();
    setClockMillis(1700);
    dispatcher.poll();
    EXPECT_EQ(dispatcher.getScheduledEventCount(), 0u);
}

TEST_F(DispatcherTest, EqualTicksKeepArrivalOrder)
{
    dispatcher.scheduleEvent(note("a"), 100);
    dispatcher.scheduleEvent(note("b"), 100);
    dispatcher.poll(); // a and b enter the timed set
    setClockMillis(1050);
    dispatcher.scheduleEvent(note("c"), 50); // same due time, later arrival
    dispatcher.scheduleEvent(note("d"), 40); // earlier due time
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    setClockMillis(1100);
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST_F(DispatcherTest, StalledCycleCatchesUpOneRunPerPass)
{
    setClockMillis(900);
    auto cycle = dispatcher.cycleEvent(note("tick"), 100); // due at 1000
    setClockMillis(1350);
    for (int pass = 1; pass <= 4; ++pass) {
        dispatcher.poll();
        EXPECT_EQ(trace.size(), static_cast<size_t>(pass)) << "pass " << pass;
    }
    EXPECT_EQ(cycle->fullTicks(), 1400);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 4u) << "waits for 1400";
    setClockMillis(1400);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 5u);
    EXPECT_EQ(cycle->cyclesExecuted(), 5);
    EXPECT_TRUE(cycle->hasCallback());
}

TEST_F(DispatcherTest, StalledCycleRestartedFromItsRunWaitsAWholeDelay)
{
    // A cycle standing for a timer posted afresh by each run: after a stall it runs
    // once, then a whole delay later, instead of catching up pass after pass.
    setClockMillis(900);
    ScheduledEventPtr cycle;
    cycle = dispatcher.cycleEvent([&] {
        trace.push_back("tick");
        cycle->restartCycleFromNow();
    }, 100); // due at 1000
    setClockMillis(1350);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_EQ(cycle->fullTicks(), 1450);
    setClockMillis(1449);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 1u);
    setClockMillis(1450);
    dispatcher.poll();
    EXPECT_EQ(trace.size(), 2u);
    cycle->cancel();
}

TEST_F(DispatcherTest, CycleThatCancelsItselfIsNotQueuedAgain)
{
    ScheduledEventPtr cycle;
    int runs = 0;
    cycle = dispatcher.cycleEvent([&] {
        ++runs;
        cycle->cancel();
    }, 10);
    setClockMillis(1010);
    dispatcher.poll();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(cycle->hasCallback());
    for (int ms = 1020; ms <= 1100; ms += 10) {
        setClockMillis(ms);
        dispatcher.poll();
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(DispatcherTest, EventsPostedFromAnotherThreadAllocateNothingOnceSomeHaveRun)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // A thread posting a small callback now and then (the main thread's frame-rate
    // report) gets an event that ran and that nothing holds any more, and its slot
    // keeps its room.
    int runs = 0;
    const auto postFromAnotherThread = [&] {
        uint64_t made = 0;
        std::thread([&] {
            stdext::get_thread_id();
            const uint64_t before = testalloc::threadCount();
            dispatcher.addEvent([&runs] { ++runs; });
            made = testalloc::threadCount() - before;
        }).join();
        dispatcher.poll();
        return made;
    };
    for (int i = 0; i < 3; ++i)
        postFromAnotherThread();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(postFromAnotherThread(), 0u) << i;
    EXPECT_EQ(runs, 8);

    // One its poster still holds stays the poster's, as it ran.
    const EventPtr held = dispatcher.addEvent([&runs] { ++runs; });
    dispatcher.poll();
    EXPECT_TRUE(held->isExecuted());
    const EventPtr next = dispatcher.addEvent(note("next"));
    EXPECT_NE(next, held);
    EXPECT_FALSE(next->isExecuted());
    dispatcher.poll();
    EXPECT_TRUE(held->isExecuted());
    EXPECT_TRUE(next->isExecuted());
    EXPECT_EQ(runs, 9);
    EXPECT_EQ(trace, std::vector<std::string>{"next"});
}

TEST_F(DispatcherTest, CanceledEventStaysQueuedAsNoOp)
{
    auto event = dispatcher.addEvent(note("never"));
    auto timer = dispatcher.scheduleEvent(note("never timer"), 0);
    event->cancel();
    timer->cancel();
    dispatcher.poll();
    EXPECT_TRUE(trace.empty());
    EXPECT_FALSE(event->isExecuted());
    EXPECT_FALSE(timer->isExecuted());
}

TEST_F(DispatcherTest, ExceptionInCallbackIsLoggedAndPassGoesOn)
{
    const size_t before = g_logger.getHistory().size();
    dispatcher.addEventEx("Broken", [] { throw std::runtime_error("event failed"); });
    dispatcher.addEvent(note("after event"));
    auto cycle = dispatcher.cycleEventEx("BrokenCycle", [this] {
        trace.push_back("cycle");
        throw std::runtime_error("cycle failed");
    }, 0);
    dispatcher.scheduleEvent(note("after timer"), 0);
    dispatcher.deferEventEx("BrokenDefer", [] { throw std::logic_error("defer failed"); });
    dispatcher.deferEvent(note("after defer"));
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"after event", "cycle", "after timer", "after defer", "cycle"}));
    EXPECT_TRUE(cycle->hasCallback()) << "a failing cycle keeps cycling";

    const auto history = g_logger.getHistory();
    std::vector<std::string> errors;
    for (size_t i = before; i < history.size(); ++i) {
        EXPECT_EQ(history[i].level, Fw::LogError);
        errors.push_back(history[i].text);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Exception in event 'Broken': event failed",
                          "Exception in event 'BrokenCycle': cycle failed",
                          "Exception in event 'BrokenDefer': defer failed",
                          "Exception in event 'BrokenCycle': cycle failed",
                      }));
}

// A deferred call on an object takes its turn among the other deferred work, holds
// its object until the call has returned and lets it go then; its failures are
// logged under its name like any other event's, as are those of run-time names.
TEST_F(DispatcherTest, DeferredObjectCallsKeepTheirTurnAndTheirObjectUntilRun)
{
    struct Target : LuaObject
    {
        std::vector<std::string>* trace = nullptr;
        bool fail = false;
    };
    auto target = std::make_shared<Target>();
    target->trace = &trace;
    std::weak_ptr<Target> watch = target;
    const auto call = [](LuaObject& object) {
        auto& t = static_cast<Target&>(object);
        t.trace->push_back(t.getUseCount() > 0 ? "object held" : "object lost");
        if (t.fail)
            throw std::runtime_error("object failed");
    };
    dispatcher.deferEvent(note("d1"));
    dispatcher.deferObjectEvent("ObjectCall", call, target);
    dispatcher.deferEvent(note("d2"));
    target.reset();
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"d1", "object held", "d2"}));
    EXPECT_TRUE(watch.expired()) << "released once run";

    trace.clear();
    const size_t before = g_logger.getHistory().size();
    target = std::make_shared<Target>();
    target->trace = &trace;
    target->fail = true;
    dispatcher.deferObjectEvent("BrokenObjectCall", call, target);
    dispatcher.deferEventNamed(std::string("Broken") + "Named", [] { throw std::logic_error("named failed"); });
    dispatcher.deferEvent(note("after"));
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"object held", "after"}));
    const auto history = g_logger.getHistory();
    ASSERT_EQ(history.size(), before + 2);
    EXPECT_EQ(history[before].text, "Exception in event 'BrokenObjectCall': object failed");
    EXPECT_EQ(history[before + 1].text, "Exception in event 'BrokenNamed': named failed");
}

TEST_F(DispatcherTest, EmptyCallbacksAreQueuedButNeverCalled)
{
    auto event = dispatcher.addEvent(nullptr);
    auto timer = dispatcher.scheduleEvent(nullptr, 0);
    dispatcher.deferEvent(nullptr);
    EXPECT_NO_THROW(dispatcher.poll());
    EXPECT_FALSE(event->isExecuted());
    EXPECT_FALSE(timer->isExecuted());
}

TEST_F(DispatcherTest, StoppedDispatcherReturnsUnqueuedEvents)
{
    dispatcher.shutdown();
    EXPECT_TRUE(dispatcher.isStopped());

    auto event = dispatcher.addEventEx("Named", note("event"));
    EXPECT_EQ(event->getName(), "Event");
    EXPECT_FALSE(event->hasCallback());

    setClockMillis(3000);
    auto timer = dispatcher.scheduleEventEx("Later", note("timer"), 250);
    EXPECT_EQ(timer->getName(), "Later");
    EXPECT_EQ(timer->delay(), 250);
    EXPECT_EQ(timer->maxCycles(), 1);
    EXPECT_FALSE(timer->hasCallback());
    EXPECT_EQ(timer->remainingTicks(), 250);

    auto cycle = dispatcher.cycleEventEx("Cycle", note("cycle"), 10);
    EXPECT_EQ(cycle->maxCycles(), 0);
    EXPECT_FALSE(cycle->hasCallback());

    dispatcher.deferEvent(note("deferred"));
    EXPECT_TRUE(trace.empty());
}

TEST_F(DispatcherTest, ShutdownRunsPostedEventsButNoTimersOrDeferred)
{
    auto timer = dispatcher.scheduleEvent(note("timer"), 0);
    auto cycle = dispatcher.cycleEvent(note("cycle"), 0);
    dispatcher.deferEvent(note("deferred"));
    dispatcher.addEvent([this] {
        trace.push_back("event");
        dispatcher.addEvent([this] {
            trace.push_back("posted by event");
            dispatcher.deferEvent(note("deferred by event"));
            dispatcher.scheduleEvent(note("timer by event"), 0);
        });
    });
    dispatcher.shutdown();
    EXPECT_EQ(trace, (std::vector<std::string>{"event", "posted by event"}));
    EXPECT_TRUE(timer->hasCallback()) << "dropped timers keep their callbacks";
    EXPECT_TRUE(cycle->hasCallback());
    EXPECT_FALSE(timer->isExecuted());
}

// An event that posts itself again on every run, until `limit` runs; each run takes
// `pause`.
struct Reposter
{
    EventDispatcher& dispatcher;
    int limit;
    std::chrono::milliseconds pause{0};
    int runs = 0;
    void post()
    {
        dispatcher.addEvent([this] {
            std::this_thread::sleep_for(pause);
            if (++runs < limit)
                post();
        });
    }
};

TEST_F(DispatcherTest, ShutdownEndsWhileEventsKeepPostingThemselves)
{
    // A chain of a few posts runs to its end, beside an event that would re-post
    // itself a million times; the rest of that one is dropped.
    Reposter endless{dispatcher, 1000000};
    Reposter chain{dispatcher, 5};
    endless.post();
    chain.post();
    dispatcher.shutdown();
    EXPECT_EQ(chain.runs, 5);
    EXPECT_GE(endless.runs, 5);
    EXPECT_LE(endless.runs, 1000);
    EXPECT_TRUE(dispatcher.isStopped());
    const auto history = g_logger.getHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().level, Fw::LogWarning);
    // The pass bound is what stops it, unless a very slow machine reaches the time bound first.
    EXPECT_EQ(history.back().text, fmt::format("Dispatcher shutdown stopped after {} passes; 1 events that kept "
                                               "posting more were dropped",
                                               endless.runs));

    // Slow runs stop it by time well before the pass bound.
    EventDispatcher slowDispatcher;
    slowDispatcher.init();
    Reposter slow{slowDispatcher, 1000, std::chrono::milliseconds(20)};
    slow.post();
    const auto start = std::chrono::steady_clock::now();
    slowDispatcher.shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_LT(slow.runs, 200);
}

TEST_F(DispatcherTest, EventsBeforeInitAreNotQueued)
{
    EventDispatcher fresh;
    auto event = fresh.addEventEx("X", note("x"));
    EXPECT_FALSE(event->hasCallback());
    fresh.deferEvent(note("y"));
    fresh.init();
    fresh.poll();
    EXPECT_TRUE(trace.empty());
}

TEST(MainDispatcherTest, MainThreadRunsAtOnceOtherThreadsNextPass)
{
    g_mainDispatcher.init();
    ASSERT_EQ(stdext::get_thread_id(), 0) << "tests run on the main thread";

    int runs = 0;
    auto event = g_mainDispatcher.addEventEx("Immediate", [&runs] { ++runs; });
    EXPECT_EQ(runs, 1) << "ran before addEvent returned";
    EXPECT_EQ(event->getName(), "Event");
    EXPECT_FALSE(event->hasCallback());
    EXPECT_FALSE(event->isExecuted());

    EXPECT_NO_THROW(g_mainDispatcher.addEvent(nullptr)) << "an empty callback is not called";

    std::thread other([&runs] { g_mainDispatcher.addEvent([&runs] { runs += 10; }); });
    other.join();
    EXPECT_EQ(runs, 1);
    g_mainDispatcher.poll();
    EXPECT_EQ(runs, 11);

    // Timers never take the immediate path.
    g_clock.setMicrosForTesting(0);
    g_mainDispatcher.scheduleEvent([&runs] { runs += 100; }, 0);
    EXPECT_EQ(runs, 11);
    g_mainDispatcher.poll();
    EXPECT_EQ(runs, 111);
}

// Eight producers post concurrently while the consumer polls: every event arrives
// exactly once, and each producer's events in the order it posted them.
TEST(DispatcherStressTest, EightProducersExactlyOnceInProducerOrder)
{
    constexpr int Producers = 8;
    constexpr int PerProducer = 20000;
    EventDispatcher dispatcher;
    dispatcher.init();

    std::vector<std::vector<int>> received(Producers);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < Producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < PerProducer; ++i) {
                if (i % 7 == 0)
                    dispatcher.deferEvent([&received, p, i] { received[p].push_back(i); });
                else
                    dispatcher.addEvent([&received, p, i] { received[p].push_back(i); });
            }
            ++finished;
        });
    }

    // Deferred and plain events of one producer may run in different parts of a
    // pass, so order is checked within each kind.
    auto total = [&] {
        size_t n = 0;
        for (const auto& r : received)
            n += r.size();
        return n;
    };
    while (finished.load() < Producers || total() < size_t(Producers) * PerProducer)
        dispatcher.poll();
    for (auto& t : threads)
        t.join();
    dispatcher.poll();

    for (int p = 0; p < Producers; ++p) {
        ASSERT_EQ(received[p].size(), size_t(PerProducer)) << "producer " << p;
        std::vector<int> deferred, plain;
        for (int i : received[p])
            (i % 7 == 0 ? deferred : plain).push_back(i);
        EXPECT_TRUE(std::is_sorted(deferred.begin(), deferred.end())) << "producer " << p;
        EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end())) << "producer " << p;
        std::vector<int> all = received[p];
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "duplicate in producer " << p;
    }
}

} // namespace

namespace {

// An object a reposted event keeps alive.
class Held : public LuaObject
{
};

TEST_F(DispatcherTest, AReusedEventRunsForItsLatestPostingOnlyAndHoldsItsObjectUntilThen)
{
    auto held = std::make_shared<Held>();
    const std::weak_ptr<Held> watch = held;
    auto event = std::make_shared<Event>("Event", nullptr);
    auto timer = std::make_shared<ScheduledEvent>("ScheduledEvent", nullptr, 0, 1);

    // Posted, canceled and posted again in one pass: the earlier posting is void.
    dispatcher.repostEvent(event, note("first"), held);
    event->cancel();
    dispatcher.repostEvent(event, note("second"), held);
    // A timer moved later before it was due runs once, at its new time.
    dispatcher.rescheduleEvent(timer, note("timer at 1100"), 100, held);
    dispatcher.poll();
    dispatcher.rescheduleEvent(timer, note("timer at 1300"), 300, held);
    held.reset();
    EXPECT_FALSE(watch.expired()) << "a pending event holds its object";
    setClockMillis(1100);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"second"}));
    setClockMillis(1300);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"second", "timer at 1300"}));
    EXPECT_TRUE(event->isExecuted());
    EXPECT_TRUE(timer->isExecuted());
    EXPECT_TRUE(watch.expired()) << "let go of once run";

    // Posted again from its own run, a timer runs again as the new posting says.
    timer->cancel();
    dispatcher.rescheduleEvent(timer, [&] {
        trace.push_back("again");
        if (trace.size() < 4)
            dispatcher.rescheduleEvent(timer, note("from its run"), 50, nullptr);
    }, 0, nullptr);
    dispatcher.poll();
    setClockMillis(1349);
    dispatcher.poll();
    EXPECT_EQ(trace.back(), "again");
    setClockMillis(1350);
    dispatcher.poll();
    dispatcher.poll();
    EXPECT_EQ(trace, (std::vector<std::string>{"second", "timer at 1300", "again", "from its run"}));
}

TEST_F(DispatcherTest, ACanceledOrDroppedReusedTimerLetsGoOfItsObject)
{
    auto held = std::make_shared<Held>();
    const std::weak_ptr<Held> watch = held;
    auto timer = std::make_shared<ScheduledEvent>("CycleEvent", nullptr, 0, 0);
    dispatcher.rescheduleEvent(timer, note("tick"), 10, held);
    held.reset();
    timer->cancel();
    EXPECT_TRUE(watch.expired());

    // One that holds its own holder would outlive everything unless the dispatcher,
    // dropping it at shutdown, lets go.
    auto owner = std::make_shared<Held>();
    const std::weak_ptr<Held> ownerWatch = owner;
    dispatcher.rescheduleEvent(timer, note("tick"), 10, owner);
    dispatcher.poll();
    owner.reset();
    dispatcher.shutdown();
    EXPECT_TRUE(ownerWatch.expired());
    EXPECT_TRUE(trace.empty());
}

} // namespace
