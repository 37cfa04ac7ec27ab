#pragma once
// A texture made of frame textures shown one after the other with per-frame
// durations. Its own GL name is that of its current frame, which the main thread
// advances (texture manager's animated list, particles); the logic thread reads the
// name and the frames while it records draws.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture.h"

class Image;
class Timer;

class AnimatedTexture : public Texture
{
public:
    AnimatedTexture() = default;
    // One Texture per frame image, all of the given size; a size the graphics card
    // refuses leaves the animated texture without frames.
    AnimatedTexture(const Size& size, const std::vector<std::shared_ptr<Image>>& frames,
                    std::vector<uint16_t> durations, uint16_t loopCount);
    ~AnimatedTexture() override;

    bool isAnimatedTexture() const override { return true; }
    // Main thread: uploads the frames unless the current one already has a GL name.
    void create() override;
    // The GL work of these is done frame by frame on the main thread.
    void buildHardwareMipmaps() override;
    void setSmooth(bool smooth) override;
    void setRepeat(bool repeat) override;
    // The frames may be cached in atlases; the animated texture itself is not.
    void allowAtlasCache() override;

    // Main thread: shows the next frame once the current one's duration has passed;
    // a finished animation rests on its first frame. Nothing happens without frames.
    void updateAnimation();

    // Animates one texture independently in several places: the caller owns the
    // frame index and its timer. Past the duration of the frame the timer restarts
    // and the index moves on (back to 0 past the last frame). Empty without frames.
    TexturePtr getFrameTexture(uint32_t& frameIndex, Timer& timer) const;
    // Any thread: back to the first frame, its duration counted from now; every user
    // of the texture sees the animation start again.
    void restart();

    void setOnMap(bool onMap) { m_onMap = onMap; }
    bool isOnMap() const { return m_onMap; }
    size_t getFrameCount() const { return m_frames.size(); }
    const TexturePtr& getFrame(size_t index) const { return m_frames[index]; }
    // Advanced by the main thread while the logic thread reads them: each is written
    // whole, and the frame index never holds a value past the last frame.
    uint32_t getCurrentFrame() const { return m_currentFrame.load(std::memory_order_acquire); }
    int32_t getLoopCount() const { return m_loopCount; }
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }

private:
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_durations;
    bool m_onMap = false;
    std::atomic<uint32_t> m_currentFrame{0};
    int32_t m_loopsDone = 0;
    int32_t m_loopCount = 0;
    std::atomic<int64_t> m_frameTimer{0};
    std::atomic<bool> m_finished{false};
};

using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
