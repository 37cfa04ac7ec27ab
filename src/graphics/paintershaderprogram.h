#pragma once
// A shader program with the painter's standard attributes and uniforms, a cache of
// the values last uploaded to them (each setter uploads only a change), and up to
// three extra textures on units 1 to 3. Visible to scripts; main thread, except that
// a script's addMultiTexture from another thread is posted there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/size.h"
#include "graphics/matrix3.h"
#include "graphics/shaderprogram.h"
#include "graphics/texture.h"

class PainterShaderProgram : public ShaderProgram
{
public:
    // Uniform slots (indexes into the location table).
    enum Uniform : int {
        ProjectionMatrixUniform = 0,
        TextureMatrixUniform = 1,
        ColorUniform = 2,
        OpacityUniform = 3,
        TimeUniform = 4,
        Tex0Uniform = 5,
        Tex1Uniform = 6,
        Tex2Uniform = 7,
        Tex3Uniform = 8,
        ResolutionUniform = 9,
        TransformMatrixUniform = 10,
        OutfitIdUniform = 11,
        MountIdUniform = 12,
        ItemIdUniform = 13,
        MapZoomUniform = 14,
        WalkOffsetUniform = 15,
        MapCenterCoordUniform = 16,
        MapGlobalCoordUniform = 17,
        OffsetUniform = 18,
        CenterUniform = 19,
        LightMapUniform = 20,
        LightMatrixUniform = 21,
        LightAreaUniform = 22,
    };

    // Fixed before linking.
    static constexpr uint32_t VertexAttribute = 0;   // a_Vertex
    static constexpr uint32_t TexCoordAttribute = 1; // a_TexCoord
    static constexpr size_t MaxMultiTextures = 3;

    PainterShaderProgram();
    ~PainterShaderProgram() override;

    // Binds the attribute locations, links, then looks the standard uniforms up and
    // uploads the cached values. Restarts the program's time.
    bool link() override;
    virtual void setupUniforms();

    void setTransformMatrix(const Matrix3& matrix);
    void setProjectionMatrix(const Matrix3& matrix);
    // Compared by pointer; null uploads the identity.
    void setTextureMatrix(const Matrix3* matrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    // u_Time: clock seconds since the last link.
    void updateTime();

    // Extra textures on units 1, 2 and 3 (u_Tex1..u_Tex3): at most three. The file
    // form gets the texture through the texture manager; off the main thread it
    // resolves the name there and posts the work to the main thread.
    void addMultiTexture(const std::string& file);
    void addMultiTexture(const TexturePtr& texture);
    // Main thread: binds the extra textures to their units, then unit 0 is active.
    void bindMultiTextures() const;
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    uint8_t getId() const { return m_id; }
    void setId(uint8_t id) { m_id = id; }
    bool isUseFramebuffer() const { return m_useFramebuffer; }
    void setUseFramebuffer(bool use) { m_useFramebuffer = use; }

private:
    void uploadMatrix(int slot, const Matrix3& matrix) const;

    uint8_t m_id = 0;
    bool m_useFramebuffer = false;
    float m_startTime = 0;
    float m_opacity = 1.0f;
    float m_time = 0;
    Color m_color = Color::white;
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix = nullptr;
    Size m_resolution;
    std::vector<TexturePtr> m_multiTextures;
};

using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
