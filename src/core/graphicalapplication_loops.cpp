// The two loops of the client: the main loop (main thread: window, rendering,
// buffer swap) and the logic loop (a pool worker: network, events, frame building).
#include "core/graphicalapplication.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>
#include <thread>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/garbagecollector.h"
#include "core/logger.h"
#include "core/statsscope.h"
#include "core/stdext/threadid.h"
#include "core/threadpool.h"
#include "game/session/game.h"
#include "graphics/drawpool.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/glapi.h"
#include "graphics/particlemanager.h"
#include "graphics/texturemanager.h"
#include "net/connection.h"
#include "net/ioservice.h"
#include "platform/platformwindow.h"
#include "script/luainterface.h"
#include "sound/soundmanager.h"
#include "ui/uimanager.h"

namespace {
void sleepFor10ms() { std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(10)); }

// The pools only a game draws.
constexpr DrawPoolType GamePools[] = {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
                                      DrawPoolType::CREATURE_INFORMATION};

bool poolHasUnconsumedFrame(DrawPoolType type)
{
    auto* pool = g_drawPools.get(type);
    // A frame filled ahead with the others of its build, all taken together, holds
    // nothing back: the next build goes into the slots they left.
    return pool && pool->isEnabled() &&
           (pool->hasFrame() || (pool->hasFrameFilledAhead() && !g_drawPools.holdsFramesAhead()));
}
} // namespace

void GraphicalApplication::mainPoll()
{
    StatsScope scope(1, "MainPoll");
    {
        StatsScope s(1, "ClockUpdate");
        g_clock.update();
    }
    handleExitSignal();
    {
        StatsScope s(1, "DispatcherPoll");
        g_mainDispatcher.poll();
    }
    {
        StatsScope s(1, "WindowPoll");
        g_window.poll();
    }
    {
        StatsScope s(1, "TexturePoll");
        static int64_t lastTexturePoll = 0;
        const int64_t now = g_clock.millis();
        if (now - lastTexturePoll >= 16) {
            lastTexturePoll = now;
            g_textures.updateAnimatedTextures();
        }
    }
}

void GraphicalApplication::run()
{
    mainPoll();
    poll();
    g_window.show();
    mainPoll();
    poll();

    raiseScriptEvent("onRun");

    // A window whose swaps keep the back buffer lets a pass redraw only what changed.
    g_drawPools.setBackBufferKept(g_window.keepsBackBuffer());

    std::future<void> logicTask = g_threadPool->submit([this] {
        // Whatever ends the logic loop, the application stops with it; otherwise the
        // main thread would wait for an exit that nobody can request any more.
        struct StopOnExit {
            GraphicalApplication* app;
            ~StopOnExit() { app->m_stopping = true; }
        } stopOnExit{this};
        try {
            logicLoop();
        } catch (const std::exception& e) {
            g_logger.error("Logic loop failed: {}", e.what());
        }
    });

    m_running = true;

    while (!m_stopping) {
        mainPoll();

        if (!g_window.isVisible()) {
            // Shown again, the window is drawn at once.
            g_window.requestRedraw();
            sleepFor10ms();
            continue;
        }

        mainFramePass();
    }

    logicTask.wait();

    // Asked for in the last pass: one more frame to read them from.
    if (!m_pendingScreenshots.empty()) {
        g_drawPools.draw();
        readPendingScreenshots();
    }
    m_running = false;
    m_stopping = false;
    g_logger.setLogicThreadId(stdext::invalid_thread_id);
    g_lua.setScriptThreadId(stdext::invalid_thread_id);
}

void GraphicalApplication::mainFramePass()
{
    // A pass with nothing new keeps the picture on screen: nothing is drawn and
    // nothing swapped (the front buffer stays; the next drawn frame is drawn whole).
    const uint16_t limit =
        FrameCounter::effectiveLimit(m_graphicsFrameCounter.getTargetFps(), m_graphicsFrameCounter.getMaxFps());
    uint64_t builtBefore = m_framesBuilt.load(std::memory_order_acquire);
    bool draw = mustDrawFrame();
    if (!draw && limit != 0 && builtBefore == m_builtAtLastTake) {
        // Nothing has come since the last frame was taken: the logic thread is still
        // building the next one. Waited for until this pass is due, it is shown as
        // soon as it is built rather than a whole share later.
        waitForNewFrame(builtBefore, m_graphicsFrameCounter.nextDue());
        builtBefore = m_framesBuilt.load(std::memory_order_acquire);
        draw = mustDrawFrame();
    }
    if (draw) {
        {
            StatsScope scope(2, "DrawPool");
            g_drawPools.draw();
        }
        m_builtAtLastTake = builtBefore;
        // The frames are taken: the logic thread may build the next one while this
        // one is rasterised and swapped.
        wakeLogicForNextFrame();
        if (!m_pendingScreenshots.empty())
            readPendingScreenshots();
        // The map's next frame, when it has come meanwhile, is drawn by the driver
        // while this one is shown.
        // Unpaced, the other pools' frames of its build are taken with it, so that
        // the next build begins now and is in time to be filled ahead in turn. (Paced,
        // the next frame is built while this one waits for its time, and a frame
        // more would be a share more between the game and the screen.)
        if (g_drawPools.fillAhead(limit == 0 && !g_window.isVerticalSync()) && g_drawPools.holdsFramesAhead())
            wakeLogicForNextFrame();
        if (limit != 0) {
            // With a limit the frame waits for its due time before the swap, not
            // after it: the swaps keep the cadence however long the drawing took.
            // Flushed first, the frame is rasterised while the loop sleeps.
            glFlush();
            m_graphicsFrameCounter.sleepToLimit();
        }
        {
            StatsScope scope(2, "SwapBuffers");
            g_window.swapBuffers();
        }
        ++m_framesDrawn;
    } else if (limit == 0) {
        // With no limit nothing paces a pass that swapped nothing (a vertically
        // synchronised swap paces only the passes that swap): it waits for the logic
        // thread's next frame instead of asking again at once.
        waitForNewFrame(builtBefore,
                        std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / VerticalSyncRate));
    }

    if (m_graphicsFrameCounter.update()) {
        const uint16_t target = (g_window.isVerticalSync() || m_graphicsFrameCounter.getMaxFps() != 0 ||
                                 m_graphicsFrameCounter.getTargetFps() != 0)
                                    ? 500
                                    : 0;
        if (m_processingFrameCounter.getTargetFps() != target)
            m_processingFrameCounter.setTargetFps(target);
        const uint16_t fps = m_graphicsFrameCounter.getFps();
        g_dispatcher.addEvent([this, fps] { raiseScriptEvent("onFps", fps); });
    }
}

void GraphicalApplication::wakeLogicForNextFrame()
{
    // Pairs with the fence in waitForLogicWork: either the logic thread sees the
    // frames taken, or this side sees it waiting.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_logicAwaitsTake.exchange(false, std::memory_order_seq_cst))
        Connection::wake();
}

void GraphicalApplication::frameBuilt()
{
    {
        std::lock_guard lock(m_frameMutex);
        m_framesBuilt.fetch_add(1, std::memory_order_release);
    }
    m_frameBuiltSignal.notify_one();
}

void GraphicalApplication::waitForNewFrame(uint64_t builtBefore, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_frameMutex);
    m_frameBuiltSignal.wait_until(lock, deadline, [&] {
        return m_framesBuilt.load(std::memory_order_acquire) != builtBefore || m_stopping;
    });
}

bool GraphicalApplication::mustDrawFrame()
{
    // Work of the main thread's queue (frame buffers, shaders, textures) may change
    // the picture without a new frame.
    const uint64_t mainEvents = g_mainDispatcher.getRunCount();
    const bool mainWork = mainEvents != m_mainEventsAtLastFrame;
    m_mainEventsAtLastFrame = mainEvents;
    const bool redraw = g_window.takeRedrawRequest();
    // Exposed or shown again: what the window shows is not known to be the last frame.
    if (redraw)
        g_drawPools.requestWholeFrame();
    // A frame that only refreshes a picture its hashes say is unchanged is shown at
    // most once a second: the pools' refresh stays a safety net, not a redraw loop.
    const auto now = std::chrono::steady_clock::now();
    const bool refreshDue = now - m_lastFrameDrawn >= RefreshInterval;
    if (redraw || mainWork || !m_pendingScreenshots.empty() || g_drawPools.hasNewFrame(refreshDue)) {
        m_lastFrameDrawn = now;
        return true;
    }
    m_builtAtLastTake = m_framesBuilt.load(std::memory_order_acquire);
    g_drawPools.takeRefreshOnlyFrames();
    wakeLogicForNextFrame();
    return false;
}

void GraphicalApplication::logicLoop()
{
    const uint16_t threadId = stdext::get_thread_id();
    pthread_setname_np(pthread_self(), "logic");
    g_logger.setLogicThreadId(threadId);
    g_lua.setScriptThreadId(threadId);

    // Work added to the logic thread's queue from anywhere ends its wait.
    g_dispatcher.setWakeHandler([] { Connection::wake(); });
    // A repaint asked for while the thread rests on a still frame (an animated
    // texture's next picture, from the main thread) ends the rest.
    g_drawPools.setRepaintHook(&GraphicalApplication::wakeFromStillRest);

    while (!m_stopping) {
        poll();

        if (!g_window.isVisible()) {
            sleepFor10ms();
            continue;
        }

        logicFramePass();
    }
}

void GraphicalApplication::logicFramePass()
{
    using namespace std::chrono;
    const auto passStart = steady_clock::now();
    // A vertically synchronised screen without a limit takes its frames at the
    // screen's rate: a pass woken sooner (a message, an event) builds none, or every
    // wake would build a frame a swap that does not wait for the screen shows at once.
    const bool screenPaced = FrameCounter::effectiveLimit(m_graphicsFrameCounter.getTargetFps(),
                                                          m_graphicsFrameCounter.getMaxFps()) == 0 &&
                             g_window.isVerticalSync() && m_processingFrameCounter.getTargetFps() != 0;
    const auto share = microseconds(1000000 / VerticalSyncRate);
    const uint64_t changedBefore = g_drawPools.getChangedFrameCount();
    const uint64_t repaintsBefore = g_drawPools.getRepaintCount();
    const bool built = (!screenPaced || passStart >= m_lastFrameBuilt + share) && buildFrame();
    // The picture stays as it is: nothing asked for a repaint meanwhile, and the
    // frame built (if any) every pool found like the one before (it was discarded or
    // handed over as a refresh only).
    const bool still = (!built || g_drawPools.getChangedFrameCount() == changedBefore) &&
                       g_drawPools.getRepaintCount() == repaintsBefore;
    if (built) {
        // The cadence keeps its steps: a frame built a little late does not push the
        // next one back (a stall of more than a share starts it again).
        const auto due = m_lastFrameBuilt + share;
        m_lastFrameBuilt = screenPaced && passStart - due < share ? due : passStart;
        frameBuilt();
    }
    m_processingFrameCounter.update();
    waitForLogicWork(passStart, built, still, repaintsBefore);
}

void GraphicalApplication::wakeFromStillRest()
{
    // Pairs with the look at the repaint count in waitForLogicWork: either the logic
    // thread sees this repaint counted, or this side sees it resting.
    if (g_app.m_logicRestsOnStill.load(std::memory_order_seq_cst) &&
        g_app.m_logicRestsOnStill.exchange(false, std::memory_order_seq_cst))
        Connection::wake();
}

bool GraphicalApplication::frameAwaitsMainThread()
{
    for (DrawPoolType type : {DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
                              DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND}) {
        if (poolHasUnconsumedFrame(type))
            return true;
    }
    return false;
}

void GraphicalApplication::waitForLogicWork(std::chrono::steady_clock::time_point lastFrame, bool built, bool still,
                                           uint64_t repaints)
{
    using namespace std::chrono;
    // A paced screen needs a frame no sooner than the graphics loop can show one.
    // With a limit the main loop keeps the cadence: while it has a frame still to
    // take, the next is built as soon as it takes it (it wakes this thread), so the
    // frame is ready well before the main loop's next pass; otherwise the thread
    // sleeps until a frame's share of the second has passed since this pass began.
    // A vertically synchronised screen without a limit has its frames built at the
    // screen's rate counted from the last frame built (the main loop draws each as
    // it comes, and a swap that does not wait for the screen must not let the loops
    // run free); a frame still untaken then is built again once it is taken.
    // Either way an event, a timer, a network message or input wakes it sooner.
    // An unpaced screen keeps the loop unpaced while it builds frames; a pass that
    // could build none because the main thread has not taken the last frame yet
    // rests a moment instead of asking again at once, which would keep a core busy
    // while the frame is being rasterised. After a still frame (nothing in it
    // changed), or a pass that may draw nothing now (the interface within its
    // refresh delay), the next frame is not tried before the screen's next step:
    // what changes the picture (input, a message, an event, a timer, a repaint)
    // wakes the thread at once, and what changes by itself with the time (an
    // animation, a blinking cursor) is at most a step late, where trying flat out
    // made hundreds of identical frames, or a thousand empty passes, a second.
    const uint16_t limit =
        FrameCounter::effectiveLimit(m_graphicsFrameCounter.getTargetFps(), m_graphicsFrameCounter.getMaxFps());
    const uint16_t rate = limit == 0 && g_window.isVerticalSync() ? VerticalSyncRate : limit;
    time_point<steady_clock> deadline;
    bool awaitTake = false;
    bool stillRest = false;
    if (rate == 0 || m_processingFrameCounter.getTargetFps() == 0) {
        if (built && !still)
            return;
        stillRest = still && (built || !frameAwaitsMainThread());
        deadline = stillRest ? lastFrame + microseconds(1000000 / VerticalSyncRate)
                             : steady_clock::now() + UnbuiltPassRest;
    } else if (limit != 0) {
        deadline = lastFrame + microseconds(1000000 / rate);
        awaitTake = frameAwaitsMainThread();
    } else if (!built && !frameAwaitsMainThread()) {
        // Nothing could be built: the next frame is not due yet (asked again when it
        // is), or nothing may be drawn now (asked again a share later).
        const auto nextDue = m_lastFrameBuilt + microseconds(1000000 / rate);
        deadline = nextDue > lastFrame ? nextDue : lastFrame + microseconds(1000000 / rate);
    } else {
        deadline = m_lastFrameBuilt + microseconds(1000000 / rate);
        if (deadline <= steady_clock::now()) {
            if (!frameAwaitsMainThread())
                return;
            deadline = steady_clock::now() + microseconds(1000000 / rate);
            awaitTake = true;
        }
    }
    if (awaitTake) {
        m_logicAwaitsTake.store(true, std::memory_order_seq_cst);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!frameAwaitsMainThread()) {
            m_logicAwaitsTake.store(false, std::memory_order_relaxed);
            return;
        }
    }
    if (stillRest) {
        // A repaint asked for since the frame began builds the next one at once.
        m_logicRestsOnStill.store(true, std::memory_order_seq_cst);
        if (g_drawPools.getRepaintCount() != repaints) {
            m_logicRestsOnStill.store(false, std::memory_order_relaxed);
            return;
        }
    }
    struct StopAwaiting {
        std::atomic<bool>& flag;
        std::atomic<bool>& still;
        ~StopAwaiting()
        {
            flag.store(false, std::memory_order_relaxed);
            still.store(false, std::memory_order_relaxed);
        }
    } stopAwaiting{m_logicAwaitsTake, m_logicRestsOnStill};
    if (const auto due = g_dispatcher.nextDueMillis()) {
        const int64_t fromNow = *due - stdext::millis();
        if (fromNow <= 0)
            return;
        deadline = std::min(deadline, steady_clock::now() + milliseconds(fromNow));
    }
    // The map pass's own timers (a text's end) run in the frame built when they are
    // due. Those already due wait for the next frame as they would anyway: outside
    // the game, or without a map, nothing runs them, and they must not keep the
    // thread from resting.
    if (stillRest) {
        if (const auto due = g_mapDispatcher.nextDueMillis()) {
            const int64_t fromNow = *due - stdext::millis();
            if (fromNow > 0)
                deadline = std::min(deadline, steady_clock::now() + milliseconds(fromNow));
        }
    }
    if (deadline <= steady_clock::now() || m_stopping || !g_dispatcher.beginWait())
        return;
    Connection::waitUntil(deadline);
    g_dispatcher.endWait();
}

bool GraphicalApplication::buildFrame()
{
    const bool online = g_game.isOnline();
    if (online && m_drawEvents) {
        StatsScope scope(2, "DrawPreload");
        m_drawEvents->preLoad();
    }

    auto* foreground = g_drawPools.get(DrawPoolType::FOREGROUND);
    const bool foregroundReady = (!foreground || !foreground->isEnabled() || !foreground->hasFrame()) &&
                                 m_drawEvents && m_drawEvents->canDraw(DrawPoolType::FOREGROUND);

    if (!online && foregroundReady) {
        StatsScope scope(2, "DrawForegroundUI");
        g_ui.render(DrawPoolType::FOREGROUND);
        clearGamePools();
        return true;
    }
    if (!m_drawEvents || !m_drawEvents->canDraw(DrawPoolType::MAP))
        return false;

    // Nothing is built while the main thread has a frame still to take: a pool's
    // frame is never replaced before it was shown. From this look on until every
    // pool's frame is committed, the main thread takes no frame ahead with another.
    g_drawPools.setBuilding(true);
    struct BuildEnds {
        ~BuildEnds() { g_drawPools.setBuilding(false); }
    } buildEnds;
    if (frameAwaitsMainThread())
        return false;

    // The other pools are drawn by tasks handed in again every frame: queuing and
    // joining them allocates nothing.
    ThreadPool::RecurringTask* tasks[3];
    size_t taskCount = 0;
    if (foregroundReady)
        tasks[taskCount++] = &m_foregroundTask;
    if (m_drawEvents->canDraw(DrawPoolType::LIGHT))
        tasks[taskCount++] = &m_lightTask;
    if (m_drawEvents->canDraw(DrawPoolType::FOREGROUND_MAP))
        tasks[taskCount++] = &m_textsTask;
    for (size_t i = 0; i < taskCount; ++i)
        g_threadPool->post(*tasks[i]);
    m_gamePoolsToClear = (1u << std::size(GamePools)) - 1;
    // A failed draw task loses its own pool's frame only.
    const auto joinTasks = [&](bool report) {
        for (size_t i = 0; i < taskCount; ++i) {
            try {
                tasks[i]->wait();
            } catch (const std::exception& e) {
                if (report)
                    g_logger.error("Draw task failed: {}", e.what());
            } catch (...) {
                if (report)
                    g_logger.error("Draw task failed");
            }
        }
    };
    {
        StatsScope scope(2, "DrawMap");
        // The tasks read the game state; they end before a failure leaves this thread.
        try {
            m_drawEvents->draw(DrawPoolType::MAP);
        } catch (...) {
            joinTasks(false);
            throw;
        }
    }
    joinTasks(true);
    return true;
}

void GraphicalApplication::clearGamePools()
{
    for (size_t i = 0; i < std::size(GamePools) && m_gamePoolsToClear != 0; ++i) {
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        if (!(m_gamePoolsToClear & bit))
            continue;
        DrawPool* pool = g_drawPools.get(GamePools[i]);
        // A frame the main thread has not taken yet is left to it: cleared next time.
        if (pool && pool->hasFrame())
            continue;
        // An empty frame: a pool with a frame buffer clears it and keeps its place.
        if (pool) {
            pool->startFrame();
            pool->repaint();
            pool->commitFrame();
        }
        m_gamePoolsToClear &= static_cast<uint8_t>(~bit);
    }
}

void GraphicalApplication::drawForegroundTask()
{
    StatsScope scope(2, "DrawForegroundUI");
    g_ui.render(DrawPoolType::FOREGROUND);
}

void GraphicalApplication::drawPassTask(DrawPoolType type)
{
    StatsScope scope(2, type == DrawPoolType::LIGHT ? "DrawLight" : "DrawForegroundMap");
    if (m_drawEvents)
        m_drawEvents->draw(type);
}

void GraphicalApplication::poll()
{
    collectGarbage();
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    Connection::poll();
    g_clock.update();
    g_sounds.poll();
    g_particles.poll();
    if (!g_window.isVisible())
        g_mapDispatcher.poll();
}
