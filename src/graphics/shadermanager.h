#pragma once
// The registry of named shader programs (g_shaders). Scripts on the logic thread
// ask for programs to be built; the building, linking and every other GL step run
// on the main thread, posted through g_mainDispatcher (at once when the caller is
// the main thread). Lookups answer at once on any thread (the logic thread, draw
// tasks) under the registry's lock.
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

class PainterShaderProgram;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

class ShaderManager
{
public:
    // Ids are 8-bit and 0 means "no shader": at most this many programs between
    // two clears.
    static constexpr size_t MaxShaders = 255;

    // Posted to the main thread. A relative file name is resolved now, against the
    // script that is running.
    void createShader(const std::string& name, bool useFramebuffer);
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer);
    // Record where the program keeps the uniforms of the game layer (-1 when it
    // declares none); nothing for an unknown name.
    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void setupMapShader(const std::string& name);
    void setupTextShader(const std::string& name);
    // The program every frame of the draw pools goes through; an empty or unknown
    // name clears it.
    void setScreenShader(const std::string& name);
    void addMultiTexture(const std::string& name, const std::string& file);

    // Any thread, at once.
    PainterShaderProgramPtr getShader(const std::string& name) const;
    // Null for 0 and for ids of no registered program.
    PainterShaderProgramPtr getShaderById(uint8_t id) const;

    // Keeps the first program of a name (a later one is dropped) and gives it the
    // next id. A program past the id range is refused with an error. True when the
    // program was registered.
    bool registerShader(const std::string& name, const PainterShaderProgramPtr& program);

    // Main thread (script "clear", and shutdown before the graphics context goes):
    // drops the draw pools' screen shader and every program; ids count from 1 again.
    // Holders elsewhere keep their programs.
    void terminate();

    size_t getProgramCount() const;

private:
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shadersById; // id i + 1 at index i
    mutable std::shared_mutex m_mutex;
};

extern ShaderManager g_shaders;
