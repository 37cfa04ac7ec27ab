#pragma once
// The single owner of the GL render state: matrices, colour, opacity, composition
// mode, blend equation, clip rectangle, bound texture and shader program. Every draw
// reaches the GPU through drawCoords; state goes to the GL only when it changes.
// One instance, g_renderContext, made by Graphics::init. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/color.h"
#include "core/rect.h"
#include "core/size.h"
#include "graphics/matrix3.h"
#include "graphics/paintershaderprogram.h"
#include "graphics/texture.h"

class CoordsBuffer;

class RenderContext
{
public:
    // Blend functions: 0 normal, then the five special modes.
    enum CompositionMode : int {
        CompositionNormal = 0,
        CompositionMultiply = 1,
        CompositionAdd = 2,
        CompositionReplace = 3,
        CompositionDestBlending = 4,
        CompositionLight = 5,
    };

    static constexpr uint32_t Triangles = 4;     // GL_TRIANGLES
    static constexpr uint32_t TriangleStrip = 5; // GL_TRIANGLE_STRIP
    static constexpr uint32_t FuncAdd = 0x8006;  // GL_FUNC_ADD

    // Builds the four built-in programs and pushes the whole initial state to the GL.
    explicit RenderContext(const Size& resolution);
    ~RenderContext();

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // The projection defaults to the orthographic one of the size (identity passed).
    // Nothing changes when the size is the current one.
    void setResolution(const Size& size, const Matrix3& projection = Matrix3::identity());
    // Binds the texture's GL name (unless already bound) and selects its matrix. A
    // null texture unbinds without a GL call; a texture not yet uploaded (name 0), or
    // one whose name is of an ended context, makes textured draws skip.
    void setTexture(const TexturePtr& texture);
    void setTexture(uint32_t textureId, uint16_t matrixIndex);
    // A deleted GL name is no longer bound; the next setTexture binds again.
    void forgetTexture(uint32_t textureId);
    void setColor(const Color& color);
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setCompositionMode(int mode);
    void setBlendEquation(uint32_t equation);
    void setClipRect(const Rect& clipRect);
    // A program that replaces the built-in ones for the next draws (not owned).
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    void setTransformMatrix(const Matrix3& matrix);
    void setAlphaWriting(bool enable);
    // Colour, opacity, composition, blend equation, clip, program, alpha writing and
    // transform back to their defaults; texture and projection stay.
    void resetState();

    // The map's light: until cleared, what the built-in textured and solid programs
    // draw inside area (target pixels) is multiplied by the light texture, sampled
    // where windowToLight takes the pixel (its centre, y growing downwards) in the
    // texture's 0..1 range: the picture a multiplying pass of the texture over the
    // area would give afterwards, in the same pass. A program set by the caller draws
    // as it is. The state above leaves it alone.
    void setMapLight(uint32_t textureId, const Matrix3& windowToLight, const Rect& area);
    void clearMapLight() { m_mapLightTexture = 0; }
    bool hasMapLight() const { return m_mapLightTexture != 0; }
    uint32_t getMapLightTexture() const { return m_mapLightTexture; }
    const Rect& getMapLightArea() const { return m_mapLightArea; }

    // Draws the coords' triangles with the GL primitive mode (Triangles for batched
    // rectangles, TriangleStrip for frame-buffer quads). Textured when the buffer
    // has texture coordinates; skipped when textured without a bound texture.
    void drawCoords(const CoordsBuffer& coords, uint32_t mode = Triangles);
    // A line strip through vertexCount (x, y) pairs of the vector.
    void drawLine(const std::vector<float>& vertices, int vertexCount, int width);

    void updateGlCompositionMode();
    void updateGlClipRect();

    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3* getTextureMatrix() const { return m_textureMatrix; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    bool isAlphaWriting() const { return m_alphaWriting; }
    uint32_t getTextureId() const { return m_textureId; }
    uint16_t getTextureMatrixIndex() const { return m_textureMatrixIndex; }
    float getOpacity() const { return m_opacity; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    int getCompositionMode() const { return m_compositionMode; }
    const Color& getColor() const { return m_color; }
    const Size& getResolution() const { return m_resolution; }
    const Rect& getClipRect() const { return m_clipRect; }
    // The program of the last draw (for comparison only; not owned).
    const PainterShaderProgram* getCurrentProgram() const { return m_currentProgram; }

    const PainterShaderProgramPtr& getDrawTexturedProgram() const { return m_drawTexturedProgram; }
    const PainterShaderProgramPtr& getDrawSolidColorProgram() const { return m_drawSolidColorProgram; }
    const PainterShaderProgramPtr& getDrawReplaceColorProgram() const { return m_drawReplaceColorProgram; }
    const PainterShaderProgramPtr& getDrawLineProgram() const { return m_drawLineProgram; }
    // The built-in programs under the map light: for draws wholly inside its area, and
    // for draws that reach out of it (lit inside only).
    const PainterShaderProgramPtr& getDrawLitTexturedProgram() const { return m_litPrograms[LitTextured]; }
    const PainterShaderProgramPtr& getDrawLitSolidColorProgram() const { return m_litPrograms[LitSolid]; }
    const PainterShaderProgramPtr& getDrawLitEdgeTexturedProgram() const { return m_litPrograms[LitEdgeTextured]; }
    const PainterShaderProgramPtr& getDrawLitEdgeSolidColorProgram() const { return m_litPrograms[LitEdgeSolid]; }

private:
    static PainterShaderProgramPtr makeProgram(const std::string& vertex, const std::string& fragment);
    enum LitProgram : size_t { LitTextured, LitSolid, LitEdgeTextured, LitEdgeSolid, LitProgramCount };
    // Where a draw lies against the map light's area, its vertices through the transform.
    enum class LightReach { Outside, Inside, Across };
    LightReach mapLightReach(const CoordsBuffer& coords) const;
    // Binds the light texture to unit 1 and gives a lit program the light's values.
    void applyMapLight(LitProgram which);

    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    uint16_t m_textureMatrixIndex = 0;
    uint32_t m_blendEquation = FuncAdd;
    bool m_alphaWriting = false;
    uint32_t m_textureId = 0;
    float m_opacity = 1.0f;
    PainterShaderProgram* m_shaderProgram = nullptr;
    int m_compositionMode = CompositionNormal;
    Color m_color = Color::white;
    Size m_resolution;
    Rect m_clipRect;
    const PainterShaderProgram* m_currentProgram = nullptr;
    PainterShaderProgramPtr m_drawTexturedProgram;
    PainterShaderProgramPtr m_drawSolidColorProgram;
    PainterShaderProgramPtr m_drawReplaceColorProgram;
    PainterShaderProgramPtr m_drawLineProgram;
    PainterShaderProgramPtr m_litPrograms[LitProgramCount];
    uint32_t m_mapLightTexture = 0;
    Matrix3 m_mapLightMatrix;
    Rect m_mapLightArea;
    // Changes with every light set: each lit program uploads the values once.
    uint64_t m_mapLightSerial = 0;
    uint64_t m_litUploaded[LitProgramCount] = {};
};

extern std::unique_ptr<RenderContext> g_renderContext;
