/*
 * Compiles shader text behind the build's prelude and manages the GL name it compiles into. The
 * name is stored with the graphics generation it was made in, and the two are checked together
 * before the name is used or deleted, because a later context can give the same number to another
 * object.
 */
#include "graphics/shader.h"

#include <vector>

#include "graphics/glapi.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/graphics.h"

namespace {
// The prelude of this build.
#ifdef VELMORA_OPENGL
constexpr std::string_view BuildPrelude = Shader::DesktopPrelude;
#else
constexpr std::string_view BuildPrelude = Shader::PrecisionPrelude;
#endif
} // namespace

// Off the GL thread the name stays 0, and compileSourceCode and log then return at once.
Shader::Shader(Type type) : m_shaderType(type)
{
    if (!g_graphics.checkGLThread("Shader::Shader"))
        return;
    m_shaderId = glCreateShader(type);
    m_glGeneration = g_graphics.getGeneration();
    if (m_shaderId == 0)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    if (m_shaderId == 0 || !g_graphics.isCurrentGeneration(m_glGeneration))
        return;
    const uint32_t id = m_shaderId;
    const uint32_t generation = m_glGeneration;
    // The id and generation are captured by value, since this object is gone when the event runs.
    g_mainDispatcher.addEvent([id, generation] {
        // The context may have ended (and another begun) before this ran.
        if (g_graphics.isGLThread() && g_graphics.isCurrentGeneration(generation))
            glDeleteShader(id);
    });
}

bool Shader::isOfEndedContext() const
{
    return m_shaderId != 0 && m_glGeneration != g_graphics.getGeneration();
}

bool Shader::compileSourceCode(const std::string& source)
{
    if (m_shaderId == 0 || !g_graphics.checkGLThread("Shader::compileSourceCode"))
        return false;
    if (isOfEndedContext()) {
        // The old name is left alone: it may be another object's now.
        m_shaderId = glCreateShader(m_shaderType);
        m_glGeneration = g_graphics.getGeneration();
        if (m_shaderId == 0)
            return false;
    }
    // Stored before compiling, so a source that fails is kept too.
    m_source = source;
    std::string text;
    text.reserve(BuildPrelude.size() + source.size());
    text.append(BuildPrelude);
    text.append(source);
    const char* chars = text.c_str();
    // GL copies the text here, so the local string may go afterwards.
    glShaderSource(m_shaderId, 1, &chars, nullptr);
    glCompileShader(m_shaderId);
    GLint status = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool Shader::compileSourceFile(const std::string& fileName)
{
    try {
        return compileSourceCode(g_resources.readFileContents(fileName));
    } catch (const std::exception& e) {
        g_logger.error("Unable to load shader source form file '{}': {}", fileName, e.what());
        return false;
    }
}

std::string Shader::log() const
{
    if (m_shaderId == 0 || isOfEndedContext() || !g_graphics.checkGLThread("Shader::log"))
        return {};
    GLint length = 0;
    glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // The length counts the closing null, so 1 is an empty log.
    if (length <= 1)
        return {};
    std::vector<char> buffer(static_cast<size_t>(length));
    glGetShaderInfoLog(m_shaderId, length, nullptr, buffer.data());
    return std::string(buffer.data());
}
