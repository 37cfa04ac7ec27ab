#include "graphics/drawpool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/clock.h"
#include "core/logger.h"
#include "core/stdext/hash.h"
#include "graphics/atlasregion.h"
#include "graphics/drawhash.h"
#include "graphics/glapi.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/rendercontext.h"
#include "graphics/vertexbounds.h"

DrawPool::DrawPool(DrawPoolType type) : m_type(type), m_refreshTimerStart(g_clock.millis()) {}

DrawPool::~DrawPool()
{
    // Disabled first, so buffers released with the lists are deleted, not recycled.
    setEnabled(false);
    for (auto& objects : m_objects)
        objects.clear();
    m_flushedObjects.clear();
    m_committedList.clear();
    m_renderingList.clear();
    m_retiredList.clear();
    m_recycled.clear();
    m_recycleOrder.clear();
    m_freeCoords.clear();
}

// ---- Recording ----

uint64_t DrawPool::computeStateHash(const Color& color, const Texture* texture) const
{
    const DrawPoolState& state = getCurrentState();
    uint64_t hash = 0;
    if (m_temporaryFrameBufferIndex >= 0)
        stdext::hash_combine(hash, m_temporaryFrameBufferCounter);
    if (state.blendEquation != DrawPoolState::DefaultBlendEquation)
        stdext::hash_combine(hash, state.blendEquation);
    if (state.compositionMode != 0)
        stdext::hash_combine(hash, static_cast<int32_t>(state.compositionMode));
    if (state.opacity < 1.0f)
        stdext::hash_combine(hash, state.opacity);
    if (state.clipRect.isValid()) {
        // Both corners: clips that share a corner must not share a batch.
        drawhash::combine(hash, drawhash::pointHash(state.clipRect.topLeft()));
        drawhash::combine(hash, drawhash::pointHash(state.clipRect.right(), state.clipRect.bottom()));
    }
    if (state.shaderProgram)
        drawhash::combine(hash, state.shaderProgram->getHash());
    if (state.transform.hash() != Matrix3::identity().hash())
        drawhash::combine(hash, state.transform.hash());
    if (color.rgba() != 0xFFFFFFFFu)
        drawhash::combine(hash, color.rgba());
    if (texture)
        drawhash::combine(hash, texture->getHash());
    return hash;
}

namespace {
// Empties the map but keeps its table: a steady frame refills it without allocating
// (clear gives large tables back).
void emptyBatchMap(absl::flat_hash_map<uint64_t, CoordsBuffer*>& map)
{
    for (auto it = map.begin(); it != map.end();)
        map.erase(it++);
}

// A rectangle's share of a draw hash: both corners, so that draws of one state
// that differ only in size are not taken for repeats.
void combineRect(uint64_t& hash, const Rect& rect)
{
    drawhash::combine(hash, drawhash::pointHash(rect.topLeft()));
    drawhash::combine(hash, drawhash::pointHash(rect.right(), rect.bottom()));
}
// A buffer's floats, eight bytes at a time (FNV-1a over the words).
void combineFloats(uint64_t& hash, const VertexArray& array)
{
    const float* data = array.vertices();
    const size_t count = array.size();
    uint64_t h = 0xCBF29CE484222325ULL ^ count;
    size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof(word));
        h = (h ^ word) * 0x100000001B3ULL;
    }
    if (i < count) {
        uint32_t word;
        std::memcpy(&word, data + i, sizeof(word));
        h = (h ^ word) * 0x100000001B3ULL;
    }
    drawhash::combine(hash, h);
}
} // namespace

void DrawPool::add(const Color& color, const TexturePtr& texture, const DrawMethod& method, const CoordsBufferPtr& coords)
{
    DrawMethod drawMethod = method;
    const AtlasRegion* region = nullptr;
    if (texture) {
        const bool hasCoords = coords && (coords->getVertexCount() > 0 || coords->getTextureCoordCount() > 0);
        if (!drawMethod.src.isValid() && !hasCoords) {
            restoreOnceState();
            return;
        }
        if (m_atlas) {
            const AtlasRegion* candidate = texture->getAtlasRegion(m_atlas->getIndex());
            if (candidate && candidate->isReady() && candidate->layerTexture) {
                region = candidate;
                if (drawMethod.src.isValid())
                    drawMethod.src.translate(region->x, region->y);
            }
        }
    }
    record(color, texture, region, drawMethod, coords);
}

void DrawPool::addForRegion(const Color& color, const TexturePtr& texture, const AtlasRegion* region,
                            const CoordsBufferPtr& coords)
{
    const bool hasCoords = coords && (coords->getVertexCount() > 0 || coords->getTextureCoordCount() > 0);
    if (!texture || !hasCoords) {
        restoreOnceState();
        return;
    }
    // Coordinates made for an atlas layer cannot be drawn from anything else.
    if (region && (!m_atlas || !region->layerTexture)) {
        restoreOnceState();
        return;
    }
    record(color, texture, region, DrawMethod(), coords);
}

void DrawPool::record(const Color& color, const TexturePtr& texture, const AtlasRegion* region,
                      const DrawMethod& drawMethod, const CoordsBufferPtr& coords)
{
    const Texture* hashTexture = region ? region->layerTexture : texture.get();
    DrawPoolState& state = getCurrentState();
    state.hash = computeStateHash(color, hashTexture);

    if (m_frameBuffer || m_frameHashing != FrameHashing::Off) {
        uint64_t drawHash = state.hash;
        switch (drawMethod.type) {
        case DrawMethod::Triangle:
            for (const Point* p : {&drawMethod.a, &drawMethod.b, &drawMethod.c}) {
                if (p->x != 0 || p->y != 0)
                    drawhash::combine(drawHash, drawhash::cornerValue(*p));
            }
            break;
        case DrawMethod::BoundingRectangle:
            if (drawMethod.innerLineWidth != 0)
                stdext::hash_combine(drawHash, drawMethod.innerLineWidth);
            // Outlines in different places are different draws.
            if (drawMethod.dest.isValid())
                combineRect(drawHash, drawMethod.dest);
            break;
        default:
            if (drawMethod.dest.isValid())
                combineRect(drawHash, drawMethod.dest);
            if (drawMethod.src.isValid())
                combineRect(drawHash, drawMethod.src);
            break;
        }
        if (m_frameBuffer && !coords && drawHash == m_lastDrawHash) {
            restoreOnceState();
            return;
        }
        if (coords) {
            // Texts and bars come as prepared buffers: where their glyphs stand is
            // what changes from one frame to the next.
            combineFloats(drawHash, coords->getVertexArray());
            combineFloats(drawHash, coords->getTextureCoordArray());
        }
        putFrameHash(drawHash);
    }

    DrawObjects& list = m_objects[static_cast<size_t>(m_currentDrawOrder)];
    CoordsBuffer* buffer = nullptr;
    if (!list.empty() && list.back().coords && list.back().state.hash == state.hash) {
        buffer = list.back().coords.get();
    } else if (m_batching) {
        if (const auto it = m_batchMap.find(state.hash); it != m_batchMap.end())
            buffer = it->second;
    }
    if (!buffer && list.empty() && m_currentDrawOrder == DrawOrder::FIRST && !m_flushedObjects.empty()) {
        // The first batch of the first order after a flush is joined to the last
        // flushed batch of its state at the commit: recorded there directly, it is
        // not copied (a map frame flushes each floor).
        DrawObject& last = m_flushedObjects.back();
        if (last.coords && last.state.hash == state.hash) {
            buffer = last.coords.get();
            if (m_batching)
                m_batchMap[state.hash] = buffer;
        }
    }

    if (!buffer) {
        DrawObject& object = list.emplace_back();
        object.coords = getCoordsBuffer();
        object.sequence = m_coordsSequence++;
        object.state = state;
        if (object.state.color != color)
            object.state.color = color;
        if (region) {
            object.state.textureId = region->layerTexture->getId();
            object.state.textureMatrixId = region->layerTexture->getMatrixIndex();
        } else if (texture) {
            // A name of an ended context is never recorded: the texture drops it when bound.
            if (texture->getId() == 0 || texture->isOfEndedContext() || !texture->canCacheInAtlas() ||
                (m_atlas && m_atlas->canAdd(*texture))) {
                object.state.texture = texture;
            } else {
                object.state.textureId = texture->getId();
                object.state.textureMatrixId = texture->getMatrixIndex();
            }
        }
        buffer = object.coords.get();
        if (m_batching)
            m_batchMap[state.hash] = buffer;
    }

    if (coords)
        buffer->append(*coords);
    else
        buffer->addDrawMethod(drawMethod);

    restoreOnceState();
}

void DrawPool::saveOnce(OnceFlag flag)
{
    if (m_onceFlags & flag)
        return;
    const DrawPoolState& state = getCurrentState();
    switch (flag) {
    case OnceOpacity:
        m_savedOpacity = state.opacity;
        break;
    case OnceClipRect:
        m_savedClipRect = state.clipRect;
        break;
    case OnceShaderProgram:
        m_savedShaderProgram = state.shaderProgram;
        m_savedUniformCallback = state.uniformCallback;
        break;
    case OnceCompositionMode:
        m_savedCompositionMode = state.compositionMode;
        break;
    case OnceBlendEquation:
        m_savedBlendEquation = state.blendEquation;
        break;
    }
    m_onceFlags |= flag;
}

void DrawPool::restoreOnceState()
{
    if (m_onceFlags == 0)
        return;
    DrawPoolState& state = getCurrentState();
    if (m_onceFlags & OnceOpacity)
        state.opacity = m_savedOpacity;
    if (m_onceFlags & OnceBlendEquation)
        state.blendEquation = m_savedBlendEquation;
    if (m_onceFlags & OnceClipRect)
        state.clipRect = m_savedClipRect;
    if (m_onceFlags & OnceCompositionMode)
        state.compositionMode = m_savedCompositionMode;
    if (m_onceFlags & OnceShaderProgram) {
        state.shaderProgram = m_savedShaderProgram;
        state.uniformCallback = std::move(m_savedUniformCallback);
        m_savedUniformCallback = nullptr;
    }
    m_onceFlags = 0;
}

void DrawPool::addAction(std::function<void()> action)
{
    if (m_frameBuffer || m_frameHashing == FrameHashing::Draws)
        m_frameUnhashed = true;
    DrawObject& object = m_objects[m_type == DrawPoolType::MAP ? 2 : 0].emplace_back();
    object.action = std::move(action);
}

void DrawPool::addAction(std::function<void()> action, std::shared_ptr<const void> hold)
{
    addAction(std::move(action), std::move(hold), Rect());
}

void DrawPool::addAction(std::function<void()> action, std::shared_ptr<const void> hold, const Rect& reach)
{
    DrawObject& object = m_objects[m_type == DrawPoolType::MAP ? 2 : 0].emplace_back();
    object.action = std::move(action);
    object.hold = std::move(hold);
    object.actionReach = reach;
}

void DrawPool::setDrawOrder(DrawOrder order)
{
    if (order < DrawOrder::LAST)
        m_currentDrawOrder = order;
}

bool DrawPool::bindFrameBuffer(const Size& size, const Color&)
{
    // The state stack bounds the nesting; a deeper bind would write past it.
    if (m_currentStateIndex + 1u >= StateCount) {
        g_logger.error("Temporary frame buffers nest at most {} deep", StateCount - 1);
        return false;
    }
    ++m_temporaryFrameBufferIndex;
    ++m_temporaryFrameBufferCounter;
    ++m_currentStateIndex;
    getCurrentState().reset();

    DrawObject& object = m_objects[m_type == DrawPoolType::MAP ? 2 : 0].emplace_back();
    object.frameBufferStep.kind = FrameBufferStep::Bind;
    object.frameBufferStep.index = static_cast<uint8_t>(m_temporaryFrameBufferIndex);
    object.frameBufferStep.size = size;
    return true;
}

void DrawPool::addTransparentRect(const Rect& dest)
{
    if (!dest.isValid()) {
        restoreOnceState();
        return;
    }
    DrawPoolState& state = getCurrentState();
    state.hash = computeStateHash(Color::alpha, nullptr);
    if (m_frameBuffer || m_frameHashing != FrameHashing::Off) {
        uint64_t drawHash = state.hash;
        combineRect(drawHash, dest);
        putFrameHash(drawHash);
    }
    DrawObject& object = m_objects[static_cast<size_t>(m_currentDrawOrder)].emplace_back();
    object.frameBufferStep.kind = FrameBufferStep::Clear;
    object.frameBufferStep.dest = dest;
    object.state = state;
    object.state.color = Color::alpha;
    object.state.texture.reset();
    object.state.textureId = 0;
    restoreOnceState();
}

bool DrawPool::releaseFrameBuffer(const Rect& dest, uint8_t flipMode)
{
    if (m_temporaryFrameBufferIndex < 0 || m_currentStateIndex == 0) {
        g_logger.error("Temporary frame buffer released without a bind");
        return false;
    }
    --m_currentStateIndex;
    DrawObject& object = m_objects[m_type == DrawPoolType::MAP ? 2 : 0].emplace_back();
    object.frameBufferStep.kind = FrameBufferStep::Release;
    object.frameBufferStep.index = static_cast<uint8_t>(m_temporaryFrameBufferIndex);
    object.frameBufferStep.flipMode = flipMode;
    object.frameBufferStep.dest = dest;
    object.state = getCurrentState();
    if ((m_frameBuffer || m_frameHashing != FrameHashing::Off) &&
        !(dest.left() == dest.right() + 1 && dest.top() == dest.bottom() + 1))
        putFrameHash(drawhash::pointHash(dest.topLeft()));
    --m_temporaryFrameBufferIndex;
    return true;
}

void DrawPool::translate(float x, float y)
{
    DrawPoolState& state = getCurrentState();
    state.transform = Matrix3::multiply(state.transform, Matrix3({1, 0, 0, 0, 1, 0, x, y, 1}));
}

void DrawPool::pushTransformMatrix() { m_transformStack.push_back(getCurrentState().transform); }

bool DrawPool::popTransformMatrix()
{
    if (m_transformStack.empty()) {
        g_logger.error("Transform popped from an empty stack");
        return false;
    }
    getCurrentState().transform = m_transformStack.back();
    m_transformStack.pop_back();
    return true;
}

void DrawPool::flush()
{
    emptyBatchMap(m_batchMap);
    for (auto& objects : m_objects)
        appendObjects(m_flushedObjects, objects);
}

CoordsBufferPtr DrawPool::getCoordsBuffer()
{
    if (m_freeCoords.empty())
        return std::make_shared<CoordsBuffer>();
    CoordsBufferPtr buffer = std::move(m_freeCoords.back());
    m_freeCoords.pop_back();
    return buffer;
}

void DrawPool::releaseObjects(DrawObjects& objects)
{
    for (auto& object : objects) {
        if (object.coords)
            recycle(object.sequence, object.coords);
    }
    objects.clear();
}

void DrawPool::recycle(uint32_t sequence, CoordsBufferPtr& coords)
{
    // A buffer someone else still holds is left to them.
    if (!isEnabled() || coords.use_count() != 1)
        return;
    coords->clear();
    m_recycled.emplace_back(sequence, std::move(coords));
}

void DrawPool::freeRecycled()
{
    // The free list is taken from its end: the buffer the frame took first goes
    // last. Sequences far beyond the count come from no single frame (the pool was
    // used without frames): those keep the order they came in.
    uint32_t last = 0;
    for (const auto& entry : m_recycled)
        last = std::max(last, entry.first);
    if (m_recycled.empty() || last >= 4 * m_recycled.size() + 64) {
        for (auto& entry : m_recycled)
            m_freeCoords.push_back(std::move(entry.second));
        m_recycled.clear();
        return;
    }
    if (m_recycleOrder.size() <= last)
        m_recycleOrder.resize(last + 1u);
    for (auto& [sequence, coords] : m_recycled) {
        if (m_recycleOrder[sequence]) // one sequence twice: two frames' buffers
            m_freeCoords.push_back(std::move(coords));
        else
            m_recycleOrder[sequence] = std::move(coords);
    }
    for (uint32_t i = last + 1; i-- > 0;) {
        if (m_recycleOrder[i])
            m_freeCoords.push_back(std::move(m_recycleOrder[i]));
    }
    m_recycled.clear();
}

void DrawPool::appendObjects(DrawObjects& target, DrawObjects& source)
{
    auto it = source.begin();
    if (it != source.end() && !target.empty()) {
        DrawObject& last = target.back();
        if (last.coords && it->coords && last.state.hash == it->state.hash) {
            last.coords->append(*it->coords);
            // Free for the next frame, not this one: its place in the frame order stays.
            recycle(it->sequence, it->coords);
            ++it;
        }
    }
    for (; it != source.end(); ++it)
        target.push_back(std::move(*it));
    source.clear();
}

// ---- Frame hash and hand-over ----

bool DrawPool::putFrameHash(uint64_t hash)
{
    if (hash == m_lastDrawHash)
        return false;
    uint64_t current = m_currentFrameHash.load(std::memory_order_acquire);
    drawhash::combine(current, hash);
    m_currentFrameHash.store(current, std::memory_order_release);
    m_lastDrawHash = hash;
    return true;
}

void DrawPool::resetFrameHash()
{
    // The previous hash is always that of the frame just recorded, also when a repaint
    // marked it: a frame committed for a repaint (the empty frame of the game end, an
    // animation's next picture) is what the pool shows, and a frame like the one before
    // it must not pass for unchanged. A marked frame leaves the mark as the previous
    // hash, which no recorded frame has, so the next frame is committed; a frame that is
    // marked itself is always committed.
    const uint64_t current = m_currentFrameHash.load(std::memory_order_acquire);
    m_repaintAtFrameStart = current == RepaintRequested;
    m_previousFrameHash = current;
    m_currentFrameHash.store(0, std::memory_order_release);
    m_lastDrawHash = 0;
}

bool DrawPool::isFrameChanged() const
{
    const uint64_t current = m_currentFrameHash.load(std::memory_order_acquire);
    return current == RepaintRequested || m_previousFrameHash != current;
}

void DrawPool::startFrame()
{
    emptyBatchMap(m_batchMap);
    m_recordedSlot = -1;
    resetFrameHash();
    // A frame that ended with frame buffers still bound would leave the next one
    // drawing into them, deeper each frame.
    if (m_currentStateIndex != 0 || m_temporaryFrameBufferIndex != -1) {
        g_logger.error("A frame of draw pool {} ended with {} temporary frame buffer(s) bound",
                       static_cast<int>(m_type), m_temporaryFrameBufferIndex + 1);
        m_currentStateIndex = 0;
        m_temporaryFrameBufferIndex = -1;
    }
    m_transformStack.clear();
    m_frameUnhashed = false;
    restoreOnceState();
    getCurrentState().reset();
    m_temporaryFrameBufferCounter = 0;
    m_shaderRefreshDelay = 0;
    m_scaleFactor = 1.0f;
}

void DrawPool::addPrepareFrameBuffer(const Rect& dest, const Rect& src, const Color& colorClear)
{
    // The rectangles travel in a slot of the pool, so that the action stays small
    // enough to be stored without an allocation.
    // Where the picture goes belongs to the frame: a frame that only moves or resizes
    // it (a map panel moved, a window resized) differs from the last one, or the old
    // rectangles would stay until something drawn in it changes.
    uint64_t place = drawhash::pointHash(dest.topLeft());
    drawhash::combine(place, drawhash::pointHash(dest.right(), dest.bottom()));
    drawhash::combine(place, drawhash::pointHash(src.topLeft()));
    drawhash::combine(place, drawhash::pointHash(src.right(), src.bottom()));
    drawhash::combine(place, colorClear.rgba());
    putFrameHash(place);

    const uint8_t slot = m_preparedSlot;
    m_prepared[slot] = PreparedFrameBuffer{dest, src, colorClear};
    m_recordedSlot = static_cast<int8_t>(slot);
    m_preparedSlot = static_cast<uint8_t>((slot + 1) % PreparedSlots);
    // Its rectangles are in the frame hash (above): the frame stays hashed.
    DrawObject& object = m_objects[m_type == DrawPoolType::MAP ? 2 : 0].emplace_back();
    object.action = [this, slot] {
        const PreparedFrameBuffer& prepared = m_prepared[slot];
        if (m_frameBuffer)
            m_frameBuffer->prepare(prepared.dest, prepared.src, prepared.color, FrameBuffer::FlipNone);
    };
    object.actionDrawsNothing = true;
}

uint16_t DrawPool::getCommitDelay() const
{
    if (m_shaderRefreshDelay != 0 && (m_refreshDelay == 0 || m_shaderRefreshDelay < m_refreshDelay))
        return m_shaderRefreshDelay;
    return m_refreshDelay;
}

void DrawPool::commitFrame()
{
    const int64_t now = g_clock.millis();
    // A frame that uses an animated shader differs from the one before even when its
    // draws hash alike: its pool commits it after the shader refresh delay, and it
    // must be drawn.
    const bool hashed = (m_frameBuffer || m_frameHashing != FrameHashing::Off) && !m_frameUnhashed;
    const bool refreshOnly = hashed && m_shaderRefreshDelay == 0 && !isFrameChanged() && !m_repaintAtFrameStart;
    if (m_frameBuffer && !isFrameChanged()) {
        const uint16_t delay = getCommitDelay();
        if (delay == 0 || now - m_refreshTimerStart.load(std::memory_order_acquire) < delay) {
            discardFrame();
            return;
        }
    }

    m_refreshTimerStart.store(now, std::memory_order_release);
    size_t committed = 0;
    {
        std::lock_guard lock(m_lock);
        // The main thread handed the previous list back at its last swap; it
        // touches it no more, so it is emptied after the lock.
        m_committedList.swap(m_retiredList);
        appendObjects(m_committedList, m_flushedObjects);
        for (auto& objects : m_objects)
            appendObjects(m_committedList, objects);
        committed = m_committedList.size();
        m_committedSlot = m_recordedSlot;
        m_committedRefreshOnly.store(refreshOnly, std::memory_order_release);
        m_hasFrame.store(true, std::memory_order_release);
    }
    if (!refreshOnly)
        m_changedFrames.fetch_add(1, std::memory_order_acq_rel);
    releaseObjects(m_retiredList);
    freeRecycled();
    m_heldObjects.store(committed + m_freeCoords.size(), std::memory_order_relaxed);
    m_coordsSequence = 0;
}

void DrawPool::discardFrame()
{
    for (auto& objects : m_objects)
        releaseObjects(objects);
    releaseObjects(m_flushedObjects);
    freeRecycled();
    m_coordsSequence = 0;
    emptyBatchMap(m_batchMap);
    restoreOnceState();
}

bool DrawPool::canRepaint() const
{
    if (!isEnabled() || hasFrame())
        return false;
    const uint16_t delay = getCommitDelay();
    if (delay == 0)
        return false;
    return g_clock.millis() - m_refreshTimerStart.load(std::memory_order_acquire) >= delay;
}

void DrawPool::repaint()
{
    m_currentFrameHash.store(RepaintRequested, std::memory_order_release);
    m_refreshTimerStart.fetch_sub(1000, std::memory_order_acq_rel);
}

// ---- Main thread ----

bool DrawPool::takeFrame()
{
    if (!hasFrame())
        return false;
    {
        std::lock_guard lock(m_lock);
        m_committedList.swap(m_renderingList);
        m_renderingSlot = m_committedSlot;
        m_renderingRefreshOnly = m_committedRefreshOnly.load(std::memory_order_acquire);
        m_hasFrame.store(false, std::memory_order_release);
    }
    m_listNotRendered = true;
    findTransparentRect();
    return true;
}

namespace {
// The area the batch's vertices cover through its transform, within its clip; null
// when that cannot be told (a perspective transform).
std::optional<VertexBounds> batchBounds(const DrawPoolState& state, const CoordsBuffer& coords)
{
    std::optional<VertexBounds> bounds = transformedBounds(coords.getVertexArray(), state.transform);
    if (bounds && state.clipRect.isValid()) {
        bounds->left = std::max(bounds->left, float(state.clipRect.left()));
        bounds->top = std::max(bounds->top, float(state.clipRect.top()));
        bounds->right = std::min(bounds->right, float(state.clipRect.right() + 1));
        bounds->bottom = std::min(bounds->bottom, float(state.clipRect.bottom() + 1));
    }
    return bounds;
}

// Whether a batch may touch a pixel of rect in its target; true when that cannot be
// told.
bool batchMayTouch(const DrawPoolState& state, const CoordsBuffer& coords, const Rect& rect)
{
    if (coords.getVertexArray().size() < 2)
        return false;
    const std::optional<VertexBounds> b = batchBounds(state, coords);
    if (!b)
        return true;
    // A pixel is drawn when its centre (x + 0.5) is covered; a quarter of a pixel
    // of margin for the rasteriser's rounding.
    return b->right > float(rect.left()) + 0.25f && b->left < float(rect.right()) + 0.75f &&
           b->bottom > float(rect.top()) + 0.25f && b->top < float(rect.bottom()) + 0.75f;
}

// Whether every pixel the batch may draw lies inside area (the same margin, taken
// the other way); false when that cannot be told.
bool batchWithin(const DrawPoolState& state, const CoordsBuffer& coords, const Rect& area)
{
    if (coords.getVertexArray().size() < 2)
        return true;
    const std::optional<VertexBounds> b = batchBounds(state, coords);
    if (!b)
        return false;
    if (!(b->right > b->left) || !(b->bottom > b->top))
        return true;
    return b->left >= float(area.left()) - 0.25f && b->top >= float(area.top()) - 0.25f &&
           b->right <= float(area.right()) + 1.25f && b->bottom <= float(area.bottom()) + 1.25f;
}
} // namespace

Rect DrawPool::getScreenRect() const
{
    if (!m_frameBuffer || !m_frameBuffer->getTexture() || m_renderingSlot < 0)
        return Rect();
    const PreparedFrameBuffer& prepared = m_prepared[static_cast<size_t>(m_renderingSlot)];
    if (prepared.dest.isValid())
        return prepared.dest;
    const Size size = m_frameBuffer->getSize();
    return Rect(0, 0, size.width(), size.height());
}

bool DrawPool::drawsOnlyWithin(const Rect& area) const
{
    if (!area.isValid())
        return false;
    if (m_frameBuffer) {
        // Drawn straight, the list goes to the target as it is.
        if (m_renderingList.empty())
            return true;
        const Rect place = getScreenRect();
        return !drawsFrameBufferOneToOne() && place.isValid() && area.contains(place);
    }
    for (const DrawObject& object : m_renderingList) {
        if (object.frameBufferStep.kind != FrameBufferStep::None)
            return false;
        if (object.action) {
            if (!object.actionDrawsNothing && !(object.actionReach.isValid() && area.contains(object.actionReach)))
                return false;
        } else if (object.coords && !batchWithin(object.state, *object.coords, area)) {
            return false;
        }
    }
    return true;
}

Rect DrawPool::getScreenHole() const
{
    // As render leaves it out: a plain copy of the pixels under normal blending.
    if (!m_frameBuffer || !m_transparentRect.isValid() || m_renderingSlot < 0 || m_beforeDraw || m_afterDraw)
        return Rect();
    const FrameBuffer& frameBuffer = *m_frameBuffer;
    if (!frameBuffer.getTexture() || !frameBuffer.isAlphaWriting() || frameBuffer.isNoBlendingOnDraw() ||
        frameBuffer.getCompositionMode() != RenderContext::CompositionNormal)
        return Rect();
    const PreparedFrameBuffer& prepared = m_prepared[static_cast<size_t>(m_renderingSlot)];
    const Size size = frameBuffer.getSize();
    const Rect whole(0, 0, size.width(), size.height());
    const Rect dest = prepared.dest.isValid() ? prepared.dest : whole;
    const Rect src = prepared.src.isValid() ? prepared.src : whole;
    if (dest.size() != src.size())
        return Rect();
    const Rect hole = m_transparentRect.intersection(src);
    return hole.isValid() ? hole.translated(dest.topLeft() - src.topLeft()) : Rect();
}

bool DrawPool::holdsPicture() const
{
    return m_frameBuffer && !m_frameBufferBehind && m_filledTexture != 0 &&
           m_frameBuffer->getTextureSerial() == m_filledTexture && !m_frameBuffer->isOfEndedContext();
}

void DrawPool::findTransparentRect()
{
    m_transparentRect = Rect();
    if (!m_frameBuffer)
        return;
    int depth = 0; // of temporary frame buffers: their draws do not reach this one
    for (const DrawObject& object : m_renderingList) {
        const FrameBufferStep& step = object.frameBufferStep;
        switch (step.kind) {
        case FrameBufferStep::Clear:
            if (depth == 0) {
                // Only a clear in the buffer's own pixels.
                const Rect clipped = object.state.clipRect.isValid() ? step.dest.intersection(object.state.clipRect)
                                                                     : step.dest;
                const bool plain = object.state.transform == Matrix3::identity() && !object.state.shaderProgram;
                m_transparentRect = plain && clipped.isValid() ? clipped : Rect();
            }
            continue;
        case FrameBufferStep::Bind:
            ++depth;
            continue;
        case FrameBufferStep::Release:
            depth = std::max(0, depth - 1);
            if (depth == 0 && m_transparentRect.isValid() &&
                (object.state.transform != Matrix3::identity() || !step.dest.isValid() ||
                 step.dest.intersects(m_transparentRect)))
                m_transparentRect = Rect();
            continue;
        case FrameBufferStep::None:
            break;
        }
        if (depth != 0 || !m_transparentRect.isValid())
            continue;
        // An action may draw anywhere.
        if ((object.action && !object.actionDrawsNothing) || (object.coords && batchMayTouch(object.state, *object.coords, m_transparentRect)))
            m_transparentRect = Rect();
    }
}

size_t DrawPool::renderObjects()
{
    size_t drawCalls = 0;
    RenderContext* context = g_renderContext.get();
    for (const DrawObject& object : m_renderingList) {
        if (object.frameBufferStep.kind != FrameBufferStep::None) {
            runFrameBufferStep(object);
        } else if (object.action) {
            object.action();
        } else if (object.coords && context) {
            object.state.execute(*this);
            context->drawCoords(*object.coords, RenderContext::Triangles);
            ++drawCalls;
        }
    }
    return drawCalls;
}

bool DrawPool::drawsFrameBufferOneToOne() const
{
    if (!m_frameBuffer || !m_frameBuffer->getTexture() || m_beforeDraw || m_afterDraw || m_renderingSlot < 0)
        return false;
    const FrameBuffer& frameBuffer = *m_frameBuffer;
    // Filled with transparent black, drawn with the normal blending of the context's
    // state: the buffer over a cleared target is what the list draws on it.
    if (!frameBuffer.isClearOnBind() || frameBuffer.getColor().rgba() != Color::alpha.rgba() ||
        !frameBuffer.isAlphaWriting() || frameBuffer.isNoBlendingOnDraw() ||
        frameBuffer.getCompositionMode() != RenderContext::CompositionNormal)
        return false;
    // The whole buffer over the whole viewport, at the viewport's size.
    const Size size = frameBuffer.getSize();
    if (!g_renderContext || g_renderContext->getResolution() != size)
        return false;
    const PreparedFrameBuffer& prepared = m_prepared[static_cast<size_t>(m_renderingSlot)];
    const Rect whole(0, 0, size.width(), size.height());
    return (!prepared.dest.isValid() || prepared.dest == whole) && (!prepared.src.isValid() || prepared.src == whole) &&
           prepared.color.rgba() == Color::alpha.rgba();
}

size_t DrawPool::render(bool straightAllowed, bool take)
{
    const size_t drawCalls = fill(straightAllowed, take);
    return drawCalls + show();
}

size_t DrawPool::fill(bool straightAllowed, bool take)
{
    // A frame taken before the pool's turn is as new as one taken now.
    if (take)
        takeFrame();
    const bool newFrame = m_listNotRendered;
    m_listNotRendered = false;
    m_renderedStraight = straightAllowed && drawsFrameBufferOneToOne();
    if (m_renderedStraight)
        return 0;
    // A frame that hashes like the one in the buffer (committed only because the
    // refresh delay passed) shows the same picture: the buffer keeps it, unless it
    // lost its picture since (a new colour texture: resized, or a new context).
    const bool bufferHolds = m_frameBuffer && !m_frameBufferBehind && m_frameBuffer->getTextureSerial() == m_filledTexture &&
                             !m_frameBuffer->isOfEndedContext();
    m_listOnTarget = !m_frameBuffer;
    if (!m_frameBuffer)
        return 0;
    size_t drawCalls = 0;
    if ((newFrame && !(m_renderingRefreshOnly && bufferHolds)) || !bufferHolds) {
        m_frameBuffer->bind();
        ++m_fills;
        drawCalls = renderObjects();
        m_frameBuffer->release();
        m_filledTexture = m_frameBuffer->getTextureSerial();
        m_frameBufferBehind = false;
        if (m_atlas)
            m_atlas->flush();
    }
    return drawCalls;
}

bool DrawPool::fillAhead()
{
    if (!m_frameBuffer || !m_frameBuffer->isClearOnBind() || !isEnabled() || hasFrameFilledAhead() || !hasFrame() ||
        hasRefreshOnlyFrame())
        return false;
    // Set before the frame is taken: a producer never sees the frame gone and not yet
    // shown as a frame consumed.
    m_filledAhead.store(true, std::memory_order_release);
    if (!m_frameBuffer->swapTextures()) {
        m_filledAhead.store(false, std::memory_order_release);
        return false;
    }
    fill(false, true);
    return true;
}

void DrawPool::readShownPicture(const std::function<void(FrameBuffer&)>& read)
{
    if (!m_frameBuffer)
        return;
    FrameBuffer& frameBuffer = *m_frameBuffer;
    const bool ahead = hasFrameFilledAhead() && frameBuffer.swapTextures();
    read(frameBuffer);
    if (ahead)
        frameBuffer.swapTextures();
}

size_t DrawPool::show(TargetClear* clear)
{
    m_filledAhead.store(false, std::memory_order_release);
    if (m_renderedStraight || m_listOnTarget) {
        if (clear)
            clear->run();
        ++m_fills;
        // What binding the buffer would have done to the state, then the list.
        if (m_renderedStraight && g_renderContext) {
            g_renderContext->resetState();
            g_renderContext->setAlphaWriting(true);
        }
        const size_t drawCalls = renderObjects();
        m_frameBufferBehind = m_renderedStraight;
        if (m_atlas)
            m_atlas->flush();
        return drawCalls;
    }
    // A frame that holds nothing (a pool never drawn, or emptied) shows nothing.
    if (m_frameBuffer && !m_renderingList.empty()) {
        if (g_renderContext)
            g_renderContext->resetState();
        if (m_beforeDraw)
            m_beforeDraw();
        // Drawn without blending through a built-in program (none discards a
        // fragment), the buffer's quad replaces what a clear inside it left, in every
        // channel it writes.
        const RenderContext* context = g_renderContext.get();
        const bool clearAfter = clear && clear->pending && m_frameBuffer->isNoBlendingOnDraw() && context &&
                                !context->getShaderProgram() && clear->area.isValid() &&
                                getScreenRect().contains(clear->area);
        const bool alphaAfter = clearAfter && !context->isAlphaWriting();
        if (clear && !clearAfter)
            clear->run();
        // The buffer holds the rendering list here (drawn again above when behind).
        // Its transparent part changes nothing under normal blending and no hook's
        // program.
        const FrameBuffer& frameBuffer = *m_frameBuffer;
        if (m_transparentRect.isValid() && !m_beforeDraw && !m_afterDraw && frameBuffer.isAlphaWriting() &&
            !frameBuffer.isNoBlendingOnDraw() && frameBuffer.getCompositionMode() == RenderContext::CompositionNormal)
            m_frameBuffer->drawExcept(m_transparentRect);
        else
            m_frameBuffer->draw();
        if (alphaAfter)
            clear->run(true);
        else if (clearAfter)
            clear->pending = false;
        if (m_afterDraw)
            m_afterDraw();
    }
    return 0;
}

void DrawPool::runFrameBufferStep(const DrawObject& object)
{
    const FrameBufferStep& step = object.frameBufferStep;
    if (step.kind == FrameBufferStep::Clear) {
        RenderContext* context = g_renderContext.get();
        if (!context)
            return;
        object.state.execute(*this);
        m_clearCoords.clear();
        m_clearCoords.addRect(step.dest);
        glDisable(GL_BLEND);
        context->drawCoords(m_clearCoords, RenderContext::Triangles);
        glEnable(GL_BLEND);
        return;
    }
    const FrameBufferPtr frameBuffer = getTemporaryFrameBuffer(step.index);
    if (step.kind == FrameBufferStep::Bind) {
        DrawPoolState().execute(*this);
        frameBuffer->resize(step.size);
        frameBuffer->bind();
        return;
    }
    frameBuffer->release();
    object.state.execute(*this);
    const Size size = frameBuffer->getSize();
    frameBuffer->prepare(step.dest, Rect(0, 0, size.width(), size.height()), Color::alpha, step.flipMode);
    frameBuffer->draw();
}

FrameBufferPtr DrawPool::getTemporaryFrameBuffer(uint8_t index)
{
    while (m_temporaryFrameBuffers.size() <= index) {
        auto frameBuffer = std::make_shared<FrameBuffer>();
        frameBuffer->setSmooth(false);
        m_temporaryFrameBuffers.push_back(std::move(frameBuffer));
    }
    return m_temporaryFrameBuffers[index];
}

void DrawPool::resize(const Size& size)
{
    if (!m_frameBuffer) {
        m_frameBuffer = std::make_shared<FrameBuffer>();
        m_frameBuffer->setResetStateOnBind(true);
    }
    if (size.width() < 0 || size.height() < 0 || !m_frameBuffer->resize(size))
        return;
    m_frameBuffer->prepare(Rect(), Rect(), Color::alpha, FrameBuffer::FlipNone);
    repaint();
}
