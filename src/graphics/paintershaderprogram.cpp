/*
 * Links a shader with fixed attribute locations and remembers the values last sent to its
 * uniforms, so that a setter given an unchanged value makes no GL call. A setter compares, binds
 * the program, uploads and only then stores the value; if the bind fails the old value stays, and
 * the next call tries again. Linking looks the uniforms up and sends the remembered values anew.
 * Extra textures are gathered separately and bound to the units that the sampler uniforms were
 * given at link time.
 */
#include "graphics/paintershaderprogram.h"

#include "graphics/glapi.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/graphics.h"
#include "graphics/texturemanager.h"

PainterShaderProgram::PainterShaderProgram() : m_startTime(g_clock.seconds()) {}

PainterShaderProgram::~PainterShaderProgram() { m_multiTextures.clear(); }

bool PainterShaderProgram::link()
{
    m_startTime = g_clock.seconds();
    // The attribute locations go to this context's name, never to an ended one's.
    renewIfOfEndedContext();
    if (getProgramId() == 0 || !g_graphics.checkGLThread("PainterShaderProgram::link"))
        return false;
    // GL applies attribute locations at the next link, so both calls must come before
    // ShaderProgram::link.
    glBindAttribLocation(getProgramId(), VertexAttribute, "a_Vertex");
    glBindAttribLocation(getProgramId(), TexCoordAttribute, "a_TexCoord");
    if (!ShaderProgram::link())
        return false;
    // glUniform calls act on the program in use, so it must be bound while the uniforms are set.
    bind();
    setupUniforms();
    release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(TransformMatrixUniform, "u_TransformMatrix");
    bindUniformLocation(ProjectionMatrixUniform, "u_ProjectionMatrix");
    bindUniformLocation(TextureMatrixUniform, "u_TextureMatrix");
    bindUniformLocation(ColorUniform, "u_Color");
    bindUniformLocation(OpacityUniform, "u_Opacity");
    bindUniformLocation(TimeUniform, "u_Time");
    bindUniformLocation(Tex0Uniform, "u_Tex0");
    bindUniformLocation(Tex1Uniform, "u_Tex1");
    bindUniformLocation(Tex2Uniform, "u_Tex2");
    bindUniformLocation(Tex3Uniform, "u_Tex3");
    bindUniformLocation(ResolutionUniform, "u_Resolution");

    // A link resets uniforms to zero. Without these uploads a setter given the remembered value
    // would skip its own, and the shader would go on working with zeros.
    uploadMatrix(TransformMatrixUniform, m_transformMatrix);
    uploadMatrix(ProjectionMatrixUniform, m_projectionMatrix);
    uploadMatrix(TextureMatrixUniform, m_textureMatrix ? *m_textureMatrix : Matrix3::identity());
    glUniform4f(getUniformLocation(ColorUniform), m_color.rF(), m_color.gF(), m_color.bF(), m_color.aF());
    glUniform1f(getUniformLocation(OpacityUniform), m_opacity);
    glUniform1f(getUniformLocation(TimeUniform), m_time);
    // Samplers take unit numbers, not texture names; 1 to 3 match the units that bindMultiTextures
    // fills.
    glUniform1i(getUniformLocation(Tex0Uniform), 0);
    glUniform1i(getUniformLocation(Tex1Uniform), 1);
    glUniform1i(getUniformLocation(Tex2Uniform), 2);
    glUniform1i(getUniformLocation(Tex3Uniform), 3);
    glUniform2f(getUniformLocation(ResolutionUniform), static_cast<float>(m_resolution.width()),
                static_cast<float>(m_resolution.height()));
}

void PainterShaderProgram::uploadMatrix(int slot, const Matrix3& matrix) const
{
    // GL reads the array column by column, so the rows stored here become columns, and matrix *
    // vector in a shader equals the row-vector product used by Matrix3. The program must already
    // be bound.
    glUniformMatrix3fv(getUniformLocation(slot), 1, GL_FALSE, matrix.data().data());
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix == m_transformMatrix || !bind())
        return;
    uploadMatrix(TransformMatrixUniform, matrix);
    m_transformMatrix = matrix;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& matrix)
{
    if (matrix == m_projectionMatrix || !bind())
        return;
    uploadMatrix(ProjectionMatrixUniform, matrix);
    m_projectionMatrix = matrix;
}

void PainterShaderProgram::setTextureMatrix(const Matrix3* matrix)
{
    if (matrix == m_textureMatrix || !bind())
        return;
    uploadMatrix(TextureMatrixUniform, matrix ? *matrix : Matrix3::identity());
    // The pointer is kept, not the values: the matrix must stay alive, as a later link reads
    // through it, and a change made in place at the same address is not uploaded.
    m_textureMatrix = matrix;
}

void PainterShaderProgram::setColor(const Color& color)
{
    if (color == m_color || !bind())
        return;
    glUniform4f(getUniformLocation(ColorUniform), color.rF(), color.gF(), color.bF(), color.aF());
    m_color = color;
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity || !bind())
        return;
    glUniform1f(getUniformLocation(OpacityUniform), opacity);
    m_opacity = opacity;
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution || !bind())
        return;
    glUniform2f(getUniformLocation(ResolutionUniform), static_cast<float>(resolution.width()),
                static_cast<float>(resolution.height()));
    m_resolution = resolution;
}

void PainterShaderProgram::updateTime()
{
    const float time = g_clock.seconds() - m_startTime;
    if (time == m_time || !bind())
        return;
    glUniform1f(getUniformLocation(TimeUniform), time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    if (g_graphics.isGLThread()) {
        if (m_multiTextures.size() >= MaxMultiTextures) {
            g_logger.error("Cannot add more multi textures to shader, the max is 3");
            return;
        }
        // Shared with every other user of the file through the texture cache.
        if (TexturePtr texture = g_textures.getTexture(file, false))
            addMultiTexture(texture);
        return;
    }
    // A relative name is relative to the script running now, so it is resolved here.
    const std::string path = g_resources.resolvePath(file);
    // The posted work holds a weak pointer, so it does not prolong the program's life and does
    // nothing if the program is gone by then. An object without a shared owner has no such pointer
    // and is refused.
    std::weak_ptr<LuaObject> weak = weak_from_this();
    if (weak.expired()) {
        g_logger.error("PainterShaderProgram::addMultiTexture refused: the program is not shared");
        return;
    }
    g_mainDispatcher.addEvent([weak, path] {
        if (auto self = weak.lock())
            static_cast<PainterShaderProgram&>(*self).addMultiTexture(path);
    });
}

void PainterShaderProgram::addMultiTexture(const TexturePtr& texture)
{
    if (!texture)
        return;
    if (m_multiTextures.size() >= MaxMultiTextures) {
        g_logger.error("Cannot add more multi textures to shader, the max is 3");
        return;
    }
    // These settings change the texture object itself, so other holders of the same cached texture
    // see them too.
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    m_multiTextures.push_back(texture);
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    // Units follow the order of adding: the first texture goes to unit 1, read as u_Tex1.
    GLenum unit = GL_TEXTURE1;
    for (const auto& texture : m_multiTextures) {
        glActiveTexture(unit++);
        // Must come before getId: a name from an ended context may now belong to another texture.
        texture->forgetNameOfEndedContext();
        glBindTexture(GL_TEXTURE_2D, texture->getId());
    }
    // glBindTexture acts on the active unit, so without this a later bind would replace an extra
    // texture instead of the one on unit 0.
    glActiveTexture(GL_TEXTURE0);
}
