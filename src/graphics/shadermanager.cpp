/*
 * Builds shader programs on the main thread and keeps them findable by name and by a small id. A
 * script's request copies its arguments into an event, and the event creates and registers a
 * program, or looks one up and changes it. A map by name and a vector by id hold the same
 * programs, so both must grow and empty together under one lock. Creation must run before uniform
 * setup, which finds a program only once it is registered.
 */
#include "graphics/shadermanager.h"

#include <mutex>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/shadersources.h"

ShaderManager g_shaders;

namespace {
using Uniform = PainterShaderProgram::Uniform;

// Call this from inside a posted event: the program's constructor makes a GL object, which works
// only on the main thread.
PainterShaderProgramPtr newProgram(bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setUseFramebuffer(useFramebuffer);
    return program;
}

// A program that never linked has no uniforms to find, and asking the GL would be
// an error.
void setupUniform(PainterShaderProgram& program, Uniform slot, const char* uniform)
{
    // The -1 branch also clears the name kept for the slot, so a later link does not look it up.
    // Setup therefore counts only once the program has linked.
    if (program.isLinked())
        program.bindUniformLocation(slot, uniform);
    else
        program.setUniformLocation(slot, -1);
}
} // namespace

void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    // The program is registered with no shaders attached, so it uses up an id although it cannot
    // be linked yet.
    g_mainDispatcher.addEvent([this, name, useFramebuffer] { registerShader(name, newProgram(useFramebuffer)); });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    const std::string resolved = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, resolved, useFramebuffer] {
        const auto program = newProgram(useFramebuffer);
        const std::string path = g_resources.guessFilePath(resolved, "frag");
        program->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex());
        // On failure the event holds the only reference, so returning drops the program and its
        // destructor posts the GL deletion. The compile log comes from the program, which does not
        // know its registered name, so the name is logged here.
        if (!program->addShaderFromSourceFile(Shader::Fragment, path)) {
            g_logger.error("Unable to load fragment shader '{}' from source file '{}'", name, path);
            return;
        }
        // Linking comes before registering, so a program that fails here takes neither the name
        // nor an id.
        if (program->link())
            registerShader(name, program);
        else
            g_logger.error("Unable to link shader '{}' from file '{}'", name, path);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    g_mainDispatcher.addEvent([this, name, code, useFramebuffer] {
        const auto program = newProgram(useFramebuffer);
        program->addShaderFromSourceCode(Shader::Vertex, shadersources::texturedVertex());
        if (!program->addShaderFromSourceCode(Shader::Fragment, code)) {
            g_logger.error("Unable to load fragment shader '{}'", name);
            return;
        }
        if (program->link())
            registerShader(name, program);
        else
            g_logger.error("Unable to link shader '{}'", name);
    });
}

void ShaderManager::setupItemShader(const std::string& name)
{
    // The lookup waits for the event, because at call time the program's creation may still be
    // queued.
    g_mainDispatcher.addEvent([this, name] {
        if (const auto program = getShader(name))
            setupUniform(*program, PainterShaderProgram::ItemIdUniform, "u_ItemId");
    });
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        if (const auto program = getShader(name))
            setupUniform(*program, PainterShaderProgram::OutfitIdUniform, "u_OutfitId");
    });
}

void ShaderManager::setupMountShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        if (const auto program = getShader(name))
            setupUniform(*program, PainterShaderProgram::MountIdUniform, "u_MountId");
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        const auto program = getShader(name);
        if (!program)
            return;
        setupUniform(*program, PainterShaderProgram::MapCenterCoordUniform, "u_MapCenterCoord");
        setupUniform(*program, PainterShaderProgram::MapGlobalCoordUniform, "u_MapGlobalCoord");
        setupUniform(*program, PainterShaderProgram::WalkOffsetUniform, "u_WalkOffset");
        setupUniform(*program, PainterShaderProgram::MapZoomUniform, "u_MapZoom");
    });
}

void ShaderManager::setupTextShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        const auto program = getShader(name);
        if (!program)
            return;
        setupUniform(*program, PainterShaderProgram::OffsetUniform, "u_Offset");
        setupUniform(*program, PainterShaderProgram::CenterUniform, "u_Center");
    });
}

void ShaderManager::setScreenShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        // An unknown name gives null from getShader, so it ends in the same call as an empty one.
        g_drawPools.setScreenShaderProgram(name.empty() ? nullptr : getShader(name));
    });
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    // Resolved before posting, since the running script that a relative name depends on may have
    // changed when the event runs.
    const std::string resolved = g_resources.resolvePath(file);
    g_mainDispatcher.addEvent([this, name, resolved] {
        if (const auto program = getShader(name))
            program->addMultiTexture(resolved);
    });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_shaders.find(name);
    // Returns a shared pointer copied under the lock, so the program outlives a terminate that
    // follows.
    return it != m_shaders.end() ? it->second : nullptr;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    std::shared_lock lock(m_mutex);
    // With three programs, ids 1 to 3 map to indices 0 to 2, while 0 and 4 give null. Zero must be
    // refused first, because 0 - 1u would wrap to a huge index.
    if (id == 0 || id > m_shadersById.size())
        return nullptr;
    return m_shadersById[id - 1u];
}

bool ShaderManager::registerShader(const std::string& name, const PainterShaderProgramPtr& program)
{
    if (!program)
        return false;
    std::unique_lock lock(m_mutex);
    // Checked under the exclusive lock that also covers the insertion, so two threads cannot both
    // register one name. A duplicate uses up no id.
    if (m_shaders.contains(name))
        return false;
    // A 256th id would be 0 (never found) and the next would alias the first program.
    if (m_shadersById.size() >= MaxShaders) {
        lock.unlock();
        g_logger.error("Unable to register shader '{}': all {} shader ids are in use", name, MaxShaders);
        return false;
    }
    m_shaders.emplace(name, program);
    m_shadersById.push_back(program);
    // The size after the push is the id: 1 for the first program, 255 for the last. It is set
    // before the lock is released, so no lookup can return the program without it.
    program->setId(static_cast<uint8_t>(m_shadersById.size()));
    return true;
}

void ShaderManager::terminate()
{
    g_drawPools.setScreenShaderProgram(nullptr);
    // The programs are released outside the lock: the last holder's destructor posts
    // GL deletions, which run at once on the main thread.
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> shaders;
    std::vector<PainterShaderProgramPtr> shadersById;
    {
        std::unique_lock lock(m_mutex);
        // A program still held elsewhere keeps its old id, which a program registered later may
        // also receive.
        shaders.swap(m_shaders);
        shadersById.swap(m_shadersById);
    }
}

size_t ShaderManager::getProgramCount() const
{
    std::shared_lock lock(m_mutex);
    return m_shadersById.size();
}
