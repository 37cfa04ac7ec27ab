#pragma once
// The OpenGL ES 3 context of the X11 window through EGL: display, configuration,
// window surface and context. Every creation step that fails ends the process
// with its fatal text. Main thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/x11/windowcontext.h"

struct _XDisplay;

// The flags for Mesa's software rasteriser given the value the user set (empty
// when none): theirs, with its linear fast path switched off. That path gives
// wrong colours on window surfaces for shaders that scale a colour uniform by a
// float uniform, as the solid-colour program does; frame buffers never take it.
std::string softwareRasterizerFlags(std::string_view current);

class EglContext : public WindowContext
{
public:
    // Display, initialisation and the RGBA8 ES 3 configuration. Sets the software
    // rasteriser's flags first: the driver reads them when it loads.
    void initDisplay(_XDisplay* display) override;
    // The X visual the chosen configuration renders to; 0 when it names none.
    unsigned long getNativeVisualId() const override;
    void createSurface(unsigned long window) override;
    void createContext() override;
    void makeCurrent() override;
    void swapBuffers() override;
    void setSwapInterval(int interval) override;
    // Context, surface and display, each released when it exists.
    void terminate() override;

    bool hasDisplay() const { return m_display != nullptr; }
    bool hasContext() const override { return m_context != nullptr; }
    const char* platformType() const override { return "WIN32-EGL"; }
    bool hasSurface() const { return m_surface != nullptr; }
    // Whether the window surface keeps its back buffer across swaps.
    bool keepsBackBuffer() const override { return m_keepsBackBuffer; }
    // The chosen configuration (an EGLConfig), for tests.
    void* getNativeConfig() const { return m_config; }
    void* getNativeDisplay() const { return m_display; }

private:
    void* m_display = nullptr;
    void* m_config = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
    bool m_keepsBackBuffer = false;
};
