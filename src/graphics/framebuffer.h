#pragma once
// An off-screen render target: a GL framebuffer object with one colour texture,
// plus what it takes to draw into it and to draw it back. Made, sized, bound, drawn
// and read on the main thread; only a screenshot's file writing leaves it. Dropped
// on any thread (the deletion of the GL name is posted to the main thread).
#include <cstdint>
#include <memory>
#include <string>

#include "core/color.h"
#include "core/rect.h"
#include "core/size.h"
#include "graphics/coordsbuffer.h"
#include "graphics/matrix3.h"
#include "graphics/texture.h"

class FrameBuffer : public std::enable_shared_from_this<FrameBuffer>
{
public:
    enum FlipMode : uint8_t {
        FlipNone = 0,
        FlipHorizontal = 1, // mirrored left-right
        FlipVertical = 2,   // mirrored top-bottom
    };

    // Main thread: makes the GL framebuffer name.
    FrameBuffer();
    ~FrameBuffer();

    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Gives the frame buffer a new colour texture of the size; false when the
    // colour texture already has exactly this size.
    bool resize(const Size& size);
    // Makes drawing go into this frame buffer (clearing or filling it when set to)
    // with the render context sized to it; release goes back to the target bound
    // before, with its resolution and projection.
    void bind();
    void release();
    // Draws the prepared quad of the colour texture into the current target.
    void draw();
    // The same, leaving out a rectangle of the texture (its pixels) that is fully
    // transparent: over normal blending it would change nothing. Drawn whole when
    // the prepared quad is not a plain copy of the pixels (scaled or flipped).
    void drawExcept(const Rect& transparent);
    // The quad draw uses: src of the colour texture (pixels) into dest, mirrored by
    // the flip mode; an invalid rectangle stands for the whole texture. The colour
    // becomes the clear colour of the next bind.
    void prepare(const Rect& dest, const Rect& src, const Color& color = Color::alpha, uint8_t flipMode = FlipNone);

    // Sampling of the colour texture; drops the colour texture so that the next
    // resize makes a new one.
    void setSmooth(bool smooth);
    bool isSmooth() const { return m_smooth; }

    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setCompositionMode(int mode) { m_compositionMode = mode; }
    int getCompositionMode() const { return m_compositionMode; }
    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    bool isAlphaWriting() const { return m_alphaWriting; }
    void setResetStateOnBind(bool reset) { m_resetStateOnBind = reset; }
    bool isResetStateOnBind() const { return m_resetStateOnBind; }
    void setClearOnBind(bool clear) { m_clearOnBind = clear; }
    bool isClearOnBind() const { return m_clearOnBind; }
    // Blending is switched off while the frame buffer is drawn.
    void setNoBlendingOnDraw(bool disable) { m_noBlendingOnDraw = disable; }
    bool isNoBlendingOnDraw() const { return m_noBlendingOnDraw; }

    const TexturePtr& getTexture() const { return m_texture; }
    // Main thread: the frame buffer draws on a second colour texture of the same size
    // and sampling from now on (made on first use), and the first becomes the second.
    // Filled next, it takes a new picture while the GL may still be reading the last
    // one from the other texture for a picture drawn before. False (nothing changes)
    // without a texture or frame buffer objects, or off the graphics thread.
    bool swapTextures();
    // Changes whenever the frame buffer gets a new colour texture (resized, made
    // anew in a new context), which holds no picture yet; 0 while there is none.
    uint64_t getTextureSerial() const { return m_texture ? m_textureSerial : 0; }
    // Made in a graphics context that has ended: the next bind makes it anew.
    bool isOfEndedContext() const;
    // The colour texture's size; -1 x -1 while there is none.
    Size getSize() const;
    uint32_t getId() const { return m_id; }
    const Matrix3& getProjection() const { return m_projection; }
    const CoordsBuffer& getCoords() const { return m_coords; }

    // Reads the pixels less the crops (one third of the horizontal crop on the left,
    // two thirds of the vertical one at the bottom) and writes them on a pool
    // thread as an opaque PNG. Crops are clamped so that one pixel remains.
    void doScreenshot(const std::string& file, uint16_t cropX, uint16_t cropY);

    // Reads size pixels from (x, y) of the framebuffer bound now and writes them on a
    // pool thread as an opaque PNG, top row first. Failures are logged after what
    // (e.g. "Can't do screenshot"); false when nothing could be read. Main thread.
    static bool savePixels(int x, int y, const Size& size, const std::string& file, const std::string& what);

    // The framebuffer name bound now (0 = the window); main thread.
    static uint32_t getBoundFrameBuffer();
    // Binds a framebuffer name and records it (the draw pools' release uses it).
    static void bindFrameBuffer(uint32_t id);
    // The context is gone: a new one draws onto its window, and its framebuffers may
    // reuse the old names. No GL call.
    static void forgetBoundFrameBuffer();

private:
    // Main thread: a frame buffer of an ended graphics context gets a new name and a
    // new colour texture of its size.
    void renewIfOfEndedContext();
    void takeScreenshot(const std::string& file, uint16_t cropX, uint16_t cropY);

    Color m_color = Color::alpha;
    Size m_savedResolution;
    Matrix3 m_projection;
    Matrix3 m_savedProjection;
    TexturePtr m_texture;
    // The other colour texture of swapTextures, with its serial; dropped with the
    // colour texture (a resize, new sampling or a new context makes both anew).
    TexturePtr m_otherTexture;
    uint64_t m_otherTextureSerial = 0;
    uint32_t m_id = 0;
    // The graphics generation the GL name was made in (Graphics::getGeneration).
    uint32_t m_glGeneration = 0;
    uint32_t m_previousId = 0;
    uint64_t m_textureSerial = 0;
    int m_compositionMode = 0;
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_noBlendingOnDraw = false;
    bool m_resetStateOnBind = false;
    bool m_clearOnBind = true;
    CoordsBuffer m_coords;
    CoordsBuffer m_screenCoords;
    // What the prepared quad copies (whole rectangles), and the quads around the
    // rectangle left out last, rebuilt when either changes.
    Rect m_preparedDest;
    Rect m_preparedSrc;
    uint8_t m_preparedFlip = FlipNone;
    Rect m_exceptRect;
    CoordsBuffer m_exceptCoords;
    bool m_exceptValid = false;
    void drawQuads(const CoordsBuffer& coords, uint32_t mode);
};

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
