#include "graphics/graphics.h"

#include <memory>

#include "graphics/glapi.h"
#ifdef VELMORA_OPENGL
#include <GL/glx.h>
#else
#include <EGL/egl.h>
#endif

#include "core/logger.h"
#include "core/stdext/threadid.h"
#include "graphics/framebuffer.h"
#include "graphics/rendercontext.h"
#include "graphics/shaderprogram.h"
#include "graphics/texturemanager.h"
#include "graphics/ttfloader.h"
#include "platform/platformwindow.h"

Graphics g_graphics;

namespace {
std::string glText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}

bool hasCurrentContext()
{
#ifdef VELMORA_OPENGL
    return glXGetCurrentContext() != nullptr;
#else
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
#endif
}
} // namespace

#ifdef VELMORA_OPENGL
void Graphics::initDesktopGL()
{
    const GLenum result = glewInit();
    if (result != GLEW_OK)
        g_logger.fatal("Unable to init GLEW: {}", reinterpret_cast<const char*>(glewGetErrorString(result)));

    selectFramebufferFunctions();
}

void Graphics::selectFramebufferFunctions()
{
    // Drivers that offer frame buffers only through the older extension: the rest of
    // the program calls the plain names, which then lead to the extension's functions.
    if (GLEW_EXT_framebuffer_object && !GLEW_ARB_framebuffer_object) {
        glGenFramebuffers = glGenFramebuffersEXT;
        glDeleteFramebuffers = glDeleteFramebuffersEXT;
        glBindFramebuffer = glBindFramebufferEXT;
        glFramebufferTexture2D = glFramebufferTexture2DEXT;
        glCheckFramebufferStatus = glCheckFramebufferStatusEXT;
        glGenerateMipmap = glGenerateMipmapEXT;
    }
    if (!glapi::hasFramebuffers())
        g_logger.error("The GL driver offers no frame buffers (neither GL_ARB_framebuffer_object nor "
                       "GL_EXT_framebuffer_object): off-screen drawing is unavailable");
}
#endif

void Graphics::init()
{
    // Font rasterising needs no GL context.
    TTFLoader::init();

    // The window creates its context before this runs; a display-less window has
    // none, and then there is no GL to talk to.
    if (!hasCurrentContext()) {
        g_textures.setEmptyTexture(std::make_shared<Texture>());
        return;
    }

    m_vendor = glText(GL_VENDOR);
    m_renderer = glText(GL_RENDERER);
    m_version = glText(GL_VERSION);
    g_logger.info("GPU {}", m_renderer);
    g_logger.info("OpenGL {}", m_version);
#ifdef VELMORA_OPENGL
    initDesktopGL();
#endif

    // Blending stays on for the life of the context; composition modes only change
    // the blend function.
    glEnable(GL_BLEND);
    // Rows of 1-, 2- and 3-byte images are not padded to four bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const int stored = m_maxTextureSize.load(std::memory_order_acquire);
    if (stored == -1 || maxTextureSize < stored)
        m_maxTextureSize.store(maxTextureSize, std::memory_order_release);

    m_glThreadId.store(stdext::get_thread_id(), std::memory_order_release);
    // A second init on the loaded context keeps its generation: its names stay valid.
    if (!isLoaded())
        m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_loaded.store(true, std::memory_order_release);

    g_renderContext = std::make_unique<RenderContext>(g_window.getSize());
    g_textures.setEmptyTexture(std::make_shared<Texture>());
}

void Graphics::terminate()
{
    g_renderContext.reset();
    g_textures.terminate();
    TTFLoader::terminate();
    // What the context had bound goes with it; the next context starts from nothing.
    ShaderProgram::forgetCurrentProgram();
    FrameBuffer::forgetBoundFrameBuffer();
    if (isLoaded())
        m_generation.fetch_add(1, std::memory_order_acq_rel);
    m_loaded.store(false, std::memory_order_release);
}

bool Graphics::isGLThread() const
{
    return isLoaded() && stdext::get_thread_id() == m_glThreadId.load(std::memory_order_acquire);
}

bool Graphics::checkGLThread(std::string_view operation) const
{
    if (!isLoaded())
        return false;
    if (stdext::get_thread_id() == m_glThreadId.load(std::memory_order_acquire))
        return true;
    g_logger.error("{} refused: graphics calls are made only on the main thread (called from thread {})", operation,
                   stdext::get_thread_id());
    return false;
}

Size Graphics::getViewportSize() const
{
    const uint64_t packed = m_viewportSize.load(std::memory_order_acquire);
    return Size(static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)), static_cast<int32_t>(static_cast<uint32_t>(packed)));
}

void Graphics::setViewportSize(const Size& size)
{
    m_viewportSize.store((static_cast<uint64_t>(static_cast<uint32_t>(size.width())) << 32) |
                             static_cast<uint32_t>(size.height()),
                         std::memory_order_release);
}
