#include "graphics/animatedtexture.h"

#include "core/clock.h"
#include "graphics/drawpoolmanager.h"

AnimatedTexture::~AnimatedTexture()
{
    // The frames go first; the borrowed GL name of the current frame is not ours.
    m_durations.clear();
    m_frames.clear();
}

void AnimatedTexture::updateAnimation()
{
    if (m_finished || m_frames.empty())
        return;

    const int64_t now = g_clock.millis();
    if (getId() != 0) {
        if (now - m_frameTimer < m_durations[m_currentFrame])
            return;
        m_frameTimer = now;
        m_finished = false;
        if (++m_currentFrame >= m_frames.size()) {
            m_currentFrame = 0;
            if (m_loopCount != 0 && ++m_loopsDone == m_loopCount)
                m_finished = true;
        }
    }

    m_id.store(m_frames[m_currentFrame]->getId(), std::memory_order_release);
    updateHash();
    g_drawPools.repaint(m_onMap ? DrawPoolType::MAP : DrawPoolType::FOREGROUND);
}
