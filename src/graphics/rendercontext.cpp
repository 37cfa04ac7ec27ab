/*
 * Keeps a copy of the render state and turns vertex buffers into GL draws. Setters compare against
 * the copy, and those with GL state behind them pass a change on at once; matrices, colour and
 * opacity wait and go out as uniforms when something is drawn. drawCoords takes the caller's
 * program if one is set, else a lit program where the draw meets the map light's area, else a
 * plain one. The copy changes even when checkGLThread refuses the GL call.
 */
#include "graphics/rendercontext.h"

#include <string>

#include "graphics/glapi.h"

#include "graphics/coordsbuffer.h"
#include "graphics/graphics.h"
#include "graphics/shadersources.h"
#include "graphics/texturemanager.h"
#include "graphics/vertexbounds.h"

std::unique_ptr<RenderContext> g_renderContext;

namespace {
std::string join(std::string_view first, std::string_view second)
{
    std::string text(first);
    text.append(second);
    return text;
}
} // namespace

RenderContext::RenderContext(const Size& resolution)
{
    setResolution(resolution);

    using namespace shadersources;
    // The main part comes first and the pixel piece after it, so one main serves the textured,
    // solid and colour-replacing programs.
    m_drawTexturedProgram = makeProgram(texturedVertex(), join(fragmentMain, texturedPixel));
    m_drawSolidColorProgram = makeProgram(join(plainVertexMain, position), join(fragmentMain, solidPixel));
    m_drawReplaceColorProgram = makeProgram(texturedVertex(), join(fragmentMain, replaceColorPixel));
    m_drawLineProgram = makeProgram(std::string(lineVertex), std::string(lineFragment));
    // The lit programs reuse the plain ones' pixel pieces under another main; the edge variants
    // differ from the inside ones by litEdge in front of that main.
    const std::string litTexturedVertex = join(litTextured, litVertexMain);
    const std::string litSolidVertex(litVertexMain);
    const std::string litEdgeMain = join(litEdge, litFragmentMain);
    m_litPrograms[LitTextured] = makeProgram(litTexturedVertex, join(litFragmentMain, texturedPixel));
    m_litPrograms[LitSolid] = makeProgram(litSolidVertex, join(litFragmentMain, solidPixel));
    m_litPrograms[LitEdgeTextured] = makeProgram(litTexturedVertex, join(litEdgeMain, texturedPixel));
    m_litPrograms[LitEdgeSolid] = makeProgram(litSolidVertex, join(litEdgeMain, solidPixel));
    // GL assigns uniform locations at linking, which makeProgram has done by now.
    for (const auto& lit : m_litPrograms) {
        lit->bindUniformLocation(PainterShaderProgram::LightMapUniform, "u_LightMap");
        lit->bindUniformLocation(PainterShaderProgram::LightMatrixUniform, "u_LightMatrix");
        lit->bindUniformLocation(PainterShaderProgram::LightAreaUniform, "u_LightArea");
    }

    if (!g_graphics.checkGLThread("RenderContext::RenderContext"))
        return;
    // The starting values go to the GL directly: the setters would return early, since the members
    // already hold them.
    ShaderProgram::release();
    if (m_resolution.width() >= 0 && m_resolution.height() >= 0)
        glViewport(0, 0, m_resolution.width(), m_resolution.height());
    updateGlCompositionMode();
    glBlendEquation(m_blendEquation);
    updateGlClipRect();
    if (m_textureId != 0)
        glBindTexture(GL_TEXTURE_2D, m_textureId);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE);
    // Both arrays stay enabled between draws; a draw without texture coordinates turns that one
    // off and then on again.
    glEnableVertexAttribArray(PainterShaderProgram::VertexAttribute);
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

RenderContext::~RenderContext() = default;

PainterShaderProgramPtr RenderContext::makeProgram(const std::string& vertex, const std::string& fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->addShaderFromSourceCode(Shader::Vertex, vertex);
    program->addShaderFromSourceCode(Shader::Fragment, fragment);
    program->link();
    return program;
}

void RenderContext::setResolution(const Size& size, const Matrix3& projection)
{
    if (size == m_resolution)
        return;
    const Matrix3 matrix = projection == Matrix3::identity() ? Matrix3::orthographic(size) : projection;
    if (matrix != m_projectionMatrix)
        m_projectionMatrix = matrix;
    m_resolution = size;
    // glViewport rejects negative sizes, so such a size is stored without reaching the GL.
    if (size.width() >= 0 && size.height() >= 0 && g_graphics.checkGLThread("RenderContext::setResolution"))
        glViewport(0, 0, size.width(), size.height());
}

void RenderContext::setTexture(const TexturePtr& texture)
{
    if (!texture) {
        m_textureId = 0;
        return;
    }
    // Comes before getId, so that a name from an ended context is dropped before it is read.
    texture->forgetNameOfEndedContext();
    setTexture(texture->getId(), texture->getMatrixIndex());
}

void RenderContext::setTexture(uint32_t textureId, uint16_t matrixIndex)
{
    if (textureId == m_textureId) {
        // The same name may come with another matrix (a colour buffer turned upside
        // down after it was first bound).
        if (textureId != 0 && matrixIndex != m_textureMatrixIndex) {
            m_textureMatrixIndex = matrixIndex;
            m_textureMatrix = g_textures.getTextureMatrices().get(matrixIndex);
        }
        return;
    }
    m_textureId = textureId;
    if (textureId == 0)
        return;
    m_textureMatrixIndex = matrixIndex;
    m_textureMatrix = g_textures.getTextureMatrices().get(matrixIndex);
    if (g_graphics.checkGLThread("RenderContext::setTexture"))
        glBindTexture(GL_TEXTURE_2D, textureId);
}

// GL may hand a deleted name out again. If the old number stayed here, setTexture would take a new
// texture with that number for the bound one and skip glBindTexture.
void RenderContext::forgetTexture(uint32_t textureId)
{
    if (textureId == m_textureId)
        m_textureId = 0;
}

void RenderContext::setColor(const Color& color)
{
    if (color != m_color)
        m_color = color;
}

void RenderContext::setCompositionMode(int mode)
{
    if (mode == m_compositionMode)
        return;
    m_compositionMode = mode;
    updateGlCompositionMode();
}

void RenderContext::setBlendEquation(uint32_t equation)
{
    if (equation == m_blendEquation)
        return;
    m_blendEquation = equation;
    if (g_graphics.checkGLThread("RenderContext::setBlendEquation"))
        glBlendEquation(equation);
}

void RenderContext::setClipRect(const Rect& clipRect)
{
    if (clipRect == m_clipRect)
        return;
    m_clipRect = clipRect;
    updateGlClipRect();
}

void RenderContext::setTransformMatrix(const Matrix3& matrix)
{
    if (matrix != m_transformMatrix)
        m_transformMatrix = matrix;
}

void RenderContext::setAlphaWriting(bool enable)
{
    if (enable == m_alphaWriting)
        return;
    m_alphaWriting = enable;
    if (g_graphics.checkGLThread("RenderContext::setAlphaWriting"))
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, enable ? GL_TRUE : GL_FALSE);
}

void RenderContext::resetState()
{
    setColor(Color::white);
    m_opacity = 1.0f;
    setCompositionMode(CompositionNormal);
    setBlendEquation(FuncAdd);
    setClipRect(Rect());
    m_shaderProgram = nullptr;
    setAlphaWriting(false);
    setTransformMatrix(Matrix3::identity());
}

void RenderContext::setMapLight(uint32_t textureId, const Matrix3& windowToLight, const Rect& area)
{
    // An invalid area stores texture 0, which means no light. The serial below grows even for
    // repeated values, so a lit program uploads them again on its next use.
    m_mapLightTexture = area.isValid() ? textureId : 0;
    m_mapLightMatrix = windowToLight;
    m_mapLightArea = area;
    ++m_mapLightSerial;
}

RenderContext::LightReach RenderContext::mapLightReach(const CoordsBuffer& coords) const
{
    const std::optional<VertexBounds> bounds = transformedBounds(coords.getVertexArray(), m_transformMatrix);
    // Without bounds the answer is Across, because the edge programs are right wherever the draw
    // lies.
    if (!bounds)
        return LightReach::Across;
    const float x1 = bounds->left, y1 = bounds->top, x2 = bounds->right, y2 = bounds->bottom;
    // Pixels are drawn by their centres; the area's edges lie on pixel borders.
    const Rect& a = m_mapLightArea;
    // right() and bottom() are the last pixels inside, so the far border is one more. With left 0
    // and right 99 the borders are 0 and 100: a draw over x 10 to 100 is Inside, 90 to 110 is
    // Across and 100 to 120 is Outside, given that y fits. Touching a border covers no pixel
    // centre beyond it.
    if (x1 >= float(a.left()) && y1 >= float(a.top()) && x2 <= float(a.right() + 1) && y2 <= float(a.bottom() + 1))
        return LightReach::Inside;
    if (x2 <= float(a.left()) || y2 <= float(a.top()) || x1 >= float(a.right() + 1) || y1 >= float(a.bottom() + 1))
        return LightReach::Outside;
    return LightReach::Across;
}

void RenderContext::applyMapLight(LitProgram which)
{
    // The program must already be bound, since glUniform writes to the current one. Unit 0 is made
    // active again because setTexture binds to whichever unit is active.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, m_mapLightTexture);
    glActiveTexture(GL_TEXTURE0);
    // Uniform values stay with their program, so one upload per serial is enough, while the
    // texture binding above is shared state and is renewed for each lit draw. Serial 0 means never
    // uploaded: setMapLight raises the serial before a light can be used.
    if (m_litUploaded[which] == m_mapLightSerial)
        return;
    m_litUploaded[which] = m_mapLightSerial;
    const PainterShaderProgram& program = *m_litPrograms[which];
    if (const int loc = program.getUniformLocation(PainterShaderProgram::LightMapUniform); loc >= 0)
        glUniform1i(loc, 1);
    if (const int loc = program.getUniformLocation(PainterShaderProgram::LightMatrixUniform); loc >= 0)
        glUniformMatrix3fv(loc, 1, GL_FALSE, m_mapLightMatrix.data().data());
    if (const int loc = program.getUniformLocation(PainterShaderProgram::LightAreaUniform); loc >= 0)
        glUniform4f(loc, float(m_mapLightArea.left()), float(m_mapLightArea.top()), float(m_mapLightArea.right() + 1),
                    float(m_mapLightArea.bottom() + 1));
}

void RenderContext::updateGlCompositionMode()
{
    if (!g_graphics.checkGLThread("RenderContext::updateGlCompositionMode"))
        return;
    switch (m_compositionMode) {
    case CompositionNormal:
        // Colour is mixed by source alpha: 1.0 at alpha 0.25 over 0.5 gives 0.25 + 0.375 = 0.625.
        // Alpha has its own factors and adds up, so 0.5 over 0.25 stores 0.75 if alpha writing is
        // on.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        break;
    case CompositionMultiply:
        // Gives source * target + target * (1 - source alpha): an opaque 0.5 over 0.8 leaves 0.4.
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case CompositionAdd:
        glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    case CompositionReplace:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case CompositionDestBlending:
        // The target's alpha decides: where it is 1 the target stays, where it is 0 the source
        // replaces it.
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    case CompositionLight:
        // The target is scaled by the source colour: 0.5 over 0.8 leaves 0.4, whatever the source
        // alpha.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    // An unknown mode leaves the previous blend function in place.
    default:
        break;
    }
}

void RenderContext::updateGlClipRect()
{
    if (!g_graphics.checkGLThread("RenderContext::updateGlClipRect"))
        return;
    if (!m_clipRect.isValid()) {
        glScissor(0, 0, m_resolution.width(), m_resolution.height());
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // GL counts scissor rows from the bottom, the clip rectangle from the top. In a target 600
    // high, a clip with top 100 and height 50 has bottom 149, so it starts at 600 - 149 - 1 = 450
    // and ends at 500, which is 100 below the top.
    glScissor(m_clipRect.left(), m_resolution.height() - m_clipRect.bottom() - 1, m_clipRect.width(),
              m_clipRect.height());
}

void RenderContext::drawCoords(const CoordsBuffer& coords, uint32_t mode)
{
    const auto vertexCount = static_cast<GLsizei>(coords.getVertexCount());
    if (vertexCount == 0)
        return;
    const bool textured = coords.getTextureCoordCount() > 0;
    if (textured && m_textureId == 0)
        return;
    if (!g_graphics.checkGLThread("RenderContext::drawCoords"))
        return;

    // A caller's program keeps reach at Outside, which also skips applyMapLight; the value of lit
    // is then unused.
    PainterShaderProgram* program = m_shaderProgram;
    LightReach reach = LightReach::Outside;
    if (!program && m_mapLightTexture != 0)
        reach = mapLightReach(coords);
    const LitProgram lit = reach == LightReach::Inside ? (textured ? LitTextured : LitSolid)
                                                      : (textured ? LitEdgeTextured : LitEdgeSolid);
    if (reach != LightReach::Outside)
        program = m_litPrograms[lit].get();
    else if (!program)
        program = textured ? m_drawTexturedProgram.get() : m_drawSolidColorProgram.get();
    m_currentProgram = program;

    // Without its program the draw would run whatever program is current.
    if (!program->bind())
        return;
    if (reach != LightReach::Outside)
        applyMapLight(lit);
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();

    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
        // With no buffer object bound, this is an address in client memory that GL reads at
        // glDrawArrays, so coords must stay alive and unchanged until then.
        glVertexAttribPointer(PainterShaderProgram::TexCoordAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                              coords.getTextureCoordArray().vertices());
    } else {
        // Left enabled, the array could make GL read through the pointer of an earlier draw, whose
        // memory may be gone.
        glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    }

    glVertexAttribPointer(PainterShaderProgram::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0,
                          coords.getVertexArray().vertices());
    glDrawArrays(mode, 0, vertexCount);

    if (!textured)
        glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}

// Two floats make a vertex, so 3 vertices need at least 6 floats; a shorter vector draws nothing.
// The line program is used even when a caller's program is set, and the map light and opacity are
// not applied.
void RenderContext::drawLine(const std::vector<float>& vertices, int vertexCount, int width)
{
    // Never read past the floats given.
    if (vertexCount <= 0 || static_cast<size_t>(vertexCount) * 2 > vertices.size())
        return;
    if (!g_graphics.checkGLThread("RenderContext::drawLine"))
        return;

    PainterShaderProgram& program = *m_drawLineProgram;
    m_currentProgram = &program;
    if (!program.bind())
        return;
    program.setTransformMatrix(m_transformMatrix);
    program.setProjectionMatrix(m_projectionMatrix);
    program.setTextureMatrix(m_textureMatrix);
    program.setColor(m_color);

    glLineWidth(static_cast<float>(width));
    glDisableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
    glVertexAttribPointer(PainterShaderProgram::VertexAttribute, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
    glDrawArrays(GL_LINE_STRIP, 0, vertexCount);
    glEnableVertexAttribArray(PainterShaderProgram::TexCoordAttribute);
}
