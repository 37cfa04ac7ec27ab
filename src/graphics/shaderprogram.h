#pragma once
// A GL program object with its attached shaders, its link state and a table of
// uniform locations by slot. Built, linked and bound on the main thread; may be
// dropped on any thread (the deletion is posted to the main thread).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/shader.h"
#include "script/luaobject.h"

class ShaderProgram : public LuaObject
{
public:
    static constexpr int MaxUniforms = 30;

    ShaderProgram();
    ~ShaderProgram() override;

    // Compiles and attaches a shader; false (and the compile log) on failure.
    bool addShaderFromSourceCode(Shader::Type type, const std::string& source);
    bool addShaderFromSourceFile(Shader::Type type, const std::string& fileName);

    // Links once after the last attach; false (and a warning with the GL's log)
    // when linking failed.
    virtual bool link();
    // Makes the program current, linking it first when needed; a program that does
    // not link is not made current (false), and the caller draws nothing with it.
    bool bind();
    // Makes no program current.
    static void release();
    // The GL name of the current program, 0 when none.
    static uint32_t getCurrentProgram();
    // The context the current program belonged to is gone: a new context starts with
    // none current, and its programs may reuse the old names. No GL call.
    static void forgetCurrentProgram();

    // -1 when the program has no such uniform (or the slot is out of range).
    int getUniformLocation(int slot) const;
    void setUniformLocation(int slot, int location);
    // Looks the uniform up in the linked program and stores its location; the name is
    // kept and looked up again whenever the program is linked anew.
    void bindUniformLocation(int slot, const char* name);

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t getHash() const { return m_hash; }
    size_t getShaderCount() const { return m_shaders.size(); }

protected:
    // Main thread: a program whose name is of an ended graphics context (Graphics::
    // getGeneration) takes a new name, its shaders are compiled anew from their kept
    // sources and attached, and it links at the next bind. The old name is neither
    // used nor deleted. When that fails the program has no name and binds nothing.
    // Warns the first time.
    void renewIfOfEndedContext();

private:
    bool attach(const ShaderPtr& shader);

    bool m_linked = false;
    uint32_t m_programId = 0;
    // The graphics generation the GL name was made in (Graphics::getGeneration).
    uint32_t m_glGeneration = 0;
    uint64_t m_hash = 0;
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MaxUniforms> m_uniformLocations;
    // The names given to bindUniformLocation by slot; empty where none was.
    std::array<std::string, MaxUniforms> m_uniformNames;
};

using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
