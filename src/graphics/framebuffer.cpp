#include "graphics/framebuffer.h"

bool FrameBuffer::resize(const Size& size)
{
    if (m_size == size)
        return false;
    m_size = size;
    return true;
}

void FrameBuffer::setSmooth(bool smooth)
{
    m_smooth = smooth;
    m_size = Size();
}
