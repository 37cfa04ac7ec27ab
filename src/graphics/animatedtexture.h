#pragma once
// A texture made of frame textures shown one after the other. Its own GL name is
// that of its current frame. Advanced by the main thread through the texture
// manager's animated list.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/texture.h"

class AnimatedTexture : public Texture
{
public:
    AnimatedTexture() = default;
    ~AnimatedTexture() override;

    bool isAnimatedTexture() const override { return true; }

    // Shows the next frame once the current one's duration has passed; a finished
    // animation rests on its first frame. Nothing happens without frames.
    void updateAnimation();

    void setOnMap(bool onMap) { m_onMap = onMap; }
    bool isOnMap() const { return m_onMap; }
    size_t getFrameCount() const { return m_frames.size(); }
    uint32_t getCurrentFrame() const { return m_currentFrame; }
    bool isFinished() const { return m_finished; }

private:
    std::vector<TexturePtr> m_frames;
    std::vector<uint16_t> m_durations;
    bool m_onMap = false;
    uint32_t m_currentFrame = 0;
    int32_t m_loopsDone = 0;
    int32_t m_loopCount = 0;
    int64_t m_frameTimer = 0;
    bool m_finished = false;
};

using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
