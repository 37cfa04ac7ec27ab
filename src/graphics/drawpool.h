#pragma once
// One layer of the screen: a list of draws recorded by one producer thread (the
// logic thread or a task it joins) and rendered by the main thread. The committed
// list and the rendering list are a double buffer handed over under the pool's
// spin lock; a producer records nothing while a committed frame still waits.
// Recording side: the pool's producer only. Render side: the main thread only.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/color.h"
#include "core/rect.h"
#include "core/size.h"
#include "core/spinlock.h"
#include "graphics/coordsbuffer.h"
#include "graphics/drawmethod.h"
#include "graphics/drawpoolstate.h"
#include "graphics/drawpooltype.h"
#include "graphics/framebuffer.h"
#include "graphics/textureatlas.h"

// The ordered sub-lists of a pool: lower orders are drawn first.
enum class DrawOrder : uint8_t {
    FIRST = 0,
    SECOND = 1,
    THIRD = 2,
    FOURTH = 3,
    FIFTH = 4,
    LAST = 5, // the number of orders
};

class DrawPool
{
public:
    // One recorded entry: an action run on the main thread, or a batch of
    // triangles drawn with one state.
    // Binding or releasing a temporary frame buffer: an action of the pool itself,
    // kept in the object so that recording it allocates nothing.
    // Leaving a rectangle transparent (Clear): a step of the pool as well, so that
    // the render side knows where the target shows what is drawn beneath it.
    struct FrameBufferStep
    {
        enum Kind : uint8_t { None, Bind, Release, Clear };
        Kind kind = None;
        uint8_t index = 0;    // of the temporary frame buffer
        uint8_t flipMode = 0; // release
        Size size;            // bind
        Rect dest;            // release, clear
    };
    struct DrawObject
    {
        std::function<void()> action;
        // Kept alive with the action (released with the object): lets the action
        // reach its object by plain pointer, small enough for the callable to be
        // stored without an allocation.
        std::shared_ptr<const void> hold;
        CoordsBufferPtr coords;
        DrawPoolState state;
        // Allocation-free recording: a release draws its frame buffer with state
        // (the enclosing one); the sequence is the order in which the frame took
        // the coords buffer, which goes back to the same place of a later frame.
        FrameBufferStep frameBufferStep;
        uint32_t sequence = 0;
        // The action draws nothing (it prepares the pool's frame buffer).
        bool actionDrawsNothing = false;
        // Where the action draws on the target, when its author says; invalid: it
        // may draw anywhere.
        Rect actionReach;

        bool isAction() const { return action || frameBufferStep.kind != FrameBufferStep::None; }
    };
    using DrawObjects = std::vector<DrawObject>;

    static constexpr size_t DrawOrderCount = static_cast<size_t>(DrawOrder::LAST);
    static constexpr size_t StateCount = 10;
    // A repaint request marks the current frame hash with this value.
    static constexpr uint64_t RepaintRequested = 1;
    // Once flags: state values overridden for the next draw only.
    enum OnceFlag : uint32_t {
        OnceOpacity = 1,
        OnceClipRect = 2,
        OnceShaderProgram = 4,
        OnceCompositionMode = 8,
        OnceBlendEquation = 0x10,
    };

    explicit DrawPool(DrawPoolType type);
    ~DrawPool();

    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled.load(std::memory_order_acquire); }
    void setEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_release); }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    void setRefreshDelay(uint16_t millis) { m_refreshDelay = millis; }
    uint16_t getShaderRefreshDelay() const { return m_shaderRefreshDelay; }
    void setShaderRefreshDelay(uint16_t millis) { m_shaderRefreshDelay = millis; }
    // A pool without a frame buffer may hash its frames as well: a frame that hashes
    // like the one before (and used no animated shader, and no repaint was asked for)
    // is then committed as a refresh only, which the main loop need not draw, since
    // the pool's last list shows the same. Draws: what it draws enters the hash, and
    // an action makes the frame count as changed; DrawsAndActions: whoever adds an
    // action also puts what it shows into the frame hash (the light view).
    enum class FrameHashing : uint8_t { Off, Draws, DrawsAndActions };
    FrameHashing getFrameHashing() const { return m_frameHashing; }
    void setFrameHashing(FrameHashing hashing) { m_frameHashing = hashing; }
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

    // ---- Producer side ----

    // Records one draw: the method's geometry, or the whole coords buffer when one
    // is given. Joins the batch of an equal state where it may.
    void add(const Color& color, const TexturePtr& texture, const DrawMethod& method,
             const CoordsBufferPtr& coords = nullptr);
    // Records a coords buffer whose source rectangles were made for the texture's
    // region in this pool's atlas (null: for the texture itself). It is drawn from
    // exactly that, even when the main thread has moved the texture into or out of
    // the atlas since the caller looked.
    void addForRegion(const Color& color, const TexturePtr& texture, const AtlasRegion* region,
                      const CoordsBufferPtr& coords);
    // Puts back every value overridden for one draw.
    void restoreOnceState();
    // Appends an action: to draw order 2 in the map pool, to draw order 0 elsewhere.
    void addAction(std::function<void()> action);
    // The same, keeping hold alive as long as the action may run.
    void addAction(std::function<void()> action, std::shared_ptr<const void> hold);
    // The same, for an action that draws only inside reach (target pixels).
    void addAction(std::function<void()> action, std::shared_ptr<const void> hold, const Rect& reach);
    // Draws into a temporary frame buffer of the size until the matching release,
    // which draws its content into dest of the enclosing target. False (and nothing
    // recorded) when the nesting limit is reached or nothing is bound.
    bool bindFrameBuffer(const Size& size, const Color& color = Color::white);
    // Makes dest (under the current transform and clip) fully transparent in the
    // target, whatever the frame drew there before: blending off, a transparent
    // rectangle, blending on. Over a frame buffer pool it is where the pools drawn
    // beneath show through (the map widget's hole in the interface).
    void addTransparentRect(const Rect& dest);
    bool releaseFrameBuffer(const Rect& dest, uint8_t flipMode = FrameBuffer::FlipNone);
    void translate(float x, float y);
    // The transform stack; false when a pop finds it empty.
    void pushTransformMatrix();
    bool popTransformMatrix();
    // Everything recorded so far is drawn before whatever is recorded after.
    void flush();

    // Frame hash: false when hash equals the last draw hash.
    bool putFrameHash(uint64_t hash);
    // Starts a new frame hash (the previous one is kept unless a repaint is pending).
    void resetFrameHash();
    bool isFrameChanged() const;
    // Ends the frame: an unchanged frame of a frame-buffer pool is discarded until
    // its refresh delay has passed; otherwise the recorded lists become the
    // committed frame.
    void commitFrame();
    // Drops what the frame recorded so far.
    void discardFrame();
    // Whether the producer should record a new frame now.
    bool canRepaint() const;
    // Makes the next frame commit: any thread that changes what the pool shows.
    void repaint();
    // The frame start of the manager: batch map, frame hash and state back to the
    // beginning of a frame.
    void startFrame();
    // Records the action that prepares the pool's frame buffer to be drawn with
    // these rectangles (the clear colour takes effect at the next bind).
    void addPrepareFrameBuffer(const Rect& dest, const Rect& src, const Color& colorClear);

    DrawPoolState& getCurrentState() { return m_states[m_currentStateIndex]; }
    const DrawPoolState& getCurrentState() const { return m_states[m_currentStateIndex]; }
    uint8_t getCurrentStateIndex() const { return m_currentStateIndex; }
    DrawOrder getDrawOrder() const { return m_currentDrawOrder; }
    void setDrawOrder(DrawOrder order);
    // Saves the value for restoreOnceState unless the flag is already set.
    void saveOnce(OnceFlag flag);
    float getScaling() const { return m_scaling; }
    void setScaling(float scaling) { m_scaling = scaling; }
    float getScaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(float factor) { m_scaleFactor = factor; }
    int8_t getTemporaryFrameBufferIndex() const { return m_temporaryFrameBufferIndex; }

    // What the producer has recorded in the frame so far (tests, tools).
    const DrawObjects& getObjects(DrawOrder order) const { return m_objects[static_cast<size_t>(order)]; }
    const DrawObjects& getFlushedObjects() const { return m_flushedObjects; }
    size_t getFreeCoordsCount() const { return m_freeCoords.size(); }
    // Any thread: the objects of the last committed frame plus the coords buffers the
    // pool kept for reuse then.
    size_t getHeldObjectCount() const { return m_heldObjects.load(std::memory_order_relaxed); }

    // ---- Main thread ----

    bool hasFrame() const { return m_hasFrame.load(std::memory_order_acquire); }
    // The waiting frame hashes like the one before and no repaint was asked for: it
    // was committed only because the refresh delay passed, and shows the same picture.
    bool hasRefreshOnlyFrame() const { return hasFrame() && m_committedRefreshOnly.load(std::memory_order_acquire); }
    // Any thread: the frames committed so far that change what the pool shows (every
    // commit but a refresh only). A producer that compares it across its frame tells
    // whether the frame showed anything new.
    uint64_t getChangedFrameCount() const { return m_changedFrames.load(std::memory_order_acquire); }
    // Takes the committed frame as the rendering list; false when none waited.
    bool takeFrame();
    const DrawObjects& getRenderingList() const { return m_renderingList; }
    // The pool's step of the render pass: a new frame (or, without a frame buffer,
    // the last one again) is rendered, then the frame buffer is drawn to the screen.
    // Answers the number of batches drawn.
    // With straightAllowed (nothing is drawn under the pool in this pass, the target
    // is the cleared window), a frame-buffer pool whose buffer would be drawn pixel
    // for pixel over the whole target renders its list straight to the target
    // instead: the same picture without filling the buffer and blending it over.
    // The buffer is filled again when a later pass needs it.
    // With take false the list taken before in the pass is rendered (the map's light
    // looked at it before the pool's turn), even when a newer frame waits.
    size_t render(bool straightAllowed = false, bool take = true);
    // The render step in its two halves, render being fill then show. fill takes the
    // frame and, for a frame-buffer pool drawn through its buffer, fills the buffer
    // when it must (drawing on the buffer only); show then draws on the target: the
    // buffer, or the list itself (a pool without a buffer, or one drawn straight).
    // Between the two the target may still be prepared (cleared) for the pool.
    size_t fill(bool straightAllowed = false, bool take = true);
    // A clear of the target handed to show: done just before the pool first draws on
    // the target, or, when the pool's frame buffer is drawn without blending and with
    // the built-in program (no fragment left out) over the whole area, left to the
    // channels the buffer's quad does not write (alpha when alpha writing is off),
    // after it: the same pixels. (A clear before the quad would be drawn by the
    // software rasteriser as a pass of its own, waited for as the buffer's picture
    // is sampled.)
    struct TargetClear
    {
        void (*clear)(const void* owner, const Rect& area, bool alphaOnly) = nullptr;
        const void* owner = nullptr;
        Rect area; // invalid: the whole target
        bool pending = false;
        void run(bool alphaOnly = false)
        {
            if (pending) {
                pending = false;
                clear(owner, area, alphaOnly);
            }
        }
    };
    size_t show(TargetClear* clear = nullptr);
    // After a pass is drawn and before it is shown: a new frame waiting for a pool
    // drawn through a frame buffer that is cleared when bound is taken and filled in
    // the buffer's other texture (FrameBuffer::swapTextures), while the pass's
    // picture still reads the first. The next render step shows it without filling
    // it again. False when nothing was filled.
    bool fillAhead();
    // Any thread: a frame was filled ahead and its render step has not shown it yet
    // (it counts as a frame the main thread has still to take).
    bool hasFrameFilledAhead() const { return m_filledAhead.load(std::memory_order_acquire); }
    // Main thread: read is given the frame buffer holding the picture last shown (a
    // frame filled ahead waits in the other texture meanwhile). Nothing without a
    // frame buffer.
    void readShownPicture(const std::function<void(FrameBuffer&)>& read);
    // Whether the pool's last render step drew anything (its list is not empty).
    bool isShowing() const { return !m_renderingList.empty(); }
    // Whether the last render step drew the list straight to the target.
    bool renderedStraight() const { return m_renderedStraight; }
    // The part of the frame buffer that the rendering list leaves transparent (a
    // transparent rectangle nothing after it draws on), in the buffer's pixels;
    // invalid when there is none. Drawing the buffer skips it: it changes nothing.
    const Rect& getTransparentRect() const { return m_transparentRect; }
    // Where the rendering list's frame buffer is drawn on the target; invalid
    // without a frame buffer or a prepared frame.
    Rect getScreenRect() const;
    // Whether everything the rendering list puts on the target lies inside area: a
    // frame buffer pool's buffer, or each batch and each action with a reach of a
    // pool without one. False when that cannot be told.
    bool drawsOnlyWithin(const Rect& area) const;
    // The target pixels that drawing the frame buffer leaves out (its transparent
    // rectangle at its place there); invalid when it leaves none out.
    Rect getScreenHole() const;
    // The frame buffer holds the rendering list's picture: drawing the pool would
    // not fill it again.
    bool holdsPicture() const;
    // Drawing the pool would fill its frame buffer again: it lost its picture, or a
    // frame taken since shows something new.
    bool needsFill() const
    {
        return m_frameBuffer && (!holdsPicture() || (m_listNotRendered && !m_renderingRefreshOnly));
    }
    // The times the rendering list was drawn, into the frame buffer or straight.
    uint64_t getFillCount() const { return m_fills; }
    // The temporary frame buffer of the index, made on first use.
    FrameBufferPtr getTemporaryFrameBuffer(uint8_t index);
    // The foreground pool's frame buffer follows the window (scaled size).
    void resize(const Size& size);

private:
    void record(const Color& color, const TexturePtr& texture, const AtlasRegion* region,
                const DrawMethod& drawMethod, const CoordsBufferPtr& coords);
    struct PreparedFrameBuffer
    {
        Rect dest;
        Rect src;
        Color color;
    };
    // Frames alive at once: one recorded, one committed, one rendered.
    static constexpr size_t PreparedSlots = 4;

    uint16_t getCommitDelay() const;
    uint64_t computeStateHash(const Color& color, const Texture* texture) const;
    CoordsBufferPtr getCoordsBuffer();
    // Empties the list, keeping the buffers that nobody else holds for reuse.
    void releaseObjects(DrawObjects& objects);
    // Appends source to target, joining the batches of one state at the junction.
    void appendObjects(DrawObjects& target, DrawObjects& source);
    size_t renderObjects();

    const DrawPoolType m_type;
    std::atomic<bool> m_enabled{true};
    bool m_batching = false;
    FrameHashing m_frameHashing = FrameHashing::Off;
    // The frame holds something its hash cannot tell (an action in a Draws pool).
    bool m_frameUnhashed = false;
    int8_t m_temporaryFrameBufferIndex = -1;
    uint16_t m_refreshDelay = 0;
    uint16_t m_shaderRefreshDelay = 0;
    uint32_t m_onceFlags = 0;
    uint64_t m_temporaryFrameBufferCounter = 0;

    // Saved once values.
    float m_savedOpacity = 1.0f;
    uint32_t m_savedBlendEquation = DrawPoolState::DefaultBlendEquation;
    int m_savedCompositionMode = 0;
    Rect m_savedClipRect;
    PainterShaderProgram* m_savedShaderProgram = nullptr;
    std::function<void()> m_savedUniformCallback;

    std::array<DrawPoolState, StateCount> m_states;
    uint8_t m_currentStateIndex = 0;
    DrawOrder m_currentDrawOrder = DrawOrder::FIRST;
    std::atomic<int64_t> m_refreshTimerStart;
    uint64_t m_previousFrameHash = 0;
    std::atomic<uint64_t> m_currentFrameHash{0};
    uint64_t m_lastDrawHash = 0;
    std::vector<Matrix3> m_transformStack;

    std::vector<FrameBufferPtr> m_temporaryFrameBuffers;
    std::array<DrawObjects, DrawOrderCount> m_objects;
    DrawObjects m_flushedObjects;
    DrawObjects m_committedList;
    DrawObjects m_renderingList;
    std::vector<CoordsBufferPtr> m_freeCoords;
    absl::flat_hash_map<uint64_t, CoordsBuffer*> m_batchMap;

    float m_scaling = 1.0f;
    float m_scaleFactor = 1.0f;

    FrameBufferPtr m_frameBuffer;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;
    TextureAtlasPtr m_atlas;

    std::array<PreparedFrameBuffer, PreparedSlots> m_prepared;
    uint8_t m_preparedSlot = 0;

    std::atomic<bool> m_hasFrame{false};
    std::atomic<bool> m_filledAhead{false};
    std::atomic<bool> m_committedRefreshOnly{false};
    std::atomic<uint64_t> m_changedFrames{0};
    // A repaint was pending when the frame being recorded started.
    bool m_repaintAtFrameStart = false;
    SpinLock m_lock;
    std::atomic<size_t> m_heldObjects{0};

    // Allocation-free recording: buffers recycled in frame order, frame buffer steps.
    // Keeps one buffer for reuse (when nobody else holds it) until freeRecycled.
    void recycle(uint32_t sequence, CoordsBufferPtr& coords);
    // Puts the kept buffers on the free list so that the next frame takes them in
    // the order their own frame took them.
    void freeRecycled();
    void runFrameBufferStep(const DrawObject& object);
    // Main thread: the rendering list's frame buffer would be drawn 1:1 over the
    // whole viewport, over nothing, exactly as the list draws itself.
    bool drawsFrameBufferOneToOne() const;
    // Main thread, for a new rendering list: finds its transparent rectangle.
    void findTransparentRect();
    // The slot of m_prepared that the frame being recorded, the committed frame and
    // the rendering frame prepared their frame buffer with (-1: none).
    int8_t m_recordedSlot = -1;
    int8_t m_committedSlot = -1;
    int8_t m_renderingSlot = -1;
    // The frame buffer does not hold the rendering list: it was drawn straight.
    bool m_frameBufferBehind = false;
    // The rendering list was committed as a refresh only.
    bool m_renderingRefreshOnly = false;
    // The colour texture the buffer's picture was last drawn into (its serial).
    uint64_t m_filledTexture = 0;
    bool m_renderedStraight = false;
    // The last fill left the list to be drawn on the target by show (no buffer).
    bool m_listOnTarget = false;
    // A frame was taken that no render step has drawn yet.
    bool m_listNotRendered = false;
    uint64_t m_fills = 0;
    Rect m_transparentRect;
    CoordsBuffer m_clearCoords; // main thread: the rectangle of a Clear step
    uint32_t m_coordsSequence = 0;
    std::vector<std::pair<uint32_t, CoordsBufferPtr>> m_recycled;
    std::vector<CoordsBufferPtr> m_recycleOrder;
    // The list the main thread handed back, emptied after the commit.
    DrawObjects m_retiredList;
};
