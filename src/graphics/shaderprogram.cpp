#include "graphics/shaderprogram.h"

#include <vector>

#include "graphics/glapi.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/graphics.h"

namespace {
// Main thread only.
uint32_t s_currentProgram = 0;
} // namespace

ShaderProgram::ShaderProgram()
{
    m_uniformLocations.fill(-1);
    if (!g_graphics.checkGLThread("ShaderProgram::ShaderProgram"))
        return;
    m_programId = glCreateProgram();
    m_glGeneration = g_graphics.getGeneration();
    if (m_programId == 0)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (m_programId != 0 && g_graphics.isCurrentGeneration(m_glGeneration)) {
        const uint32_t id = m_programId;
        const uint32_t generation = m_glGeneration;
        g_mainDispatcher.addEvent([id, generation] {
            // The context may have ended (and another begun) before this ran.
            if (g_graphics.isGLThread() && g_graphics.isCurrentGeneration(generation))
                glDeleteProgram(id);
        });
    }
    m_shaders.clear();
}

bool ShaderProgram::addShaderFromSourceCode(Shader::Type type, const std::string& source)
{
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSourceCode(source)) {
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    return attach(shader);
}

bool ShaderProgram::addShaderFromSourceFile(Shader::Type type, const std::string& fileName)
{
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSourceFile(fileName)) {
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    return attach(shader);
}

bool ShaderProgram::attach(const ShaderPtr& shader)
{
    if (m_programId == 0 || !g_graphics.checkGLThread("ShaderProgram::addShader"))
        return false;
    // OpenGL ES takes one shader of each type; a second would not be attached.
    for (const auto& attached : m_shaders) {
        if (attached->getShaderType() == shader->getShaderType()) {
            g_logger.error("Failed to attach shader: the program already has a {} shader",
                           shader->getShaderType() == Shader::Vertex ? "vertex" : "fragment");
            return false;
        }
    }
    glAttachShader(m_programId, shader->getShaderId());
    m_linked = false;
    m_shaders.push_back(shader);
    const uint64_t k = static_cast<uint64_t>(m_programId) * 0xff51afd7ed558ccdULL;
    m_hash = k ^ (k >> 33);
    return true;
}

bool ShaderProgram::link()
{
    if (m_linked)
        return true;
    if (m_programId == 0 || !g_graphics.checkGLThread("ShaderProgram::link"))
        return false;
    glLinkProgram(m_programId);
    GLint status = 0;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != 0;
    if (!m_linked) {
        GLint length = 0;
        glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
        std::string log;
        if (length > 1) {
            std::vector<char> buffer(static_cast<size_t>(length));
            glGetProgramInfoLog(m_programId, length, nullptr, buffer.data());
            log = buffer.data();
        }
        g_logger.traceWarning(log);
    }
    return m_linked;
}

bool ShaderProgram::bind()
{
    // A shader attached after the last link makes the program relink first, also
    // while it is the current one.
    if (!m_linked && !link())
        return false;
    if (m_programId != 0 && s_currentProgram == m_programId)
        return true;
    if (!g_graphics.checkGLThread("ShaderProgram::bind"))
        return false;
    glUseProgram(m_programId);
    s_currentProgram = m_programId;
    return true;
}

void ShaderProgram::release()
{
    if (s_currentProgram == 0 || !g_graphics.checkGLThread("ShaderProgram::release"))
        return;
    glUseProgram(0);
    s_currentProgram = 0;
}

uint32_t ShaderProgram::getCurrentProgram() { return s_currentProgram; }

void ShaderProgram::forgetCurrentProgram() { s_currentProgram = 0; }

int ShaderProgram::getUniformLocation(int slot) const
{
    return slot >= 0 && slot < MaxUniforms ? m_uniformLocations[static_cast<size_t>(slot)] : -1;
}

void ShaderProgram::setUniformLocation(int slot, int location)
{
    if (slot >= 0 && slot < MaxUniforms)
        m_uniformLocations[static_cast<size_t>(slot)] = location;
}

void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    if (m_programId == 0 || !g_graphics.checkGLThread("ShaderProgram::bindUniformLocation"))
        return;
    setUniformLocation(slot, glGetUniformLocation(m_programId, name));
}
