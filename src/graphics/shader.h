#pragma once
// One compiled GL shader object. Made and compiled on the main thread; may be
// dropped on any thread (the deletion is posted to the main thread).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Shader
{
public:
    enum Type : uint32_t {
        Vertex = 0x8B31,   // GL_VERTEX_SHADER
        Fragment = 0x8B30, // GL_FRAGMENT_SHADER
    };

    // Put in front of every shader text: lets highp fall back to mediump on GPUs
    // without high fragment precision.
    static constexpr std::string_view PrecisionPrelude =
        "#ifndef GL_FRAGMENT_PRECISION_HIGH\n#define highp mediump\n#endif\nprecision highp float;\n";
    // The desktop OpenGL build's prelude instead: the shared sources' precision
    // qualifiers mean nothing there and are defined away.
    static constexpr std::string_view DesktopPrelude = "#define lowp\n#define mediump\n#define highp\n";

    explicit Shader(Type type);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // The prelude and the source, compiled; false when compiling failed. The source is
    // kept. A shader whose name is of an ended graphics context takes a new name first.
    bool compileSourceCode(const std::string& source);
    // Reads the file through the resource manager and compiles it.
    bool compileSourceFile(const std::string& fileName);
    // The information log; empty when the GL reports none (or the name is of an ended
    // context).
    std::string log() const;

    // The GL name was made in a graphics context that has ended: the number may name
    // another object of the context that followed.
    bool isOfEndedContext() const;
    // The source last compiled (without the prelude); empty before the first compile.
    const std::string& getSource() const { return m_source; }
    uint32_t getShaderId() const { return m_shaderId; }
    Type getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId = 0;
    // The graphics generation the GL name was made in (Graphics::getGeneration).
    uint32_t m_glGeneration = 0;
    Type m_shaderType;
    std::string m_source;
};

using ShaderPtr = std::shared_ptr<Shader>;
