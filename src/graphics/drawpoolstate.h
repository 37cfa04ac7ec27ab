#pragma once
// The complete render state of one recorded draw. The producer keeps a small stack
// of them per pool and copies the current one into every new batch; the main
// thread applies a batch's copy to the render context before drawing it.
#include <cstdint>
#include <functional>

#include "core/color.h"
#include "core/rect.h"
#include "graphics/matrix3.h"
#include "graphics/texture.h"

class DrawPool;
class PainterShaderProgram;

struct DrawPoolState
{
    static constexpr uint32_t DefaultBlendEquation = 0x8006; // GL_FUNC_ADD

    Matrix3 transform;
    float opacity = 1.0f;
    int compositionMode = 0;
    uint32_t blendEquation = DefaultBlendEquation;
    Rect clipRect;
    // Owned by the shader manager, which keeps its programs while frames use them.
    PainterShaderProgram* shaderProgram = nullptr;
    std::function<void()> uniformCallback;
    Color color = Color::white;
    // Bound through the object at render time (not uploaded yet, kept out of the
    // atlas, or to be taken into the pool's atlas) ...
    TexturePtr texture;
    // ... or bound by GL name directly (an atlas layer, a texture outside atlases).
    uint32_t textureId = 0;
    uint16_t textureMatrixId = 0;
    uint64_t hash = 0;

    // Back to the defaults.
    void reset() { *this = DrawPoolState(); }

    // Main thread: applies the state to the render context (each value only when it
    // differs there) and binds its texture.
    void execute(DrawPool& pool) const;
};
