#pragma once
// One layer of the screen: a list of draws recorded by one producer thread (the
// logic thread or a task it joins) and rendered by the main thread. The committed
// list and the rendering list are a double buffer handed over under the pool's
// spin lock; a producer records nothing while a committed frame still waits.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/size.h"
#include "core/spinlock.h"
#include "graphics/drawpooltype.h"
#include "graphics/framebuffer.h"
#include "graphics/textureatlas.h"

class CoordsBuffer;

class DrawPool
{
public:
    // One recorded entry: an action run on the main thread, or a batch of
    // triangles drawn with one state.
    struct DrawObject
    {
        std::function<void()> action;
        std::shared_ptr<CoordsBuffer> coords;
    };
    using DrawObjects = std::vector<DrawObject>;

    static constexpr size_t DrawOrderCount = 5;
    // A repaint request marks the current frame hash with this value.
    static constexpr uint64_t RepaintRequested = 1;

    explicit DrawPool(DrawPoolType type);
    ~DrawPool();

    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    void setEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_release); }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    void setRefreshDelay(uint16_t millis) { m_refreshDelay = millis; }
    // A batching pool joins a draw to any earlier batch of the same state in the
    // frame, not only to the last one.
    bool isBatching() const { return m_batching; }
    void setBatching(bool batching) { m_batching = batching; }

    const FrameBufferPtr& getFrameBuffer() const { return m_frameBuffer; }
    void setFrameBuffer(FrameBufferPtr frameBuffer) { m_frameBuffer = std::move(frameBuffer); }
    std::vector<FrameBufferPtr>& getTemporaryFrameBuffers() { return m_temporaryFrameBuffers; }
    const TextureAtlasPtr& getAtlas() const { return m_atlas; }
    void setAtlas(TextureAtlasPtr atlas) { m_atlas = std::move(atlas); }
    // Run on the main thread just before and after the frame buffer is drawn.
    void setBeforeDraw(std::function<void()> hook) { m_beforeDraw = std::move(hook); }
    void setAfterDraw(std::function<void()> hook) { m_afterDraw = std::move(hook); }
    const std::function<void()>& getBeforeDraw() const { return m_beforeDraw; }
    const std::function<void()>& getAfterDraw() const { return m_afterDraw; }

    // Producer side.
    // Appends an action: to draw order 2 in the map pool, to draw order 0 elsewhere.
    void addAction(std::function<void()> action);
    // Starts a new frame hash (the previous one is kept unless a repaint is pending).
    void resetFrameHash();
    bool isFrameChanged() const;
    // Ends the frame: an unchanged frame of a frame-buffer pool is discarded until
    // its refresh delay has passed; otherwise the recorded lists become the
    // committed frame.
    void commitFrame();
    // Whether the producer should record a new frame now.
    bool canRepaint() const;
    // Makes the next frame commit: any thread that changes what the pool shows.
    void repaint();

    // Main thread.
    bool hasFrame() const { return m_hasFrame.load(std::memory_order_acquire); }
    // Takes the committed frame as the rendering list; false when none waited.
    bool takeFrame();
    const DrawObjects& getRenderingList() const { return m_renderingList; }
    // The foreground pool's frame buffer follows the window (scaled size).
    void resize(const Size& size);

private:
    uint16_t getCommitDelay() const;

    const DrawPoolType m_type;
    std::atomic<bool> m_enabled{true};
    bool m_batching = false;
    uint16_t m_refreshDelay = 0;
    uint16_t m_shaderRefreshDelay = 0;
    std::atomic<int64_t> m_refreshTimerStart;
    uint64_t m_previousFrameHash = 0;
    std::atomic<uint64_t> m_currentFrameHash{0};
    uint64_t m_lastDrawHash = 0;

    std::vector<FrameBufferPtr> m_temporaryFrameBuffers;
    std::array<DrawObjects, DrawOrderCount> m_objects;
    DrawObjects m_flushedObjects;
    DrawObjects m_committedList;
    DrawObjects m_renderingList;

    FrameBufferPtr m_frameBuffer;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;
    TextureAtlasPtr m_atlas;

    std::atomic<bool> m_hasFrame{false};
    SpinLock m_lock;
};
