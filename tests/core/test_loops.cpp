// The application's two loops driven directly: the logic thread's frame building
// (what it draws, where, and when it skips), the logic loop while the window is
// hidden, and run() ending when the logic thread asks to exit.
#include <EGL/egl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../game/allocationcount.h"
#include "core/applicationdrawevents.h"
#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/framecounter.h"
#include "core/graphicalapplication.h"
#include "core/logger.h"
#include "core/stdext/threadid.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "net/connection.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"

// The swaps the window makes, seen where it hands them to EGL: while a test records,
// the time each one begins.
namespace swaps {
std::mutex mutex;
std::atomic<bool> recording{false};
std::vector<std::chrono::steady_clock::time_point> times;
} // namespace swaps

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    static const auto real =
        reinterpret_cast<EGLBoolean (*)(EGLDisplay, EGLSurface)>(::dlsym(RTLD_NEXT, "eglSwapBuffers"));
    if (swaps::recording) {
        std::lock_guard lock(swaps::mutex);
        swaps::times.push_back(std::chrono::steady_clock::now());
    }
    return real(display, surface);
}

namespace {

// Draw hooks that answer as told and note who asked what on which thread.
class RecordingDrawEvents : public ApplicationDrawEvents
{
public:
    std::array<std::atomic<bool>, 5> allowed{};
    std::function<void(DrawPoolType)> onDraw;

    void preLoad() override {}
    void draw(DrawPoolType type) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_draws.emplace_back(type, std::this_thread::get_id());
        }
        if (onDraw)
            onDraw(type);
    }
    bool canDraw(DrawPoolType type) const override
    {
        std::lock_guard lock(m_mutex);
        m_asked.insert(type);
        return allowed[static_cast<size_t>(type)];
    }
    bool usesProtobufAssets() const override { return false; }
    bool forcesAsyncTextureLoading() const override { return false; }
    void onAsyncTextureLoadingChange(bool) override {}
    void doMapScreenshot(std::string) override {}

    std::vector<std::pair<DrawPoolType, std::thread::id>> draws() const
    {
        std::lock_guard lock(m_mutex);
        return m_draws;
    }
    bool asked(DrawPoolType type) const
    {
        std::lock_guard lock(m_mutex);
        return m_asked.contains(type);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<DrawPoolType, std::thread::id>> m_draws;
    mutable std::set<DrawPoolType> m_asked;
};

// A loop run without run() leaves the application stopping; run() would clear it.
struct StopFlag : GraphicalApplication
{
    static void clear() { g_app.*(&StopFlag::m_stopping) = false; }
};

// The five pools in g_drawPools, as the application makes them, without GL.
struct LoopTest : ::testing::Test
{
    LoopTest()
    {
        g_dispatcher.init();
        g_mapDispatcher.init();
        g_mainDispatcher.init();
        for (auto type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                          DrawPoolType::FOREGROUND_MAP, DrawPoolType::FOREGROUND})
            g_drawPools.setPool(type, std::make_unique<DrawPool>(type));
        g_app.setDrawEvents(events);
    }
    ~LoopTest() override
    {
        g_app.setDrawEvents(nullptr);
        StopFlag::clear();
        g_drawPools.terminate();
        g_logger.setLogicThreadId(stdext::invalid_thread_id);
        g_lua.setScriptThreadId(stdext::invalid_thread_id);
    }

    // A committed frame the main thread has not taken yet.
    static void leaveFrame(DrawPoolType type) { g_drawPools.preDraw(type, {}); }

    void buildFrame() { g_app.buildFrame(); }

    // Every frame the draw hooks are asked for is one small square in the asked pool.
    void drawSquareFrames()
    {
        events->onDraw = [](DrawPoolType type) {
            g_drawPools.preDraw(type, [] { g_drawPools.addFilledRect(Rect(0, 0, 10, 10), Color::white); });
        };
    }
    // The logic loop's passes on a thread of their own until `stop` is set.
    static std::thread runLogicLoop(const std::atomic<bool>& stop)
    {
        return std::thread([&stop] {
            while (!stop) {
                g_dispatcher.poll();
                g_app.logicFramePass();
            }
        });
    }

    std::shared_ptr<RecordingDrawEvents> events = std::make_shared<RecordingDrawEvents>();
};

TEST_F(LoopTest, OutsideTheGameTheInterfaceIsDrawnHereAndNothingElseIsAsked)
{
    events->allowed[4] = true;
    events->allowed[0] = true;
    buildFrame();
    EXPECT_TRUE(events->asked(DrawPoolType::FOREGROUND));
    EXPECT_FALSE(events->asked(DrawPoolType::MAP));
    EXPECT_TRUE(events->draws().empty());
}

TEST_F(LoopTest, GameFrameDrawsTheMapHereAndOtherPoolsOnJoinedTasks)
{
    events->allowed[0] = true; // the map may be drawn
    events->allowed[2] = false; // no light
    events->allowed[3] = true;  // texts over the map
    std::atomic<bool> textsFinished{false};
    events->onDraw = [&](DrawPoolType type) {
        if (type == DrawPoolType::FOREGROUND_MAP) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            textsFinished = true;
        }
    };
    buildFrame();
    EXPECT_TRUE(textsFinished) << "the task ended before the frame did";
    const auto draws = events->draws();
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& [type, thread] : draws) {
        if (type == DrawPoolType::MAP) {
            EXPECT_EQ(thread, std::this_thread::get_id());
        } else {
            EXPECT_EQ(type, DrawPoolType::FOREGROUND_MAP);
        }
        if (type == DrawPoolType::FOREGROUND_MAP) {
            EXPECT_NE(thread, std::this_thread::get_id());
        }
    }
}

TEST_F(LoopTest, SteadyGameFramesHandTheirTasksInAndJoinThemAllocatingNothing)
{
    if (!testalloc::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    // Hooks that draw nothing and note nothing on the heap: what a frame allocates
    // here is the handing in and joining of the light and texts tasks.
    struct QuietDrawEvents : ApplicationDrawEvents
    {
        std::atomic<int> draws[5]{};
        void preLoad() override {}
        void draw(DrawPoolType type) override { ++draws[static_cast<size_t>(type)]; }
        bool canDraw(DrawPoolType type) const override { return type != DrawPoolType::FOREGROUND; }
        bool usesProtobufAssets() const override { return false; }
        bool forcesAsyncTextureLoading() const override { return false; }
        void onAsyncTextureLoadingChange(bool) override {}
        void doMapScreenshot(std::string) override {}
    };
    auto quiet = std::make_shared<QuietDrawEvents>();
    g_app.setDrawEvents(quiet);
    for (int i = 0; i < 5; ++i)
        buildFrame();
    const uint64_t before = testalloc::threadCount();
    for (int i = 0; i < 20; ++i)
        buildFrame();
    EXPECT_EQ(testalloc::threadCount() - before, 0u);
    for (auto type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP})
        EXPECT_EQ(quiet->draws[static_cast<size_t>(type)], 25) << static_cast<int>(type);
    g_app.setDrawEvents(events);
}

TEST_F(LoopTest, NoFrameIsBuiltWhileAnyPoolHoldsAnUntakenFrame)
{
    events->allowed[0] = events->allowed[2] = events->allowed[3] = true;
    for (auto pending : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
                         DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND}) {
        leaveFrame(pending);
        buildFrame();
        EXPECT_TRUE(events->draws().empty()) << "pool " << static_cast<int>(pending) << " holds a frame";
        // A disabled pool's frame does not hold the others back.
        g_drawPools.get(pending)->setEnabled(false);
        buildFrame();
        EXPECT_EQ(events->draws().size(), 3u) << "pool " << static_cast<int>(pending) << " disabled";
        g_drawPools.get(pending)->setEnabled(true);
        ASSERT_TRUE(g_drawPools.get(pending)->takeFrame());
        events = std::make_shared<RecordingDrawEvents>();
        events->allowed[0] = events->allowed[2] = events->allowed[3] = true;
        g_app.setDrawEvents(events);
    }
}

// A game frame counts as being built from before the pools are looked at until the
// last task's pool is committed: the main thread takes no frames ahead together
// meanwhile (the map's may be committed before the others of its build).
TEST_F(LoopTest, AGameFrameIsBeingBuiltUntilEveryTaskHasEnded)
{
    events->allowed[0] = events->allowed[2] = events->allowed[3] = true;
    std::atomic<int> seenBuilding{0};
    events->onDraw = [&](DrawPoolType type) {
        if (type == DrawPoolType::FOREGROUND_MAP)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (g_drawPools.isBuilding())
            ++seenBuilding;
        leaveFrame(type);
    };
    EXPECT_FALSE(g_drawPools.isBuilding());
    buildFrame();
    EXPECT_EQ(seenBuilding.load(), 3) << "the map, the light and the texts each drawn during the build";
    EXPECT_FALSE(g_drawPools.isBuilding()) << "ended with the build";
    // A pass that finds an untaken frame builds nothing and ends its look.
    buildFrame();
    EXPECT_EQ(events->draws().size(), 3u);
    EXPECT_FALSE(g_drawPools.isBuilding());
}

// Unpaced, a pass that can build nothing (the main thread has not taken the last
// frame) rests instead of asking again at once: asking in a tight loop kept a core
// busy for as long as the frame took to rasterise. A pass that builds is not held.
TEST_F(LoopTest, UnpacedLoopRestsWhileItCanBuildNothing)
{
    FrameCounter& graphics = g_app.getGraphicsFrameCounter();
    FrameCounter& processing = g_app.getProcessingFrameCounter();
    const uint16_t graphicsTarget = graphics.getTargetFps(), graphicsMax = graphics.getMaxFps(),
                   processingTarget = processing.getTargetFps();
    graphics.setTargetFps(0);
    graphics.setMaxFps(0);
    processing.setTargetFps(0);
    events->allowed[0] = true;

    auto passesIn = [](std::chrono::milliseconds span) {
        int passes = 0;
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            g_app.logicFramePass();
            ++passes;
        }
        return passes;
    };
    leaveFrame(DrawPoolType::MAP);
    const int held = passesIn(std::chrono::milliseconds(200));
    EXPECT_TRUE(events->draws().empty());
    // At most one pass a millisecond (and a few woken early); spinning makes tens of
    // thousands even on a busy machine.
    EXPECT_LT(held, 1000);

    ASSERT_TRUE(g_drawPools.get(DrawPoolType::MAP)->takeFrame());
    // Every pass builds a frame that changes the picture (the pool does not hash),
    // taken at once.
    drawSquareFrames();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        g_app.logicFramePass();
        g_drawPools.get(DrawPoolType::MAP)->takeFrame();
    }
    EXPECT_EQ(events->draws().size(), 200u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150))
        << "passes that build do not rest (resting, 200 passes take 200 ms)";

    // Nothing may be drawn now (the interface within its refresh delay, no game) and
    // no frame waits: nothing can change before the screen's next step, or a wake.
    events->allowed[0] = false;
    const size_t drawsBefore = events->draws().size();
    const int idle = passesIn(std::chrono::milliseconds(200));
    EXPECT_EQ(events->draws().size(), drawsBefore);
    EXPECT_LE(idle, 25) << "60 a second over 0.2 s, and a few more (a millisecond's rest made 200)";

    graphics.setTargetFps(graphicsTarget);
    graphics.setMaxFps(graphicsMax);
    processing.setTargetFps(processingTarget);
}

// The graphics counter's limits for one test, as they were afterwards.
struct PacingScope
{
    FrameCounter& graphics = g_app.getGraphicsFrameCounter();
    FrameCounter& processing = g_app.getProcessingFrameCounter();
    const uint16_t graphicsTarget = graphics.getTargetFps(), graphicsMax = graphics.getMaxFps(),
                   processingTarget = processing.getTargetFps();
    PacingScope(uint16_t max, uint16_t processingTargetNow)
    {
        graphics.setTargetFps(0);
        graphics.setMaxFps(max);
        processing.setTargetFps(processingTargetNow);
    }
    ~PacingScope()
    {
        graphics.setTargetFps(graphicsTarget);
        graphics.setMaxFps(graphicsMax);
        processing.setTargetFps(processingTarget);
    }
};

// Unpaced, a frame that showed nothing new is not built again before the screen's
// next step: building flat out made hundreds of identical frames a second on a still
// screen. What changes with the time alone still shows a step or so later, and a
// repaint asked for on another thread (an animated texture's next picture) ends the
// rest at once.
TEST_F(LoopTest, UnpacedStillFramesAreBuiltAtTheScreensRate)
{
    using namespace std::chrono;
    PacingScope pacing(0, 0);
    events->allowed[0] = true;
    DrawPool* map = g_drawPools.get(DrawPoolType::MAP);
    map->setFrameHashing(DrawPool::FrameHashing::Draws);
    g_drawPools.setRepaintHook(&GraphicalApplication::wakeFromStillRest);
    // The square turns red once the clock passes changeAt; every build notes its time.
    std::atomic<int64_t> changeAt{INT64_MAX};
    std::atomic<int64_t> lastBuild{0};
    const auto nowNs = [] { return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count(); };
    events->onDraw = [&](DrawPoolType type) {
        lastBuild = nowNs();
        const Color color = lastBuild >= changeAt ? Color::red : Color::white;
        g_drawPools.preDraw(type, [color] { g_drawPools.addFilledRect(Rect(0, 0, 10, 10), color); });
    };
    // The main thread's part: every frame taken as soon as it is there; the time the
    // first changed frame after changeAt arrived.
    std::atomic<int64_t> changedSeen{0};
    const auto takeFor = [&](milliseconds span) {
        const auto end = steady_clock::now() + span;
        while (steady_clock::now() < end) {
            if (map->hasFrame()) {
                const bool refreshOnly = map->hasRefreshOnlyFrame();
                map->takeFrame();
                if (!refreshOnly && changedSeen == 0 && nowNs() >= changeAt)
                    changedSeen = nowNs();
            }
            std::this_thread::sleep_for(microseconds(100));
        }
    };
    // A timer of the map pass already due that nothing runs (out of the game, or
    // without a map) must not keep the thread from resting.
    g_clock.update();
    g_mapDispatcher.scheduleEvent([] {}, 1);
    g_mapDispatcher.poll();
    std::this_thread::sleep_for(milliseconds(5));
    std::atomic<bool> stop{false};
    std::thread logic = runLogicLoop(stop);
    takeFor(milliseconds(100)); // the first frames change the picture, the rest are still
    const size_t before = events->draws().size();
    takeFor(milliseconds(500));
    const size_t still = events->draws().size() - before;
    EXPECT_LE(still, 40u) << "60 a second over half a second, and a few more";
    EXPECT_GE(still, 5u);

    // A change with the time alone.
    changeAt = nowNs() + duration_cast<nanoseconds>(milliseconds(20)).count();
    takeFor(milliseconds(200));
    ASSERT_NE(changedSeen.load(), 0) << "the changed picture was built";
    EXPECT_LT(changedSeen - changeAt, duration_cast<nanoseconds>(milliseconds(100)).count());

    // A repaint from this thread a few milliseconds into a rest ends it: the next
    // frame is built at once, not at the step (about 13 ms after the repaint).
    int64_t fastest = INT64_MAX;
    for (int trial = 0; trial < 5; ++trial) {
        const int64_t built = lastBuild;
        while (lastBuild == built) {
            map->takeFrame();
            std::this_thread::sleep_for(microseconds(100));
        }
        takeFor(milliseconds(3));
        const int64_t asked = nowNs();
        const int64_t seen = lastBuild;
        g_drawPools.repaint(DrawPoolType::MAP);
        const auto end = steady_clock::now() + milliseconds(100);
        while (lastBuild == seen && steady_clock::now() < end) {
            map->takeFrame();
            std::this_thread::sleep_for(microseconds(100));
        }
        fastest = std::min(fastest, lastBuild - asked);
    }
    EXPECT_LT(fastest, duration_cast<nanoseconds>(milliseconds(8)).count());

    stop = true;
    logic.join();
    g_drawPools.setRepaintHook(nullptr);
}

// Paced, a logic pass whose frame the main thread has not taken yet sleeps only
// until the main loop takes it, then builds the next one: it is ready long before
// the main loop's next pass. Sleeping a whole share of the second from the pass's
// start instead left main-loop passes with nothing new to show, and the rate fell
// under the limit.
TEST_F(LoopTest, PacedLogicBuildsTheNextFrameOnceTheMainLoopTakesTheLast)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    g_window.init();
    PacingScope pacing(2, 500); // a share of half a second
    events->allowed[0] = true;
    drawSquareFrames();
    leaveFrame(DrawPoolType::MAP);

    using namespace std::chrono;
    const auto start = steady_clock::now();
    std::atomic<int64_t> waitedMs{-1};
    std::thread logic([&] {
        g_app.logicFramePass(); // nothing can be built: the map's frame waits
        waitedMs = duration_cast<milliseconds>(steady_clock::now() - start).count();
        g_app.logicFramePass();
    });
    std::this_thread::sleep_for(milliseconds(50));
    g_app.mainFramePass(); // takes the frame (then sleeps to the limit)
    logic.join();

    EXPECT_LT(waitedMs.load(), 350) << "woken when the frame was taken, not half a second after the pass began";
    EXPECT_EQ(events->draws().size(), 1u);
    EXPECT_TRUE(g_drawPools.get(DrawPoolType::MAP)->hasFrame()) << "the next frame waits for the main loop";
    g_window.terminate();
}

// With no limit (a vertically synchronised screen whose swap paces the loop, or
// none at all), a main-loop pass with nothing new to draw waits for the logic
// thread's next frame instead of asking again at once: tens of thousands of passes
// a second kept a core busy on a still screen. A frame built ends the wait.
TEST_F(LoopTest, UnlimitedMainLoopWaitsForTheNextFrame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    g_window.init();
    PacingScope pacing(0, 0);
    g_app.mainFramePass(); // the first pass draws (a new viewport)

    using namespace std::chrono;
    const uint64_t drawn = g_app.getFramesDrawn();
    int passes = 0;
    const auto end = steady_clock::now() + milliseconds(300);
    while (steady_clock::now() < end) {
        g_app.mainFramePass();
        ++passes;
    }
    EXPECT_EQ(g_app.getFramesDrawn(), drawn);
    EXPECT_LT(passes, 60) << "a pass a sixtieth of a second at most, and a few woken early";

    events->allowed[0] = true;
    drawSquareFrames();
    std::thread logic([] { g_app.logicFramePass(); });
    for (int i = 0; i < 200 && g_app.getFramesDrawn() == drawn; ++i)
        g_app.mainFramePass();
    logic.join();
    EXPECT_EQ(g_app.getFramesDrawn(), drawn + 1) << "the frame built is drawn";
    g_window.terminate();
}

// Vertically synchronised without a limit, frames are built at the screen's rate
// however soon the main loop takes them: a swap that does not wait for the screen
// (a virtual X server's) must not let the two loops run free.
TEST_F(LoopTest, VerticalSyncWithoutALimitBuildsAtTheScreensRate)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    g_window.init();
    PacingScope pacing(0, 500);
    g_window.setVerticalSync(true);
    events->allowed[0] = true;
    drawSquareFrames();
    std::atomic<bool> stop{false};
    std::thread logic = runLogicLoop(stop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end)
        g_app.mainFramePass();
    stop = true;
    logic.join();

    const size_t built = events->draws().size();
    EXPECT_LE(built, 40u) << "60 a second over half a second, and a few more";
    EXPECT_GE(built, 5u);

    // A pass that may build nothing asks again a share later, not at once.
    while (g_drawPools.hasNewFrame(true))
        g_app.mainFramePass();
    events->allowed[0] = false;
    int passes = 0;
    const auto idleEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < idleEnd) {
        g_dispatcher.poll();
        g_app.logicFramePass();
        ++passes;
    }
    EXPECT_LE(passes, 30) << "60 a second over 0.3 s, and a few more";

    // A pass woken early (a message, an event) builds no frame before the next one is
    // due: every wake built one, and with a swap that does not wait for the screen
    // the client drew 90 to 100 frames a second instead of 60. As in the logic loop,
    // work added to the dispatcher ends the logic thread's wait; here there is some
    // every 2 ms, and every frame is taken at once.
    events->allowed[0] = true;
    const size_t builtBefore = events->draws().size();
    g_dispatcher.setWakeHandler([] { Connection::wake(); });
    stop = false;
    logic = runLogicLoop(stop);
    const auto wokenEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < wokenEnd) {
        g_dispatcher.addEvent([] {});
        g_drawPools.get(DrawPoolType::MAP)->takeFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    g_dispatcher.addEvent([] {});
    logic.join();
    g_dispatcher.setWakeHandler(nullptr);
    const size_t builtWoken = events->draws().size() - builtBefore;
    EXPECT_LE(builtWoken, 40u) << "woken every 2 ms: still 60 a second over half a second, and a few more";
    EXPECT_GE(builtWoken, 5u);
    g_window.setVerticalSync(false);
    g_window.terminate();
}

// With a limit each frame waits for its due time before it is swapped: the swaps
// keep the cadence however long each frame took to draw. Sleeping after the swap
// instead carried every change in drawing time into the time from one swap to the
// next (a frame drawn in 1 ms followed by one drawn in 14 ms: a gap 13 ms over the
// share).
TEST_F(LoopTest, LimitedSwapsKeepTheCadenceWhateverTheDrawingTakes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    using namespace std::chrono;
    g_window.init();
    PacingScope pacing(20, 500); // a share of 50 ms
    events->allowed[0] = true;
    // The main thread's drawing of each frame takes its own time.
    static constexpr int DrawMs[] = {1, 14, 3, 12, 0, 9};
    std::atomic<size_t> built{0};
    events->onDraw = [&](DrawPoolType type) {
        const int ms = DrawMs[built++ % std::size(DrawMs)];
        g_drawPools.preDraw(type, [ms] { g_drawPools.addAction([ms] { std::this_thread::sleep_for(milliseconds(ms)); }); });
    };
    g_app.getGraphicsFrameCounter().start();
    std::atomic<bool> stop{false};
    std::thread logic = runLogicLoop(stop);
    {
        std::lock_guard lock(swaps::mutex);
        swaps::times.clear();
    }
    swaps::recording = true;
    for (int i = 0; i < 26; ++i)
        g_app.mainFramePass();
    swaps::recording = false;
    stop = true;
    logic.join();

    std::vector<double> gaps;
    {
        std::lock_guard lock(swaps::mutex);
        for (size_t i = 3; i < swaps::times.size(); ++i)
            gaps.push_back(duration<double, std::milli>(swaps::times[i] - swaps::times[i - 1]).count());
    }
    ASSERT_GE(gaps.size(), 18u) << "a frame every pass";
    // Sleeping after the swap put every gap 2 to 14 ms off the share (the median 10);
    // the wait before the swap puts none off. A late wake on a busy machine puts a
    // gap off now and then, and the next one makes it up: the median stays small.
    std::vector<double> off;
    std::string all;
    for (double ms : gaps) {
        off.push_back(std::abs(ms - 50));
        all += std::to_string(int(ms + 0.5)) + " ";
    }
    std::nth_element(off.begin(), off.begin() + off.size() / 2, off.end());
    EXPECT_LT(off[off.size() / 2], 4) << "gaps (ms): " << all;
    g_window.terminate();
}

// A frame the logic thread finishes after the main loop's pass began is shown in
// that pass, as soon as it is built: left to the next pass, it came a whole share
// late (two shares between swaps).
TEST_F(LoopTest, LimitedPassShowsAFrameBuiltDuringIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    using namespace std::chrono;
    g_window.init();
    PacingScope pacing(10, 500); // a share of 100 ms
    events->allowed[0] = true;
    drawSquareFrames();
    g_app.logicFramePass();
    g_app.mainFramePass(); // takes and shows that frame
    const uint64_t drawn = g_app.getFramesDrawn();
    // The next pass is due a whole share from now, whatever the passes before left.
    g_app.getGraphicsFrameCounter().start();

    std::thread logic([] {
        std::this_thread::sleep_for(milliseconds(20));
        g_app.logicFramePass();
    });
    g_app.mainFramePass(); // nothing yet when it begins
    logic.join();
    EXPECT_EQ(g_app.getFramesDrawn(), drawn + 1) << "the frame built 20 ms into the pass is shown in it";
    g_window.terminate();
}

TEST_F(LoopTest, LeavingTheGameGivesTheGamesPoolsOneEmptyFrame)
{
    const DrawPoolType game[] = {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
                                 DrawPoolType::CREATURE_INFORMATION};
    auto takeAll = [] {
        for (auto type : {DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT,
                          DrawPoolType::FOREGROUND_MAP, DrawPoolType::FOREGROUND})
            g_drawPools.get(type)->takeFrame();
    };
    // The application outlives each test: what earlier frames left is cleared first.
    // With nothing drawn by a game since, the interface frames give the game's pools
    // nothing.
    events->allowed[4] = true;
    buildFrame();
    takeAll();
    buildFrame();
    for (DrawPoolType type : game)
        EXPECT_FALSE(g_drawPools.get(type)->hasFrame()) << static_cast<int>(type);
    takeAll();

    // A game frame that draws the map, taken by the main thread.
    events->allowed[4] = false;
    events->allowed[0] = true;
    drawSquareFrames();
    buildFrame();
    ASSERT_TRUE(g_drawPools.get(DrawPoolType::MAP)->takeFrame());
    ASSERT_FALSE(g_drawPools.get(DrawPoolType::MAP)->getRenderingList().empty());

    // Out of the game again while the light pool still holds a frame the main
    // thread has not taken: the others are emptied now, the light pool once its
    // frame was taken.
    g_drawPools.preDraw(DrawPoolType::LIGHT, [] { g_drawPools.addFilledRect(Rect(0, 0, 5, 5), Color::white); });
    events->allowed[0] = false;
    events->allowed[4] = true;
    buildFrame();
    for (DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::FOREGROUND_MAP, DrawPoolType::CREATURE_INFORMATION}) {
        DrawPool* pool = g_drawPools.get(type);
        ASSERT_TRUE(pool->takeFrame()) << static_cast<int>(type);
        EXPECT_TRUE(pool->getRenderingList().empty()) << static_cast<int>(type);
    }
    DrawPool* light = g_drawPools.get(DrawPoolType::LIGHT);
    ASSERT_TRUE(light->takeFrame());
    EXPECT_FALSE(light->getRenderingList().empty()) << "the light pool's own frame, untouched";
    takeAll();
    buildFrame();
    ASSERT_TRUE(light->takeFrame()) << "emptied once its frame was taken";
    EXPECT_TRUE(light->getRenderingList().empty());
    takeAll();

    // Once emptied, the interface frames leave the game's pools alone.
    buildFrame();
    for (DrawPoolType type : game)
        EXPECT_FALSE(g_drawPools.get(type)->hasFrame()) << static_cast<int>(type);
}

TEST_F(LoopTest, FailingDrawTaskLosesOnlyItsOwnFrame)
{
    events->allowed[0] = events->allowed[2] = events->allowed[3] = true;
    events->onDraw = [](DrawPoolType type) {
        if (type == DrawPoolType::LIGHT)
            throw std::runtime_error("light failed");
    };
    buildFrame();
    EXPECT_EQ(events->draws().size(), 3u);
}

TEST_F(LoopTest, HiddenWindowLoopPollsEveryDispatcherAndBuildsNoFrame)
{
    ASSERT_FALSE(g_window.isVisible());
    events->allowed[0] = events->allowed[4] = true;
    std::atomic<bool> mapEventRan{false};
    std::atomic<uint16_t> logicThreadId{0};
    g_mapDispatcher.addEvent([&] { mapEventRan = true; });
    // Scripts and events run on the logic thread; one of them asks to exit.
    g_dispatcher.scheduleEvent(
        [&] {
            logicThreadId = stdext::get_thread_id();
            g_app.exit();
        },
        30);

    std::thread logic([] { g_app.logicLoop(); });
    logic.join();

    EXPECT_TRUE(mapEventRan) << "the texts' events are run while no frame draws them";
    EXPECT_FALSE(events->asked(DrawPoolType::FOREGROUND));
    EXPECT_TRUE(events->draws().empty());
    EXPECT_NE(logicThreadId.load(), stdext::get_thread_id());
    EXPECT_TRUE(g_app.isStopping());
}

// run() on a real window: frames reach the main thread, none is built while one
// waits, and an exit requested on the logic thread ends both loops.
TEST_F(LoopTest, RunRendersFramesUntilTheLogicThreadExits)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    g_window.init();

    DrawPool& light = *g_drawPools.get(DrawPoolType::LIGHT);
    std::atomic<int> rendered{0};
    std::atomic<int> builtWhilePending{0};
    std::atomic<bool> renderedOffMainThread{false};
    const auto mainThread = std::this_thread::get_id();
    events->allowed[0] = events->allowed[2] = true;
    events->onDraw = [&](DrawPoolType type) {
        if (type != DrawPoolType::LIGHT)
            return;
        if (light.hasFrame())
            ++builtWhilePending;
        g_drawPools.preDraw(DrawPoolType::LIGHT, [&] {
            g_drawPools.addAction([&] {
                if (std::this_thread::get_id() != mainThread)
                    renderedOffMainThread = true;
                ++rendered;
            });
        });
        if (rendered >= 5)
            g_app.exit();
    };
    // Whatever happens, the test ends.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished)
            g_app.exit();
    });

    g_app.run();
    finished = true;
    watchdog.join();

    EXPECT_GE(rendered.load(), 5);
    EXPECT_FALSE(renderedOffMainThread);
    EXPECT_EQ(builtWhilePending.load(), 0);
    EXPECT_FALSE(g_app.isRunning());
    EXPECT_FALSE(g_app.isStopping());
    g_window.terminate();
}

} // namespace
