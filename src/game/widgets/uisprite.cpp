/*
 * Loads one sprite's image into a texture when the id is set, and paints it over the widget's
 * background and image in the foreground pass. Without a texture, as after id 0, that layer is
 * left out.
 */
#include "game/widgets/uisprite.h"

#include "core/qxmlnode.h"
#include "game/things/spritemanager.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/texture.h"

namespace {
// The faintest 8-bit alpha, 1/255 or about 0.0039, is still above this bound.
constexpr float InvisibleOpacity = 0.003f;
}

void UISprite::setSpriteId(int id)
{
    // Ignored, not postponed: an id given before the sprite files are loaded has to be set again.
    if (!g_sprites.isLoaded())
        return;
    m_spriteId = static_cast<uint16_t>(id);
    // Dropped before the lookup, so an id without image does not go on showing the previous
    // sprite.
    m_texture.reset();
    if (id == 0)
        return;
    if (const auto image = g_sprites.readSpriteImage(static_cast<uint32_t>(id))) {
        m_texture = std::make_shared<Texture>(image, false, false);
        m_texture->allowAtlasCache();
    }
}

void UISprite::clearSprite()
{
    if (!g_sprites.isLoaded())
        return;
    m_spriteId = 0;
    m_texture.reset();
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;
    if (m_backgroundColor.aF() > InvisibleOpacity)
        drawBackground(m_rect);
    drawImage(m_rect);
    // The whole texture is fitted to the padding rectangle, whatever its size.
    if (m_spriteVisible && m_texture)
        g_drawPools.addTexturedRect(getPaddingRect(), m_texture,
                                    Rect(0, 0, m_texture->getWidth(), m_texture->getHeight()), m_spriteColor);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UISprite::onStyleApply(const std::string& styleName, const std::shared_ptr<QXMLNode>& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for (const auto& node : styleNode->allChildren()) {
        if (!node || node->isNull())
            continue;
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    }
}
