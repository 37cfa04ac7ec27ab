#pragma once
// The five draw pools and what the render pass keeps between frames (g_drawPools).
// The application fills the pool table at start-up and empties it at teardown;
// the main thread keeps the viewport, projection and screen target; each thread
// has its own current pool (none outside a frame it records).
#include <array>
#include <cstdint>
#include <memory>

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

    // The calling thread's current pool; LAST on a thread that records no frame.
    DrawPoolType getCurrentType() const;

    // Makes the pool record and commit its next frame.
    void repaint(DrawPoolType type) const;

    // The texture's region in the calling thread's current pool's atlas, when it is
    // ready to draw from; null without a current pool, atlas, region or readiness.
    AtlasRegion* getAtlasRegion(const Texture& texture) const;
    // Main thread: a texture destroyed or changing its smoothing leaves every atlas
    // (pools sharing one atlas find it at the first visit).
    void removeTextureFromAtlases(uint32_t textureId, bool smooth) const;

    // Main thread, once per pass while the window is visible: follows the
    // application's viewport, then, for each enabled pool in type order, takes its
    // newest committed frame and runs the frame's actions. Batches of triangles are
    // drawn once the render context exists; none are recorded before that.
    void draw();

    // Main thread: caches a new viewport size and builds its projection, with rows
    // (2/w, 0, 0), (0, -2/h, 0), (-1, 1, 1); false when the size is the cached one.
    bool updateViewport(const Size& size);
    const Size& getViewportSize() const { return m_size; }
    const Matrix3& getProjection() const { return m_projection; }

    const std::shared_ptr<PainterShaderProgram>& getScreenShaderProgram() const { return m_screenShader; }
    void setScreenShaderProgram(std::shared_ptr<PainterShaderProgram> program) { m_screenShader = std::move(program); }
    const FrameBufferPtr& getScreenFrameBuffer() const { return m_screenFrameBuffer; }
    void setScreenFrameBuffer(FrameBufferPtr frameBuffer) { m_screenFrameBuffer = std::move(frameBuffer); }

private:
    static constexpr size_t PoolCount = static_cast<size_t>(DrawPoolType::LAST);

    std::array<std::unique_ptr<DrawPool>, PoolCount> m_pools;
    uint16_t m_spriteSize = DefaultSpriteSize;
    Size m_size;
    Matrix3 m_projection;
    FrameBufferPtr m_screenFrameBuffer;
    std::shared_ptr<PainterShaderProgram> m_screenShader;
};

extern DrawPoolManager g_drawPools;
