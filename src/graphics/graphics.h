#pragma once
// The graphics facade (g_graphics): what the driver reports, whether a graphics
// context is loaded, and the viewport size the application keeps. init and
// terminate run on the main thread, which owns the GL context: every GL call of the
// client is made there, and checkGLThread refuses (and logs) one made elsewhere.
// The viewport is written by the logic thread and read by the main thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/size.h"

class Graphics
{
public:
    // Main thread, with the window's GL context current: records what the driver
    // reports, enables blending, creates the render context and the texture
    // manager's empty texture. Without a current context (the display-less window
    // has none) only the empty texture is made and nothing is loaded.
    void init();
    // Desktop OpenGL build only, called by init after the driver's strings are
    // logged: starts GLEW (an error is fatal) and takes the frame-buffer functions
    // from GL_EXT_framebuffer_object when GL_ARB_framebuffer_object is missing.
    void initDesktopGL();
    // Its second step, on its own for tests that play a driver with other extensions.
    static void selectFramebufferFunctions();
    // Application teardown, after the draw pools and fonts are gone: the render
    // context, the texture caches, the texture matrices and the empty texture, then
    // the loaded flag, so that GL objects dropped later make no GL call.
    void terminate();

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }

    // Counts graphics contexts: it moves on when init loads a context and when
    // terminate ends one. A GL object keeps the generation its name was made in; a new
    // context hands out the same numbers again, so a name of an ended generation is
    // never given to GL (deleting it would delete another object of the new context).
    uint32_t getGeneration() const { return m_generation.load(std::memory_order_acquire); }
    // A context is loaded and it is the one of that generation. Destructors of GL
    // objects ask this before they post a deletion, and the posted work asks again.
    bool isCurrentGeneration(uint32_t generation) const { return isLoaded() && generation == getGeneration(); }
    // A context is loaded and the calling thread is the one that owns it.
    bool isGLThread() const;
    // For operations that must run on the main thread: true when GL may be called
    // now. Without a loaded context it answers false quietly (there is nothing to
    // call); on any other thread it logs the misuse and answers false, so that the
    // caller refuses the operation instead of touching another thread's context.
    bool checkGLThread(std::string_view operation) const;

    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    // -1 until a context reported its limit.
    int getMaxTextureSize() const { return m_maxTextureSize.load(std::memory_order_acquire); }

    Size getViewportSize() const;
    void setViewportSize(const Size& size);

private:
    std::atomic<bool> m_loaded{false};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<uint16_t> m_glThreadId{0xFFFF};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::atomic<int> m_maxTextureSize{-1};
    std::atomic<uint64_t> m_viewportSize{~uint64_t{0}}; // -1 x -1
};

extern Graphics g_graphics;
