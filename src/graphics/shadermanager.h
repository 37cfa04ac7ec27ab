#pragma once
// The registry of named shader programs (g_shaders). Programs are created by
// scripts through the main thread; lookups answer at once.
#include <memory>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

class PainterShaderProgram;

class ShaderManager
{
public:
    // Drops the draw pools' screen shader and every program (script "clear", and
    // shutdown before the graphics context goes).
    void terminate();

    size_t getProgramCount() const { return m_shadersById.size(); }

private:
    absl::flat_hash_map<std::string, std::shared_ptr<PainterShaderProgram>> m_shaders;
    std::vector<std::shared_ptr<PainterShaderProgram>> m_shadersById; // id i + 1 at index i
};

extern ShaderManager g_shaders;
