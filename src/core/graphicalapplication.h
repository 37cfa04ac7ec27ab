#pragma once
// The client's application: adds the window, interface root, graphics, draw pools,
// sound, the two frame counters, the main loop (main thread) and the logic loop (a
// pool worker), screenshots and the draw options the game layer reads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/framecounter.h"
#include "core/size.h"
#include "core/threadpool.h"
#include "graphics/drawpooltype.h"

struct InputEvent;

class GraphicalApplication : public Application
{
public:
    ~GraphicalApplication() override;

    void init(std::vector<std::string>& args, ApplicationContext* context) override;
    void terminate() override;
    void teardown() override;
    void run() override;
    void poll() override;
    bool close() override;

    void mainPoll();
    void logicLoop();
    // One frame of the logic loop while the window is visible: the interface, or in
    // the game the map on this thread and the other pools on tasks it joins; nothing
    // while a pool still holds a frame the main thread has not taken. False when it
    // built nothing.
    bool buildFrame();
    // One pass of the logic loop while the window is visible, after the poll: a frame
    // built when one can be, then the rest the pacing asks for.
    void logicFramePass();
    void drawPassTask(DrawPoolType type);
    // One pass of the main loop while the window is visible, after the poll: the
    // frame drawn and swapped when there is something new, then the pacing.
    void mainFramePass();
    void drawForegroundTask();
    // The repaint hook the logic loop installs: a repaint asked for on any thread
    // ends the logic thread's rest on a still frame.
    static void wakeFromStillRest();
    // Frames the main loop drew and swapped (main thread; a pass with nothing new
    // draws none).
    uint64_t getFramesDrawn() const { return m_framesDrawn.load(std::memory_order_relaxed); }
    // Frames a second assumed for a vertically synchronised screen with no limit.
    static constexpr uint16_t VerticalSyncRate = 60;

    void resize(const Size& size);
    void doScreenshot(std::string file);
    void doMapScreenshot(std::string file);
    void setHUDScale(float scale);
    bool isScaled() const;

    bool isOnInputEvent() const { return m_onInputEvent; }
    void optimize(bool v) { m_optimize = v; }
    bool isOptimized() const { return m_optimize; }
    void forceEffectOptimization(bool v) { m_forceEffectOptimization = v; }
    bool isForcedEffectOptimization() const { return m_forceEffectOptimization; }
    // The optimisation switch is on and the frame rate falls short: below 58 and
    // not above the maximum.
    bool mustOptimize() const { return m_optimize && getMaxFps() >= getFps() && getFps() < 58; }
    void setDrawEffectOnTop(bool v) { m_drawEffectOnTop = v; }
    bool isDrawingEffectsOnTop() const { return m_drawEffectOnTop; }
    void setDrawTexts(bool v) { m_drawTexts = v; }
    bool isDrawingTexts() const { return m_drawTexts; }
    void setLoadingAsyncTexture(bool v);
    bool isLoadingAsyncTexture() const { return m_loadingAsyncTexture; }
    void setCreatureInformationScale(float v) { m_creatureInformationScale = v; }
    float getCreatureInformationScale() const { return m_creatureInformationScale; }
    void setAnimatedTextScale(float v) { m_animatedTextScale = v; }
    float getAnimatedTextScale() const { return m_animatedTextScale; }
    void setStaticTextScale(float v) { m_staticTextScale = v; }
    float getStaticTextScale() const { return m_staticTextScale; }

    FrameCounter& getGraphicsFrameCounter() { return m_graphicsFrameCounter; }
    FrameCounter& getProcessingFrameCounter() { return m_processingFrameCounter; }
    uint16_t getFps() const { return m_graphicsFrameCounter.getFps(); }
    uint16_t getGraphicsFps() const { return m_graphicsFrameCounter.getFps(); }
    uint16_t getProcessingFps() const { return m_processingFrameCounter.getFps(); }
    uint16_t getMaxFps() const { return m_graphicsFrameCounter.getMaxFps(); }
    void setMaxFps(uint16_t v) { m_graphicsFrameCounter.setMaxFps(v); }
    uint16_t getTargetFps() const { return m_graphicsFrameCounter.getTargetFps(); }
    void setTargetFps(uint16_t v) { m_graphicsFrameCounter.setTargetFps(v); }
    void resetTargetFps() { m_graphicsFrameCounter.resetTargetFps(); }

    const std::shared_ptr<ApplicationDrawEvents>& getDrawEvents() const { return m_drawEvents; }
    // Before run: the game layer's draw hooks (init takes them from the context).
    void setDrawEvents(std::shared_ptr<ApplicationDrawEvents> events) { m_drawEvents = std::move(events); }

private:
    void createDrawPools();
    // The logic loop's rest after a pass: until the next frame is due (the graphics
    // rate from lastFrame) or the main loop takes the frame it holds, the next
    // timer, or work from another thread.
    // Unpaced, a pass that could build nothing while a frame waits for the main loop
    // rests UnbuiltPassRest at most; one that leaves the picture still (a still
    // frame, or none allowed now; no repaint since the pass began, when the repaint
    // count was `repaints`) rests until the screen's next step from lastFrame, or a
    // repaint.
    void waitForLogicWork(std::chrono::steady_clock::time_point lastFrame, bool built, bool still = false,
                          uint64_t repaints = 0);
    std::atomic<bool> m_logicRestsOnStill{false};
    static constexpr std::chrono::milliseconds UnbuiltPassRest{1};
    // Whether a pool holds a frame the main thread has not taken yet.
    static bool frameAwaitsMainThread();
    // The logic thread waits for the main thread to take its frame (set by the
    // logic thread before it waits; the main thread clears it and wakes the logic
    // thread once it has taken the frames).
    std::atomic<bool> m_logicAwaitsTake{false};
    // The start of the last logic pass that built a frame (logic thread only).
    std::chrono::steady_clock::time_point m_lastFrameBuilt;
    void wakeLogicForNextFrame();
    // The logic thread's frames, counted for a main loop waiting for the next one.
    void frameBuilt();
    // Until a frame beyond the first `builtBefore` is built, the deadline, or exit.
    void waitForNewFrame(uint64_t builtBefore, std::chrono::steady_clock::time_point deadline);
    std::mutex m_frameMutex;
    std::condition_variable m_frameBuiltSignal;
    std::atomic<uint64_t> m_framesBuilt{0};
    // The logic thread's frame count when the main loop last took frames (main thread).
    uint64_t m_builtAtLastTake = 0;
    void inputEvent(const InputEvent& event);
    // Out of the game nothing draws the game's pools again, so each gets one empty
    // frame: the last picture of the map does not stay on screen after a logout.
    void clearGamePools();
    // Screenshots (main thread): the window's pixels read and handed to a pool worker
    // to be written; those asked for while frames are drawn wait for the next one.
    void readScreenshot(const std::string& file);
    void readPendingScreenshots();
    std::vector<std::string> m_pendingScreenshots;
    // Whether this pass of the main loop must draw: something changed the picture.
    bool mustDrawFrame();
    uint64_t m_mainEventsAtLastFrame = 0;
    static constexpr std::chrono::milliseconds RefreshInterval{1000};
    std::chrono::steady_clock::time_point m_lastFrameDrawn;
    std::atomic<uint64_t> m_framesDrawn{0};

    // The game's pools drawn since they were last cleared (logic thread only).
    uint8_t m_gamePoolsToClear = 0;
    // The pools a frame draws on other workers, handed in again every frame.
    ThreadPool::RecurringTask m_foregroundTask{[this] { drawForegroundTask(); }};
    ThreadPool::RecurringTask m_lightTask{[this] { drawPassTask(DrawPoolType::LIGHT); }};
    ThreadPool::RecurringTask m_textsTask{[this] { drawPassTask(DrawPoolType::FOREGROUND_MAP); }};

    std::atomic<bool> m_onInputEvent{false};
    std::atomic<bool> m_optimize{true};
    std::atomic<bool> m_forceEffectOptimization{true};
    std::atomic<bool> m_drawEffectOnTop{false};
    std::atomic<bool> m_drawTexts{true};
    std::atomic<bool> m_loadingAsyncTexture{false};
    std::atomic<float> m_creatureInformationScale{1.0f};
    std::atomic<float> m_animatedTextScale{1.0f};
    std::atomic<float> m_staticTextScale{1.0f};
    FrameCounter m_processingFrameCounter;
    FrameCounter m_graphicsFrameCounter;
    std::shared_ptr<ApplicationDrawEvents> m_drawEvents;
};

extern GraphicalApplication g_app;
