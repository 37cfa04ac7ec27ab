// Phase animations on a test clock: endless, ping-pong, counted and synchronous
// stepping, phases reached by a caller's timer, and both readers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/filestream.h"
#include "game/things/animationtimer.h"
#include "game/things/phaseanimation.h"

namespace {

// The clock counts in microseconds, so 10'000 here is stored as 10'000'000. It is global and
// shared by the tests in this program.
void setMillis(int64_t millis)
{
    g_clock.setMicrosForTesting(millis * 1000);
}

// Only the phases, loop count and synchronous flag are set here. Tests that need a start phase or
// a loop type set it on the result before reading it in.
SpriteAnimationData animation(std::vector<SpriteAnimationData::Phase> phases, uint32_t loopCount = 0,
                              bool synchronized = false)
{
    SpriteAnimationData data;
    data.phases = std::move(phases);
    data.loopCount = loopCount;
    data.synchronized = synchronized;
    return data;
}

// The phases getPhase answers at each time, from a restart on phase 0 at start.
std::vector<int> walk(PhaseAnimation& a, int64_t start, const std::vector<int64_t>& offsets)
{
    // The clock is set before the restart, so that phase 0 begins at start and not at the time
    // left over from an earlier walk. Offsets count from start, not from each other, and must
    // ascend, because the animation keeps its phase from one call to the next.
    setMillis(start);
    a.restart(0);
    std::vector<int> phases;
    for (int64_t offset : offsets) {
        setMillis(start + offset);
        phases.push_back(a.getPhase());
    }
    return phases;
}

class PhaseAnimationTest : public ::testing::Test
{
protected:
    // Runs even when an ASSERT leaves a test early, so no test hands its time on to the next one.
    ~PhaseAnimationTest() override { setMillis(0); }
};

TEST_F(PhaseAnimationTest, EndlessPingPongAndCountedLoops)
{
    PhaseAnimation endless;
    endless.readFromAppearance(animation({{100, 100}, {100, 100}, {100, 100}}));
    // A phase changes exactly when its 100 ms are up: 100 gives phase 1, and at 300 the cycle of
    // three is through and phase 0 begins again.
    EXPECT_EQ(walk(endless, 10'000, {50, 100, 200, 300, 350, 400}), (std::vector<int>{0, 1, 2, 0, 0, 1}));

    PhaseAnimation pingPong;
    // All bits set reads back as a loop count of -1. The walk turns round at either end without
    // showing the end phase twice: 0, 1, 2, 1, 0, 1, 2.
    pingPong.readFromAppearance(animation({{100, 100}, {100, 100}, {100, 100}}, 0xFFFFFFFFu));
    EXPECT_EQ(pingPong.getLoopCount(), -1);
    EXPECT_EQ(walk(pingPong, 10'000, {100, 200, 300, 400, 500, 600}), (std::vector<int>{1, 2, 1, 0, 1, 2}));

    PhaseAnimation counted;
    counted.readFromAppearance(animation({{100, 100}, {100, 100}}, 2));
    // Two loops of two phases last 400 ms. After that the animation holds its last phase, 1, and
    // does not go back to 0.
    EXPECT_EQ(walk(counted, 10'000, {100, 200, 300, 400, 500, 900}), (std::vector<int>{1, 0, 1, 1, 1, 1}));
    EXPECT_TRUE(counted.isComplete());
    counted.restart(0);
    EXPECT_FALSE(counted.isComplete());
}

TEST_F(PhaseAnimationTest, ASynchronousAnimationFarBehindJumpsToTheClock)
{
    PhaseAnimation sync;
    // At 3'000 + 1'099 the clock is 199 ms into the cycle, the last millisecond of phase 1; one
    // later it is 200 ms in, where phase 2 begins.
    sync.readFromAppearance(animation({{100, 100}, {100, 100}, {100, 100}}, 0, true));
    // The cycle is 300 ms: at 3,000 + 1,050 the clock is 150 ms into phase 1.
    EXPECT_EQ(walk(sync, 3'000, {1'050, 1'099, 1'100}), (std::vector<int>{1, 1, 2}));

    PhaseAnimation async;
    // The 100 ms of phase 2 count from 2'000, when phase 1 had nothing left, so 2'100 already
    // answers phase 0.
    async.readFromAppearance(animation({{100, 100}, {100, 100}, {100, 100}}));
    // Without synchronisation it only steps on: one phase, with nothing left of it,
    // then the next phase with its full duration.
    EXPECT_EQ(walk(async, 3'000, {2'000, 2'001, 2'002, 2'100}), (std::vector<int>{1, 2, 2, 0}));
}

TEST_F(PhaseAnimationTest, PhaseAtATimerWalksMaximumDurationsAtTheSpeed)
{
    PhaseAnimation a;
    // Minimum and maximum differ by a factor of ten, so the cases would fail if the minimum were
    // used.
    a.readFromAppearance(animation({{10, 100}, {20, 200}}));
    setMillis(50'000);
    AnimationTimer timer;
    struct Case
    {
        int64_t elapsed;
        float speed;
        int phase;
        bool restarted;
    };
    // At speed 2 the maxima of 100 and 200 ms shrink to 50 and 100, a cycle of 150 ms. So 40 is in
    // phase 0, 60 and 149 are in phase 1, and 160 is past the end: the last phase is answered once
    // more and the timer restarts. At speed 0 the walk stays on phase 0 however long it runs.
    const Case cases[] = {
        {40, 2.0f, 0, false}, {60, 2.0f, 1, false}, {149, 2.0f, 1, false}, {160, 2.0f, 1, true},
        {99, 1.0f, 0, false}, {100, 1.0f, 1, false}, {5'000, 0.0f, 0, false},
    };
    for (const Case& c : cases) {
        setMillis(50'000);
        timer.restart();
        setMillis(50'000 + c.elapsed);
        EXPECT_EQ(a.getPhaseAt(timer, c.speed), c.phase) << c.elapsed << " at " << c.speed;
        // A restarted timer begins at the time of the call, 50'160 in the case of 160 ms, not at
        // the end of the cycle, 50'150.
        EXPECT_EQ(timer.startMillis(), c.restarted ? 50'000 + c.elapsed : 50'000) << c.elapsed;
    }
}

TEST_F(PhaseAnimationTest, TheAppearanceReaderFillsGapsAndTakesLowBits)
{
    PhaseAnimation gaps;
    // The only phase with a duration is the middle one, so its 50 to 80 ms must fill the gap
    // before it as well as the one after it. Of 0x1FF only the low byte counts, 0xFF, which as a
    // signed value is -1; in the same way 0x102 gives start phase 2.
    SpriteAnimationData data = animation({{0, 0}, {50, 80}, {0, 0}}, 0x1FF);
    data.defaultStartPhase = 0x102;
    data.loopType = -1;
    gaps.readFromAppearance(data);
    ASSERT_EQ(gaps.getPhaseCount(), 3);
    for (const auto& duration : gaps.getPhaseDurations()) {
        EXPECT_EQ(duration.minimum, 50);
        EXPECT_EQ(duration.maximum, 80);
    }
    EXPECT_EQ(gaps.getLoopCount(), -1);
    EXPECT_EQ(gaps.getStartPhase(), 2);
    EXPECT_EQ(gaps.getCurrentPhase(), 2);
    EXPECT_EQ(gaps.getLoopType(), -1);
    EXPECT_TRUE(gaps.isAsync());
    EXPECT_EQ(gaps.getMinimumDuration(), 0);

    PhaseAnimation zeros;
    // With no duration to borrow, each phase gets 1 ms, which keeps the cycle of a synchronous
    // animation longer than zero.
    zeros.readFromAppearance(animation({{0, 0}, {0, 0}}, 0, true));
    for (const auto& duration : zeros.getPhaseDurations()) {
        EXPECT_EQ(duration.minimum, 1);
        EXPECT_EQ(duration.maximum, 1);
    }
    EXPECT_EQ(zeros.getLoopType(), 0) << "no loop type in the message: endless";
    EXPECT_FALSE(zeros.isAsync());

    // A random start phase is one of 0 .. phase count, both ends included.
    std::set<int> starts;
    // The start phase is drawn while reading, so each draw needs a new animation. If the four
    // values are equally likely, 300 draws practically cannot miss one.
    for (int i = 0; i < 300; ++i) {
        PhaseAnimation random;
        SpriteAnimationData r = animation({{1, 1}, {1, 1}, {1, 1}});
        r.defaultStartPhase = 0xFF;
        random.readFromAppearance(r);
        starts.insert(random.getCurrentPhase());
    }
    EXPECT_EQ(starts, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(PhaseAnimationTest, ZeroDurationsFromTheThingTypeFileCannotDivide)
{
    // Synchronous, loop count 0, start phase 0, three phases of zero duration.
    std::string bytes = {1, 0, 0, 0, 0, 0};
    // Each of the three phases takes eight bytes, a minimum and a maximum of four bytes each.
    bytes.append(3 * 8, '\0');
    FileStream stream("zero.dat", bytes);
    PhaseAnimation a;
    a.readFromDat(3, stream);
    ASSERT_FALSE(a.isAsync());
    // No phase is the right one for durations of zero, so only the range is checked: neither call
    // may divide by zero or leave 0 to 2.
    for (int64_t t : {7, 1'000, 123'456}) {
        setMillis(t);
        EXPECT_LT(a.getPhase(), 3);
        a.syncPhaseToClock();
        EXPECT_LT(a.getCurrentPhase(), 3);
    }
}

} // namespace
