#pragma once
// The five draw pools and the one way to record into them (g_drawPools). A
// producer thread selects a pool for one frame with preDraw; every recording call
// acts on the calling thread's current pool (none outside a frame, and then the
// call is refused). The main thread renders the pools once per pass, optionally
// through a full-screen shader.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/point.h"
#include "core/rect.h"
#include "core/size.h"
#include "graphics/drawpool.h"
#include "graphics/drawpooltype.h"
#include "graphics/framebuffer.h"
#include "graphics/matrix3.h"

class PainterShaderProgram;
class Texture;
struct AtlasRegion;

class DrawPoolManager
{
public:
    static constexpr uint16_t DefaultSpriteSize = 32;

    DrawPool* get(DrawPoolType type) const;
    void setPool(DrawPoolType type, std::unique_ptr<DrawPool> pool);
    // Teardown: the screen target and shader, then the five pools.
    void terminate();

    uint16_t getSpriteSize() const { return m_spriteSize; }
    void setSpriteSize(uint16_t size) { m_spriteSize = size; }

    // ---- Frame control (producer thread) ----

    // Records one frame of the pool: selects it for the calling thread, resets it,
    // runs draw then beforeRelease, prepares its frame buffer (when it has one) to
    // be drawn from src into dest with colorClear as clear colour, commits the frame
    // and selects no pool again.
    void preDraw(DrawPoolType type, const std::function<void()>& draw, const std::function<void()>& beforeRelease = {},
                 const Rect& dest = Rect(), const Rect& src = Rect(), const Color& colorClear = Color::alpha);
    // The calling thread's current pool; LAST on a thread that records no frame.
    DrawPoolType getCurrentType() const;
    // The calling thread's current pool, or null (logged once) outside a frame.
    DrawPool* getCurrentPool() const;
    // Makes the pool record and commit its next frame.
    void repaint(DrawPoolType type) const;
    // Run by every repaint after the pool is marked and counted, on the thread that
    // asked for it (the application wakes a logic thread resting on a still picture).
    // Null: none.
    using RepaintHook = void (*)();
    void setRepaintHook(RepaintHook hook) { m_repaintHook.store(hook, std::memory_order_release); }
    // Any thread: the repaints asked for so far.
    uint64_t getRepaintCount() const { return m_repaints.load(std::memory_order_seq_cst); }
    // Any thread: the frames committed so far, all pools together, that change what
    // a pool shows. Unchanged across a frame's recording: the frame showed nothing new.
    uint64_t getChangedFrameCount() const;

    // ---- A pool recorded around another one (creature information in the map pass) ----
    // Makes the pool the calling thread's current one when the thread is recording a
    // frame of it (its preDraw runs around the current one), and answers the pool that
    // was current, to be selected again afterwards; otherwise changes nothing.
    DrawPoolType selectOpenPool(DrawPoolType type) const;

    // ---- Geometry into the current pool ----

    void addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src,
                         const Color& color = Color::white) const;
    void addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Color& color = Color::white) const;
    void addTexturedPos(const std::shared_ptr<Texture>& texture, int x, int y) const;
    // A prepared buffer (texts, images): its triangles are appended as they are.
    void addTexturedCoordsBuffer(const std::shared_ptr<Texture>& texture, const CoordsBufferPtr& coords,
                                 const Color& color = Color::white) const;
    // A prepared buffer whose source rectangles were made for the texture's region
    // in the current pool's atlas (null: for the texture itself), drawn from exactly
    // that region whatever the main thread has moved since.
    void addTexturedCoordsBuffer(const std::shared_ptr<Texture>& texture, const AtlasRegion* region,
                                 const CoordsBufferPtr& coords, const Color& color = Color::white) const;
    void addCoordsBuffer(const CoordsBufferPtr& coords, const Color& color = Color::white) const;
    void addFilledRect(const Rect& dest, const Color& color = Color::white) const;
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white) const;
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t innerLineWidth = 1) const;
    void addAction(std::function<void()> action) const;
    // Leaves dest fully transparent in the current pool's target, whatever the frame
    // drew there before (DrawPool::addTransparentRect).
    void addTransparentRect(const Rect& dest) const;

    // ---- State of the current pool ----

    void setOpacity(float opacity, bool onlyOnce = false) const;
    float getOpacity() const;
    void setClipRect(const Rect& clipRect) const;
    Rect getClipRect() const;
    void setShaderProgram(const std::shared_ptr<PainterShaderProgram>& program, bool onlyOnce = false,
                          const std::function<void()>& uniformCallback = {}) const;
    void resetShaderProgram() const;
    void setCompositionMode(int mode, bool onlyOnce = false) const;
    void setDrawOrder(DrawOrder order) const;
    float getScaling() const;
    void setScaling(float scaling) const;

    void pushTransformMatrix() const;
    void popTransformMatrix() const;
    void translate(const Point& p) const;
    void translate(int x, int y) const { translate(Point(x, y)); }
    void rotate(const Point& center, float angle) const;
    void setScaleFactor(float factor) const;
    float getScaleFactor() const;

    void flush() const;
    void bindFrameBuffer(const Size& size, const Color& color = Color::white) const;
    void releaseFrameBuffer(const Rect& dest, uint8_t flipMode = FrameBuffer::FlipNone) const;

    // The texture's region in the calling thread's current pool's atlas, when it is
    // ready to draw from; null without a current pool, atlas, region or readiness.
    AtlasRegion* getAtlasRegion(const Texture& texture) const;

    // ---- Main thread ----

    // Once per pass while the window is visible: follows the viewport, renders each
    // enabled pool in type order, through the screen shader when one is set.
    // Answers the number of batches drawn.
    size_t draw();
    // After a pass drawn on the window, its picture read where asked and before it
    // is shown: the map's next frame, when it is already built, is filled now in the
    // other texture of its frame buffer (DrawPool::fillAhead), so that the driver
    // draws it while this picture is shown and the next pass need not wait for it.
    // False when nothing was filled.
    // With takeTogether, and when no producer is building a frame (setBuilding), the
    // other pools' frames of the same build are taken with it and held for the next
    // pass, which shows them as they are and takes no newer frame: the producer may
    // then build the frame after it while this one is shown, and that frame can be
    // filled ahead in turn (a frame more between the game and the screen).
    bool fillAhead(bool takeTogether = false);
    // Whether the pools hold the frames of one build taken ahead for the next pass:
    // none of them, the map's frame filled ahead among them, waits to be taken.
    bool holdsFramesAhead() const { return m_framesHeld.load(std::memory_order_seq_cst); }
    // Any thread: a producer records a frame of several pools (from before it looks
    // at the pools until the last of them is committed or discarded).
    void setBuilding(bool building) { m_building.store(building, std::memory_order_seq_cst); }
    bool isBuilding() const { return m_building.load(std::memory_order_seq_cst); }
    // Main thread, inside a pass: the pool's frame taken now, before its turn, so that
    // what a pool drawn earlier decides from its rendering list holds for the pass
    // (the map picture drawn with the light); its turn then renders that list. Null
    // without such a pool.
    DrawPool* takeFrameForPass(DrawPoolType type);
    // Whether the window's back buffer keeps the frame after a swap. Then a pass in
    // which only the map panel can have changed (the interface's buffer is the one
    // drawn last, it leaves a hole over the whole panel, and nothing else draws
    // outside the panel, now or in the pass before) clears and draws the panel's
    // rectangle only, and the rest stays as the last pass drew it.
    void setBackBufferKept(bool kept);
    bool isBackBufferKept() const { return m_backBufferKept; }
    // The next pass draws the whole window (it was exposed, or its picture is not
    // known to be the last pass's).
    void requestWholeFrame() { m_wholeFrameRequested = true; }
    // The passes that drew only the map panel.
    uint64_t getPanelPassCount() const { return m_panelPasses; }
    // The passes begun so far (draw): tells one pass from the next.
    uint64_t getPassCount() const { return m_passes; }
    // Whether a pass would draw anything new: a pool holds a frame not yet taken, the
    // viewport changed, or a screen shader (whose picture may change by itself) is
    // set. Otherwise the picture last drawn is still the right one. A frame committed
    // only because its pool's refresh delay passed (it hashes as the one before)
    // counts only with includeRefresh.
    bool hasNewFrame(bool includeRefresh) const;
    // A pass that draws nothing still takes the refresh-only frames, so that their
    // producers may record again; the picture they would draw is already there.
    void takeRefreshOnlyFrames() const;
    // Caches a new viewport size and builds its projection, with rows
    // (2/w, 0, 0), (0, -2/h, 0), (-1, 1, 1); false when the size is the cached one.
    bool updateViewport(const Size& size);
    const Size& getViewportSize() const { return m_size; }
    const Matrix3& getProjection() const { return m_projection; }

    const std::shared_ptr<PainterShaderProgram>& getScreenShaderProgram() const { return m_screenShader; }
    void setScreenShaderProgram(std::shared_ptr<PainterShaderProgram> program)
    {
        m_screenShader = std::move(program);
        m_wholeFrameRequested = true;
    }
    const FrameBufferPtr& getScreenFrameBuffer() const { return m_screenFrameBuffer; }
    void setScreenFrameBuffer(FrameBufferPtr frameBuffer) { m_screenFrameBuffer = std::move(frameBuffer); }

    // A texture destroyed or changing its smoothing leaves every atlas (pools
    // sharing one atlas find it at the first visit).
    void removeTextureFromAtlases(uint32_t textureId, bool smooth) const;

    // "map=<atlas>|disabled | fg=<atlas>|disabled" (scripts: g_atlas.getStats).
    std::string getStats() const;
    // The objects the five pools hold (DrawPool::getHeldObjectCount), any thread
    // (scripts: g_atlas.getObjectCount).
    size_t getObjectCount() const;

private:
    static constexpr size_t PoolCount = static_cast<size_t>(DrawPoolType::LAST);

    // What a pass finds about the map panel before it draws anything (it takes the
    // frames of the pools beneath the interface for that).
    struct PanelCheck
    {
        Rect panel;       // where the map picture goes
        Rect hole;        // what the interface's buffer leaves out
        bool alone = false; // nothing beneath the interface draws outside the panel
    };
    PanelCheck checkPanel();
    // Clears the window, or only area when it is valid (transparent black); with
    // alphaOnly its alpha alone.
    void clearWindow(const Rect& area, bool alphaOnly = false) const;

    std::array<std::unique_ptr<DrawPool>, PoolCount> m_pools;
    uint16_t m_spriteSize = DefaultSpriteSize;
    Size m_size;
    Matrix3 m_projection;
    FrameBufferPtr m_screenFrameBuffer;
    std::shared_ptr<PainterShaderProgram> m_screenShader;
    std::atomic<RepaintHook> m_repaintHook{nullptr};
    uint64_t m_passes = 0;
    bool m_backBufferKept = false;
    // The last pass drew on the window itself (no screen shader).
    bool m_lastPassOnWindow = false;
    bool m_wholeFrameRequested = true;
    // The last pass: what it found, and the interface's fills after it.
    PanelCheck m_lastPanel;
    uint64_t m_lastInterfaceFills = 0;
    uint64_t m_panelPasses = 0;
    // The pools whose frame this pass took before their turn (bits by type).
    uint32_t m_takenForPass = 0;
    // The frames taken ahead for the next pass (fillAhead), and a build under way.
    std::atomic<bool> m_framesHeld{false};
    std::atomic<bool> m_building{false};
    mutable std::atomic<uint64_t> m_repaints{0};
};

extern DrawPoolManager g_drawPools;
