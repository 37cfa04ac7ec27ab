// The one file of the platform layer compiled once for each client build.
#include "platform/x11/windowcontext.h"

#ifdef VELMORA_OPENGL
#include "platform/x11/glxcontext.h"
#else
#include "platform/x11/eglcontext.h"
#endif

std::unique_ptr<WindowContext> createWindowContext()
{
#ifdef VELMORA_OPENGL
    return std::make_unique<GlxContext>();
#else
    return std::make_unique<EglContext>();
#endif
}
