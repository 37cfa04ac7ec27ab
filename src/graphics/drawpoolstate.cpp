#include "graphics/drawpoolstate.h"

#include <GLES3/gl3.h>

#include "graphics/drawpool.h"
#include "graphics/rendercontext.h"
#include "graphics/textureatlas.h"
#include "graphics/texturemanager.h"

void DrawPoolState::execute(DrawPool& pool) const
{
    RenderContext* context = g_renderContext.get();
    if (!context)
        return;

    if (color != context->getColor())
        context->setColor(color);
    context->setOpacity(opacity);
    context->setCompositionMode(compositionMode);
    context->setBlendEquation(blendEquation);
    context->setClipRect(clipRect);
    context->setShaderProgram(shaderProgram);
    context->setTransformMatrix(transform);
    if (uniformCallback)
        uniformCallback();

    if (texture) {
        texture->create();
        context->setTexture(texture);
        const auto& atlas = pool.getAtlas();
        if (texture->canCacheInAtlas() && atlas && !texture->getAtlasRegion(atlas->getIndex()))
            atlas->addTexture(texture);
        return;
    }
    if (textureId != context->getTextureId()) {
        // The context records the name and selects the matrix of the id (none past
        // the end of the table); a zero id only clears the record.
        context->setTexture(textureId, textureMatrixId);
    }
}
