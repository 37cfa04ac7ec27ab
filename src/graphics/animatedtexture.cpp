/*
 * Cycles through frame textures by taking on the GL name of the current one. create() uploads the
 * frames; repeated updateAnimation() calls then adopt the first name and later move on by time.
 * Setting changes are flagged here at once, while their GL work is queued on g_mainDispatcher.
 * getFrameTexture() runs apart from this, on the caller's index and timer.
 */
#include "graphics/animatedtexture.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/timer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"

AnimatedTexture::AnimatedTexture(const Size& size, const std::vector<std::shared_ptr<Image>>& frames,
                                 std::vector<uint16_t> durations, uint16_t loopCount)
{
    if (!setupSize(size))
        return;
    m_frames.reserve(frames.size());
    for (const auto& image : frames)
        m_frames.push_back(std::make_shared<Texture>(image, false, false));
    setFlag(BuildMipmaps, false);
    // Every frame has a duration, so the walk never reads past the list.
    durations.resize(m_frames.size(), 0);
    m_durations = std::move(durations);
    m_loopCount = loopCount;
    m_frameTimer.store(g_clock.millis(), std::memory_order_release);
    m_finished = false;
}

AnimatedTexture::~AnimatedTexture()
{
    // The GL name is the current frame's, which that frame deletes itself.
    m_id.store(0, std::memory_order_release);
    m_durations.clear();
    m_frames.clear();
}

void AnimatedTexture::create()
{
    // The current frame answers for the others, since they are uploaded together.
    if (m_frames.empty() || m_frames[getCurrentFrame()]->getId() != 0)
        return;
    for (const auto& frame : m_frames)
        frame->create();
}

void AnimatedTexture::buildHardwareMipmaps()
{
    if (hasMipmaps())
        return;
    setFlag(BuildMipmaps, true);
    // The event holds its own copy of the frame pointers, so it can still run after this texture
    // is destroyed; the two setters below do the same.
    auto frames = m_frames;
    g_mainDispatcher.addEvent([frames] {
        for (const auto& frame : frames)
            frame->buildHardwareMipmaps();
    });
}

void AnimatedTexture::setSmooth(bool smooth)
{
    setFlag(Smooth, smooth);
    auto frames = m_frames;
    g_mainDispatcher.addEvent([frames, smooth] {
        for (const auto& frame : frames)
            frame->setSmooth(smooth);
    });
}

void AnimatedTexture::setRepeat(bool repeat)
{
    setFlag(Repeat, repeat);
    auto frames = m_frames;
    g_mainDispatcher.addEvent([frames, repeat] {
        for (const auto& frame : frames)
            frame->setRepeat(repeat);
    });
}

void AnimatedTexture::allowAtlasCache()
{
    for (const auto& frame : m_frames)
        frame->allowAtlasCache();
}

void AnimatedTexture::updateAnimation()
{
    if (isFinished() || m_frames.empty())
        return;

    uint32_t frame = getCurrentFrame();
    // Without a name yet, the current frame is adopted as it is, so the first one is not skipped.
    if (getId() != 0) {
        const int64_t now = g_clock.millis();
        if (now - m_frameTimer.load(std::memory_order_acquire) < m_durations[frame])
            return;
        // Counted from now, not from when the frame was due: a 350 ms gap with 100 ms frames
        // advances one frame, not three.
        m_frameTimer.store(now, std::memory_order_release);
        // A pass counts when the index wraps, so a loop count of 2 finishes at the second wrap,
        // and 0 never finishes. The last wrap still goes on to adopt frame 0.
        if (++frame >= m_frames.size()) {
            frame = 0;
            if (m_loopCount != 0 && ++m_loopsDone == m_loopCount)
                m_finished.store(true, std::memory_order_release);
        }
        m_currentFrame.store(frame, std::memory_order_release);
    }

    adoptName(*m_frames[frame]);
    g_drawPools.repaint(m_onMap ? DrawPoolType::MAP : DrawPoolType::FOREGROUND);
}

void AnimatedTexture::restart()
{
    // Stored before the index: updateAnimation() loads the index first, so when it sees this 0 it
    // also sees the new start time.
    m_frameTimer.store(g_clock.millis(), std::memory_order_release);
    m_currentFrame.store(0, std::memory_order_release);
    // The first frame shows at once where it is already on the card.
    if (!m_frames.empty() && getId() != 0 && m_frames[0]->getId() != 0)
        adoptName(*m_frames[0]);
}

TexturePtr AnimatedTexture::getFrameTexture(uint32_t& frameIndex, Timer& timer) const
{
    if (m_frames.empty())
        return nullptr;
    if (frameIndex >= m_frames.size())
        frameIndex = 0;
    // No loop count applies here; the index keeps wrapping for as long as the caller asks.
    if (timer.elapsedMillis() >= m_durations[frameIndex]) {
        timer.restart();
        if (++frameIndex >= m_frames.size())
            frameIndex = 0;
    }
    return m_frames[frameIndex];
}
