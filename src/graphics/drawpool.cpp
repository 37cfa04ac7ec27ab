#include "graphics/drawpool.h"

#include <iterator>
#include <mutex>

#include "core/clock.h"

DrawPool::DrawPool(DrawPoolType type) : m_type(type), m_refreshTimerStart(g_clock.millis()) {}

DrawPool::~DrawPool()
{
    // Disabled first, so buffers released with the lists are deleted, not recycled.
    setEnabled(false);
}

void DrawPool::addAction(std::function<void()> action)
{
    DrawObject object;
    object.action = std::move(action);
    m_objects[m_type == DrawPoolType::MAP ? 2 : 0].push_back(std::move(object));
}

void DrawPool::resetFrameHash()
{
    const uint64_t current = m_currentFrameHash.load(std::memory_order_acquire);
    if (current != RepaintRequested)
        m_previousFrameHash = current;
    m_currentFrameHash.store(0, std::memory_order_release);
    m_lastDrawHash = 0;
}

bool DrawPool::isFrameChanged() const
{
    return m_previousFrameHash != m_currentFrameHash.load(std::memory_order_acquire);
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
    if (m_frameBuffer && !isFrameChanged()) {
        const uint16_t delay = getCommitDelay();
        if (delay == 0 || now - m_refreshTimerStart.load(std::memory_order_acquire) < delay) {
            for (auto& objects : m_objects)
                objects.clear();
            m_flushedObjects.clear();
            return;
        }
    }

    m_refreshTimerStart.store(now, std::memory_order_release);
    std::lock_guard lock(m_lock);
    // The main thread handed the previous list back at its last swap.
    m_committedList.clear();
    m_committedList.swap(m_flushedObjects);
    // Batches of one state meeting at the junction of two lists are joined once
    // draws carry geometry; actions are taken over as they are.
    for (auto& objects : m_objects) {
        m_committedList.insert(m_committedList.end(), std::make_move_iterator(objects.begin()),
                               std::make_move_iterator(objects.end()));
        objects.clear();
    }
    m_hasFrame.store(true, std::memory_order_release);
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

bool DrawPool::takeFrame()
{
    if (!hasFrame())
        return false;
    std::lock_guard lock(m_lock);
    m_committedList.swap(m_renderingList);
    m_hasFrame.store(false, std::memory_order_release);
    return true;
}

void DrawPool::resize(const Size& size)
{
    if (!m_frameBuffer) {
        m_frameBuffer = std::make_shared<FrameBuffer>();
        m_frameBuffer->setResetStateOnBind(true);
    }
    if (size.width() < 0 || size.height() < 0 || !m_frameBuffer->resize(size))
        return;
    repaint();
}
