/*
 * Wraps a GL program from creation through attaching, linking and binding to deletion, and carries
 * it over to a new graphics context. Each object remembers the generation its GL name was made in,
 * and attach, link, bind and uniform lookup first renew a name from an ended one. Attaching clears
 * the link state, so bind links again when needed. One static records the current program to spare
 * repeated glUseProgram calls, so it must match the GL's own state.
 */
#include "graphics/shaderprogram.h"

#include <utility>
#include <vector>

#include "graphics/glapi.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/graphics.h"

namespace {
// Main thread only.
uint32_t s_currentProgram = 0;

// The multiplier is odd and the product wraps at 64 bits, so both steps can be undone and
// different names never share a hash. Name 0 gives 0.
uint64_t hashOfName(uint32_t programId)
{
    const uint64_t k = static_cast<uint64_t>(programId) * 0xff51afd7ed558ccdULL;
    return k ^ (k >> 33);
}
} // namespace

ShaderProgram::ShaderProgram()
{
    // Filled before the thread check, so a program made off the main thread also reports -1 for
    // its slots.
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
        // The event takes plain copies because this object is gone when a queued event runs.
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
    // A shader that fails to compile is not attached, so the renewal has only sources that
    // compiled once to build from.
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

void ShaderProgram::renewIfOfEndedContext()
{
    if (m_programId == 0 || m_glGeneration == g_graphics.getGeneration() || !g_graphics.isGLThread())
        return;
    static bool s_warned = false;
    // The flag is shared by all programs, so the warning appears once per run and not once per
    // program.
    if (!std::exchange(s_warned, true))
        g_logger.warning("A shader program made in an ended graphics context is used in a new one: it is built "
                         "anew from its shaders' sources");
    m_linked = false;
    m_programId = glCreateProgram();
    m_glGeneration = g_graphics.getGeneration();
    m_hash = hashOfName(m_programId);
    std::vector<ShaderPtr> shaders;
    // The list is emptied first because attach adds each shader again and would refuse one whose
    // type is still listed.
    shaders.swap(m_shaders);
    bool built = m_programId != 0;
    for (const ShaderPtr& shader : shaders) {
        // attach calls this method again, but that call returns at once because the generation was
        // updated above.
        built = built && shader->compileSourceCode(shader->getSource()) && attach(shader);
        if (!built)
            break;
    }
    if (built)
        return;
    g_logger.warning("A shader program of an ended graphics context could not be built anew: it draws nothing");
    if (m_programId != 0)
        glDeleteProgram(m_programId);
    // With no name left, later calls return at the first check, so a failed renewal is not tried
    // again.
    m_programId = 0;
    m_shaders = std::move(shaders);
}

bool ShaderProgram::attach(const ShaderPtr& shader)
{
    if (m_programId == 0 || !g_graphics.checkGLThread("ShaderProgram::addShader"))
        return false;
    renewIfOfEndedContext();
    // The renewal can fail and leave no name, so the test above is repeated.
    if (m_programId == 0)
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
    m_hash = hashOfName(m_programId);
    return true;
}

bool ShaderProgram::link()
{
    renewIfOfEndedContext();
    if (m_linked)
        return true;
    if (m_programId == 0 || !g_graphics.checkGLThread("ShaderProgram::link"))
        return false;
    glLinkProgram(m_programId);
    GLint status = 0;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != 0;
    if (m_linked) {
        // Locations are the link's: a program linked anew may have moved them.
        for (size_t slot = 0; slot < m_uniformNames.size(); ++slot)
            if (!m_uniformNames[slot].empty())
                m_uniformLocations[slot] = glGetUniformLocation(m_programId, m_uniformNames[slot].c_str());
    } else {
        GLint length = 0;
        glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
        std::string log;
        // The GL counts the closing null in the length: a log of three characters reports 4, and 1
        // means an empty log.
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
    // A name of an ended context may be the current program's of the new one.
    renewIfOfEndedContext();
    // A shader attached after the last link makes the program relink first, also
    // while it is the current one.
    if (!m_linked && !link())
        return false;
    // Any glUseProgram call made outside bind and release would leave this record stale, and the
    // wrong program would stay in use.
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

// Without this, if name 3 was current in the old context, a new program named 3 would look current
// and bind would skip glUseProgram.
void ShaderProgram::forgetCurrentProgram() { s_currentProgram = 0; }

int ShaderProgram::getUniformLocation(int slot) const
{
    // Slots 0 to 29 are valid, so 30 or a negative slot gives -1, a location the GL ignores when a
    // uniform is set.
    return slot >= 0 && slot < MaxUniforms ? m_uniformLocations[static_cast<size_t>(slot)] : -1;
}

void ShaderProgram::setUniformLocation(int slot, int location)
{
    if (slot < 0 || slot >= MaxUniforms)
        return;
    m_uniformLocations[static_cast<size_t>(slot)] = location;
    // Forgetting the name keeps the next link from overwriting the location given here.
    m_uniformNames[static_cast<size_t>(slot)].clear();
}

void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    if (slot < 0 || slot >= MaxUniforms || m_programId == 0 ||
        !g_graphics.checkGLThread("ShaderProgram::bindUniformLocation"))
        return;
    renewIfOfEndedContext();
    // Not linked (also after a renewal): the next link looks the name up.
    m_uniformNames[static_cast<size_t>(slot)] = name;
    m_uniformLocations[static_cast<size_t>(slot)] = m_linked ? glGetUniformLocation(m_programId, name) : -1;
}
