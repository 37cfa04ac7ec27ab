#pragma once
// An off-screen render target with one colour texture. Made, sized, bound and
// drawn on the main thread. Until the GL back end exists it records its options
// and the size of its colour buffer only; no target is created.
#include <memory>

#include "core/size.h"

class FrameBuffer
{
public:
    // False when the colour buffer already has this size.
    bool resize(const Size& size);
    const Size& getSize() const { return m_size; }

    // Sampling of the colour texture; a change drops the colour buffer so that the
    // next resize makes a new one.
    void setSmooth(bool smooth);
    bool isSmooth() const { return m_smooth; }

    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    bool isAlphaWriting() const { return m_alphaWriting; }
    void setResetStateOnBind(bool reset) { m_resetStateOnBind = reset; }
    bool isResetStateOnBind() const { return m_resetStateOnBind; }
    void setClearOnBind(bool clear) { m_clearOnBind = clear; }
    bool isClearOnBind() const { return m_clearOnBind; }
    // Blending is switched off while the frame buffer is drawn.
    void setNoBlendingOnDraw(bool disable) { m_noBlendingOnDraw = disable; }
    bool isNoBlendingOnDraw() const { return m_noBlendingOnDraw; }

private:
    Size m_size; // of the colour buffer; -1 x -1 while there is none
    bool m_smooth = true;
    bool m_alphaWriting = true;
    bool m_noBlendingOnDraw = false;
    bool m_resetStateOnBind = false;
    bool m_clearOnBind = true;
};

using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
