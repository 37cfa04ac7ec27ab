#pragma once
// The GL interface of the graphics layer, chosen when the client is built: the
// OpenGL ES 3 library (velmora_dx_x64) or desktop OpenGL reached through GLEW
// (velmora_gl_x64, built with VELMORA_OPENGL). Files that call GL functions beyond
// OpenGL 1.1 include this header and are compiled once for each build.
#ifdef VELMORA_OPENGL
#include <GL/glew.h>
#else
#include <GLES3/gl3.h>
#endif

namespace glapi {

// Whether the frame-buffer entry points can be called. OpenGL ES 3 always has
// them; desktop OpenGL has them from GL_ARB_framebuffer_object or, through the
// start-up fallback, from GL_EXT_framebuffer_object.
inline bool hasFramebuffers()
{
#ifdef VELMORA_OPENGL
    return glGenFramebuffers && glDeleteFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
           glCheckFramebufferStatus;
#else
    return true;
#endif
}

// Whether the GL can build the levels of a texture itself.
inline bool hasGenerateMipmap()
{
#ifdef VELMORA_OPENGL
    return glGenerateMipmap != nullptr;
#else
    return true;
#endif
}

} // namespace glapi
