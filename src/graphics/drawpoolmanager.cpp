/*
 * Passes recording calls on to the draw pool selected on the calling thread, and on the main
 * thread puts the pools' frames together on the window. A producer enters through preDraw, which
 * selects a pool, runs the callback whose add and set calls land in that pool, and commits the
 * result; outside such a call the recording methods reach no pool. The draw method then walks the
 * pools in the order of their types and lets each one fill its buffer and show it. Between passes
 * the manager remembers which frames were taken ahead and what the last pass left on the window,
 * so that a pass can be limited to the map panel when nothing else changed.
 */
#include "graphics/drawpoolmanager.h"

#include <atomic>
#include <cmath>

#include "graphics/glapi.h"

#include "core/logger.h"
#include "graphics/atlasregion.h"
#include "graphics/graphics.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/texture.h"
#include "graphics/textureatlas.h"

DrawPoolManager g_drawPools;

namespace {
// LAST stands for no selection. Each thread has its own copy, so two threads can record different
// pools at the same time without disturbing each other's selection.
thread_local DrawPoolType t_currentType = DrawPoolType::LAST;
// One bit per pool whose frame the thread is recording (its preDraw is running).
thread_local uint32_t t_openPools = 0;
std::atomic<bool> s_refusalLogged{false};

// Type value 3 gives 1 << 3 = 8. Shifting a 32-bit value by 32 or more is undefined in C++, so
// such a type gets 0, a bit that never tests as set.
uint32_t poolBit(DrawPoolType type)
{
    const auto index = static_cast<uint32_t>(type);
    return index < 32 ? 1u << index : 0u;
}

// The thread's type is back to what it was (none outside another pool's frame)
// however the frame ends.
struct CurrentTypeScope
{
    // The old selection is read in the initialiser list, before the body overwrites it. That lets
    // one pool's preDraw run inside another's callback and hand the selection back afterwards.
    explicit CurrentTypeScope(DrawPoolType type) : previous(t_currentType), bit(poolBit(type))
    {
        t_currentType = type;
        t_openPools |= bit;
    }
    ~CurrentTypeScope()
    {
        t_openPools &= ~bit;
        t_currentType = previous;
    }
    CurrentTypeScope(const CurrentTypeScope&) = delete;
    CurrentTypeScope& operator=(const CurrentTypeScope&) = delete;
    DrawPoolType previous;
    uint32_t bit;
};
} // namespace

// Null both for a type outside the array and for a slot that holds no pool, so callers need a
// single null test for the two cases.
DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    const auto index = static_cast<size_t>(type);
    return index < PoolCount ? m_pools[index].get() : nullptr;
}

// The manager owns the pool from here on. A pool already in the slot is destroyed by the
// assignment, and with a type out of range the new pool is destroyed on return.
void DrawPoolManager::setPool(DrawPoolType type, std::unique_ptr<DrawPool> pool)
{
    const auto index = static_cast<size_t>(type);
    if (index < PoolCount)
        m_pools[index] = std::move(pool);
}

void DrawPoolManager::terminate()
{
    // Together with the emptied panel check this makes the next pass a whole one, since nothing
    // remembered about the window holds any more.
    m_wholeFrameRequested = true;
    m_lastPanel = PanelCheck();
    m_screenFrameBuffer.reset();
    m_screenShader.reset();
    for (auto& pool : m_pools)
        pool.reset();
    // With the size forgotten, the next updateViewport that gets a real size sees a change and
    // sets the projection again.
    m_size = Size();
}

// ---- Frame control ----

void DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& draw,
                              const std::function<void()>& beforeRelease, const Rect& dest, const Rect& src,
                              const Color& colorClear)
{
    DrawPool* pool = get(type);
    if (!pool) {
        g_logger.error("No draw pool of type {} to draw into", static_cast<int>(type));
        return;
    }
    // Must stand before the callbacks run: their drawing calls find this pool through the thread's
    // selection. The scope lasts until the function returns, so the prepare step and the commit
    // happen inside it as well.
    const CurrentTypeScope scope(type);
    pool->startFrame();
    try {
        if (draw)
            draw();
        // Runs while the pool is still selected, so whatever it records belongs to the same frame,
        // after the output of draw.
        if (beforeRelease)
            beforeRelease();
    } catch (...) {
        // A frame that failed half-way is not shown, nor left for the next one.
        pool->discardFrame();
        throw;
    }
    // Has to come before the commit, because the prepare action is itself part of the recorded
    // frame.
    if (pool->getFrameBuffer())
        pool->addPrepareFrameBuffer(dest, src, colorClear);
    pool->commitFrame();
}

DrawPoolType DrawPoolManager::getCurrentType() const { return t_currentType; }

// Switches only to a pool whose preDraw is running on this thread; for any other type the
// selection stays. The earlier selection is returned either way, so the result does not tell
// whether the switch took place.
DrawPoolType DrawPoolManager::selectOpenPool(DrawPoolType type) const
{
    const DrawPoolType previous = t_currentType;
    if ((t_openPools & poolBit(type)) != 0)
        t_currentType = type;
    return previous;
}

// The exchange returns the flag's old value, so of several threads that get here at once just one
// logs the message. Later misuses return null silently, and callers drop the draw.
DrawPool* DrawPoolManager::getCurrentPool() const
{
    if (DrawPool* pool = get(t_currentType))
        return pool;
    // Drawing outside a frame reaches no pool; said once, the caller is wrong every time.
    if (!s_refusalLogged.exchange(true))
        g_logger.error("Drawing outside a frame: no draw pool is selected on this thread");
    return nullptr;
}

void DrawPoolManager::repaint(DrawPoolType type) const
{
    if (DrawPool* pool = get(type))
        pool->repaint();
    // Counted after the pool is marked and before the hook runs, so a hook that looks at either
    // finds this request already there. A type without a pool is counted too.
    m_repaints.fetch_add(1, std::memory_order_seq_cst);
    // The pointer is loaded once into a local, so the test and the call use the same hook even if
    // another thread replaces it in between.
    if (const RepaintHook hook = m_repaintHook.load(std::memory_order_acquire))
        hook();
}

// The counters are read one after another, so while producers commit, the sum is not a snapshot of
// a single moment. Disabled pools are counted as well.
uint64_t DrawPoolManager::getChangedFrameCount() const
{
    uint64_t count = 0;
    for (const auto& pool : m_pools)
        if (pool)
            count += pool->getChangedFrameCount();
    return count;
}

// ---- Geometry ----

void DrawPoolManager::addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture, const Rect& src,
                                      const Color& color) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid() || !src.isValid() || !texture) {
        // A refused draw still uses up the values set for one draw. Without this, an opacity meant
        // for this rectangle would apply to the next, unrelated draw.
        pool->restoreOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::Rectangle;
    method.dest = dest;
    method.src = src;
    pool->add(color, texture, method);
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const std::shared_ptr<Texture>& texture,
                                      const Color& color) const
{
    // A missing texture is passed on with an empty source rather than handled here: the overload
    // refuses it and puts the once state back.
    const Rect src = texture ? Rect(0, 0, texture->getWidth(), texture->getHeight()) : Rect();
    addTexturedRect(dest, texture, src, color);
}

void DrawPoolManager::addTexturedPos(const std::shared_ptr<Texture>& texture, int x, int y) const
{
    // Tested here because the size is read from the texture below; the once state must end on this
    // path too.
    if (!texture) {
        if (DrawPool* pool = getCurrentPool())
            pool->restoreOnceState();
        return;
    }
    const Size size = texture->getSize();
    addTexturedRect(Rect(x, y, size.width(), size.height()), texture, Rect(0, 0, size.width(), size.height()));
}

void DrawPoolManager::addTexturedCoordsBuffer(const std::shared_ptr<Texture>& texture, const CoordsBufferPtr& coords,
                                              const Color& color) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!coords) {
        pool->restoreOnceState();
        return;
    }
    // The default method is only a placeholder: when a coords buffer is given, the pool takes the
    // geometry from it. The texture may be null, as addCoordsBuffer passes it, for plain coloured
    // geometry.
    pool->add(color, texture, DrawMethod(), coords);
}

void DrawPoolManager::addTexturedCoordsBuffer(const std::shared_ptr<Texture>& texture, const AtlasRegion* region,
                                              const CoordsBufferPtr& coords, const Color& color) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->addForRegion(color, texture, region, coords);
}

void DrawPoolManager::addCoordsBuffer(const CoordsBufferPtr& coords, const Color& color) const
{
    addTexturedCoordsBuffer(nullptr, coords, color);
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid()) {
        pool->restoreOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::Rectangle;
    method.dest = dest;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // Two equal corners leave no area to fill. Three different corners on one line, such as (0,0),
    // (5,5) and (10,10), pass this test and are recorded.
    if (a == b || a == c || b == c) {
        pool->restoreOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::Triangle;
    method.a = a;
    method.b = b;
    method.c = c;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t innerLineWidth) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (!dest.isValid() || innerLineWidth == 0) {
        pool->restoreOnceState();
        return;
    }
    DrawMethod method;
    method.type = DrawMethod::BoundingRectangle;
    method.dest = dest;
    method.innerLineWidth = innerLineWidth;
    pool->add(color, nullptr, method);
}

void DrawPoolManager::addAction(std::function<void()> action) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->addAction(std::move(action));
}

void DrawPoolManager::addTransparentRect(const Rect& dest) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->addTransparentRect(dest);
}

// ---- State ----

void DrawPoolManager::setOpacity(float opacity, bool onlyOnce) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // Must come before the assignment, as it saves the value being replaced. A second once call
    // before the draw keeps the first saved value: from 1.0, once 0.5 and then once 0.3 draws with
    // 0.3 and returns to 1.0.
    if (onlyOnce)
        pool->saveOnce(DrawPool::OnceOpacity);
    pool->getCurrentState().opacity = opacity;
}

float DrawPoolManager::getOpacity() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getCurrentState().opacity : 1.0f;
}

void DrawPoolManager::setClipRect(const Rect& clipRect) const
{
    // There is no once variant for the clip here: it is written straight into the current state
    // and goes on applying to later draws.
    if (DrawPool* pool = getCurrentPool())
        pool->getCurrentState().clipRect = clipRect;
}

Rect DrawPoolManager::getClipRect() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getCurrentState().clipRect : Rect();
}

void DrawPoolManager::setShaderProgram(const std::shared_ptr<PainterShaderProgram>& program, bool onlyOnce,
                                       const std::function<void()>& uniformCallback) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    DrawPoolState& state = pool->getCurrentState();
    const PainterShaderProgram* replaceColor =
        g_renderContext ? g_renderContext->getDrawReplaceColorProgram().get() : nullptr;
    // A replace-colour draw (a silhouette) keeps its program.
    if (replaceColor && state.shaderProgram == replaceColor)
        return;
    // Placed after the silhouette test, so a call that is ignored saves nothing and leaves no once
    // flag behind.
    if (onlyOnce)
        pool->saveOnce(DrawPool::OnceShaderProgram);
    if (program) {
        // The state keeps a plain pointer, not a share in the program, so its owner must keep it
        // alive until the main thread has rendered the frames that use it.
        state.shaderProgram = program.get();
        state.uniformCallback = uniformCallback;
        // Any program but the replace-colour one sets the pool's shader refresh delay to 50
        // milliseconds, that is 20 times a second; a silhouette draw leaves the delay as it was.
        if (program.get() != replaceColor)
            pool->setShaderRefreshDelay(50);
    } else {
        // The callback goes with the program, since it sets uniforms meant for that program and
        // must not run for another one.
        state.shaderProgram = nullptr;
        state.uniformCallback = nullptr;
    }
}

void DrawPoolManager::resetShaderProgram() const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // Unlike setShaderProgram with a null program, this has no test for the replace-colour
    // program, so it is the way to end silhouette drawing.
    DrawPoolState& state = pool->getCurrentState();
    state.shaderProgram = nullptr;
    state.uniformCallback = nullptr;
}

void DrawPoolManager::setCompositionMode(int mode, bool onlyOnce) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    if (onlyOnce)
        pool->saveOnce(DrawPool::OnceCompositionMode);
    pool->getCurrentState().compositionMode = mode;
}

void DrawPoolManager::setDrawOrder(DrawOrder order) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->setDrawOrder(order);
}

float DrawPoolManager::getScaling() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getScaling() : 1.0f;
}

void DrawPoolManager::setScaling(float scaling) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->setScaling(scaling);
}

void DrawPoolManager::pushTransformMatrix() const
{
    if (DrawPool* pool = getCurrentPool())
        pool->pushTransformMatrix();
}

void DrawPoolManager::popTransformMatrix() const
{
    if (DrawPool* pool = getCurrentPool())
        pool->popTransformMatrix();
}

void DrawPoolManager::translate(const Point& p) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->translate(static_cast<float>(p.x), static_cast<float>(p.y));
}

void DrawPoolManager::rotate(const Point& center, float angle) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    // Moves the centre to the origin, turns, and moves back, so the centre stays where it was:
    // with (16,16) the shifts are -16 and then +16 on both axes. The steps cannot be swapped. The
    // result stays in the current transform, so callers wanting it for a few draws push and pop
    // the matrix around them.
    pool->translate(static_cast<float>(-center.x), static_cast<float>(-center.y));
    // The angle is in radians, as the standard functions expect.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    DrawPoolState& state = pool->getCurrentState();
    state.transform = Matrix3::multiply(state.transform, Matrix3({c, s, 0, -s, c, 0, 0, 0, 1}));
    pool->translate(static_cast<float>(center.x), static_cast<float>(center.y));
}

void DrawPoolManager::setScaleFactor(float factor) const
{
    DrawPool* pool = getCurrentPool();
    if (!pool)
        return;
    const float current = pool->getScaleFactor();
    // NaN compares unequal to everything, itself included, so the equality test alone would let it
    // through into the transform. An unchanged factor returns early and so leaves translations and
    // rotations in place.
    if (factor == current || std::isnan(factor) || std::isnan(current))
        return;
    pool->setScaleFactor(factor);
    // Starts from the identity instead of the present transform, so factors do not pile up: going
    // from 2 to 3 scales by 3, not 6. Any translation or rotation made before is dropped, so set
    // the factor first.
    pool->getCurrentState().transform =
        Matrix3::multiply(Matrix3::identity(), Matrix3({factor, 0, 0, 0, factor, 0, 0, 0, 1}));
}

float DrawPoolManager::getScaleFactor() const
{
    const DrawPool* pool = getCurrentPool();
    return pool ? pool->getScaleFactor() : 1.0f;
}

void DrawPoolManager::flush() const
{
    if (DrawPool* pool = getCurrentPool())
        pool->flush();
}

void DrawPoolManager::bindFrameBuffer(const Size& size, const Color& color) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->bindFrameBuffer(size, color);
}

void DrawPoolManager::releaseFrameBuffer(const Rect& dest, uint8_t flipMode) const
{
    if (DrawPool* pool = getCurrentPool())
        pool->releaseFrameBuffer(dest, flipMode);
}

AtlasRegion* DrawPoolManager::getAtlasRegion(const Texture& texture) const
{
    // No current pool is an ordinary answer here, not a misuse.
    const DrawPool* pool = get(t_currentType);
    if (!pool || !pool->getAtlas())
        return nullptr;
    // A texture is looked up by the index of the current pool's atlas, so the answer can differ
    // from pool to pool.
    AtlasRegion* region = texture.getAtlasRegion(pool->getAtlas()->getIndex());
    // A region that is not ready counts as none; the caller then has to draw from the texture
    // itself.
    return region && region->isReady() ? region : nullptr;
}

// ---- Main thread ----

bool DrawPoolManager::updateViewport(const Size& size)
{
    // True is returned only for a real change, which draw uses to rule out a panel-only pass.
    if (size == m_size)
        return false;
    m_size = size;
    m_projection = Matrix3::orthographic(size);
    if (g_renderContext)
        g_renderContext->setResolution(size, m_projection);
    return true;
}

bool DrawPoolManager::hasNewFrame(bool includeRefresh) const
{
    // With a screen shader set, every call answers true, so the picture keeps being redrawn
    // without new frames. A changed window size and frames held by fillAhead also call for a pass,
    // whatever the pools say.
    if (m_screenShader || g_graphics.getViewportSize() != m_size || m_framesHeld.load(std::memory_order_relaxed))
        return true;
    for (const auto& pool : m_pools) {
        // A frame filled ahead has already been taken, so hasFrame may be false for it; it needs
        // its own test or it would wait unseen.
        if (pool && pool->isEnabled() &&
            ((pool->hasFrame() && (includeRefresh || !pool->hasRefreshOnlyFrame())) || pool->hasFrameFilledAhead()))
            return true;
    }
    return false;
}

// A producer records nothing while a committed frame waits, so taking these frames without a pass
// lets it go on. The window already shows the same picture.
void DrawPoolManager::takeRefreshOnlyFrames() const
{
    for (const auto& pool : m_pools) {
        if (pool && pool->isEnabled() && pool->hasRefreshOnlyFrame())
            pool->takeFrame();
    }
}

DrawPool* DrawPoolManager::takeFrameForPass(DrawPoolType type)
{
    DrawPool* pool = get(type);
    if (!pool)
        return nullptr;
    const uint32_t bit = poolBit(type);
    // A producer may commit again right after the first take. The bit stops a second take in the
    // same pass, so the frame that checkPanel examined is the one that gets drawn.
    if ((m_takenForPass & bit) == 0) {
        pool->takeFrame();
        m_takenForPass |= bit;
    }
    return pool;
}

void DrawPoolManager::setBackBufferKept(bool kept)
{
    m_backBufferKept = kept;
    // Whatever was known about the buffer's content ends with the change of setting, so the next
    // pass draws everything.
    m_wholeFrameRequested = true;
}

// Finds out whether the map panel can be redrawn by itself. This is more than a query: it takes
// the frames of the pools it looks at, and draw must then render those without taking newer ones.
DrawPoolManager::PanelCheck DrawPoolManager::checkPanel()
{
    PanelCheck check;
    DrawPool* interface = get(DrawPoolType::FOREGROUND);
    DrawPool* map = get(DrawPoolType::MAP);
    if (!interface || !interface->isEnabled() || !map || !map->isEnabled())
        return check;
    // The frames this pass draws (a pool drawn after its frame was taken before its
    // turn draws it as new).
    takeFrameForPass(DrawPoolType::FOREGROUND);
    takeFrameForPass(DrawPoolType::MAP);
    if (!map->isShowing())
        return check;
    check.panel = map->getScreenRect();
    bool alone = map->drawsOnlyWithin(check.panel);
    for (const DrawPoolType type :
         {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP}) {
        DrawPool* pool = get(type);
        if (!pool || !pool->isEnabled())
            continue;
        takeFrameForPass(type);
        alone = alone && pool->drawsOnlyWithin(check.panel);
    }
    check.hole = interface->getScreenHole();
    // The interface's hole has to cover the panel completely. Then the interface puts no pixel on
    // the panel, and redrawing the panel without it loses nothing.
    check.alone = alone && check.hole.isValid() && check.hole.contains(check.panel);
    return check;
}

void DrawPoolManager::clearWindow(const Rect& area, bool alphaOnly) const
{
    // Transparent black, as a cleared frame buffer starts. The render context's clip
    // and colour mask stay as it set them.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    if (area.isValid()) {
        glEnable(GL_SCISSOR_TEST);
        // OpenGL counts scissor rows from the bottom of the window, and bottom() is the last row
        // inside the area. In a window 600 high, an area covering rows 100 to 299 starts at 600 -
        // 299 - 1 = 300.
        glScissor(area.left(), m_size.height() - area.bottom() - 1, area.width(), area.height());
    } else if (scissor) {
        // glClear obeys the scissor box, so an active clip would leave the rest of the window
        // uncleared.
        glDisable(GL_SCISSOR_TEST);
    }
    const GLboolean colour = alphaOnly ? GL_FALSE : GL_TRUE;
    // glClear obeys the colour mask too. Alpha is switched on in both cases, because the render
    // context may have turned alpha writing off.
    glColorMask(colour, colour, colour, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (area.isValid())
        glScissor(box[0], box[1], box[2], box[3]);
    // Puts the scissor test back as it was found: on if it was on, off if it was enabled here for
    // the area, untouched if neither.
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    else if (area.isValid())
        glDisable(GL_SCISSOR_TEST);
}

size_t DrawPoolManager::draw()
{
    ++m_passes;
    // Frames taken ahead are this pass's: no pool takes a newer one.
    const bool held = m_framesHeld.load(std::memory_order_relaxed);
    // With all bits set, each pool counts as already taken, so the loop below renders the frames
    // that fillAhead collected together.
    m_takenForPass = held ? ~uint32_t(0) : 0;
    // Comes before anything that uses m_size: the screen buffer, the scissor arithmetic and the
    // projection depend on the current size.
    const bool resized = updateViewport(g_graphics.getViewportSize());

    RenderContext* context = g_renderContext.get();
    const bool screenPass = m_screenShader && context && m_size.width() >= 1 && m_size.height() >= 1;
    const bool windowTarget =
        !screenPass && context && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    // Only the map panel is drawn again when the rest of the window is known to be
    // what the last pass left there: the same panel and hole, nothing beneath the
    // interface outside the panel then or now, the interface's buffer not to be
    // filled again nor filled since.
    PanelCheck panel;
    // When this is skipped, the default check is what gets remembered at the end, so the pass
    // after it is a whole one too.
    if (m_backBufferKept && windowTarget)
        panel = checkPanel();
    DrawPool* interface = get(DrawPoolType::FOREGROUND);
    // One failed condition is enough for a whole pass. As the last pass must have found the panel
    // alone as well, the first pass after any change of layout draws the whole window.
    const bool panelOnly = panel.alone && m_lastPanel.alone && !m_wholeFrameRequested && !resized &&
                           panel.panel == m_lastPanel.panel && panel.hole == m_lastPanel.hole && interface &&
                           !interface->hasFrame() && !interface->needsFill() &&
                           interface->getFillCount() == m_lastInterfaceFills;
    // Cleared after the decision above has read it, so one request forces one whole pass.
    m_wholeFrameRequested = false;

    if (screenPass) {
        if (!m_screenFrameBuffer) {
            m_screenFrameBuffer = std::make_shared<FrameBuffer>();
            m_screenFrameBuffer->setSmooth(false);
            m_screenFrameBuffer->setClearOnBind(false);
            m_screenFrameBuffer->setNoBlendingOnDraw(true);
            m_screenFrameBuffer->setResetStateOnBind(true);
        }
        if (!m_screenFrameBuffer->getTexture() || m_screenFrameBuffer->getSize() != m_size)
            m_screenFrameBuffer->resize(m_size);
        m_screenFrameBuffer->bind();
        // Cleared by hand to opaque black, because this buffer is set not to clear when bound.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The pools need not cover the whole window: every frame starts from black,
    // never from whatever the driver left in the buffer. (A context without a
    // surface has no buffer to clear.) The clear is left to the first pool that
    // draws on the window, once it has filled its frame buffer (DrawPool::show):
    // done first, the software rasteriser drew it as a pass of its own when the
    // buffer was bound, and finished it once more when the buffer's picture was
    // sampled; where the map's picture replaces every pixel, only what it does not
    // write (alpha) is cleared, after it.
    DrawPool::TargetClear clear;
    // The callback is a plain function pointer, so the lambda may capture nothing; the manager
    // travels in owner instead.
    clear.clear = [](const void* owner, const Rect& area, bool alphaOnly) {
        static_cast<const DrawPoolManager*>(owner)->clearWindow(area, alphaOnly);
    };
    clear.owner = this;
    clear.area = panelOnly ? panel.panel : Rect();
    // Not pending in a screen shader pass, whose buffer was cleared above, nor without a complete
    // window buffer: run then does nothing.
    clear.pending = windowTarget;
    m_lastPassOnWindow = windowTarget;
    if (panelOnly)
        ++m_panelPasses;

    // A pool over a window no pool below has drawn on may draw straight to it.
    size_t drawCalls = 0;
    // Starting as true in a screen shader pass keeps the pools from drawing straight, as that is
    // meant for the cleared window.
    bool drawnBelow = screenPass;
    for (const auto& pool : m_pools) {
        if (!pool)
            continue;
        // The map's light reaches the names and bars over the map, and no further.
        if (context && pool->getType() > DrawPoolType::CREATURE_INFORMATION && context->hasMapLight())
            context->clearMapLight();
        // Tested after the light is dropped, so that a disabled pool above the creature
        // information still ends the map light.
        if (!pool->isEnabled())
            continue;
        // The interface leaves the whole panel out: its bands are still on the window.
        if (panelOnly && pool.get() == interface)
            continue;
        // Take is false for a pool whose frame was already taken in this pass. Fill may bind the
        // pool's own buffer, so it precedes show, which draws on the target.
        drawCalls += pool->fill(!drawnBelow, (m_takenForPass & poolBit(pool->getType())) == 0);
        drawCalls += pool->show(&clear);
        // Read after fill, when the list is the one just rendered. Once a pool has drawn, this
        // stays true for all pools above it.
        drawnBelow = drawnBelow || pool->isShowing();
    }
    // Clears the window when no pool has done so; after a pool has, pending is false and this does
    // nothing.
    clear.run();
    if (context && context->hasMapLight())
        context->clearMapLight();
    m_takenForPass = 0;
    // The held frames are now on the screen, so the next pass may take new ones.
    if (held)
        m_framesHeld.store(false, std::memory_order_seq_cst);
    m_lastPanel = panel;
    // Read after the pass, so a fill of the interface's buffer at any later time changes the count
    // and rules out a panel-only pass.
    m_lastInterfaceFills = interface ? interface->getFillCount() : 0;

    if (screenPass) {
        // The order matters: the buffer is released first so that the drawing below goes to the
        // window, and the state left by the pools is reset before the screen shader is set.
        m_screenFrameBuffer->release();
        context->resetState();
        if (!context->isAlphaWriting())
            context->setAlphaWriting(true);
        context->setShaderProgram(m_screenShader.get());
        // Uniforms go to the program in use, so it is bound first. A location below 0 means the
        // shader has no such uniform.
        if (m_screenShader->bind()) {
            const int location = m_screenShader->getUniformLocation(PainterShaderProgram::WalkOffsetUniform);
            if (location >= 0)
                glUniform2f(location, 0.0f, 0.0f);
        }
        const Size textureSize = m_screenFrameBuffer->getSize();
        m_screenFrameBuffer->prepare(Rect(0, 0, m_size.width(), m_size.height()),
                                     Rect(0, 0, textureSize.width(), textureSize.height()), Color::alpha,
                                     FrameBuffer::FlipNone);
        m_screenFrameBuffer->draw();
        context->setShaderProgram(nullptr);
    }
    return drawCalls;
}

bool DrawPoolManager::fillAhead(bool takeTogether)
{
    // Requires that the last pass drew directly to a complete window, not through the screen
    // shader's buffer.
    if (!m_lastPassOnWindow)
        return false;
    DrawPool* map = get(DrawPoolType::MAP);
    if (!map || !map->fillAhead())
        return false;
    // The map's frame was committed by a build that has ended when no build is under
    // way now (a new one cannot begin while that frame waited): the other pools'
    // frames of it are all committed too.
    if (takeTogether && !isBuilding()) {
        // The map is left out because its own fillAhead has just taken its frame. Disabled pools
        // keep theirs.
        for (const auto& pool : m_pools) {
            if (pool && pool.get() != map && pool->isEnabled())
                pool->takeFrame();
        }
        // Set once the frames are taken: hasNewFrame then asks for a pass, and that pass renders
        // exactly these frames and lifts the hold.
        m_framesHeld.store(true, std::memory_order_seq_cst);
    }
    return true;
}

void DrawPoolManager::removeTextureFromAtlases(uint32_t textureId, bool smooth) const
{
    // The same texture may have a region in more than one atlas, so each pool's atlas is asked to
    // drop it.
    for (const auto& pool : m_pools) {
        if (pool && pool->getAtlas())
            pool->getAtlas()->removeTexture(textureId, smooth);
    }
}

size_t DrawPoolManager::getObjectCount() const
{
    size_t count = 0;
    for (const auto& pool : m_pools)
        if (pool)
            count += pool->getHeldObjectCount();
    return count;
}

std::string DrawPoolManager::getStats() const
{
    // With neither pool using an atlas, the whole text reads "map=disabled | fg=disabled"; a
    // missing pool reads the same as one without an atlas.
    auto atlasText = [this](DrawPoolType type) -> std::string {
        const DrawPool* pool = get(type);
        return pool && pool->getAtlas() ? pool->getAtlas()->toString() : std::string("disabled");
    };
    return "map=" + atlasText(DrawPoolType::MAP) + " | fg=" + atlasText(DrawPoolType::FOREGROUND);
}
