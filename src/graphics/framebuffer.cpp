/*
 * Renders into a colour texture attached to a GL framebuffer and draws that texture back as a
 * prepared quad. The usual order is resize, prepare, bind, drawing, release, then draw; without a
 * colour texture the later steps do nothing. The bound name is recorded in one variable shared by
 * all frame buffers: bind and release update it, while resizing, swapping textures and screenshots
 * change just the GL binding for a moment and then put it back. GL names carry the graphics
 * generation they were made in, so a name from an ended context is replaced before use and not
 * deleted in a newer one.
 */
#include "graphics/framebuffer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "graphics/glapi.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/threadpool.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/rendercontext.h"

namespace {
// Main thread only.
uint32_t s_boundFrameBuffer = 0;
// Shared by all frame buffers and raised before use, so two textures never get the same serial and
// 0 stays free to mean "no texture".
uint64_t s_textureSerial = 0;

// A desktop GL driver may lack frame buffers altogether; then nothing is bound and
// every target draws onto the window.
void bindTarget(GLuint id)
{
    if (glapi::hasFramebuffers())
        glBindFramebuffer(GL_FRAMEBUFFER, id);
}

TexturePtr makeColorTexture(const Size& size, bool smooth)
{
    auto texture = std::make_shared<Texture>(size);
    texture->setSmooth(smooth);
    // Rows of a frame buffer are stored bottom-up.
    texture->setUpsideDown(true);
    return texture;
}
} // namespace

uint32_t FrameBuffer::getBoundFrameBuffer() { return s_boundFrameBuffer; }

void FrameBuffer::forgetBoundFrameBuffer() { s_boundFrameBuffer = 0; }

void FrameBuffer::bindFrameBuffer(uint32_t id)
{
    if (!g_graphics.checkGLThread("FrameBuffer::bindFrameBuffer"))
        return;
    bindTarget(id);
    s_boundFrameBuffer = id;
}

FrameBuffer::FrameBuffer()
{
    if (!g_graphics.checkGLThread("FrameBuffer::FrameBuffer"))
        return;
    GLuint id = 0;
    if (glapi::hasFramebuffers())
        glGenFramebuffers(1, &id);
    m_id = id;
    m_glGeneration = g_graphics.getGeneration();
    if (m_id == 0)
        g_logger.warning("Unable to create framebuffer object");
}

bool FrameBuffer::isOfEndedContext() const { return m_id != 0 && m_glGeneration != g_graphics.getGeneration(); }

void FrameBuffer::renewIfOfEndedContext()
{
    // Its name and colour texture may now be numbers of another object: both are made
    // anew. What it held is redrawn by whoever binds it.
    if (m_id == 0 || m_glGeneration == g_graphics.getGeneration() || !g_graphics.isGLThread())
        return;
    static bool s_warned = false;
    if (!std::exchange(s_warned, true))
        g_logger.warning("A frame buffer made in an ended graphics context is used in a new one: it is made anew");
    GLuint id = 0;
    if (glapi::hasFramebuffers())
        glGenFramebuffers(1, &id);
    // Name and generation are stored before resize runs, because resize calls this method again
    // and must then find nothing to renew.
    m_id = id;
    m_glGeneration = g_graphics.getGeneration();
    if (m_texture) {
        const Size size = m_texture->getSize();
        // Dropped first: resize returns early when a texture of the same size is present, and the
        // new name would be left without an attachment.
        m_texture.reset();
        resize(size);
    }
}

FrameBuffer::~FrameBuffer()
{
    if (m_id != 0 && g_graphics.isCurrentGeneration(m_glGeneration)) {
        // Copied into locals because the event may run after this object is gone.
        const uint32_t id = m_id;
        const uint32_t generation = m_glGeneration;
        g_mainDispatcher.addEvent([id, generation] {
            // The context may have ended (and another begun) before this ran.
            if (!g_graphics.isGLThread() || !g_graphics.isCurrentGeneration(generation))
                return;
            // Deleting the bound framebuffer rebinds the window.
            if (s_boundFrameBuffer == id)
                s_boundFrameBuffer = 0;
            glDeleteFramebuffers(1, &id);
        });
    }
    m_coords.clear();
    m_screenCoords.clear();
    m_texture.reset();
}

Size FrameBuffer::getSize() const { return m_texture ? m_texture->getSize() : Size(); }

bool FrameBuffer::resize(const Size& size)
{
    renewIfOfEndedContext();
    if (m_texture && m_texture->getSize() == size)
        return false;
    // With a context, only its thread may size the target; without one the colour
    // texture is kept as a size only.
    if (g_graphics.isLoaded() && !g_graphics.checkGLThread("FrameBuffer::resize"))
        return false;

    m_texture = makeColorTexture(size, m_smooth);
    m_textureSerial = ++s_textureSerial;
    // The spare texture has the old size; swapTextures makes a matching one when it is next
    // needed.
    m_otherTexture.reset();

    m_projection = Matrix3::orthographic(size);
    m_screenCoords.clear();
    m_screenCoords.addRect(Rect(0, 0, size.width(), size.height()));

    // Off the graphics thread, or without frame buffer objects, there is nothing to attach; the
    // new size and projection still count as a change.
    if (!g_graphics.isGLThread() || !glapi::hasFramebuffers())
        return true;
    bindTarget(m_id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        g_logger.warning("Unable to setup framebuffer object");
    // Back to the recorded target, so a resize in the middle of another pass does not redirect its
    // drawing.
    bindTarget(s_boundFrameBuffer);
    return true;
}

void FrameBuffer::bind()
{
    if (!m_texture || !g_graphics.checkGLThread("FrameBuffer::bind"))
        return;
    renewIfOfEndedContext();
    bindTarget(m_id);
    // Each frame buffer remembers one previous target, so nested binds must be released in reverse
    // order. With the window (0) bound, binding names 3 and then 5 stores 0 and 3; releasing 5
    // returns to 3, and releasing 3 returns to 0. Binding the same one twice before a release
    // would lose the outer target.
    m_previousId = s_boundFrameBuffer;
    s_boundFrameBuffer = m_id;

    RenderContext* context = g_renderContext.get();
    if (!context)
        return;
    if (m_resetStateOnBind)
        context->resetState();
    m_savedResolution = context->getResolution();
    m_savedProjection = context->getProjectionMatrix();
    context->setResolution(m_texture->getSize(), m_projection);
    context->setAlphaWriting(m_alphaWriting);

    if (!m_clearOnBind)
        return;
    // A clear replaces the old picture with zeros, whereas a fully transparent quad under normal
    // blending would leave it in place.
    if (m_color.rgba() == Color::alpha.rgba()) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // An opaque colour drawn over the whole target in the state just reset (normal
    // blending, full opacity, no transform, clip or program) leaves exactly that
    // colour with full alpha: a clear gives the same pixels without a blended pass
    // over the target (the map's buffer is filled this way on every new frame).
    if (m_resetStateOnBind && m_color.a() == 0xFF) {
        glClearColor(m_color.rF(), m_color.gF(), m_color.bF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Reached with a translucent colour, or when the state was not reset: the fill then goes
    // through the context's current state and may blend with what the target held.
    context->setTexture(nullptr);
    context->setColor(m_color);
    context->drawCoords(m_screenCoords, RenderContext::TriangleStrip);
}

void FrameBuffer::release()
{
    if (!m_texture || !g_graphics.checkGLThread("FrameBuffer::release"))
        return;
    bindTarget(m_previousId);
    s_boundFrameBuffer = m_previousId;
    // Target, resolution and projection are put back here; the alpha writing, texture and colour
    // that bind may have set are not.
    if (g_renderContext)
        g_renderContext->setResolution(m_savedResolution, m_savedProjection);
}

void FrameBuffer::draw()
{
    if (!m_texture || !g_graphics.checkGLThread("FrameBuffer::draw") || !g_renderContext)
        return;
    drawQuads(m_coords, RenderContext::TriangleStrip);
}

void FrameBuffer::drawExcept(const Rect& transparent)
{
    if (!m_texture || !g_graphics.checkGLThread("FrameBuffer::draw") || !g_renderContext)
        return;
    const Rect& d = m_preparedDest;
    const Rect& s = m_preparedSrc;
    const Rect hole = transparent.intersection(s);
    // The bands are moved to the destination by a plain offset, which is right only for an
    // unscaled, unflipped copy.
    if (!hole.isValid() || m_preparedFlip != FlipNone || d.size() != s.size()) {
        drawQuads(m_coords, RenderContext::TriangleStrip);
        return;
    }
    // The bands are kept between draws and rebuilt when the hole moves or prepare has changed the
    // quad. For a source of 0..99 both ways and a hole of x 20..59, y 30..49, they are rows 0..29
    // and 50..99 at full width, then x 0..19 and x 60..99 within rows 30..49. They do not overlap,
    // so no pixel is blended twice.
    if (!m_exceptValid || hole != m_exceptRect) {
        m_exceptRect = hole;
        m_exceptValid = true;
        m_exceptCoords.clear();
        // The bands above, below, left and right of the hole, in texture pixels.
        const Rect bands[] = {
            Rect::fromCorners(s.left(), s.top(), s.right(), hole.top() - 1),
            Rect::fromCorners(s.left(), hole.bottom() + 1, s.right(), s.bottom()),
            Rect::fromCorners(s.left(), hole.top(), hole.left() - 1, hole.bottom()),
            Rect::fromCorners(hole.right() + 1, hole.top(), s.right(), hole.bottom()),
        };
        const Point offset = d.topLeft() - s.topLeft();
        for (const Rect& band : bands) {
            // A hole touching an edge gives an empty band on that side, such as x 0..-1.
            if (!band.isValid())
                continue;
            m_exceptCoords.addRect(band.translated(offset), band);
        }
    }
    // A hole covering the whole source leaves no bands, so nothing is drawn.
    if (m_exceptCoords.getVertexCount() > 0)
        drawQuads(m_exceptCoords, RenderContext::Triangles);
}

void FrameBuffer::drawQuads(const CoordsBuffer& coords, uint32_t mode)
{
    RenderContext& context = *g_renderContext;
    if (m_noBlendingOnDraw)
        glDisable(GL_BLEND);
    if (m_compositionMode != context.getCompositionMode())
        context.setCompositionMode(m_compositionMode);
    context.setTexture(m_texture);
    context.drawCoords(coords, mode);
    // The mode goes back to normal, not to what was set before the draw.
    if (context.getCompositionMode() != RenderContext::CompositionNormal)
        context.setCompositionMode(RenderContext::CompositionNormal);
    // Turned on without asking for the earlier state: blending is expected to be on outside this
    // method.
    if (m_noBlendingOnDraw)
        glEnable(GL_BLEND);
}

void FrameBuffer::prepare(const Rect& dest, const Rect& src, const Color& color, uint8_t flipMode)
{
    if (!m_texture)
        return;
    const Rect whole(0, 0, m_texture->getWidth(), m_texture->getHeight());
    const Rect& d = dest.isValid() ? dest : whole;
    const Rect& s = src.isValid() ? src : whole;
    if (color != m_color)
        m_color = color;

    // Compared before the stored values are overwritten, so preparing the same quad again keeps
    // the cached bands.
    if (d != m_preparedDest || s != m_preparedSrc || flipMode != m_preparedFlip)
        m_exceptValid = false;
    m_preparedDest = d;
    m_preparedSrc = s;
    m_preparedFlip = flipMode;
    m_coords.clear();
    m_coords.getVertexArray().addRect(d);

    auto left = static_cast<float>(s.left());
    // Right and bottom are inclusive pixels, so the texture edge lies one further: a 64-pixel
    // source starting at 0 has right 63 and edge 64.
    auto right = static_cast<float>(s.right() + 1);
    auto top = static_cast<float>(s.top());
    auto bottom = static_cast<float>(s.bottom() + 1);
    // Mirroring swaps the texture edges and leaves the destination as it is.
    if (flipMode == FlipHorizontal)
        std::swap(left, right);
    else if (flipMode == FlipVertical)
        std::swap(top, bottom);
    m_coords.getTextureCoordArray().addQuad(left, top, right, bottom);
}

void FrameBuffer::setSmooth(bool smooth)
{
    m_smooth = smooth;
    // Until the next resize, bind, release and draw return at once, so this must not be called
    // between bind and release.
    m_texture.reset();
    m_otherTexture.reset();
}

bool FrameBuffer::swapTextures()
{
    if (!m_texture || m_id == 0 || isOfEndedContext() || !g_graphics.isGLThread() || !glapi::hasFramebuffers())
        return false;
    if (!m_otherTexture) {
        m_otherTexture = makeColorTexture(m_texture->getSize(), m_smooth);
        m_otherTextureSerial = ++s_textureSerial;
    }
    std::swap(m_texture, m_otherTexture);
    // A serial stays with its texture: with serials 7 and 8, successive swaps report 8, then 7,
    // then 8.
    std::swap(m_textureSerial, m_otherTextureSerial);
    bindTarget(m_id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture->getId(), 0);
    bindTarget(s_boundFrameBuffer);
    return true;
}

void FrameBuffer::doScreenshot(const std::string& file, uint16_t cropX, uint16_t cropY)
{
    if (g_graphics.isGLThread()) {
        takeScreenshot(file, cropX, cropY);
        return;
    }
    // A weak reference does not keep the frame buffer alive for the queued event; if it is gone by
    // then, no file is written.
    std::weak_ptr<FrameBuffer> weak = weak_from_this();
    if (weak.expired()) {
        g_logger.error("Can't do map screenshot: the frame buffer is not shared");
        return;
    }
    g_mainDispatcher.addEvent([weak, file, cropX, cropY] {
        if (auto self = weak.lock())
            self->takeScreenshot(file, cropX, cropY);
    });
}

void FrameBuffer::takeScreenshot(const std::string& file, uint16_t cropX, uint16_t cropY)
{
    if (!m_texture || m_texture->getWidth() <= 0 || m_texture->getHeight() <= 0) {
        g_logger.error("Can't do map screenshot: the frame buffer has no picture");
        return;
    }
    if (!g_graphics.checkGLThread("FrameBuffer::doScreenshot"))
        return;
    renewIfOfEndedContext();
    // Crops come from scripts; one larger than the picture would make a negative size.
    const int width = m_texture->getWidth();
    const int height = m_texture->getHeight();
    // At least one pixel remains: a crop of 300 on a width of 100 becomes 99, leaving a width of
    // 1.
    const int cx = std::min<int>(cropX, width - 1);
    const int cy = std::min<int>(cropY, height - 1);
    const Size size(width - cx, height - cy);

    const uint32_t previous = s_boundFrameBuffer;
    bindTarget(m_id);
    // A crop of 100 by 100 on a 480 by 480 picture reads 380 by 380 pixels from (33, 66). GL
    // counts rows from the bottom, so 66 rows are cut there and 34 at the top.
    savePixels(cx / 3, static_cast<int>(cy * 0.6666666666666666), size, file, "Can't do map screenshot");
    bindTarget(previous);
}

bool FrameBuffer::savePixels(int x, int y, const Size& size, const std::string& file, const std::string& what)
{
    if (size.width() <= 0 || size.height() <= 0) {
        g_logger.error("{}: nothing to read", what);
        return false;
    }
    if (!g_threadPool) {
        g_logger.error("{}: no thread pool", what);
        return false;
    }
    // Held by a shared pointer so that the task below keeps the pixels after this call returns.
    // The factors are widened before multiplying, which avoids int overflow.
    auto pixels = std::make_shared<std::vector<uint8_t>>(size_t(size.width()) * size_t(size.height()) * 4, 0);
    // An error left by an earlier call is not this read's.
    while (glGetError() != GL_NO_ERROR) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    if (glGetError() != GL_NO_ERROR) {
        g_logger.error("{}: the pixels cannot be read", what);
        return false;
    }
    // The task works on its own copies and makes no GL call, so the target can be drawn on again
    // meanwhile.
    g_threadPool->detach([size, pixels, file, what] {
        try {
            Image image(size, 4, std::move(*pixels));
            image.flipVertically();
            auto& bytes = image.getPixels();
            // Every fourth byte from index 3 is an alpha value.
            for (size_t i = 3; i < bytes.size(); i += 4)
                bytes[i] = 0xFF;
            image.savePNG(file);
        } catch (const std::exception& e) {
            g_logger.error("{}: {}", what, e.what());
        }
    });
    // Means the pixels were read; a failure to write the file is only logged later by the task.
    return true;
}
